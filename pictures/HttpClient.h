#pragma once

// HTTP over libcurl on a worker thread of its own: requests go in from any thread, their answers come
// back on the thread of a context object, and the bodies are written on the worker, never on the
// window's thread. Proxies come from the environment as curl reads them (http_proxy, https_proxy,
// ALL_PROXY, no_proxy) unless one is given; certificates from the system's store, or SSL_CERT_FILE /
// SSL_CERT_DIR. A hostile server meets time-outs, a least rate, a deadline, a largest size and a
// strict reading of the answer's head.

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace pictures {

struct HttpLimits
{
    int ConnectTimeoutMs = 30000;   // until the answer's head has arrived
    int StallTimeoutMs = 30000;     // longest wait for the next bytes of the body
    qint64 MaxBytes = 0;            // largest body; 0: none
    qint64 LeastBytesPerSecond = 0; // with LeastRateWindowMs: slower over a whole window ends the request
    int LeastRateWindowMs = 0;      // 0: no least rate
    int DeadlineMs = 0;             // longest time for one attempt; 0: none
    int MaxRedirects = 5;
    int MaxRetryWaitMs = 30000; // a 429 or 503 whose Retry-After asks no longer is asked again
    int MaxRetries = 2;
};

enum class HttpEnd
{
    Whole,      // the body arrived whole with a 2xx status
    HttpStatus, // the server answered with Status, not a usable 2xx
    Network,    // no usable answer: no connection, cut, malformed, bad redirect, TLS
    TimedOut,   // no answer, a stall, too slow, or past the deadline
    TooLarge,   // the body is larger than MaxBytes
    SinkFailed, // the target refused the bytes or could not keep them
    Cancelled,
};

// Where a body goes, used on the client's worker thread only and destroyed there (a target that
// was not kept removes what it wrote).
class HttpTarget
{
public:
    virtual ~HttpTarget() = default;
    virtual bool Write(const char* data, qint64 size) = 0; // false: the request ends with SinkFailed
    virtual bool Keep() = 0;                               // the body arrived whole; false: SinkFailed
    virtual QString Problem() const = 0;                   // Japanese, after a false
};

struct HttpRequest
{
    QByteArray Method = "GET"; // GET or POST
    QUrl Address;              // user:password in it are sent as curl sends them (Basic)
    QList<QByteArray> Headers; // "Name: value"
    QByteArray Body;           // for POST
    QString BodyFile;          // for POST: this file's content instead of Body
    QString User;              // Basic authentication when not empty
    QString Password;
    QString Proxy;             // empty: from the environment
    QList<QByteArray> Resolve; // "host:port:address[,address]": where host is, as curl's --resolve takes it
    QByteArray UserAgent;
    HttpLimits Limits;
    // A 2xx must bring a whole body of its own: an empty one, 204, 206 and compressed bodies are
    // refused. Off for calls whose answers may be empty.
    bool RequireBody = true;
    std::unique_ptr<HttpTarget> Target; // null: the body is kept in HttpReply::Body (up to MaxBytes)
};

struct HttpReply
{
    HttpEnd End = HttpEnd::Cancelled;
    int Status = 0;   // the last status seen, 0 when none
    qint64 Bytes = 0; // body bytes taken
    QString Detail;   // Japanese, for anything but Whole
    QByteArray ContentType;
    QByteArray Body; // without a target; error pages too when RequireBody is off

    QJsonDocument Json() const { return QJsonDocument::fromJson(Body); } // null when not JSON
};

class HttpClient
{
public:
    using Done = std::function<void(HttpReply reply)>;

    HttpClient();
    ~HttpClient(); // drops what still runs without answering; their targets are destroyed first
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request; done runs once on context's thread, not at all when the request was dropped.
    // context lives as long as the client (or until done). Connections to a host are kept and reused.
    quint64 Submit(HttpRequest request, QObject* context, Done done);
    // Ends a request without an answer; returns once its target is destroyed (on the worker).
    void Drop(quint64 id);
    // Ends several at once, with one wait for the worker.
    void Drop(const std::vector<quint64>& ids);
    // At most this many requests run at once (0: no limit); the others wait on the worker, in the
    // order they came, and the next one starts there as soon as one ends, so a requester that keeps
    // a few more submitted than run keeps the connections busy without waiting for its own thread.
    // Their time rules start when they start.
    void SetMaxRunning(int count);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace pictures
