#pragma once

// One HTTP/1.1 GET of a picture whose body is handed on as it arrives, never held whole, with the
// limits a hostile or broken server meets: time-outs, a least rate, a deadline, a largest size, a
// strict reading of lengths and chunks, and redirects within http and https only. Connections to a
// host are kept open and reused between pictures.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QAbstractSocket;

namespace convert {

struct FetchLimits
{
    int ConnectTimeoutMs = 30000;   // until the answer's head has arrived
    int StallTimeoutMs = 30000;     // longest wait for the next bytes of the body
    qint64 MaxBytes = 0;            // largest body; 0: none
    qint64 LeastBytesPerSecond = 0; // with LeastRateWindowMs: slower over a whole window ends the fetch
    int LeastRateWindowMs = 0;      // 0: no least rate
    int DeadlineMs = 0;             // longest time for the whole fetch; 0: none
    int MaxRedirects = 5;
    QByteArray UserAgent;
};

enum class FetchEnd
{
    Whole,      // the body arrived whole with a 2xx status
    HttpStatus, // the server answered with HttpStatus, not 2xx
    Network,    // no usable answer: no connection, cut, malformed, bad redirect
    TimedOut,   // no answer, a stall, too slow, or past the deadline
    TooLarge,   // the body is larger than MaxBytes
    SinkFailed, // the sink refused the bytes
    Cancelled,
};

struct FetchResult
{
    FetchEnd End = FetchEnd::Cancelled;
    int HttpStatus = 0;
    qint64 Bytes = 0; // body bytes handed to the sink
    QString Detail;   // Japanese, for anything but Whole
};

// Idle keep-alive connections by scheme, host and port.
class HttpConnections
{
public:
    HttpConnections() = default;
    ~HttpConnections();
    HttpConnections(const HttpConnections&) = delete;
    HttpConnections& operator=(const HttpConnections&) = delete;

    QAbstractSocket* TakeIdle(const QUrl& address);
    void PutIdle(const QUrl& address, QAbstractSocket* socket);
    void Clear();

private:
    std::multimap<QString, QAbstractSocket*> idle_;
};

class PictureFetch : public QObject
{
public:
    using Sink = std::function<bool(const char* data, qint64 size)>;
    using Done = std::function<void(const FetchResult& result)>;

    PictureFetch(HttpConnections& connections, const QUrl& address, const FetchLimits& limits, Sink sink, Done done);
    ~PictureFetch() override;

    void Start();
    void Cancel(); // ends with Cancelled at once

private:
    enum class Phase
    {
        Head,
        Length,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        UntilClose,
        Ended,
    };

    void Connect();
    void SendRequest();
    void OnReadyRead();
    void OnClosed();
    void OnSocketError();
    bool Feed(QByteArray& bytes); // false once the fetch ended
    bool TakeHead(QByteArray& bytes);
    bool TakeBody(QByteArray& bytes);
    bool Deliver(const char* data, qint64 size);
    void Complete();
    void End(FetchEnd end, const QString& detail);
    void DropSocket();
    bool RetryOnNewConnection();
    void CheckRate();

    HttpConnections& connections_;
    QUrl address_;
    FetchLimits limits_;
    Sink sink_;
    Done done_;

    QAbstractSocket* socket_ = nullptr;
    bool reused_ = false;
    bool retried_ = false;
    bool anyAnswer_ = false;
    bool keepAlive_ = false;
    int redirects_ = 0;
    Phase phase_ = Phase::Head;
    QByteArray pending_; // head or chunk lines not yet complete
    qint64 length_ = -1; // announced body length
    qint64 left_ = 0;    // of the body (Length) or of the chunk (ChunkData)
    int status_ = 0;
    qint64 bytes_ = 0;
    qint64 rateMark_ = 0;
    QTimer watch_;
    QTimer rate_;
    QTimer deadline_;
};

} // namespace convert
