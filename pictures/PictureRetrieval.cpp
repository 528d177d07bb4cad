#include "PictureRetrieval.h"

#include "HttpClient.h"
#include "PictureFile.h"
#include "PictureName.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// Why a picture name must not be used as a path below the picture folder (Japanese).
QString NameProblem(const QString& name, const PictureNameVerdict& verdict)
{
    if (verdict.What == PictureNameVerdict::Kind::LeavesFolder)
        return u"画像名「%1」は画像保存用フォルダの外を指すので取得しませんでした (%2)。"_s.arg(name, verdict.Reason);
    return u"画像名「%1」は使えない名前なので取得しませんでした (%2)。"_s.arg(DisplayPictureName(name), verdict.Reason);
}

// Pictures handed to the client beyond those it runs: each holds a temporary file open.
constexpr int HandedAhead = 16;

bool IsWebScheme(const QString& scheme)
{
    return scheme == u"http" || scheme == u"https";
}

// A picture's temporary file as the body's target, written and renamed on the download worker. What
// went wrong is left in problem for the retriever to read once the answer is back.
class PictureTarget : public pictures::HttpTarget
{
public:
    PictureTarget(std::unique_ptr<PictureFile> file, std::shared_ptr<PictureFileProblem> problem)
        : file_(std::move(file)), problem_(std::move(problem))
    {}
    // Small pieces (a body of one-byte chunks) are gathered: a picture costs a few writes, not one a piece.
    bool Write(const char* data, qint64 size) override
    {
        pending_.append(data, qsizetype(size));
        return pending_.size() < 256 * 1024 || Flush();
    }
    bool Keep() override { return (Flush() && file_->Commit()) || Failed(); }
    QString Problem() const override { return file_->Problem().Detail; }

private:
    bool Flush()
    {
        const bool written = file_->Write(pending_.constData(), pending_.size());
        pending_.clear();
        return written || Failed();
    }

    bool Failed()
    {
        *problem_ = file_->Problem();
        return false;
    }

    std::unique_ptr<PictureFile> file_;
    std::shared_ptr<PictureFileProblem> problem_;
    QByteArray pending_;
};

} // namespace

std::vector<PictureRequest> PictureRequests(const std::vector<EntryPictures>& entries)
{
    std::vector<PictureRequest> requests;
    for (const EntryPictures& entry : entries) {
        for (const QString& name : entry.Names) {
            const QString trimmed = TrimPictureName(name);
            if (!trimmed.isEmpty())
                requests.push_back({entry.EntryNumber, trimmed, false, {}});
        }
    }
    return requests;
}

PicturePlace PlacePicture(const QString& blogUrl, const QString& folder, const QString& name,
                          bool needsPictureExtension)
{
    PicturePlace place;
    const PictureNameVerdict verdict = JudgePictureName(name, needsPictureExtension);
    if (!verdict.IsUsable()) {
        place.Problem = NameProblem(name, verdict);
        return place;
    }
    place.Name = verdict.Path;
    place.Destination = folder + place.Name;

    QUrl base(blogUrl.trimmed(), QUrl::TolerantMode);
    if (!base.isValid() || !IsWebScheme(base.scheme()) || base.host().isEmpty()) {
        place.Problem = u"画像の取得元「%1」は http か https のアドレスではありません。"_s.arg(blogUrl);
        return place;
    }
    // "https://host" and "https://host/" name the same place; joining to the first would change the host.
    if (base.path().isEmpty())
        base.setPath(u"/"_s);
    const QByteArray address = base.toEncoded() + EncodePicturePath(place.Name).toLatin1();
    place.Address = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!place.Address.isValid())
        place.Problem = u"画像のアドレス「%1」を組み立てられません。"_s.arg(QString::fromLatin1(address));
    return place;
}

qint64 ParsePictureSize(const QString& text)
{
    QString digits = text.trimmed().toUpper();
    qint64 unit = 1;
    if (digits.endsWith(u'K') || digits.endsWith(u'M') || digits.endsWith(u'G')) {
        unit = digits.endsWith(u'K') ? 1024 : digits.endsWith(u'M') ? 1024 * 1024 : 1024 * 1024 * 1024;
        digits.chop(1);
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    if (!ok || number < 1 || number > (qint64(1) << 50) / unit)
        return 0;
    return number * unit;
}

QString OutcomeName(PictureOutcome outcome)
{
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
    case PictureOutcome::TooLarge:
        return u"too-large"_s;
    }
    return {};
}

QString PictureRunLog(const std::vector<PictureResult>& results)
{
    enum Kind
    {
        NotOnServer,
        ServerError,
        NotDelivered,
        RefusedName,
        NotWritten,
        Stopped,
        KindCount,
    };
    const QString headings[KindCount] = {u"サーバーにない画像"_s,
                                         u"サーバーのエラーで届かなかった画像"_s,
                                         u"つながらないか途中で届かなくなった画像"_s,
                                         u"断った画像名"_s,
                                         u"書き込めなかった画像"_s,
                                         u"中止したので取得していない画像"_s};
    QStringList lines[KindCount];
    std::vector<const PictureResult*> ordered;
    for (const PictureResult& result : results)
        ordered.push_back(&result);
    std::sort(ordered.begin(), ordered.end(),
              [](const PictureResult* a, const PictureResult* b) { return a->Index < b->Index; });
    for (const PictureResult* each : ordered) {
        const PictureResult& result = *each;
        Kind kind = KindCount;
        switch (result.Outcome) {
        case PictureOutcome::Arrived:
        case PictureOutcome::AlreadyThere:
            continue;
        case PictureOutcome::HttpError:
            kind = result.HttpStatus == 404 || result.HttpStatus == 410 ? NotOnServer : ServerError;
            break;
        case PictureOutcome::NetworkError:
        case PictureOutcome::TimedOut:
        case PictureOutcome::TooLarge:
            kind = NotDelivered;
            break;
        case PictureOutcome::Refused:
            kind = RefusedName;
            break;
        case PictureOutcome::WriteFailed:
            kind = NotWritten;
            break;
        case PictureOutcome::Cancelled:
            kind = Stopped;
            break;
        }
        lines[kind].append(u"  記事 %1: %2 (%3)\n"_s.arg(result.Request.EntryNumber)
                               .arg(DisplayPictureName(result.Request.Name), result.Detail));
    }
    QString log;
    for (int kind = 0; kind < KindCount; ++kind) {
        if (lines[kind].isEmpty())
            continue;
        log += u"%1: %2 枚\n"_s.arg(headings[kind]).arg(lines[kind].size()) + lines[kind].join(QString());
    }
    return log;
}

// One running download: its request and what its file met.
struct PictureRetriever::Download
{
    PictureResult Result;
    QString Name;                       // the picture's path below the blog and the folder
    std::vector<PictureResult> Repeats; // later requests of the same picture, ended as this one ends
    quint64 Request = 0;
    std::shared_ptr<PictureFileProblem> Problem;
};

namespace {

// A later request of a picture the run has asked for already: it ends as that one did.
PictureResult EndedAs(PictureResult repeat, const PictureResult& first)
{
    repeat.Outcome = first.Outcome;
    repeat.Size = first.Size;
    repeat.HttpStatus = first.HttpStatus;
    repeat.Detail = first.Detail;
    return repeat;
}

} // namespace

PictureRetriever::PictureRetriever(QObject* parent) : QObject(parent), http_(std::make_unique<pictures::HttpClient>())
{}

PictureRetriever::~PictureRetriever() = default; // the client drops what runs, leaving nothing behind

void PictureRetriever::Start(std::vector<PictureRequest> requests, const RetrievalOptions& options, bool moreToCome)
{
    if (running_)
        return;
    options_ = options;
    options_.Jobs = std::clamp(options_.Jobs, 1, RetrievalOptions::MaxJobs);
    http_->SetMaxRunning(options_.Jobs);
    queue_.clear();
    for (size_t i = 0; i < requests.size(); ++i) {
        PictureResult result;
        result.Index = int(i);
        result.Request = std::move(requests[i]);
        queue_.push_back(std::move(result));
    }
    total_ = int(queue_.size());
    results_.clear();
    fetching_.clear();
    endedAt_.clear();
    done_ = 0;
    arrived_ = 0;
    running_ = true;
    cancelling_ = false;
    listOpen_ = moreToCome;
    QueuePump();
}

void PictureRetriever::Add(std::vector<PictureRequest> requests)
{
    if (!running_ || !listOpen_ || cancelling_)
        return;
    for (PictureRequest& request : requests) {
        PictureResult result;
        result.Index = total_++;
        result.Request = std::move(request);
        queue_.push_back(std::move(result));
    }
    // The owning thread may not get back to its event loop for a while: the answers waiting for it
    // are taken here, so their places go to the next pictures now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    Pump();
}

void PictureRetriever::EndList()
{
    if (!running_ || !listOpen_)
        return;
    listOpen_ = false;
    FinishIfDone();
}

// Pumps the queue from the event loop, once however often it is asked before it runs.
void PictureRetriever::QueuePump()
{
    if (!pumpQueued_) {
        pumpQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pumpQueued_ = false;
                Pump();
                FinishIfDone();
            },
            Qt::QueuedConnection);
    }
}

void PictureRetriever::Cancel()
{
    if (!running_ || cancelling_)
        return;
    cancelling_ = true;
    listOpen_ = false;
    // The pictures not yet started are reported too, so every picture of the list ends in one result.
    std::deque<PictureResult> left = std::exchange(queue_, {});
    for (PictureResult& result : left) {
        result.Outcome = PictureOutcome::Cancelled;
        result.Detail = u"中止しました。"_s;
        Report(result);
    }
    std::map<Download*, std::unique_ptr<Download>> running = std::exchange(active_, {});
    std::vector<quint64> dropped;
    for (auto& [key, download] : running)
        dropped.push_back(download->Request);
    http_->Drop(dropped); // their files are removed on the worker
    fetching_.clear();
    for (auto& [key, download] : running) {
        download->Result.Outcome = PictureOutcome::Cancelled;
        download->Result.Detail = u"中止しました。"_s;
        Report(download->Result);
        for (PictureResult& repeat : download->Repeats)
            Report(EndedAs(std::move(repeat), download->Result));
    }
    FinishIfDone();
}

void PictureRetriever::Pump()
{
    // More are handed over than run, so the client starts the next one the moment one ends rather
    // than after its answer has come back here; enough that a busy machine may keep this thread from
    // its event loop for a while (several answers) without a connection waiting for it.
    while (running_ && !cancelling_ && !queue_.empty() && int(active_.size()) < options_.Jobs + HandedAhead) {
        PictureResult next = std::move(queue_.front());
        queue_.pop_front();
        Launch(std::move(next));
    }
}

void PictureRetriever::Launch(PictureResult result)
{
    if (!result.Request.Refusal.isEmpty()) {
        result.Outcome = PictureOutcome::Refused;
        result.Detail = result.Request.Refusal;
        Report(result);
        return;
    }
    const PicturePlace place =
        PlacePicture(options_.BlogUrl, options_.Folder, result.Request.Name, result.Request.FromBody);
    const QString& name = place.Name;
    // The password of a blog address is sent, never shown: results carry the address without it.
    result.Address = place.Address.adjusted(QUrl::RemovePassword);
    result.Destination = place.Destination;
    if (!place.IsSafe()) {
        result.Outcome = PictureOutcome::Refused;
        result.Detail = place.Problem;
        Report(result);
        return;
    }
    if (options_.SkipExisting && PictureFile::Exists(options_.Folder, name)) {
        result.Outcome = PictureOutcome::AlreadyThere;
        result.Detail = u"「%1」は既にあるので取得しませんでした。"_s.arg(place.Destination);
        Report(result);
        return;
    }
    // A picture several entries name is asked for once a run: the later ones end as the first did.
    if (const auto running = fetching_.find(name); running != fetching_.end()) {
        running->second->Repeats.push_back(std::move(result));
        return;
    }
    if (const auto ended = endedAt_.find(name); ended != endedAt_.end()) {
        Report(EndedAs(std::move(result), results_[ended->second]));
        return;
    }

    // Opened before asking, so a destination that cannot be written costs no request.
    PictureFileProblem problem;
    std::unique_ptr<PictureFile> file = PictureFile::Create(options_.Folder, name, problem);
    if (!file) {
        result.Outcome =
            problem.What == PictureFileProblem::Kind::Link ? PictureOutcome::Refused : PictureOutcome::WriteFailed;
        result.Detail = problem.Detail;
        Report(result);
        return;
    }

    auto download = std::make_unique<Download>();
    Download* raw = download.get();
    raw->Result = std::move(result);
    raw->Name = name;
    fetching_.emplace(name, raw);
    raw->Problem = std::make_shared<PictureFileProblem>();
    pictures::HttpRequest request;
    request.Address = place.Address;
    request.UserAgent = options_.UserAgent;
    request.Proxy = options_.Proxy;
    request.Limits.ConnectTimeoutMs = options_.ConnectTimeoutMs;
    request.Limits.StallTimeoutMs = options_.StallTimeoutMs;
    request.Limits.MaxBytes = options_.MaxPictureBytes;
    request.Limits.LeastBytesPerSecond = options_.LeastBytesPerSecond;
    request.Limits.LeastRateWindowMs = options_.LeastRateWindowMs;
    request.Limits.DeadlineMs = options_.DeadlineMs;
    request.Limits.MaxRedirects = options_.MaxRedirects;
    request.Target = std::make_unique<PictureTarget>(std::move(file), raw->Problem);
    active_.emplace(raw, std::move(download));
    raw->Request = http_->Submit(std::move(request), this,
                                 [this, raw](const pictures::HttpReply& fetched) { OnFetched(raw, fetched); });
}

void PictureRetriever::OnFetched(Download* raw, const pictures::HttpReply& fetched)
{
    const auto found = active_.find(raw);
    if (found == active_.end())
        return; // cancelled meanwhile
    std::unique_ptr<Download> download = std::move(found->second);
    active_.erase(found);

    PictureResult result = std::move(download->Result);
    result.HttpStatus = fetched.Status;
    result.Detail = fetched.Detail;
    switch (fetched.End) {
    case pictures::HttpEnd::Whole:
        result.Outcome = PictureOutcome::Arrived;
        result.Size = fetched.Bytes;
        break;
    case pictures::HttpEnd::HttpStatus:
        result.Outcome = PictureOutcome::HttpError;
        break;
    case pictures::HttpEnd::Network:
        result.Outcome = PictureOutcome::NetworkError;
        break;
    case pictures::HttpEnd::TimedOut:
        result.Outcome = PictureOutcome::TimedOut;
        break;
    case pictures::HttpEnd::TooLarge:
        result.Outcome = PictureOutcome::TooLarge;
        break;
    case pictures::HttpEnd::SinkFailed:
        result.Outcome = download->Problem->What == PictureFileProblem::Kind::Link ? PictureOutcome::Refused
                                                                                   : PictureOutcome::WriteFailed;
        break;
    case pictures::HttpEnd::Cancelled:
        result.Outcome = PictureOutcome::Cancelled;
        break;
    }

    fetching_.erase(download->Name);
    Report(result);
    endedAt_.emplace(download->Name, results_.size() - 1);
    for (PictureResult& repeat : download->Repeats)
        Report(EndedAs(std::move(repeat), result));
    if (!cancelling_)
        QueuePump(); // from the event loop, never from inside the fetch that just ended
}

void PictureRetriever::Report(const PictureResult& result)
{
    ++done_;
    if (result.Outcome == PictureOutcome::Arrived)
        ++arrived_;
    results_.push_back(result);
    emit PictureDone(result);
    emit Progress(done_, total_);
}

void PictureRetriever::FinishIfDone()
{
    if (!running_ || listOpen_ || !queue_.empty() || !active_.empty() || pumpQueued_)
        return;
    running_ = false;
    cancelling_ = false;
    emit Finished();
}

} // namespace convert
