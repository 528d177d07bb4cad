/*
 * Downloads a list of pictures into a folder, a limited number at a time, and writes each through
 * a QSaveFile so that an incomplete body never takes the destination's place. Start fills queue_
 * and posts a first Pump; Pump launches requests while places are free, and each finished reply
 * reports its result, pumps again and checks for the end. active_ owns the running downloads,
 * keyed by their reply. Time-outs, failed writes and Cancel share one way out: StoppedBy is set,
 * then abort() leads to OnFinished, which turns it into an outcome. Nothing is locked, so
 * everything must run on the object's own thread.
 */
#include "PictureRetrieval.h"

#include "PictureName.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// Why a picture name must not be used as a path below the picture folder, or empty when it may.
// Backslashes count as separators too: exports come from a system where they are one.
QString NameProblem(const QString& name)
{
    const QString why = PictureNameRefusal(name);
    if (why.isEmpty())
        return {};
    return u"画像名「%1」は画像保存用フォルダの外を指すので取得しませんでした (%2)。"_s.arg(name, why);
}

// The body length the answer announced, or -1 when it announced none or sent the body compressed (the
// length then counts compressed bytes). After a redirect the network layer may keep the earlier
// answer's length beside the last one's ("0, 13"); the last one counts.
qint64 AnnouncedLength(const QNetworkReply& reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;
    // Splitting a missing header still gives one empty element, so constLast() is valid; the
    // number then fails to parse and the result is -1.
    const QList<QByteArray> lengths = reply.rawHeader("Content-Length").split(',');
    bool ok = false;
    const qint64 length = lengths.constLast().trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// Compares in lower case only, which is enough because QUrl keeps schemes in lower case.
bool IsWebScheme(const QString& scheme)
{
    return scheme == u"http" || scheme == u"https";
}

} // namespace

// Keeps the order of entries and names, and keeps duplicates: a name used by two entries gives two
// requests, each with its own entry number.
std::vector<PictureRequest> PictureRequests(const std::vector<EntryPictures>& entries)
{
    std::vector<PictureRequest> requests;
    for (const EntryPictures& entry : entries) {
        for (const QString& name : entry.Names) {
            if (!name.isEmpty())
                requests.push_back({entry.EntryNumber, name});
        }
    }
    return requests;
}

PicturePlace PlacePicture(const QString& blogUrl, const QString& folder, const QString& name)
{
    PicturePlace place;
    place.Problem = NameProblem(name);
    if (!place.IsSafe())
        return place;
    place.Destination = folder + name;

    QUrl base(blogUrl.trimmed(), QUrl::TolerantMode);
    if (!base.isValid() || !IsWebScheme(base.scheme()) || base.host().isEmpty()) {
        place.Problem = u"画像の取得元「%1」は http か https のアドレスではありません。"_s.arg(blogUrl);
        return place;
    }
    // "https://host" and "https://host/" name the same place; joining to the first would change the host.
    if (base.path().isEmpty())
        base.setPath(u"/"_s);
    // The name is a file name: every character outside a path segment's own set is encoded, "%", "?" and
    // "#" included, so it can neither end the path nor be read as an escape.
    const QByteArray address = base.toEncoded() + QUrl::toPercentEncoding(name, "/!$&'()*+,;=:@");
    place.Address = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!place.Address.isValid())
        place.Problem = u"画像のアドレス「%1」を組み立てられません。"_s.arg(QString::fromLatin1(address));
    return place;
}

QString OutcomeName(PictureOutcome outcome)
{
    // Has no default, so a compiler can warn when a new outcome lacks a name; the empty string
    // after it serves only values outside the enum.
    switch (outcome) {
    case PictureOutcome::Arrived:
        return u"arrived"_s;
    case PictureOutcome::AlreadyThere:
        return u"already-there"_s;
    case PictureOutcome::Refused:
        return u"refused"_s;
    case PictureOutcome::HttpError:
        return u"http-error"_s;
    case PictureOutcome::NetworkError:
        return u"network-error"_s;
    case PictureOutcome::TimedOut:
        return u"timed-out"_s;
    case PictureOutcome::WriteFailed:
        return u"write-failed"_s;
    case PictureOutcome::Cancelled:
        return u"cancelled"_s;
    }
    return {};
}

// One running download: the reply, the file its body goes to and the time-out watching it.
struct PictureRetriever::Download
{
    // Why this side ended the reply; None means the network layer did. It must be set before
    // abort(), which emits finished at once and so has OnFinished read it inside that call.
    enum class Stop
    {
        None,
        TimedOut,
        WriteFailed,
        Cancelled,
    };

    PictureResult Result;
    QNetworkReply* Reply = nullptr;
    // Collects the body in a temporary file that replaces the destination only in commit();
    // destroyed without it, the destination stays as it was.
    std::unique_ptr<QSaveFile> File;
    QTimer Watch;
    Stop StoppedBy = Stop::None;
    // Whether the current answer's headers arrived; picks the time-out message and falls back to
    // false on a redirect.
    bool HeadersSeen = false;
    // Body bytes accepted by File, compared at the end with the announced length.
    qint64 Written = 0;
};

// Only a reference to network is kept, so it must outlive this object.
PictureRetriever::PictureRetriever(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network)
{
}

PictureRetriever::~PictureRetriever()
{
    // Connections are cut before abort(), whose finished signal would otherwise enter OnFinished
    // and erase from active_ during this loop. No result is reported for these downloads.
    for (auto& [reply, download] : active_) {
        reply->disconnect(this);
        download->Watch.disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

// Does nothing while a run is on. No signal is emitted from inside this call: the first Pump is
// posted to the event loop, so even an empty list ends with Finished only later.
void PictureRetriever::Start(std::vector<PictureRequest> requests, const RetrievalOptions& options)
{
    if (running_)
        return;
    options_ = options;
    // With 0 jobs Pump would launch nothing and the run would never end.
    options_.Jobs = std::clamp(options_.Jobs, 1, RetrievalOptions::MaxJobs);
    queue_.clear();
    for (size_t i = 0; i < requests.size(); ++i) {
        PictureResult result;
        result.Index = int(i);
        result.Request = std::move(requests[i]);
        queue_.push_back(std::move(result));
    }
    total_ = int(queue_.size());
    done_ = 0;
    arrived_ = 0;
    running_ = true;
    cancelling_ = false;
    // A Start, Cancel, Start in one turn of the event loop posts only one call, which then serves
    // the second run.
    if (!pumpQueued_) {
        pumpQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first, because a slot of Finished may call Start, which must be able to
                // post again.
                pumpQueued_ = false;
                Pump();
                // Needed when no reply was started, as with an empty list or when every name was
                // refused: OnFinished then never comes.
                FinishIfDone();
            },
            Qt::QueuedConnection);
    }
}

// Waiting requests are dropped without a PictureDone, so Progress may stop below its total;
// running ones are each reported.
void PictureRetriever::Cancel()
{
    if (!running_ || cancelling_)
        return;
    cancelling_ = true;
    queue_.clear();
    // Copied first, because abort() leads to OnFinished, which erases from active_ and would
    // invalidate an iterator over it.
    std::vector<QNetworkReply*> replies;
    for (const auto& entry : active_)
        replies.push_back(entry.first);
    for (QNetworkReply* reply : replies) {
        const auto found = active_.find(reply);
        if (found == active_.end())
            continue;
        found->second->StoppedBy = Download::Stop::Cancelled;
        reply->abort(); // finishes the reply at once
    }
    // Ends the run when nothing was active; otherwise the last OnFinished has usually done so and
    // this returns at once.
    FinishIfDone();
}

void PictureRetriever::Pump()
{
    // Checked afresh each round, since Launch may report at once and a slot may then cancel. A
    // request settled without a reply takes no place: with 2 jobs and the first of 5 names
    // refused, the second and third are launched.
    while (running_ && !cancelling_ && !queue_.empty() && int(active_.size()) < options_.Jobs) {
        PictureResult next = std::move(queue_.front());
        queue_.pop_front();
        Launch(std::move(next));
    }
}

// Ends either in one Report or in one new entry of active_, so each launched request is reported
// once.
void PictureRetriever::Launch(PictureResult result)
{
    const PicturePlace place = PlacePicture(options_.BlogUrl, options_.Folder, result.Request.Name);
    result.Address = place.Address;
    result.Destination = place.Destination;
    if (!place.IsSafe()) {
        result.Outcome = PictureOutcome::Refused;
        result.Detail = place.Problem;
        Report(result);
        return;
    }
    if (options_.SkipExisting && QFileInfo::exists(place.Destination)) {
        result.Outcome = PictureOutcome::AlreadyThere;
        result.Detail = u"「%1」は既にあるので取得しませんでした。"_s.arg(place.Destination);
        Report(result);
        return;
    }

    // Opened before asking, so a destination that cannot be written costs no request (a missing
    // subfolder among them: folders are never made for a name).
    auto download = std::make_unique<Download>();
    download->File = std::make_unique<QSaveFile>(place.Destination);
    if (!download->File->open(QIODevice::WriteOnly)) {
        result.Outcome = PictureOutcome::WriteFailed;
        result.Detail = u"「%1」に書き込めません: %2"_s.arg(place.Destination, download->File->errorString());
        Report(result);
        return;
    }

    QNetworkRequest request(place.Address);
    // Follows redirects from http to https but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(options_.MaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, options_.UserAgent);
    QNetworkReply* reply = network_.get(request);
    download->Result = std::move(result);
    download->Reply = reply;

    // The pointer stays valid when the unique_ptr moves into active_. The lambdas holding it end
    // with the timer or are disconnected in OnFinished before the Download is destroyed.
    Download* raw = download.get();
    raw->Watch.setSingleShot(true);
    connect(&raw->Watch, &QTimer::timeout, this, [raw] {
        raw->StoppedBy = Download::Stop::TimedOut;
        raw->Reply->abort();
    });
    // From here on the wait is for body bytes, so the stall time-out replaces the one for the
    // answer.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, raw] {
        raw->HeadersSeen = true;
        raw->Watch.start(options_.StallTimeoutMs);
    });
    // The next address gets the full wait for an answer again.
    connect(reply, &QNetworkReply::redirected, this, [this, raw] {
        raw->HeadersSeen = false;
        raw->Watch.start(options_.ConnectTimeoutMs);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { OnReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnFinished(reply); });
    active_.emplace(reply, std::move(download));
    raw->Watch.start(options_.ConnectTimeoutMs);
}

void PictureRetriever::OnReadyRead(QNetworkReply* reply)
{
    const auto found = active_.find(reply);
    if (found == active_.end())
        return;
    Download& download = *found->second;
    const QByteArray bytes = reply->readAll();
    if (download.StoppedBy != Download::Stop::None)
        return;
    // Restarted on each arrival, so the time-out measures silence and not the length of the whole
    // transfer.
    download.Watch.start(options_.StallTimeoutMs);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return; // the body of an error page is not a picture
    // Catches both an error (-1) and a short write.
    if (download.File->write(bytes) != bytes.size()) {
        download.StoppedBy = Download::Stop::WriteFailed;
        // Enters OnFinished at once, which destroys download; it must not be touched after this
        // line.
        reply->abort();
        return;
    }
    download.Written += bytes.size();
}

void PictureRetriever::OnFinished(QNetworkReply* reply)
{
    const auto found = active_.find(reply);
    if (found == active_.end())
        return;
    // Takes the last bytes before the lengths are compared. This may start Watch again, which is
    // why it is stopped only afterwards.
    if (found->second->StoppedBy == Download::Stop::None && reply->bytesAvailable() > 0)
        OnReadyRead(reply);
    // Leaves active_ before anything is reported, so slots and Pump find the place free.
    std::unique_ptr<Download> download = std::move(found->second);
    active_.erase(found);
    download->Watch.stop();
    reply->disconnect(this);
    // Deleted later because the reply is still emitting; its error and headers are read below.
    reply->deleteLater();

    PictureResult result = std::move(download->Result);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.HttpStatus = status;
    const bool answered = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
    // The network layer may report a connection closed early as a normal end; the announced length
    // tells (unless the body came compressed, when it counts the compressed bytes).
    const qint64 announced = AnnouncedLength(*reply);
    // 600 bytes written of 1000 announced count as cut, and so do more bytes than announced.
    const bool cut = answered && announced >= 0 && announced != download->Written;
    const bool success = answered && !cut;
    // StoppedBy comes before the reply's own error, which after abort() would only say that the
    // operation was cancelled.
    switch (download->StoppedBy) {
    case Download::Stop::Cancelled:
        result.Outcome = PictureOutcome::Cancelled;
        result.Detail = u"中止しました。"_s;
        break;
    case Download::Stop::TimedOut:
        result.Outcome = PictureOutcome::TimedOut;
        result.Detail = download->HeadersSeen
                            ? u"%1 秒のあいだ何も届かなかったので打ち切りました。"_s.arg(options_.StallTimeoutMs / 1000.0)
                            : u"%1 秒待っても応答がありませんでした。"_s.arg(options_.ConnectTimeoutMs / 1000.0);
        break;
    case Download::Stop::WriteFailed:
        result.Outcome = PictureOutcome::WriteFailed;
        result.Detail = u"「%1」に書き込めません: %2"_s.arg(result.Destination, download->File->errorString());
        break;
    case Download::Stop::None:
        if (success) {
            // Only a commit that succeeds makes the picture arrive.
            if (download->File->commit()) {
                result.Outcome = PictureOutcome::Arrived;
                result.Size = download->Written;
            } else {
                result.Outcome = PictureOutcome::WriteFailed;
                result.Detail = u"「%1」に書き込めません: %2"_s.arg(result.Destination, download->File->errorString());
            }
        } else if (cut) {
            result.Outcome = PictureOutcome::NetworkError;
            result.Detail = u"転送が途中で切れました (%1 / %2 バイト)。"_s.arg(download->Written).arg(announced);
        } else if (status != 0 && (status < 300 || status > 399) && (status < 200 || status > 299)) {
            result.Outcome = PictureOutcome::HttpError;
            result.Detail = u"サーバーの応答: HTTP %1"_s.arg(status);
        } else {
            result.Outcome = PictureOutcome::NetworkError;
            result.Detail = reply->errorString();
            if (result.Detail.isEmpty())
                result.Detail = u"サーバーの応答: HTTP %1"_s.arg(status);
        }
        break;
    }
    // Done before Report, so that slots no longer find the temporary file.
    download.reset(); // an uncommitted body is discarded here

    Report(result);
    Pump();
    FinishIfDone();
}

void PictureRetriever::Report(const PictureResult& result)
{
    // Counted before the signals, so slots see numbers that include this result.
    ++done_;
    if (result.Outcome == PictureOutcome::Arrived)
        ++arrived_;
    emit PictureDone(result);
    emit Progress(done_, total_);
}

void PictureRetriever::FinishIfDone()
{
    // May be called at any time: running_ lets Finished through once per run, and only when
    // nothing waits or runs.
    if (!running_ || !queue_.empty() || !active_.empty())
        return;
    // Cleared before the signal, so a slot of Finished can start the next run.
    running_ = false;
    cancelling_ = false;
    emit Finished();
}

} // namespace convert
