// picture-server: answers every GET on 127.0.0.1 with the same picture after a delay, for benchmarks.
//
//   picture-server SIZE_BYTES DELAY_MS    prints the port on a line of its own, then serves until killed

#include "LocalHttpServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool sizeOk = false;
    bool delayOk = false;
    const int size = arguments.value(1).toInt(&sizeOk);
    const int delay = arguments.value(2).toInt(&delayOk);
    if (arguments.size() != 3 || !sizeOk || !delayOk || size < 0 || delay < 0) {
        std::fputs("usage: picture-server SIZE_BYTES DELAY_MS\n", stderr);
        return 2;
    }
    testsupport::LocalHttpServer server;
    testsupport::HttpRoute picture;
    picture.Body = QByteArray(size, 'p');
    picture.DelayMs = delay;
    server.SetFallback(picture);
    std::printf("%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    return application.exec();
}
