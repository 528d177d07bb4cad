// The picture of the run's log after a run whose pictures did not all arrive, for the help page:
// the real window converts a small export and fetches its pictures from a server on 127.0.0.1 that
// has only some of them.
#include "WindowTools.h"

#include "RunLogWindow.h"
#include "Unit1.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers the pictures of the export: the ones it has with a few bytes, a server error for one,
// and "not found" for the rest; each answer closes its connection.
class PictureServer
{
public:
    PictureServer()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Serve(socket);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    QString BlogUrl() const { return u"http://127.0.0.1:%1/yumi/"_s.arg(server_.serverPort()); }

private:
    static void Serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->peek(8192);
            if (!request.contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QByteArray path = request.split(' ').value(1);
            QByteArray status = "404 Not Found";
            QByteArray body = "not found";
            if (path == "/yumi/2008/umi.jpg" || path == "/yumi/2008/yama.jpg") {
                status = "200 OK";
                body = QByteArray(512, 'p');
            } else if (path == "/yumi/2008/hanabi.jpg") {
                status = "503 Service Unavailable";
            }
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
};

// Three entries named as a real blog names them, one without a title and one picture name that
// would leave the picture folder.
QByteArray PictureExport()
{
    const auto entry = [](const QString& title, const QString& time, const QStringList& pictures) {
        QString xml = u"<entry><name>ゆみ</name><title>%1</title><summary>本文</summary>"
                      "<relese_dtime>%2</relese_dtime>"_s.arg(title, time);
        for (int i = 0; i < pictures.size(); ++i)
            xml += u"<img_file%1>%2</img_file%1>"_s.arg(i + 1).arg(pictures[i]);
        return xml + u"</entry>\n"_s;
    };
    QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"_s;
    xml += entry(u"海へ行きました"_s, u"2008-07-04 13:30:00"_s, {u"2008/umi.jpg"_s, u"2008/umi2.jpg"_s});
    xml += entry(u"山へ行きました"_s, u"2008-08-10 09:00:00"_s, {u"2008/yama.jpg"_s, u"../yama.jpg"_s});
    xml += entry(QString(), u"2008-08-11 09:00:00"_s, {u"2008/none.jpg"_s});
    xml += entry(u"花火"_s, u"2008-08-15 20:00:00"_s, {u"2008/hanabi.jpg"_s});
    return (xml + u"</entries></export>\n"_s).toUtf8();
}

// Says nothing and asks nothing: a question here would hold the picture up.
class SilentDialogs : public Dialogs
{
public:
    void ShowMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool AskYesNo(const QString&) override { return false; }
    QString InputBox(const QString&, const QString&, const QString& initial) override { return initial; }
    std::optional<QString> BrowseForFolder(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> GetOpenFileName(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const FileDialogOptions&) override { return std::nullopt; }
    void ShowReport(const QString&, const QString&) override {}
    bool ShowAbout(const QString&) override { return false; }
};

} // namespace

int SavePictureLogScreenshot(const QString& out)
{
    QTemporaryDir dir;
    PictureServer server;
    const QString exportPath = dir.filePath(u"yumi-blog.xml"_s);
    QFile file(exportPath);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(PictureExport()) < 0)
        return 1;
    file.close();
    if (!QDir(dir.path()).mkdir(u"写真"_s))
        return 1;

    SilentDialogs dialogs;
    TForm1 window(dialogs, {}, QString()); // no settings file: the picture shows the program as it comes
    window.maglogURL = server.BlogUrl();
    window.PictureFolder = dir.filePath(u"写真"_s) + u'/';
    window.SavePicture1->setChecked(true);
    window.SavePicture1Click();
    window.show();
    LoadAndConvert(window, exportPath, 30000);

    QAction* runLog = window.findChild<QAction*>(u"RunLog1"_s);
    if (!runLog || !runLog->isEnabled())
        return 1;
    runLog->trigger();
    auto* log = window.findChild<RunLogWindow*>(u"RunLogWindow"_s);
    if (!log)
        return 1;
    log->resize(700, 300);
    QEventLoop settle;
    QTimer::singleShot(800, &settle, &QEventLoop::quit);
    settle.exec();
    return log->grab().save(out, "PNG") ? 0 : 1;
}
