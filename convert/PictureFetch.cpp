/*
 * Downloads one picture over HTTP/1.1 directly on a socket and keeps finished connections for
 * later requests to the same server. Start leads through Connect and SendRequest; arriving bytes
 * then go from OnReadyRead to Feed, which hands them to TakeHead or TakeBody according to phase_,
 * and body bytes reach the sink through Deliver. A redirect or a retry goes back to Connect. The
 * fetch finishes in Complete or End, which set phase_ to Ended before reporting, so later events
 * find nothing to do. The object must outlive the done callback, because Feed and its callers
 * still read phase_ after it returns.
 */
#include "PictureFetch.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype MaxHeadBytes = 64 * 1024;
constexpr qsizetype MaxChunkLine = 4096;
constexpr qint64 ReadPiece = 256 * 1024;
constexpr int RateTickMs = 1000;

// Keeps fractions without trailing zeros: 1500 gives "1.5" and 30000 gives "30".
QString Seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0);
}

QString Malformed(const QString& what)
{
    return u"サーバーの応答が壊れています (%1)。"_s.arg(what);
}

// Filling in the default port makes an https address without a port share its key with one that
// says 443. The scheme is part of the key, so a plain socket is not handed out for https.
QString HostKey(const QUrl& address)
{
    return address.scheme() + u"://"_s + address.host(QUrl::FullyEncoded) + u':' +
           QString::number(address.port(address.scheme() == u"https" ? 443 : 80));
}

// A decimal length as HTTP writes it: digits only, small enough for 64 bits.
bool ReadLength(QByteArray text, qint64& length)
{
    text = text.trimmed();
    // 18 digits stay below 10^18, which fits in 64 signed bits, so the loop cannot overflow. Signs
    // and inner spaces fail the digit test.
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    length = value;
    return true;
}

// A chunk size line: hexadecimal digits, then optional extensions after ";".
bool ReadChunkSize(QByteArray line, qint64& size)
{
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line = line.left(semicolon);
    line = line.trimmed();
    // 15 hexadecimal digits are 60 bits, so value cannot overflow. "1A;x=1" is cut to "1A" and
    // gives 1 * 16 + 10 = 26.
    if (line.isEmpty() || line.size() > 15)
        return false;
    qint64 value = 0;
    for (char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + digit;
    }
    size = value;
    return true;
}

QString SocketProblem(const QAbstractSocket& socket, const QUrl& address)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return u"サーバーにつながりません (接続を断られました)。"_s;
    case QAbstractSocket::HostNotFoundError:
        return u"サーバー「%1」が見つかりません。"_s.arg(address.host());
    case QAbstractSocket::RemoteHostClosedError:
        return u"サーバーが接続を切りました。"_s;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        return u"ネットワークにつながりません。"_s;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return u"安全な接続 (https) を確かめられません。"_s;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return u"プロキシにつながりません。"_s;
    default:
        return u"通信に失敗しました。"_s;
    }
}

} // namespace

HttpConnections::~HttpConnections()
{
    Clear();
}

// Hands the socket over to the caller with the pool's handlers removed, or returns null when none
// is usable. The loop discards unusable entries until it finds a good one or the key has none
// left.
QAbstractSocket* HttpConnections::TakeIdle(const QUrl& address)
{
    const QString key = HostKey(address);
    while (true) {
        const auto found = idle_.find(key);
        if (found == idle_.end())
            return nullptr;
        QAbstractSocket* socket = found->second;
        idle_.erase(found);
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        // Bytes waiting on an idle connection belong to no request and would be read as the start
        // of the next answer, so such a socket is dropped as well.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
    }
}

// The pool owns the socket from here on. The caller must have read its answer to the end, since
// any byte that arrives later makes the pool drop it.
void HttpConnections::PutIdle(const QUrl& address, QAbstractSocket* socket)
{
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    const QString key = HostKey(address);
    idle_.emplace(key, socket);
    // A server that closes an idle connection (or talks on it unasked) loses it from the pool.
    const auto drop = [this, socket] {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->second == socket) {
                idle_.erase(it);
                // The handlers go before abort(), which can emit disconnected and would call this
                // one again. deleteLater() is needed because the socket is still in the middle of
                // emitting the signal that led here.
                QObject::disconnect(socket, nullptr, nullptr, nullptr);
                socket->abort();
                socket->deleteLater();
                return;
            }
        }
    };
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, drop);
    QObject::connect(socket, &QIODevice::readyRead, socket, drop);
}

void HttpConnections::Clear()
{
    for (auto& [key, socket] : idle_) {
        // Without this, abort() could run the drop handler, which erases from idle_ while this
        // loop is walking it. It also ensures that no handler is left holding a pointer to a
        // destroyed pool.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    idle_.clear();
}

PictureFetch::PictureFetch(HttpConnections& connections, const QUrl& address, const FetchLimits& limits, Sink sink,
                           Done done)
    : connections_(connections), address_(address), limits_(limits), sink_(std::move(sink)), done_(std::move(done))
{
    watch_.setSingleShot(true);
    deadline_.setSingleShot(true);
    // One timer serves two limits: until the head has been accepted it runs with the connect
    // timeout, afterwards with the stall timeout. The phase tells which one ran out.
    connect(&watch_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::Head)
            End(FetchEnd::TimedOut, u"%1 秒待っても応答がありませんでした。"_s.arg(Seconds(limits_.ConnectTimeoutMs)));
        else
            End(FetchEnd::TimedOut,
                u"%1 秒のあいだ何も届かなかったので打ち切りました。"_s.arg(Seconds(limits_.StallTimeoutMs)));
    });
    connect(&deadline_, &QTimer::timeout, this, [this] {
        End(FetchEnd::TimedOut,
            u"%1 秒たっても届き終わらなかったので打ち切りました。"_s.arg(Seconds(limits_.DeadlineMs)));
    });
    // Unlike the other two timers this one repeats, giving one check for each window.
    connect(&rate_, &QTimer::timeout, this, &PictureFetch::CheckRate);
}

// Destroying a running fetch closes its connection without calling done_.
PictureFetch::~PictureFetch()
{
    DropSocket();
}

// The deadline is started only here, so it spans all redirects and retries together, while Connect
// restarts watch_ for each attempt. A DeadlineMs of 0 means no overall limit.
void PictureFetch::Start()
{
    if (limits_.DeadlineMs > 0)
        deadline_.start(limits_.DeadlineMs);
    Connect();
}

void PictureFetch::Cancel()
{
    End(FetchEnd::Cancelled, u"中止しました。"_s);
}

// Begins one attempt and resets what belongs to a single answer. bytes_ and redirects_ are left
// alone: a retry or redirect happens before any body byte is delivered, and the redirect count has
// to carry over.
void PictureFetch::Connect()
{
    phase_ = Phase::Head;
    pending_.clear();
    anyAnswer_ = false;
    length_ = -1;
    status_ = 0;
    const bool secure = address_.scheme() == u"https";
    // A retry skips the pool, since another idle connection could turn out to be just as stale.
    socket_ = retried_ ? nullptr : connections_.TakeIdle(address_);
    reused_ = socket_ != nullptr;
    if (!socket_) {
        if (secure && !QSslSocket::supportsSsl()) {
            End(FetchEnd::Network, u"この環境では https の画像を取得できません。"_s);
            return;
        }
        socket_ = secure ? static_cast<QAbstractSocket*>(new QSslSocket) : new QTcpSocket;
        // Limits what the socket buffers when the server sends faster than the data is taken.
        socket_->setReadBufferSize(ReadPiece);
    }
    connect(socket_, &QIODevice::readyRead, this, &PictureFetch::OnReadyRead);
    connect(socket_, &QAbstractSocket::disconnected, this, &PictureFetch::OnClosed);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &PictureFetch::OnSocketError);
    watch_.start(limits_.ConnectTimeoutMs);
    const quint16 port = quint16(address_.port(secure ? 443 : 80));
    if (reused_) {
        SendRequest();
    } else if (secure) {
        auto* ssl = static_cast<QSslSocket*>(socket_);
        // The request waits for the end of the TLS handshake, not just for the TCP connection.
        // sslErrors is not handled here, so a certificate that fails verification ends the
        // connection as an error.
        connect(ssl, &QSslSocket::encrypted, this, &PictureFetch::SendRequest);
        ssl->connectToHostEncrypted(address_.host(), port);
    } else {
        connect(socket_, &QAbstractSocket::connected, this, &PictureFetch::SendRequest);
        socket_->connectToHost(address_.host(), port);
    }
}

void PictureFetch::SendRequest()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray target = address_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (address_.hasQuery())
        target += '?' + address_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = address_.host(QUrl::FullyEncoded).toLatin1();
    // A colon in the host means an IPv6 address, which needs brackets in the Host header to keep
    // it apart from the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (address_.port() >= 0)
        host += ':' + QByteArray::number(address_.port());
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!limits_.UserAgent.isEmpty())
        request += "User-Agent: " + limits_.UserAgent + "\r\n";
    // Asking for identity lets the body go to the sink as it arrives, as nothing here unpacks it;
    // TakeHead refuses an answer encoded in any other way.
    request += "Accept: */*\r\nAccept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n";
    socket_->write(request);
}

void PictureFetch::OnReadyRead()
{
    // The conditions are checked again on every round because Feed can end the fetch or, on a
    // redirect, replace socket_ with another one.
    while (socket_ && phase_ != Phase::Ended && socket_->bytesAvailable() > 0) {
        QByteArray bytes = socket_->read(ReadPiece);
        if (bytes.isEmpty())
            break;
        anyAnswer_ = true;
        if (!Feed(bytes))
            return;
    }
}

void PictureFetch::OnClosed()
{
    if (phase_ == Phase::Ended || !socket_)
        return;
    // The last bytes can still be in the socket's buffer when the close is reported, so they are
    // read before the phase decides what the close means.
    OnReadyRead();
    if (phase_ == Phase::Ended)
        return;
    // With neither a length nor chunks, the close is the only end mark, so here it means success.
    if (phase_ == Phase::UntilClose) {
        Complete();
        return;
    }
    if (RetryOnNewConnection())
        return;
    if (phase_ == Phase::Head) {
        End(FetchEnd::Network,
            anyAnswer_ ? Malformed(u"応答の頭が途中で切れています"_s) : u"サーバーが応答せずに接続を切りました。"_s);
    } else if (length_ >= 0 && phase_ == Phase::Length) {
        End(FetchEnd::Network, u"転送が途中で切れました (%1 / %2 バイト)。"_s.arg(bytes_).arg(length_));
    } else {
        End(FetchEnd::Network, u"転送が途中で切れました (%1 バイトまで)。"_s.arg(bytes_));
    }
}

void PictureFetch::OnSocketError()
{
    if (phase_ == Phase::Ended || !socket_)
        return;
    // A close by the server is reported as an error too, but it may be the regular end of a body,
    // so OnClosed judges it. The disconnected signal that follows finds the fetch ended or the old
    // socket detached.
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
        OnClosed();
        return;
    }
    if (RetryOnNewConnection())
        return;
    End(FetchEnd::Network, SocketProblem(*socket_, address_));
}

// The server closed a kept connection just as it was reused, before any answer: ask again, once,
// on a new one. False when that is not the case.
bool PictureFetch::RetryOnNewConnection()
{
    if (phase_ != Phase::Head || anyAnswer_ || !reused_ || retried_)
        return false;
    // Must be set before Connect, which reads it to bypass the pool. It also keeps a second
    // failure from retrying again.
    retried_ = true;
    DropSocket();
    Connect();
    return true;
}

// Runs the phases until the bytes are used up or more are needed, and returns false only when the
// fetch has ended.
bool PictureFetch::Feed(QByteArray& bytes)
{
    // Phase::Length is let in without bytes so that an answer with Content-Length 0 still reaches
    // TakeBody and completes. With bytes still missing, TakeBody returns false and the loop stops.
    while (!bytes.isEmpty() || phase_ == Phase::Length) {
        if (phase_ == Phase::Ended)
            return false;
        if (phase_ == Phase::Head) {
            if (!TakeHead(bytes))
                return phase_ != Phase::Ended;
            continue;
        }
        if (!TakeBody(bytes))
            return phase_ != Phase::Ended;
    }
    return phase_ != Phase::Ended;
}

// Reads the answer's head once it is all there; false while it is not (or the fetch ended).
bool PictureFetch::TakeHead(QByteArray& bytes)
{
    // The head may arrive in pieces, so it is gathered in pending_. Once the blank line is found,
    // whatever follows it goes back into bytes for the next phase.
    pending_ += bytes;
    bytes.clear();
    const qsizetype end = pending_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (pending_.size() > MaxHeadBytes)
            End(FetchEnd::Network, Malformed(u"応答の頭が長すぎます"_s));
        return false;
    }
    bytes = pending_.mid(end + 4);
    const QByteArray head = pending_.left(end);
    pending_.clear();
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusParts = lines.first().trimmed().split(' ');
    bool statusOk = false;
    const int status = statusParts.size() >= 2 ? statusParts[1].toInt(&statusOk) : 0;
    if (!statusParts.first().startsWith("HTTP/1.") || !statusOk || status < 100 || status > 999) {
        End(FetchEnd::Network, Malformed(u"応答の頭が読めません"_s));
        return false;
    }
    // phase_ stays Head, so Feed parses the following bytes as a new head.
    if (status >= 100 && status < 200)
        return true; // an interim answer; the real one follows

    QByteArray location;
    QByteArray encoding;
    QByteArray transfer;
    QByteArray connection;
    QList<QByteArray> lengths;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "location")
            location = value;
        else if (name == "content-encoding")
            encoding = value.toLower();
        else if (name == "transfer-encoding")
            transfer += (transfer.isEmpty() ? "" : ",") + value.toLower();
        else if (name == "connection")
            connection += (connection.isEmpty() ? "" : ",") + value.toLower();
        else if (name == "content-length")
            lengths += value.split(',');
    }
    status_ = status;
    // The connection is kept only for HTTP/1.1 without "close"; later steps can withdraw this but
    // not grant it.
    keepAlive_ = statusParts.first() == "HTTP/1.1" && !connection.contains("close");

    // 304 is no redirect, so it falls through to the status error below, as does a 3xx answer
    // without a Location.
    if (status >= 300 && status <= 399 && status != 304 && !location.isEmpty()) {
        // The body of the redirect is not read, so this connection cannot carry another request.
        DropSocket();
        if (redirects_ >= limits_.MaxRedirects) {
            End(FetchEnd::Network, u"転送先の指示 (リダイレクト) が %1 回を超えました。"_s.arg(limits_.MaxRedirects));
            return false;
        }
        ++redirects_;
        // Location may be relative: "b.png" seen from /a/x.png leads to /a/b.png.
        const QUrl next = address_.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
        if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https") || next.host().isEmpty()) {
            End(FetchEnd::Network,
                u"転送先「%1」は http か https のアドレスではありません。"_s.arg(QString::fromLatin1(location)));
            return false;
        }
        if (address_.scheme() == u"https" && next.scheme() == u"http") {
            End(FetchEnd::Network, u"https から http への転送には従いません。"_s);
            return false;
        }
        address_ = next;
        // The new target may again meet a stale idle connection, so it gets its own retry.
        retried_ = false;
        bytes.clear();
        Connect();
        return false;
    }
    if (status < 200 || status > 299) {
        const QString detail = status == 404 || status == 410 ? u"サーバーにありません (HTTP %1)"_s.arg(status)
                               : status >= 500 ? u"サーバーのエラーです (HTTP %1)"_s.arg(status)
                                               : u"サーバーの応答: HTTP %1"_s.arg(status);
        End(FetchEnd::HttpStatus, detail);
        return false;
    }
    if (!encoding.isEmpty() && encoding != "identity") {
        End(FetchEnd::Network, u"サーバーが画像を圧縮した形 (%1) で送ってきたので保存しませんでした。"_s.arg(
                                   QString::fromLatin1(encoding)));
        return false;
    }
    watch_.start(limits_.StallTimeoutMs);
    if (limits_.LeastRateWindowMs > 0) {
        rateMark_ = 0;
        rate_.start(limits_.LeastRateWindowMs);
    }
    if (!transfer.isEmpty()) {
        const QList<QByteArray> codings = transfer.split(',');
        if (codings.constLast().trimmed() != "chunked" || codings.size() > 1) {
            End(FetchEnd::Network, Malformed(u"知らない転送の形 %1"_s.arg(QString::fromLatin1(transfer))));
            return false;
        }
        // Chunking decides where the body ends even when a length is given too. Since the two
        // could disagree about where the next answer starts, the connection is not reused.
        keepAlive_ = keepAlive_ && lengths.isEmpty();
        phase_ = Phase::ChunkSize;
        return true;
    }
    if (!lengths.isEmpty()) {
        qint64 length = -1;
        for (const QByteArray& text : lengths) {
            qint64 one = 0;
            // Repeated lengths are accepted only when they agree: "5, 5" gives 5, while "5, 6"
            // ends the fetch.
            if (!ReadLength(text, one) || (length >= 0 && one != length)) {
                End(FetchEnd::Network,
                    Malformed(u"長さの表記「%1」が読めません"_s.arg(QString::fromLatin1(text.trimmed()))));
                return false;
            }
            length = one;
        }
        // Refuses before any byte reaches the sink. A MaxBytes of 0 means no limit.
        if (limits_.MaxBytes > 0 && length > limits_.MaxBytes) {
            End(FetchEnd::TooLarge,
                u"画像の大きさ %1 バイトが上限の %2 バイトを超えるので取得しませんでした。"_s.arg(length).arg(
                    limits_.MaxBytes));
            return false;
        }
        length_ = length;
        left_ = length;
        phase_ = Phase::Length;
        return true;
    }
    keepAlive_ = false;
    phase_ = Phase::UntilClose;
    return true;
}

// Takes body bytes in the current phase; false once the fetch ended or more bytes are needed.
bool PictureFetch::TakeBody(QByteArray& bytes)
{
    switch (phase_) {
    case Phase::Length: {
        const qint64 take = std::min<qint64>(left_, bytes.size());
        if (take > 0 && !Deliver(bytes.constData(), take))
            return false;
        left_ -= take;
        bytes.remove(0, take);
        if (left_ == 0) {
            if (!bytes.isEmpty())
                keepAlive_ = false; // more than announced: the connection cannot be trusted
            Complete();
            return false;
        }
        return !bytes.isEmpty();
    }
    // Both phases read one line at a time, with pending_ holding a partial line between reads.
    // Trailer lines are skipped up to the empty one.
    case Phase::ChunkSize:
    case Phase::Trailers: {
        pending_ += bytes;
        bytes.clear();
        const qsizetype end = pending_.indexOf("\r\n");
        if (end < 0) {
            if (pending_.size() > MaxChunkLine)
                End(FetchEnd::Network, Malformed(u"チャンクの行が長すぎます"_s));
            return false;
        }
        const QByteArray line = pending_.left(end);
        bytes = pending_.mid(end + 2);
        pending_.clear();
        if (phase_ == Phase::Trailers) {
            if (line.isEmpty()) {
                if (!bytes.isEmpty())
                    keepAlive_ = false;
                Complete();
                return false;
            }
            return true;
        }
        qint64 size = 0;
        if (!ReadChunkSize(line, size)) {
            End(FetchEnd::Network,
                Malformed(u"チャンクの長さ「%1」が読めません"_s.arg(QString::fromLatin1(line.left(40)))));
            return false;
        }
        if (size == 0) {
            phase_ = Phase::Trailers;
            return true;
        }
        left_ = size;
        phase_ = Phase::ChunkData;
        return true;
    }
    case Phase::ChunkData: {
        const qint64 take = std::min<qint64>(left_, bytes.size());
        if (!Deliver(bytes.constData(), take))
            return false;
        left_ -= take;
        bytes.remove(0, take);
        if (left_ == 0) {
            phase_ = Phase::ChunkEnd;
            pending_.clear();
        }
        return !bytes.isEmpty();
    }
    case Phase::ChunkEnd: {
        // The two bytes after a chunk can be split between reads, so they are gathered before
        // being checked.
        pending_ += bytes;
        bytes.clear();
        if (pending_.size() < 2)
            return false;
        if (!pending_.startsWith("\r\n")) {
            End(FetchEnd::Network, Malformed(u"チャンクの終わりがありません"_s));
            return false;
        }
        bytes = pending_.mid(2);
        pending_.clear();
        phase_ = Phase::ChunkSize;
        return true;
    }
    case Phase::UntilClose:
        if (!Deliver(bytes.constData(), bytes.size()))
            return false;
        bytes.clear();
        return false;
    case Phase::Head:
    case Phase::Ended:
        break;
    }
    return false;
}

// Every body byte passes through here. The data pointer refers to a buffer the caller changes
// afterwards, so the sink has to use or copy the bytes before it returns.
bool PictureFetch::Deliver(const char* data, qint64 size)
{
    watch_.start(limits_.StallTimeoutMs);
    // Checked before the sink is called, so the sink never gets more than MaxBytes, even when no
    // length was announced.
    if (limits_.MaxBytes > 0 && bytes_ + size > limits_.MaxBytes) {
        End(FetchEnd::TooLarge, u"画像が上限の %1 バイトを超えたので打ち切りました。"_s.arg(limits_.MaxBytes));
        return false;
    }
    if (!sink_(data, size)) {
        End(FetchEnd::SinkFailed, QString());
        return false;
    }
    bytes_ += size;
    return true;
}

// Catches a server that trickles just enough bytes to keep restarting the stall timer.
void PictureFetch::CheckRate()
{
    if (phase_ == Phase::Ended || phase_ == Phase::Head)
        return;
    // With 1000 bytes per second and a window of 5000 ms, at least 5000 bytes must have arrived
    // since the last mark.
    const qint64 least = limits_.LeastBytesPerSecond * limits_.LeastRateWindowMs / 1000;
    if (bytes_ - rateMark_ < least) {
        End(FetchEnd::TimedOut,
            u"%1 秒のあいだ毎秒 %2 バイトより遅かったので打ち切りました。"_s.arg(Seconds(limits_.LeastRateWindowMs))
                .arg(limits_.LeastBytesPerSecond));
        return;
    }
    rateMark_ = bytes_;
}

void PictureFetch::Complete()
{
    if (phase_ == Phase::Ended)
        return;
    phase_ = Phase::Ended;
    watch_.stop();
    rate_.stop();
    deadline_.stop();
    // A connection goes back to the pool only when it is still open and the answer was read
    // exactly to its end. address_ is the last redirect target by now, so the socket is filed
    // under the server it is connected to.
    if (socket_ && keepAlive_ && socket_->state() == QAbstractSocket::ConnectedState &&
        socket_->bytesAvailable() == 0) {
        disconnect(socket_, nullptr, this, nullptr);
        connections_.PutIdle(address_, std::exchange(socket_, nullptr));
    } else {
        DropSocket();
    }
    FetchResult result;
    result.End = FetchEnd::Whole;
    result.HttpStatus = status_;
    result.Bytes = bytes_;
    done_(result);
}

// Ends the fetch for every outcome except a whole picture; a second call does nothing. The
// reported status is 0 when the current attempt has not had its head read.
void PictureFetch::End(FetchEnd end, const QString& detail)
{
    if (phase_ == Phase::Ended)
        return;
    phase_ = Phase::Ended;
    watch_.stop();
    rate_.stop();
    deadline_.stop();
    DropSocket();
    FetchResult result;
    result.End = end;
    result.HttpStatus = status_;
    result.Bytes = bytes_;
    result.Detail = detail;
    done_(result);
}

void PictureFetch::DropSocket()
{
    if (!socket_)
        return;
    // socket_ is cleared and the handlers removed before abort(), whose disconnected signal would
    // otherwise reach OnClosed. Deletion is deferred because this often runs inside one of the
    // socket's own signals.
    QAbstractSocket* socket = std::exchange(socket_, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

} // namespace convert
