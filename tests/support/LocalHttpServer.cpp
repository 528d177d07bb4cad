/*
 * Answers HTTP requests from routes set by the test, with delays, cuts, stalls and trickles on
 * demand, and tunnels CONNECT. The sockets and timers live on one server thread with its own event
 * loop, which the test's thread enters through blocking calls on Anchor. Serve collects a request,
 * records it, asks RouteFor for the route and has Answer write it, at once, after a timer or on
 * ReleaseHeld. Routes, records and counters are shared between the threads under Mutex.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>
#include <memory>

namespace testsupport {

struct LocalHttpServer::Shared
{
    mutable QMutex Mutex;
    std::map<QByteArray, HttpRoute> Routes;
    std::map<QByteArray, int> Asked; // by target, for BusyFirst
    std::optional<HttpRoute> Fallback;
    QList<QByteArray> Requested;
    QList<QByteArray> Whole; // each request as it came: head, blank line, body
    // Requests whose answer has not started: RouteFor adds one, Answered takes it off. A Silent
    // request stays counted, and so does one whose client left before its held or delayed answer.
    int Waiting = 0;
    int MostWaiting = 0;
    int Stalled = 0;                         // answers whose bytes before the stall have all gone out
    bool Released = false;                   // held answers go out at once (server thread only)
    std::vector<std::function<void()>> Held; // answers waiting for ReleaseHeld (server thread only)

    QThread Thread;
    QObject* Anchor = nullptr; // lives on Thread; owns the listening server and its connections
    // Stays 0 when listening fails. It is set before the constructor returns and not changed
    // afterwards, so it is read without the lock.
    quint16 Port = 0;

    // Records the target and picks its own route, else the fallback, else a 404. The result is a
    // copy, so it stays valid when the test replaces the route after the lock is released.
    HttpRoute RouteFor(const QByteArray& target)
    {
        QMutexLocker lock(&Mutex);
        Requested.append(target);
        MostWaiting = std::max(MostWaiting, ++Waiting);
        if (const auto found = Routes.find(target); found != Routes.end()) {
            // With BusyFirst 2 the first and second request get the 503 and the third gets the
            // route itself. The default 0 gives no 503, as the count is already 1 at the first
            // request.
            if (++Asked[target] <= found->second.BusyFirst) {
                HttpRoute busy;
                busy.Raw = "HTTP/1.1 503 Busy\r\nRetry-After: 1\r\nContent-Length: 4\r\n\r\nbusy";
                return busy;
            }
            return found->second;
        }
        if (Fallback)
            return *Fallback;
        HttpRoute missing;
        missing.Status = 404;
        missing.Body = "not found";
        return missing;
    }

    void Answered()
    {
        QMutexLocker lock(&Mutex);
        --Waiting;
    }
};

namespace {

constexpr qint64 Piece = 256 * 1024;

// Sends a generated body in pieces as the client reads it.
void SendGenerated(QTcpSocket* socket, qint64 size, bool chunked)
{
    // Shared with the lambda, which goes on running after this function has returned. After the
    // closing chunk it becomes -1, so that chunk is not sent twice.
    auto left = std::make_shared<qint64>(size);
    const auto more = [socket, left, chunked] {
        while (*left > 0 && socket->bytesToWrite() < 4 * Piece) {
            const qint64 piece = std::min(Piece, *left);
            QByteArray bytes(piece, 'g');
            // A chunk is its length in hex, a line break, the bytes and another line break: a full
            // piece of 262144 bytes is announced as 40000.
            if (chunked)
                bytes = QByteArray::number(piece, 16) + "\r\n" + bytes + "\r\n";
            socket->write(bytes);
            *left -= piece;
        }
        if (*left == 0 && chunked) {
            socket->write("0\r\n\r\n");
            *left = -1;
        }
    };
    // More is made when queued bytes have gone out, and making stops once 1 MiB is waiting, so a
    // slow client holds it back. The direct call below starts the flow.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// Writes one answer. The first kind that applies wins: Raw, Generated, CutAfter, StallAfter,
// TrickleMs, then the plain body. Raw and Generated return before Late is looked at. Must run on
// the server thread, which owns the socket.
void Answer(LocalHttpServer::Shared& shared, QTcpSocket* socket, const HttpRoute& route)
{
    if (!route.Raw.isEmpty()) {
        socket->write(route.Raw);
        socket->disconnectFromHost();
        return;
    }
    if (route.Generated >= 0) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n";
        head += route.GeneratedChunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                       : "Content-Length: " + QByteArray::number(route.Generated) + "\r\n";
        socket->write(head + "\r\n");
        SendGenerated(socket, route.Generated, route.GeneratedChunked);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + (route.Status < 300 ? " OK" : " Other") +
                      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(route.Body.size()) +
                      "\r\n";
    if (!route.Location.isEmpty())
        head += "Location: " + route.Location + "\r\n";
    head += "\r\n";
    // One write for the whole answer: a short head written alone would wait for the client's
    // delayed acknowledgement before the body goes out.
    if (route.CutAfter >= 0) {
        socket->write(head + route.Body.left(route.CutAfter));
        socket->disconnectFromHost(); // after what was written has gone out
    } else if (route.StallAfter >= 0) {
        socket->write(head + route.Body.left(route.StallAfter));
        // One write can be reported in several steps, so the stall is counted when the socket's
        // queue is empty, and once per answer.
        auto counted = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [&shared, socket, counted] {
            if (*counted || socket->bytesToWrite() > 0)
                return;
            *counted = true;
            QMutexLocker lock(&shared.Mutex);
            ++shared.Stalled;
        });
    } else if (route.TrickleMs > 0) {
        socket->write(head);
        // A child of the socket, so it goes with the connection. With TrickleMs 50 a body of three
        // bytes goes out at about 50, 100 and 150 ms, and the fourth tick stops the timer.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = route.Body] {
            if (*sent >= body.size()) {
                timer->stop();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(route.TrickleMs);
    } else {
        socket->write(head + route.Body);
    }
    if (!route.Late.isEmpty())
        QTimer::singleShot(10, socket, [socket, late = route.Late] { socket->write(late); });
}

// Joins the client of a CONNECT to hostPort, bytes going both ways as they come.
void Tunnel(QTcpSocket* socket, const QByteArray& hostPort, const QByteArray& early)
{
    // Serve's reader has to go first, or it would take the tunnelled bytes for HTTP requests.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    auto* upstream = new QTcpSocket(socket);
    // The last colon counts, since an IPv6 address has colons of its own: [::1]:443 gives host ::1
    // and port 443.
    const qsizetype colon = hostPort.lastIndexOf(':');
    QObject::connect(upstream, &QTcpSocket::connected, socket, [socket, upstream, early] {
        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // Bytes that came in behind the CONNECT head go up first, then those that arrived while
        // the upstream was connecting, so their order is kept.
        upstream->write(early + socket->readAll());
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, socket,
                     [socket, upstream] { socket->write(upstream->readAll()); });
    QObject::connect(socket, &QTcpSocket::readyRead, upstream, [socket, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(socket->readAll());
    });
    QObject::connect(upstream, &QTcpSocket::disconnected, socket, [socket] { socket->disconnectFromHost(); });
    QObject::connect(upstream, &QTcpSocket::errorOccurred, socket, [socket] {
        socket->write("HTTP/1.1 502 No Way\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
    });
    upstream->connectToHost(QString::fromLatin1(hostPort.left(colon)).remove(u'[').remove(u']'),
                            hostPort.mid(colon + 1).toUShort());
}

// Reads requests as they arrive on one connection (one at a time; the client does not pipeline).
void Serve(LocalHttpServer::Shared& shared, QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Delayed answers, trickle timers and generated bodies are tied to the socket, so they end
    // when it is deleted.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&shared, socket, buffer] {
        buffer->append(socket->readAll());
        qsizetype end;
        while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
            // Searched in lower case because header names ignore case. The line break in front
            // keeps a longer name that merely ends the same way from matching.
            const qsizetype length = buffer->left(end).toLower().indexOf("\r\ncontent-length:");
            // 17 is the length of the text searched for, line break and colon included; the value
            // runs from there to the next carriage return. Without the header the body counts as
            // empty.
            const qsizetype bodySize =
                length < 0
                    ? 0
                    : buffer->mid(length + 17, buffer->indexOf('\r', length + 2) - length - 17).trimmed().toInt();
            if (buffer->size() < end + 4 + bodySize)
                break; // the body is still on its way
            const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
            {
                QMutexLocker lock(&shared.Mutex);
                shared.Whole.append(buffer->left(end + 4 + bodySize));
            }
            buffer->remove(0, end + 4 + bodySize);
            const QList<QByteArray> parts = requestLine.split(' ');
            if (parts.size() >= 2 && parts[0] == "CONNECT") {
                // A CONNECT route is answered straight away: its DelayMs, Held, Silent and
                // BusyFirst are not looked at, and the request does not count as waiting.
                bool routed = false;
                {
                    QMutexLocker lock(&shared.Mutex);
                    shared.Requested.append("CONNECT " + parts[1]);
                    routed = shared.Routes.count("CONNECT " + parts[1]) > 0;
                    if (routed)
                        Answer(shared, socket, shared.Routes["CONNECT " + parts[1]]);
                }
                if (!routed)
                    Tunnel(socket, parts[1], *buffer);
                return;
            }
            const HttpRoute route = shared.RouteFor(parts.size() >= 2 ? parts[1] : QByteArray());
            if (route.Silent)
                continue;
            // Answered comes first, so the request stops counting as waiting when its answer
            // starts, not when it is complete.
            const auto answer = [&shared, socket, route] {
                shared.Answered();
                Answer(shared, socket, route);
            };
            // The Held list can outlive the connection, hence the QPointer: if the client has
            // gone, the answer is dropped. DelayMs is not applied to an answer put on this list.
            if (route.Held && !shared.Released)
                shared.Held.push_back([socket = QPointer<QTcpSocket>(socket), answer] {
                    if (socket)
                        answer();
                });
            else if (route.DelayMs > 0)
                QTimer::singleShot(route.DelayMs, socket, answer);
            else
                answer();
        }
    });
}

} // namespace

LocalHttpServer::LocalHttpServer() : shared_(std::make_unique<Shared>())
{
    Shared& shared = *shared_;
    shared.Thread.start();
    shared.Anchor = new QObject;
    shared.Anchor->moveToThread(&shared.Thread);
    // Socket objects belong to the thread that creates them, so the server is made over there, as
    // a child of Anchor. Blocking keeps the constructor from returning before the port is known.
    QMetaObject::invokeMethod(
        shared.Anchor,
        [&shared] {
            auto* server = new QTcpServer(shared.Anchor);
            QObject::connect(server, &QTcpServer::newConnection, server, [&shared, server] {
                while (QTcpSocket* socket = server->nextPendingConnection())
                    Serve(shared, socket);
            });
            if (server->listen(QHostAddress::LocalHost, 0))
                shared.Port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    // The server and its connections must be deleted on their own thread while its event loop
    // still runs; after quit() the blocking call would wait forever. Shared is destroyed once the
    // thread has ended, so no handler can still use it.
    QObject* anchor = shared_->Anchor;
    QMetaObject::invokeMethod(
        anchor, [anchor] { delete anchor; }, Qt::BlockingQueuedConnection);
    shared_->Thread.quit();
    shared_->Thread.wait();
}

quint16 LocalHttpServer::Port() const
{
    return shared_->Port;
}

QString LocalHttpServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(shared_->Port);
}

void LocalHttpServer::SetRoute(const QByteArray& path, const HttpRoute& route)
{
    QMutexLocker lock(&shared_->Mutex);
    shared_->Routes[path] = route;
}

void LocalHttpServer::SetFallback(std::optional<HttpRoute> route)
{
    QMutexLocker lock(&shared_->Mutex);
    shared_->Fallback = std::move(route);
}

QList<QByteArray> LocalHttpServer::RequestedPaths() const
{
    QMutexLocker lock(&shared_->Mutex);
    return shared_->Requested;
}

QList<QByteArray> LocalHttpServer::Requests() const
{
    QMutexLocker lock(&shared_->Mutex);
    return shared_->Whole;
}

int LocalHttpServer::StalledCount() const
{
    QMutexLocker lock(&shared_->Mutex);
    return shared_->Stalled;
}

void LocalHttpServer::ReleaseHeld()
{
    Shared& shared = *shared_;
    QMetaObject::invokeMethod(
        shared.Anchor,
        [&shared] {
            shared.Released = true;
            // The list is emptied before the answers go out, so a second call does not send them
            // again. This runs on the server thread, so no request can come in between setting
            // Released and sending.
            for (const std::function<void()>& answer : std::exchange(shared.Held, {}))
                answer();
        },
        Qt::BlockingQueuedConnection);
}

int LocalHttpServer::MostAtOnce() const
{
    QMutexLocker lock(&shared_->Mutex);
    return shared_->MostWaiting;
}

} // namespace testsupport
