#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests and benchmarks of picture retrieval. It runs on
// a thread of its own, so a test may block (wait for a process, spin its own event loop) meanwhile.
// It is a proxy too: a request for a whole address ("GET http://host/a.jpg") is answered by the
// route of that address, and a CONNECT is tunnelled to its host and port unless a route named
// "CONNECT host:port" answers it instead.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace testsupport {

// How the server answers one path.
struct HttpRoute
{
    int Status = 200;
    QByteArray Body;
    QByteArray Location;       // sent as the Location header when not empty
    int DelayMs = 0;           // waited before the answer starts
    qsizetype CutAfter = -1;   // >= 0: the connection is closed after this many bytes of the body
    qsizetype StallAfter = -1; // >= 0: this many bytes of the body are sent, then nothing more
    bool Silent = false;       // the request is read and never answered
    QByteArray Raw;            // not empty: sent as it is instead of the head and body, then the
                               // connection is closed (lying lengths, broken chunks)
    int TrickleMs = 0;         // > 0: the body goes out one byte at a time, this far apart
    qint64 Generated = -1;     // >= 0: a body of this many bytes made as the client takes it,
                               // never held whole; announced unless GeneratedChunked
    bool GeneratedChunked = false;
    bool Held = false; // the answer waits until ReleaseHeld() (at once after it)
    QByteArray Late;   // sent unasked 10 ms after the answer, on the same connection
    int BusyFirst = 0; // the first this many requests of the path get a 503 with "Retry-After: 1"
};

class LocalHttpServer
{
public:
    // Listens on a free port of 127.0.0.1 at once. Unknown paths get a 404.
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 Port() const;
    QString BaseUrl() const; // "http://127.0.0.1:PORT"

    // path is the request target as sent, percent-encoding included ("/blog/a%20b.jpg").
    void SetRoute(const QByteArray& path, const HttpRoute& route);
    // The answer for paths without a route of their own; none: 404.
    void SetFallback(std::optional<HttpRoute> route);

    // The request targets received so far, in arrival order.
    QList<QByteArray> RequestedPaths() const;
    // The requests received so far, each whole: head, blank line and body.
    QList<QByteArray> Requests() const;
    // The most requests that were waiting for their answer to start at one time.
    int MostAtOnce() const;
    // The answers stalled on purpose (StallAfter) whose bytes before the stall have all been sent.
    int StalledCount() const;
    // Sends the answers held back (HttpRoute::Held) and every later one at once.
    void ReleaseHeld();

    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};

} // namespace testsupport
