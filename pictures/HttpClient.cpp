#include "HttpClient.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pictures {

using namespace Qt::Literals::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int TickMs = 50; // how often the time rules are looked at while requests run

QString Seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0);
}

QString Malformed(const QString& what)
{
    return u"サーバーの応答が壊れています (%1)。"_s.arg(what);
}

qint64 SinceMs(Clock::time_point then, Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

const QString EmptyPicture = u"サーバーが空の画像を送ってきたので保存しませんでした。"_s;

QString StatusDetail(int status)
{
    if (status == 404 || status == 410)
        return u"サーバーにありません (HTTP %1)"_s.arg(status);
    if (status == 407)
        return u"プロキシが利用者の確認を求めています (HTTP 407)。"_s;
    if (status >= 500)
        return u"サーバーのエラーです (HTTP %1)"_s.arg(status);
    return u"サーバーの応答: HTTP %1"_s.arg(status);
}

// How long a Retry-After asks to wait, in milliseconds: seconds or an HTTP date; -1 when unreadable.
qint64 RetryAfterMs(const QByteArray& value)
{
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (ok)
        return seconds >= 0 && seconds < 86400 ? seconds * 1000 : -1;
    return when.isValid() ? std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when)) : -1;
}

QString TlsProblem(long verifyResult)
{
    switch (verifyResult) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return u"サーバーの証明書を確かめられません (自己署名か、知らない認証局の証明書です)。"_s;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return u"サーバーの証明書の期限が切れています。"_s;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return u"サーバーの証明書が別のホスト名のものです。"_s;
    default:
        return u"安全な接続 (https) を確かめられません。"_s;
    }
}

// The head of the answer being read.
struct Head
{
    int Status = 0;
    bool HeadDone = false;
    qint64 Length = -1;
    QList<QByteArray> Lengths;
    QByteArray Encoding;
    QByteArray Coding; // Transfer-Encoding
    QByteArray Location;
    QByteArray RetryAfter;
    QByteArray ContentType;
};

struct Sockets;

// One request while the worker runs it.
struct Transfer : Head
{
    quint64 Id = 0;
    HttpRequest Request;
    QPointer<QObject> Context;
    HttpClient::Done Callback;
    CURL* Easy = nullptr;
    curl_slist* Headers = nullptr;
    curl_slist* Places = nullptr; // Resolve
    Sockets* Kept = nullptr;
    std::unique_ptr<FILE, int (*)(FILE*)> Upload{nullptr, &std::fclose}; // read by curl's own fread
    char Error[CURL_ERROR_SIZE] = {};

    qint64 Bytes = 0;
    QByteArray Body;

    std::optional<HttpEnd> End; // decided here rather than by curl
    QString Detail;
    int Retries = 0;
    std::optional<Clock::time_point> RetryAt;
    Clock::time_point Begun;   // of this attempt, for the deadline
    Clock::time_point Started; // of the wait for the current answer's head
    Clock::time_point LastBytes;
    Clock::time_point RateMark;
    qint64 RateMarkBytes = 0;

    ~Transfer()
    {
        curl_slist_free_all(Headers);
        curl_slist_free_all(Places);
        curl_easy_cleanup(Easy); // nothing for none
    }

    bool Fail(HttpEnd end, const QString& detail)
    {
        End = end;
        Detail = detail;
        return false;
    }

    void NewAnswer() { static_cast<Head&>(*this) = Head(); }

    bool TakeStatusLine(const QByteArray& line)
    {
        static const QRegularExpression strict(u"^HTTP/(?:1\\.[01]|2|3) ([1-9][0-9][0-9])(?: [^\\r\\n]*)?\\r?\\n$"_s);
        NewAnswer();
        const QRegularExpressionMatch match = strict.match(QString::fromLatin1(line));
        Status = match.captured(1).toInt();
        if (!match.hasMatch() || Status == 101) // a switch of protocols is never asked for
            return Fail(HttpEnd::Network, Malformed(u"応答の頭が読めません"_s));
        return true;
    }

    bool TakeField(const QByteArray& line)
    {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon);
        // A folded line or blanks before the colon: readers disagree on these, so none is trusted.
        if (colon <= 0 || name.contains(' ') || name.contains('\t'))
            return Fail(HttpEnd::Network, Malformed(u"応答の頭の行「%1」が読めません"_s.arg(
                                              QString::fromLatin1(line.trimmed().left(40)))));
        const QByteArray field = name.toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        static const std::map<QByteArray, QByteArray Head::*> kept = {{"content-encoding", &Head::Encoding},
                                                                      {"location", &Head::Location},
                                                                      {"retry-after", &Head::RetryAfter},
                                                                      {"content-type", &Head::ContentType}};
        if (field == "content-length")
            for (const QByteArray& each : value.split(','))
                Lengths.append(each.trimmed());
        else if (field == "transfer-encoding")
            Coding += (Coding.isEmpty() ? "" : ",") + value.toLower();
        else if (const auto found = kept.find(field); found != kept.end())
            this->*found->second = value;
        return true;
    }

    bool TakeEndOfHead()
    {
        if (Status < 200)
            return true; // an interim answer; the real one follows
        if (Status >= 300 && Status <= 399 && Status != 304 && !Location.isEmpty() && Request.Limits.MaxRedirects > 0) {
            char* current = nullptr;
            curl_easy_getinfo(Easy, CURLINFO_EFFECTIVE_URL, &current);
            const QUrl here = QUrl::fromEncoded(QByteArray(current));
            const QUrl next = here.resolved(QUrl::fromEncoded(Location, QUrl::TolerantMode));
            if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https") || next.host().isEmpty())
                return Fail(HttpEnd::Network, u"転送先「%1」は http か https のアドレスではありません。"_s.arg(
                                                  QString::fromLatin1(Location)));
            if (here.scheme() == u"https" && next.scheme() == u"http")
                return Fail(HttpEnd::Network, u"https から http への転送には従いません。"_s);
            Started = Clock::now(); // the wait for an answer starts again
            return true;
        }
        if (Status == 429 || Status == 503) {
            const qint64 wait = RetryAfterMs(RetryAfter);
            if (wait >= 0 && wait <= Request.Limits.MaxRetryWaitMs && Retries < Request.Limits.MaxRetries) {
                RetryAt = Clock::now() + std::chrono::milliseconds(wait);
                return false;
            }
        }
        const bool ok = Status >= 200 && Status <= 299;
        if (!ok && Request.RequireBody)
            return Fail(HttpEnd::HttpStatus, StatusDetail(Status));
        if (ok && Request.RequireBody && (Status == 204 || Status == 206))
            return Fail(HttpEnd::HttpStatus, Status == 204
                                                 ? u"サーバーの応答に画像がありません (HTTP 204)。"_s
                                                 : u"サーバーが画像の一部だけを送ってきました (HTTP 206)。"_s);
        if (Request.RequireBody && !Encoding.isEmpty() && Encoding.toLower() != "identity")
            return Fail(HttpEnd::Network, u"サーバーが画像を圧縮した形 (%1) で送ってきたので保存しませんでした。"_s.arg(
                                              QString::fromLatin1(Encoding)));
        if (!Coding.isEmpty()) {
            if (Coding != "chunked")
                return Fail(HttpEnd::Network, Malformed(u"知らない転送の形 %1"_s.arg(QString::fromLatin1(Coding))));
        } else if (!Lengths.isEmpty()) {
            static const QRegularExpression digits(u"^[0-9]{1,18}$"_s); // small enough for 64 bits
            for (const QByteArray& text : Lengths) {
                const qint64 one = digits.match(QString::fromLatin1(text)).hasMatch() ? text.toLongLong() : -1;
                if (one < 0 || (Length >= 0 && one != Length))
                    return Fail(HttpEnd::Network,
                                Malformed(u"長さの表記「%1」が読めません"_s.arg(QString::fromLatin1(text))));
                Length = one;
            }
            const qint64 max = Request.Limits.MaxBytes;
            if (max > 0 && Length > max)
                return Fail(
                    HttpEnd::TooLarge,
                    u"画像の大きさ %1 バイトが上限の %2 バイトを超えるので取得しませんでした。"_s.arg(Length).arg(max));
            if (Length == 0 && Request.RequireBody && ok)
                return Fail(HttpEnd::Network, EmptyPicture);
        }
        HeadDone = true;
        LastBytes = RateMark = Clock::now();
        RateMarkBytes = Bytes;
        return true;
    }

    bool TakeBody(const char* data, size_t size)
    {
        if (!HeadDone)
            return true; // the body of a redirect
        const qint64 max = Request.Limits.MaxBytes;
        if (max > 0 && Bytes + qint64(size) > max)
            return Fail(HttpEnd::TooLarge, u"画像が上限の %1 バイトを超えたので打ち切りました。"_s.arg(max));
        if (Request.Target && !Request.Target->Write(data, qint64(size)))
            return Fail(HttpEnd::SinkFailed, Request.Target->Problem());
        if (!Request.Target)
            Body.append(data, qsizetype(size));
        Bytes += qint64(size);
        LastBytes = Clock::now();
        return true;
    }

    // The time rules curl has no option for: the head's wait, a stall and the least rate.
    bool KeepsTime(Clock::time_point now)
    {
        const HttpLimits& limits = Request.Limits;
        if (!HeadDone) {
            if (limits.ConnectTimeoutMs > 0 && SinceMs(Started, now) >= limits.ConnectTimeoutMs)
                return Fail(HttpEnd::TimedOut,
                            u"%1 秒待っても応答がありませんでした。"_s.arg(Seconds(limits.ConnectTimeoutMs)));
            return true;
        }
        if (limits.StallTimeoutMs > 0 && SinceMs(LastBytes, now) >= limits.StallTimeoutMs)
            return Fail(HttpEnd::TimedOut,
                        u"%1 秒のあいだ何も届かなかったので打ち切りました。"_s.arg(Seconds(limits.StallTimeoutMs)));
        if (limits.LeastRateWindowMs > 0 && SinceMs(RateMark, now) >= limits.LeastRateWindowMs) {
            if (Bytes - RateMarkBytes < limits.LeastBytesPerSecond * limits.LeastRateWindowMs / 1000)
                return Fail(HttpEnd::TimedOut, u"%1 秒のあいだ毎秒 %2 バイトより遅かったので打ち切りました。"_s
                                                   .arg(Seconds(limits.LeastRateWindowMs))
                                                   .arg(limits.LeastBytesPerSecond));
            RateMark = now;
            RateMarkBytes = Bytes;
        }
        return true;
    }

    // What curl's own ending means for the user.
    void TakeCurlEnd(CURLcode code)
    {
        const HttpLimits& limits = Request.Limits;
        const bool ok = Status >= 200 && Status <= 299;
        if (End)
            return;
        if (code == CURLE_OK && ok && (Bytes > 0 || !Request.RequireBody))
            End = HttpEnd::Whole;
        else if (code == CURLE_OK)
            Fail(ok ? HttpEnd::Network : HttpEnd::HttpStatus, ok ? EmptyPicture : StatusDetail(Status));
        else if (code == CURLE_OPERATION_TIMEDOUT && limits.DeadlineMs > 0 &&
                 SinceMs(Begun, Clock::now()) >= limits.DeadlineMs - TickMs)
            Fail(HttpEnd::TimedOut,
                 u"%1 秒たっても届き終わらなかったので打ち切りました。"_s.arg(Seconds(limits.DeadlineMs)));
        else if (code == CURLE_OPERATION_TIMEDOUT)
            Fail(HttpEnd::TimedOut, u"%1 秒待っても応答がありませんでした。"_s.arg(Seconds(limits.ConnectTimeoutMs)));
        else
            Fail(HttpEnd::Network, CurlProblem(code));
    }

    QString CurlProblem(CURLcode code) const
    {
        const QString error = QString::fromLatin1(Error);
        long proxyStatus = 0;
        curl_easy_getinfo(Easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
        long verify = -1;
        curl_easy_getinfo(Easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (code) {
        case CURLE_COULDNT_CONNECT:
            return u"サーバーにつながりません (接続を断られました)。"_s;
        case CURLE_COULDNT_RESOLVE_HOST:
            return u"サーバー「%1」が見つかりません。"_s.arg(Request.Address.host());
        case CURLE_COULDNT_RESOLVE_PROXY:
            return u"プロキシが見つかりません。"_s;
        case CURLE_GOT_NOTHING:
            return u"サーバーが応答せずに接続を切りました。"_s;
        case CURLE_PARTIAL_FILE:
            return Length >= 0 ? u"転送が途中で切れました (%1 / %2 バイト)。"_s.arg(Bytes).arg(Length)
                               : u"転送が途中で切れました (%1 バイトまで)。"_s.arg(Bytes);
        case CURLE_TOO_MANY_REDIRECTS:
            return u"転送先の指示 (リダイレクト) が %1 回を超えました。"_s.arg(Request.Limits.MaxRedirects);
        case CURLE_PEER_FAILED_VERIFICATION: // curl checks the name itself and says so only in words
            return TlsProblem(error.contains(u"host name"_s) ? long(X509_V_ERR_HOSTNAME_MISMATCH) : verify);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Malformed(u"応答の頭が読めません"_s);
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            if (proxyStatus == 407)
                return u"プロキシが利用者の確認を求めています (HTTP 407)。"_s;
            if (proxyStatus != 0 && (proxyStatus < 200 || proxyStatus > 299))
                return u"プロキシにつながりません (HTTP %1)。"_s.arg(proxyStatus);
            if (error.contains(u"hexadecimal"_s))
                return Malformed(u"チャンクの長さが読めません"_s);
            if (error.contains(u"chunked-encoding"_s))
                return Malformed(u"チャンクの終わりがありません"_s);
            return u"サーバーが接続を切りました。"_s;
        default: // curl names every TLS failure so
            return error.contains(u"SSL"_s) ? u"安全な接続 (https) を確かめられません。"_s : u"通信に失敗しました。"_s;
        }
    }
};

size_t OnHeader(char* data, size_t, size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const QByteArray line(data, qsizetype(size));
    const bool go = !transfer.End && !transfer.RetryAt &&
                    (line.startsWith("HTTP/")         ? transfer.TakeStatusLine(line)
                     : line == "\r\n" || line == "\n" ? transfer.TakeEndOfHead()
                                                      : transfer.TakeField(line));
    return go ? size : 0;
}

size_t OnBody(char* data, size_t, size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    return !transfer.End && transfer.TakeBody(data, size) ? size : 0;
}

// The sockets curl has open, so that a kept connection can be looked at before it is used again,
// each with its local port once it is known (0 until the socket is bound).
struct Sockets
{
    std::map<curl_socket_t, quint16> Open;

    static curl_socket_t OnOpen(void* self, curlsocktype, curl_sockaddr* address)
    {
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd >= 0)
            static_cast<Sockets*>(self)->Open[fd] = 0;
        return fd; // CURL_SOCKET_BAD on failure
    }

    static int OnClose(void* self, curl_socket_t fd)
    {
        static_cast<Sockets*>(self)->Open.erase(fd);
        return ::close(fd);
    }

    static quint16 LocalPort(curl_socket_t fd)
    {
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
            return 0;
        // the port stands at the same place in sockaddr_in and sockaddr_in6
        return ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
    }

    // A kept connection that talks before it was asked (a late answer to an earlier request) is shut
    // before the request goes out: curl then asks again on a new one instead of taking that answer.
    static int OnRequest(void* self, char*, char*, int, int localPort)
    {
        const Transfer& transfer = *static_cast<Transfer*>(self);
        long made = 0;
        curl_easy_getinfo(transfer.Easy, CURLINFO_NUM_CONNECTS, &made);
        if (made > 0)
            return CURL_PREREQFUNC_OK; // a connection of its own, made for this request
        for (auto& [fd, port] : transfer.Kept->Open) {
            if (port == 0)
                port = LocalPort(fd); // asked once per socket, not once per request
            pollfd readable{fd, POLLIN, 0};
            if (port == localPort && ::poll(&readable, 1, 0) > 0)
                ::shutdown(fd, SHUT_RDWR);
        }
        return CURL_PREREQFUNC_OK;
    }
};

} // namespace

struct HttpClient::Worker
{
    Sockets Open; // for the kept connections
    std::mutex Mutex;
    std::vector<std::unique_ptr<Transfer>> Incoming;
    std::vector<quint64> Dropped;
    quint64 DropsAsked = 0;
    quint64 DropsDone = 0;
    std::condition_variable Settled; // a drop is done
    bool Stop = false;
    quint64 NextId = 1;
    // Whether the worker waits for requests to start (nothing queued and room to run one): only
    // then does a new request wake it. Otherwise it takes the new ones when it wakes for its own
    // transfers, which saves a round of curl's work per request.
    bool Hungry = true;

    CURLM* Multi = nullptr;
    // The names looked up and the TLS sessions, shared by every request of the client: a new
    // connection to a host resumes the session of an earlier one instead of a full handshake.
    // Used on the worker only, so it needs no locks.
    CURLSH* Share = nullptr;
    std::thread Thread;
    std::map<CURL*, std::unique_ptr<Transfer>> Active;
    std::deque<std::unique_ptr<Transfer>> Queued;   // ready, waiting for a place among MaxRunning
    std::vector<std::unique_ptr<Transfer>> Waiting; // for a Retry-After
    std::vector<std::unique_ptr<Transfer>> Ending;  // ended, answered once the next requests went out
    std::atomic<int> MaxRunning = 0;                // 0: no limit

    // Wakes the worker from any thread: an eventfd of our own, so that a request can be handed over
    // before curl is ready on the worker.
    int Wake = -1;

    Worker() : Wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // curl and its TLS library start on the worker (their first start takes a while), so the
        // requester goes on reading and converting meanwhile and its first requests wait only for that.
        Thread = std::thread([this] {
            static std::once_flag once;
            std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
            Multi = curl_multi_init();
            Share = curl_share_init();
            curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            Run();
            curl_multi_cleanup(Multi);
            curl_share_cleanup(Share); // after every easy handle that used it
        });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(Mutex);
            Stop = true;
        }
        Rouse();
        Thread.join();
        ::close(Wake);
    }

    void Rouse()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(Wake, &one, sizeof one); // a full counter is awake anyway
    }

    void Run()
    {
        while (true) {
            std::vector<std::unique_ptr<Transfer>> incoming;
            std::vector<quint64> dropped;
            {
                std::lock_guard lock(Mutex);
                if (Stop)
                    break;
                incoming.swap(Incoming);
                dropped.swap(Dropped);
            }
            for (auto& transfer : incoming)
                Start(std::move(transfer));
            for (quint64 id : dropped)
                Forget(id);
            BeginQueued(); // once all are gone: none of them takes a place it would give up at once
            if (!dropped.empty()) {
                std::lock_guard lock(Mutex);
                DropsDone += dropped.size();
                Settled.notify_all();
            }
            int running = 0, left = 0;
            curl_multi_perform(Multi, &running);
            while (CURLMsg* message = curl_multi_info_read(Multi, &left))
                if (message->msg == CURLMSG_DONE)
                    Ended(message->easy_handle, message->data.result);
            const Clock::time_point now = Clock::now();
            std::vector<CURL*> late;
            for (auto& [easy, transfer] : Active)
                if (!transfer->End && !transfer->KeepsTime(now))
                    late.push_back(easy);
            for (CURL* easy : late)
                Ended(easy, CURLE_OK);
            const auto due = std::stable_partition(Waiting.begin(), Waiting.end(),
                                                   [now](const auto& transfer) { return *transfer->RetryAt > now; });
            std::vector<std::unique_ptr<Transfer>> again(std::make_move_iterator(due),
                                                         std::make_move_iterator(Waiting.end()));
            Waiting.erase(due, Waiting.end());
            // Ahead of those not yet started, in their own order. (A reverse loop by hand: clang 14,
            // which builds the fuzzers, cannot compile libstdc++ 12's range views.)
            for (auto transfer = again.rbegin(); transfer != again.rend(); ++transfer) {
                (*transfer)->RetryAt.reset();
                Queued.push_front(std::move(*transfer));
            }
            BeginQueued();
            if (!Ending.empty()) {
                // The requests that took the places of those ended go out first; then the bodies
                // that arrived are kept (written, renamed) and answered while the next ones wait.
                curl_multi_perform(Multi, &running);
                for (auto& transfer : Ending)
                    Answer(*transfer);
                Ending.clear();
            }
            int wait = Active.empty() && Waiting.empty() ? 1000 : TickMs;
            {
                std::lock_guard lock(Mutex);
                const int most = MaxRunning.load();
                Hungry = Queued.empty() && (most <= 0 || int(Active.size()) < most);
                if (!Incoming.empty() || !Dropped.empty() || Stop)
                    wait = 0; // came in since the top of the loop, perhaps without a wake
            }
            curl_waitfd woken{Wake, CURL_WAIT_POLLIN, 0};
            curl_multi_poll(Multi, &woken, 1, wait, nullptr);
            if (woken.revents != 0) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t read = ::read(Wake, &count, sizeof count);
            }
        }
        for (auto& [easy, transfer] : Active)
            curl_multi_remove_handle(Multi, easy);
        Active.clear();
        Queued.clear();
        Waiting.clear();
        Ending.clear();
    }

    void Start(std::unique_ptr<Transfer> transfer)
    {
        CURL* easy = curl_easy_init();
        transfer->Easy = easy;
        const HttpRequest& request = transfer->Request;
        const HttpLimits& limits = request.Limits;
        curl_easy_setopt(easy, CURLOPT_URL, request.Address.toEncoded().constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SHARE, Share);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, limits.MaxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(limits.MaxRedirects));
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->Error);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.ConnectTimeoutMs)); // 0: curl's own
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(limits.DeadlineMs));              // 0: none
        curl_easy_setopt(easy, CURLOPT_USERAGENT, request.UserAgent.isEmpty() ? nullptr : request.UserAgent.data());
        // curl copies strings; no proxy: the environment's
        curl_easy_setopt(easy, CURLOPT_PROXY, request.Proxy.isEmpty() ? nullptr : request.Proxy.toUtf8().constData());
        // libcurl leaves these to its command line tool; a downloader honours them all the same.
        if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
            curl_easy_setopt(easy, CURLOPT_CAINFO, file);
        if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
            curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
        if (!request.User.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(easy, CURLOPT_USERNAME, request.User.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, request.Password.toUtf8().constData());
        }
        for (const QByteArray& place : request.Resolve)
            transfer->Places = curl_slist_append(transfer->Places, place.constData());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, transfer->Places);
        for (const QByteArray& header : request.Headers)
            transfer->Headers = curl_slist_append(transfer->Headers, header.constData());
        if (transfer->Headers)
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->Headers);
        if (request.Method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            if (!request.BodyFile.isEmpty()) {
                transfer->Upload.reset(std::fopen(QFile::encodeName(request.BodyFile).constData(), "rb"));
                if (!transfer->Upload) {
                    transfer->Fail(HttpEnd::SinkFailed, u"「%1」を読めません。"_s.arg(request.BodyFile));
                    Answer(*transfer);
                    return;
                }
                curl_easy_setopt(easy, CURLOPT_READDATA, transfer->Upload.get());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(QFile(request.BodyFile).size()));
            } else {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
                curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.Body.constData());
            }
        }
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, Sockets::OnOpen);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &Open);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, Sockets::OnClose);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &Open);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, Sockets::OnRequest);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
        transfer->Kept = &Open;
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        Queued.push_back(std::move(transfer));
        BeginQueued();
    }

    // Starts waiting requests while there is room among MaxRunning.
    void BeginQueued()
    {
        const int most = MaxRunning.load();
        while (!Queued.empty() && (most <= 0 || int(Active.size()) < most)) {
            std::unique_ptr<Transfer> next = std::move(Queued.front());
            Queued.pop_front();
            Begin(std::move(next));
        }
    }

    void Begin(std::unique_ptr<Transfer> transfer)
    {
        transfer->NewAnswer();
        transfer->Begun = transfer->Started = Clock::now();
        transfer->Bytes = 0;
        transfer->Body.clear();
        if (transfer->Upload)
            std::rewind(transfer->Upload.get());
        CURL* easy = transfer->Easy;
        Active.emplace(easy, std::move(transfer));
        curl_multi_add_handle(Multi, easy);
    }

    void Ended(CURL* easy, CURLcode code)
    {
        const auto found = Active.find(easy);
        if (found == Active.end())
            return;
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        Active.erase(found);
        curl_multi_remove_handle(Multi, easy);
        if (transfer->RetryAt && !transfer->End) {
            ++transfer->Retries;
            Waiting.push_back(std::move(transfer));
        } else {
            transfer->TakeCurlEnd(code);
            Ending.push_back(std::move(transfer));
        }
        BeginQueued(); // at once, not after the answer has been to the requester and back
    }

    // Keeps or drops the body, then hands the answer to the requester's thread.
    void Answer(Transfer& transfer)
    {
        HttpReply reply{*transfer.End,   transfer.Status,      transfer.Bytes,
                        transfer.Detail, transfer.ContentType, std::move(transfer.Body)};
        if (std::unique_ptr<HttpTarget> target = std::move(transfer.Request.Target)) {
            if (reply.End == HttpEnd::Whole && !target->Keep()) {
                reply.End = HttpEnd::SinkFailed;
                reply.Detail = target->Problem();
            }
        } // an unkept target removes what it wrote here, on the worker
        if (transfer.Context)
            QMetaObject::invokeMethod(
                transfer.Context, [done = std::move(transfer.Callback), reply]() mutable { done(std::move(reply)); });
    }

    void Forget(quint64 id)
    {
        const auto found =
            std::find_if(Active.begin(), Active.end(), [id](auto& each) { return each.second->Id == id; });
        if (found != Active.end()) {
            curl_multi_remove_handle(Multi, found->first);
            Active.erase(found);
        }
        const auto same = [id](const std::unique_ptr<Transfer>& transfer) { return transfer->Id == id; };
        std::erase_if(Queued, same);
        std::erase_if(Waiting, same);
    }
};

HttpClient::HttpClient() : worker_(std::make_unique<Worker>()) {}

HttpClient::~HttpClient() = default;

quint64 HttpClient::Submit(HttpRequest request, QObject* context, Done done)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->Request = std::move(request);
    transfer->Context = context;
    transfer->Callback = std::move(done);
    std::lock_guard lock(worker_->Mutex);
    const quint64 id = transfer->Id = worker_->NextId++;
    worker_->Incoming.push_back(std::move(transfer));
    if (worker_->Hungry)
        worker_->Rouse();
    return id;
}

void HttpClient::SetMaxRunning(int count)
{
    worker_->MaxRunning = std::max(0, count);
    worker_->Rouse();
}

void HttpClient::Drop(quint64 id)
{
    Drop(std::vector<quint64>{id});
}

void HttpClient::Drop(const std::vector<quint64>& ids)
{
    if (ids.empty())
        return;
    std::unique_lock lock(worker_->Mutex);
    // one not yet started is started and dropped at once
    worker_->Dropped.insert(worker_->Dropped.end(), ids.begin(), ids.end());
    const quint64 ticket = worker_->DropsAsked += ids.size();
    worker_->Rouse();
    worker_->Settled.wait(lock, [&] { return worker_->DropsDone >= ticket; });
}

} // namespace pictures
