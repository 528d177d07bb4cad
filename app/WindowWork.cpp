#include "WindowWork.h"

#include "Unit_Win7Taskbar.h"

#include "BodyPictures.h"
#include "ConversionRun.h"
#include "ExportCheck.h"
#include "ExportWriter.h"
#include "RunReport.h"
#include "SameFile.h"
#include "ThreadHandOver.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <atomic>
#include <functional>
#include <new>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The taskbar's progress kinds.
constexpr int TaskbarHidden = 0;
constexpr int TaskbarNormal = 2;

// The jobs 中止 stops (a save and a check run to their end).
bool StopsOnRequest(const WindowJob& job)
{
    return job.Kind == Activity::Loading || job.Kind == Activity::Converting;
}

convert::ConvertError Cancelled()
{
    return {convert::ErrorKind::Cancelled, QString()};
}

// The records are kept in a temporary file; these are the failures of that file.
convert::ConvertError NoRecordsFile()
{
    return {convert::ErrorKind::Unexpected, u"変換した記事を置く一時ファイルを作れませんでした。"_s};
}

convert::ConvertError RecordsNotWritten()
{
    return {convert::ErrorKind::Unexpected,
            u"変換した記事を一時ファイルに書けませんでした。一時フォルダの空きを確かめてください。"_s};
}

convert::ConvertError RecordsNotRead()
{
    return {convert::ErrorKind::Unexpected, u"変換した記事を一時ファイルから読み戻せませんでした。"_s};
}

// A file larger than this is shown in the preview from its first part while the whole is read.
constexpr qint64 FirstLookBytes = 1024 * 1024;

// A preparation of the records beside a reading of the file at path. They are kept in records of
// their own in the form the view maps, so that a run only tells how far they go; in a file of the
// preparation's own, to be read back by the run, when no records file can be made.
std::shared_ptr<convert::PreparedConversion> PrepareRecords(const QString& path, std::shared_ptr<RecordsFile>& records)
{
    records = RecordsFile::Create();
    if (!records)
        return convert::PreparedConversion::FromIndexBuild(path);
    return convert::PreparedConversion::FromIndexBuild(path,
                                                       [records](QStringView text) { return records->Append(text); });
}

// One pass over the file builds the index the preview reads and converts the entries into the
// records a run hands over; the entries are read again from the file when they are shown. The first
// part of a large file is indexed on its own first, for the preview to show at once. Step 0 comes
// before the load, one step before each piece of the file is read (1, 2, ...) and one after the
// load: a close during a long load stops it at the next piece.
void LoadJob(WindowJob& job)
{
    job.Observe(0);
    int step = 0;
    convert::IndexHooks hooks;
    hooks.IsCancelled = [&job, &step] {
        job.Observe(++step);
        return job.IsCancelled();
    };
    hooks.Progress = [&job](qint64 read, qint64 total) { job.ReachBytes(read, total); };
    hooks.ReadLimit = FirstLookBytes;
    // A file read whole within the first look's limit is converted by that pass.
    std::shared_ptr<RecordsFile> records;
    std::shared_ptr<convert::PreparedConversion> preparing = PrepareRecords(job.Path, records);
    hooks.Entries = preparing->Taker();
    convert::IndexResult loaded = convert::ExportIndex::Build(job.Path, hooks);
    if (loaded.Index && !loaded.Index->IsComplete()) {
        job.FirstLook = std::move(loaded.Index);
        job.FirstLookReady.store(true, std::memory_order_release);
        hooks.ReadLimit = 0;
        preparing = PrepareRecords(job.Path, records);
        hooks.Entries = preparing->Taker();
        loaded = convert::ExportIndex::Build(job.Path, hooks);
    }
    job.Observe(++step);
    if (job.IsCancelled()) {
        loaded.Index.reset(); // freed here, not on the window's thread
        job.Error = Cancelled();
        return;
    }
    if (loaded.Index) {
        job.Preparing = std::move(preparing);
        job.PreparedRecords = std::move(records);
    }
    job.Loaded = std::move(loaded.Index);
    job.Error = std::move(loaded.Error);
}

// The records a run writes go to their file as they come; when the window shows them only at the end,
// their lines are indexed here as they are written, so that the window need not read them again.
// Records kept while the export was read are in their file already: the run tells how far they go,
// and their lines are indexed here from the file.
void ConvertJob(WindowJob& job)
{
    if (!job.Records) {
        job.Error = NoRecordsFile();
        return;
    }
    RecordsFile& records = *job.Records;
    ConvertedRun& converted = job.Converted;
    std::atomic<bool> refused{false};
    convert::RunHooks hooks;
    // Progress comes before each entry: the record under way is the one after those started.
    hooks.Progress = [&job](const convert::RunProgress& progress) {
        job.Observe(progress.EntryIndex);
        job.EntryCount.store(progress.EntryCount, std::memory_order_relaxed);
        job.ReachRecord(progress.EntryIndex + 1);
    };
    hooks.IsCancelled = [&job, &refused] { return job.IsCancelled() || refused.load(std::memory_order_relaxed); };
    hooks.KeepPictures = job.KeepPictures;
    hooks.UndatedTime = job.UndatedTime;
    hooks.PictureBodies = job.PictureBodies;
    hooks.WrittenText = [&](QStringView text) {
        // Records prepared are complete already: nothing is added to them.
        if (job.RecordsPrepared || !records.Append(text)) {
            refused = true;
            return;
        }
        job.RecordsKept.store(records.Size(), std::memory_order_release);
        if (!job.HandOverText && !job.IsClosing())
            converted.Lines.Append(text);
    };
    if (job.RecordsPrepared) {
        hooks.KeptText = [&](qsizetype length) {
            if (!job.HandOverText && !job.IsClosing()) {
                const qsizetype indexed = converted.Lines.Length();
                const QString more = records.Read(indexed, length - indexed);
                if (more.size() != length - indexed) {
                    refused = true;
                    return;
                }
                converted.Lines.Append(more);
            }
            job.RecordsKept.store(length, std::memory_order_release);
        };
    }
    converted.TextHandedOver = job.HandOverText;
    converted.Records = job.Records;
    converted.Run = convert::ConvertIndexedExport(*job.Source, hooks, job.Form, job.Prepared.get());
    converted.EntryCount = job.EntryCount.load(std::memory_order_relaxed);
    if (refused)
        job.Error = job.RecordsPrepared ? RecordsNotRead() : RecordsNotWritten();
    else
        job.Error = converted.Run.Error;
    // Made and let go of here: with millions of entries, either would hold up the window for seconds.
    converted.Log = convert::RunLog(converted.Run.Counts, converted.Run.Notes);
    std::vector<convert::EntryNote>().swap(converted.Run.Notes);
}

// A save writes this many characters or a little more (up to a record's end) between two looks at
// whether it was cancelled.
constexpr qsizetype SavePieceLength = qsizetype(1) << 22;

// The one save loop: the records are read from their file a piece at a time, cut after a record, and
// written in one file, or in files of at most the split limits (an entry never cut). The file, or the
// parts, take their place only when the whole text is written and the save was not cancelled: until
// then an earlier file stays as it was.
void SaveJob(WindowJob& job)
{
    convert::ExportDestination destination;
    std::optional<convert::SplitExportWriter> parts;
    std::function<convert::ConvertError(QStringView piece)> write;
    if (job.Split.Active()) {
        const QString exportPath = job.ExportPath;
        parts.emplace(job.Path, job.Split, [exportPath](const QString& part) {
            return !exportPath.isEmpty() && convert::IsSameFile(part, exportPath);
        });
        write = [&parts](QStringView piece) { return parts->Write(convert::ToExportBytes(piece)); };
    } else {
        job.Error = destination.Open(job.Path);
        write = [&destination](QStringView piece) {
            return convert::WriteExport(destination.Device(), piece, destination.DisplayName());
        };
    }
    int step = 0;
    const auto writePiece = [&](QStringView piece) {
        job.Observe(step++);
        if (job.IsCancelled())
            return false;
        job.Error = write(piece);
        return !job.Error.IsError();
    };
    if (!job.Error.IsError() && job.Records && !job.Records->ForEachPiece(SavePieceLength, writePiece)) {
        if (job.IsCancelled()) {
            job.Error = Cancelled();
            return;
        }
        if (!job.Error.IsError())
            job.Error = RecordsNotRead();
    }
    job.Observe(step);
    if (job.IsCancelled())
        job.Error = Cancelled();
    else if (!job.Error.IsError())
        job.Error = parts ? parts->Commit() : destination.Commit();
    if (!job.Error.IsError() && parts)
        job.SavedParts = parts->Parts();
}

// Step 0 comes before the rewrite. The records are rewritten a piece at a time into a file of their
// own, and the new line split is made here too: on a large text it would hold up the window.
void RewriteJob(WindowJob& job)
{
    job.Observe(0);
    RewrittenRecords& rewritten = job.Rewritten;
    std::shared_ptr<RecordsFile> output = RecordsFile::Create();
    if (!output) {
        job.Error = NoRecordsFile();
        return;
    }
    convert::RecordPictureRewriter rewriter(job.BlogUrl, job.RewriteBase, job.Arrived);
    bool written = true;
    const auto rewritePiece = [&](QStringView piece) {
        QString text;
        text.reserve(piece.size());
        for (qsizetype start = 0; start < piece.size();) {
            const qsizetype lineEnd = piece.indexOf(u'\n', start);
            const qsizetype next = lineEnd < 0 ? piece.size() : lineEnd + 1;
            qsizetype contentEnd = lineEnd < 0 ? piece.size() : lineEnd;
            if (contentEnd > start && piece[contentEnd - 1] == u'\r')
                --contentEnd;
            text += rewriter.Line(piece.sliced(start, contentEnd - start));
            text += piece.sliced(contentEnd, next - contentEnd);
            start = next;
        }
        rewritten.Changed = rewritten.Changed || text != piece;
        written = output->Append(text);
        if (written && !job.IsClosing())
            rewritten.Lines.Append(text);
        return written && !job.IsClosing();
    };
    if (job.Records && !job.Records->ForEachPiece(SavePieceLength, rewritePiece) && !job.IsClosing()) {
        job.Error = written ? RecordsNotRead() : RecordsNotWritten();
        rewritten.Changed = false;
        rewritten.Lines = {};
        return;
    }
    rewritten.Kept = rewriter.Kept();
    rewritten.Rewritten = rewriter.Rewritten();
    if (rewritten.Changed && !job.IsClosing())
        rewritten.Records = std::move(output);
    else
        rewritten.Lines = {};
}

// The export is read again from its file, as the command line reads it: one entry at a time.
void CheckJob(WindowJob& job)
{
    job.Observe(0);
    const convert::ExportCheck check = convert::CheckExportFile(job.Path, job.Form, {}, job.UndatedTime);
    job.Observe(1);
    job.Report = convert::ExportCheckText(check);
}

} // namespace

WindowWork::WindowWork(QObject* parent) : QObject(parent)
{
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &WindowWork::ShowProgress);
}

// Work still under way is told to stop and ends on its own: the job holds all it needs, and
// nothing of it calls back.
WindowWork::~WindowWork()
{
    delete std::exchange(retriever_, nullptr);
    delete std::exchange(publisher_, nullptr);
    if (job_) {
        job_->Closing = true;
        job_->Cancelled = true;
    }
}

Activity WindowWork::CurrentActivity() const
{
    if (job_)
        return job_->Kind;
    if (publishStep_ != PublishStep::None)
        return Activity::Publishing;
    return retriever_ && retriever_->IsRunning() ? Activity::Retrieving : Activity::Idle;
}

void WindowWork::SetProgressInterval(int milliseconds)
{
    progressTimer_->setInterval(milliseconds);
}

void WindowWork::Load(const QString& path)
{
    if (stopped_)
        return;
    pendingPath_ = path;
    StartPendingLoad();
}

bool WindowWork::Convert(std::shared_ptr<const convert::ExportIndex> document, convert::RecordForm form,
                         std::optional<convert::RetrievalOptions> pictures, RecordDisplay display)
{
    if (stopped_ || !document || CurrentActivity() != Activity::Idle)
        return false;
    std::shared_ptr<WindowJob> job = NewJob(Activity::Converting);
    if (prepared_ && preparedDocument_.lock() == document) {
        // The records kept while the export was read are the run's: no file of its own, nothing
        // converted or copied again.
        if (preparedRecords_ && form == convert::RecordForm::MovableType && !pictures &&
            prepared_->IsReadyFor(*document)) {
            job->Records = preparedRecords_;
            job->RecordsPrepared = true;
        }
        if (job->RecordsPrepared || !prepared_->KeepsTextElsewhere())
            job->Prepared = prepared_;
    }
    job->Source = std::move(document);
    job->Form = form;
    job->UndatedTime = undatedTime_;
    job->HandOverText = display == RecordDisplay::AsWritten;
    job->KeepPictures = pictures.has_value();
    job->PictureBodies = pictures && pictures->BodyPictures;
    // Else a new file for each run: the view may still show the last run's records until this one's come.
    if (!job->RecordsPrepared)
        job->Records = RecordsFile::Create();
    FreeOffThread(std::exchange(runRecords_, job->Records));
    recordsTold_ = 0;
    pictures_ = std::move(pictures);
    progress_.Reset();
    SetTaskbarProgressState(TaskbarNormal);
    StartJob(std::move(job), ConvertJob);
    progressTimer_->start();
    return true;
}

bool WindowWork::Save(const QString& path, std::shared_ptr<RecordsFile> records, convert::SplitLimits split,
                      const QString& exportPath)
{
    if (stopped_ || job_) // the pictures of a run may still be arriving: the text is complete
        return false;
    savedParts_.clear();
    std::shared_ptr<WindowJob> job = NewJob(Activity::Saving);
    job->Path = path;
    job->Records = std::move(records);
    job->Split = split;
    job->ExportPath = exportPath;
    StartJob(std::move(job), SaveJob);
    return true;
}

bool WindowWork::RewritePictures(std::shared_ptr<RecordsFile> records, const QString& blogUrl, const QString& newBase,
                                 QSet<QString> arrived)
{
    if (stopped_ || CurrentActivity() != Activity::Idle)
        return false;
    std::shared_ptr<WindowJob> job = NewJob(Activity::Retrieving);
    job->Records = std::move(records);
    job->BlogUrl = blogUrl;
    job->RewriteBase = newBase;
    job->Arrived = std::move(arrived);
    StartJob(std::move(job), RewriteJob);
    return true;
}

bool WindowWork::Check(const QString& path, convert::RecordForm form)
{
    if (stopped_ || CurrentActivity() != Activity::Idle)
        return false;
    std::shared_ptr<WindowJob> job = NewJob(Activity::Checking);
    job->Path = path;
    job->Form = form;
    job->UndatedTime = undatedTime_;
    StartJob(std::move(job), CheckJob);
    return true;
}

bool WindowWork::Stop()
{
    stopped_ = true;
    pendingPath_.clear();
    FreeOffThread(std::move(prepared_));
    progressTimer_->stop();
    if (retriever_)
        retriever_->Cancel(); // the retrieval ends at once; its Finished is not reported
    if (publishStep_ != PublishStep::None) {
        publishStep_ = PublishStep::None;
        publisher_->Cancel(); // the state file keeps what was created; nothing more is reported
    }
    if (!job_)
        return true;
    job_->Closing = true;
    job_->Cancelled = true;
    return false;
}

bool WindowWork::CanCancel() const
{
    if (stopped_)
        return false;
    return (job_ && StopsOnRequest(*job_)) || (retriever_ && retriever_->IsRunning()) ||
           publishStep_ != PublishStep::None;
}

bool WindowWork::Cancel()
{
    if (!CanCancel())
        return false;
    if (job_ && StopsOnRequest(*job_)) {
        if (job_->Kind == Activity::Loading)
            pendingPath_.clear(); // the user stops loading: nothing else is loaded in its place
        job_->Cancelled = true;
    }
    if (retriever_ && retriever_->IsRunning()) {
        retrievalCancelled_ = true;
        retriever_->Cancel(); // PicturesFinished follows, perhaps before Cancel returns
    }
    if (publishStep_ == PublishStep::Publishing)
        publisher_->Cancel(); // PublishFinished follows with what was created
    if (publishStep_ == PublishStep::Checking) {
        // A check has nothing to keep: it ends here, and what it would have found is not waited for.
        publishStep_ = PublishStep::None;
        publisher_->Cancel();
        publish::PublishSummary summary;
        summary.Cancelled = true;
        emit PublishFinished(summary);
        StartPendingLoad();
    }
    return true;
}

std::shared_ptr<WindowJob> WindowWork::NewJob(Activity activity)
{
    auto job = std::make_shared<WindowJob>(activity);
    job->Observer = observer_;
    return job;
}

// Runs work on the work pool. The worker sees only the job; a failure that escapes the work
// becomes the job's error rather than ending the program. Its end reaches the window through the
// watcher of a future the worker finishes.
void WindowWork::StartJob(std::shared_ptr<WindowJob> job, void (*work)(WindowJob&))
{
    job_ = job;
    auto ended = std::make_shared<QPromise<void>>();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        convert::TakeOver(job_.get());
        FinishJob();
    });
    ended->start();
    watcher->setFuture(ended->future());
    convert::WorkPool().Start([job = std::move(job), work, ended] {
        try {
            work(*job);
        } catch (const std::bad_alloc&) {
            job->Error = {convert::ErrorKind::Unexpected, u"メモリが足りないため、処理を続けられませんでした。"_s};
        } catch (...) {
            job->Error = {convert::ErrorKind::Unexpected, u"思わぬ誤りのため、処理を続けられませんでした。"_s};
        }
        if (job->Error.IsError()) {
            job->Loaded.reset(); // a load that failed late leaves no document
            job->Preparing.reset();
        }
        convert::HandOver(job.get());
        ended->finish();
    });
}

void WindowWork::StartPendingLoad()
{
    if (stopped_ || pendingPath_.isEmpty() || CurrentActivity() != Activity::Idle)
        return;
    FreeOffThread(std::move(prepared_)); // of the document this one replaces
    FreeOffThread(std::move(preparedRecords_));
    std::shared_ptr<WindowJob> job = NewJob(Activity::Loading);
    job->Path = std::exchange(pendingPath_, QString());
    const QString path = job->Path;
    StartJob(std::move(job), LoadJob);
    firstLookShown_ = false;
    loadProgress_.Reset();
    progressTimer_->start();
    emit LoadStarted(path);
}

// The worker has reported back: its outcome goes to the window, or, once stopped, is dropped.
void WindowWork::FinishJob()
{
    // The records still waiting are shown first, a turn at a time.
    if (!stopped_ && job_->Kind == Activity::Converting && !job_->IsClosing() && job_->HandOverText && job_->Records &&
        recordsTold_ < job_->RecordsKept.load(std::memory_order_acquire)) {
        ShowWrittenText(*job_);
        QTimer::singleShot(0, this, &WindowWork::FinishJob);
        return;
    }
    // What the job still holds (a run's pictures and counts, the records it wrote, a load's
    // preparation) is let go of on the pool once it has been handed on.
    std::shared_ptr<WindowJob> job = std::exchange(job_, nullptr);
    if (stopped_) {
        if (job->Kind == Activity::Loading)
            EndLoadProgress();
        FreeOffThread(std::move(job));
        emit Stopped();
        return;
    }
    // Stopped by the user just as it ended on its own: it counts as stopped all the same.
    if (job->IsCancelled() && !job->Error.IsError() && StopsOnRequest(*job)) {
        FreeOffThread(std::move(job->Loaded));
        job->Error = Cancelled();
    }
    switch (job->Kind) {
    case Activity::Loading:
        progressTimer_->stop();
        EndLoadProgress();
        if (job->Loaded) {
            preparedDocument_ = job->Loaded;
            prepared_ = std::move(job->Preparing);
            preparedRecords_ = std::move(job->PreparedRecords);
        }
        emit LoadFinished(job->Path, std::move(job->Loaded), job->Error);
        break;
    case Activity::Converting:
        FinishRun(*job);
        break;
    case Activity::Saving:
        savedParts_ = std::move(job->SavedParts);
        emit SaveFinished(job->Path, job->Error);
        break;
    case Activity::Retrieving:
        emit PicturesRewritten(job->Rewritten, job->Error);
        break;
    case Activity::Checking:
        emit CheckFinished(job->Error.IsError() ? QString() : job->Report, job->Error);
        break;
    case Activity::Idle:
    case Activity::Publishing:
        break;
    }
    FreeOffThread(std::move(job));
    StartPendingLoad();
}

void WindowWork::ShowProgress()
{
    if (job_ && job_->Kind == Activity::Loading && !firstLookShown_ &&
        job_->FirstLookReady.load(std::memory_order_acquire)) {
        firstLookShown_ = true;
        emit FirstLook(job_->FirstLook);
    }
    if (job_ && job_->Kind == Activity::Loading)
        ShowLoadProgress(*job_);
    if (job_ && job_->Kind == Activity::Converting) {
        ShowRecord(job_->RecordNumber.load(std::memory_order_relaxed),
                   job_->EntryCount.load(std::memory_order_relaxed));
        ShowWrittenText(*job_);
    }
}

// The part of the file a load has read, in whole percent, in the status and on the taskbar button;
// only ever moves on. A load over before the first tick shows none.
void WindowWork::ShowLoadProgress(WindowJob& job)
{
    const qint64 total = job.TotalBytes.load(std::memory_order_relaxed);
    const qint64 read = std::min(job.BytesRead.load(std::memory_order_relaxed), total);
    if (total <= 0 || !loadProgress_.MoveTo(int(read * 100 / total)))
        return;
    SetTaskbarProgressValue(quint64(read), quint64(total));
    emit LoadProgress(job.Path, loadProgress_.Shown());
}

// However a load ended (read, failed, cancelled, the window closing), the button shows no progress
// of it any more.
void WindowWork::EndLoadProgress()
{
    if (loadProgress_.Shown() > 0)
        SetTaskbarProgressState(TaskbarHidden);
    loadProgress_.Reset();
}

// A turn of the event loop tells at most this many more characters of a run's records: records
// written faster than a tick shows them go in several turns, and the window never waits long.
constexpr qsizetype MaxWrittenTextPerTurn = 1024 * 1024;

// The records written since the last look, a turn's worth; what is left follows in the next turn.
void WindowWork::ShowWrittenText(WindowJob& job)
{
    if (!job.HandOverText || !job.Records)
        return;
    const qsizetype written = job.RecordsKept.load(std::memory_order_acquire);
    if (written > recordsTold_) {
        recordsTold_ = std::min(written, recordsTold_ + MaxWrittenTextPerTurn);
        emit RecordsWritten(recordsTold_);
    }
    if (job_ && job_->Records && recordsTold_ < job_->RecordsKept.load(std::memory_order_acquire) && !moreTextQueued_) {
        moreTextQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            moreTextQueued_ = false;
            if (job_ && job_->Kind == Activity::Converting)
                ShowWrittenText(*job_);
        });
    }
}

// The one place a run's progress is shown, in the status and on the taskbar button (entry
// record - 1 of count - 1, so a complete run ends full and one entry shows 0 of 0).
void WindowWork::ShowRecord(int record, int count)
{
    if (count <= 0 || !progress_.MoveTo(std::min(record, count)))
        return;
    emit RunProgress(progress_.Shown(), count);
    SetTaskbarProgressValue(quint64(progress_.Shown() - 1), quint64(count - 1));
}

void WindowWork::FinishRun(WindowJob& job)
{
    progressTimer_->stop();
    ConvertedRun& converted = job.Converted;
    // The end is shown whatever the ticks saw: a complete run at its last entry.
    const int entries = job.EntryCount.load();
    ShowRecord(job.Error.IsError() ? job.RecordNumber.load() : entries, entries);
    // The retrieval is under way before the window hears of the run, so the window sees the
    // pictures arriving when it shows the text.
    if (pictures_ && !job.Error.IsError())
        StartRetrieval(converted.Run.Pictures);
    emit ConvertFinished(converted, job.Error);
}

void WindowWork::StartRetrieval(const std::vector<convert::EntryPictures>& pictures)
{
    if (!retriever_) {
        retriever_ = new convert::PictureRetriever(this);
        connect(retriever_, &convert::PictureRetriever::Progress, this, &WindowWork::ShowPicturesProgress);
        connect(retriever_, &convert::PictureRetriever::Finished, this, &WindowWork::FinishRetrieval);
    }
    std::vector<convert::PictureRequest> requests = convert::RunPictureRequests(pictures, *pictures_);
    retrievalCancelled_ = false;
    ShowPicturesProgress(0, int(requests.size()));
    retriever_->Start(std::move(requests), *pictures_);
}

// The pictures' progress on the taskbar button too: pictures done of the run's pictures.
void WindowWork::ShowPicturesProgress(int done, int total)
{
    if (total > 0)
        SetTaskbarProgressValue(quint64(done), quint64(total));
    emit PicturesProgress(done, total);
}

QString WindowWork::PicturesLog() const
{
    return retriever_ ? convert::PictureRunLog(retriever_->Results()) : QString();
}

const std::vector<convert::PictureResult>& WindowWork::PictureResults() const
{
    static const std::vector<convert::PictureResult> none;
    return retriever_ ? retriever_->Results() : none;
}

// The run's work is over with its pictures: the taskbar button shows no progress any more.
void WindowWork::FinishRetrieval()
{
    if (stopped_)
        return;
    SetTaskbarProgressState(TaskbarHidden);
    emit PicturesFinished(retriever_->ArrivedCount(),
                          std::exchange(retrievalCancelled_, false) ? Cancelled() : convert::ConvertError());
    StartPendingLoad();
}

publish::Publisher& WindowWork::SitePublisher()
{
    if (!publisher_) {
        publisher_ = new publish::Publisher(this);
        connect(publisher_, &publish::Publisher::CheckFinished, this, &WindowWork::FinishSiteCheck);
        connect(publisher_, &publish::Publisher::Progress, this, &WindowWork::ShowPublishProgress);
        connect(publisher_, &publish::Publisher::Finished, this, &WindowWork::FinishPublishing);
    }
    return *publisher_;
}

bool WindowWork::CheckSite(const publish::PublishOptions& options)
{
    if (stopped_ || CurrentActivity() != Activity::Idle)
        return false;
    publishStep_ = PublishStep::Checking;
    SitePublisher().Check(options);
    return true;
}

bool WindowWork::PublishToSite(const publish::PublishOptions& options)
{
    if (stopped_ || CurrentActivity() != Activity::Idle)
        return false;
    publishStep_ = PublishStep::Publishing;
    SetTaskbarProgressState(TaskbarNormal);
    SetTaskbarProgressValue(0, 1);
    SitePublisher().Start(options);
    return true;
}

void WindowWork::FinishSiteCheck(const publish::SiteCheck& site, const publish::PublishPlan& plan)
{
    if (stopped_ || publishStep_ != PublishStep::Checking) // stopped meanwhile: already reported
        return;
    publishStep_ = PublishStep::None;
    emit SiteChecked(site, plan);
    StartPendingLoad();
}

// The taskbar button counts posts and pictures together.
void WindowWork::ShowPublishProgress(const publish::PublishProgress& progress)
{
    if (stopped_ || publishStep_ != PublishStep::Publishing)
        return;
    const int total = progress.EntryCount + progress.PictureCount;
    if (total > 0)
        SetTaskbarProgressValue(quint64(progress.EntriesDone + progress.PicturesDone), quint64(total));
    emit PublishProgress(progress);
}

void WindowWork::FinishPublishing(const publish::PublishSummary& summary)
{
    if (stopped_ || publishStep_ != PublishStep::Publishing)
        return;
    publishStep_ = PublishStep::None;
    SetTaskbarProgressState(TaskbarHidden);
    emit PublishFinished(summary);
    StartPendingLoad();
}
