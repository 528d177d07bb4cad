#pragma once

#include "CommandTable.h"
#include "OffThread.h"
#include "WindowJob.h"
#include "WindowState.h"

#include "ConvertError.h"
#include "ExportIndex.h"
#include "PictureRetrieval.h"
#include "PreparedConversion.h"
#include "Publish.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTimer;

// How a run's records reach the window: as they are written (RecordsWritten, a few at a time), or
// all at once at the end in the run's text.
enum class RecordDisplay
{
    AsWritten,
    AtEnd,
};

// The record a run has reached, as the window shows it: it only ever moves on. The parts of a run
// report from several threads in any order; this is the one place that keeps the shown progress
// from stepping back or repeating itself.
class ForwardProgress
{
public:
    // Back to nothing shown, for a new run.
    void Reset() { shown_ = 0; }
    // True, and record is the new mark, when record lies beyond the mark; false otherwise.
    bool MoveTo(int record)
    {
        if (record <= shown_)
            return false;
        shown_ = record;
        return true;
    }
    int Shown() const { return shown_; }

private:
    int shown_ = 0;
};

// The window's work, all of it in one place: loading an export, converting it, fetching the
// pictures of a run, saving the converted text and checking an export before a conversion. One
// piece at a time runs off the window's thread (the pictures arrive on the window's event loop);
// a file asked for during work waits and is loaded when the work is over. A run's progress shows
// in RunProgress and on the taskbar button; the button then counts the run's pictures, and shows
// no progress once they have arrived (a run without pictures leaves it full).
//
// Every piece of work ends in one signal carrying one error value: None when it went well; the
// reader's or writer's reason; ErrorKind::Unexpected when the work itself failed (memory, say).
// Signals come on the thread this object lives on (the window's); connect them directly, as the
// outcome they pass by reference may be taken (moved) by the receiver.
//
// Closing: Stop() ends the work for good. After it nothing starts, nothing more is reported but
// Stopped(), and the object may be destroyed at any time (a worker still running holds what it
// needs and lets go by itself).
class WindowWork : public QObject
{
    Q_OBJECT

public:
    explicit WindowWork(QObject* parent = nullptr);
    ~WindowWork() override;

    // The work under way: Idle, or one of Loading, Converting, Retrieving, Saving, Checking.
    Activity CurrentActivity() const;

    // Loads the export at path. Starts at once when idle (LoadStarted, then LoadFinished); during
    // other work the path waits until it is done, and a later path replaces a waiting one.
    void Load(const QString& path);
    // Converts document in form (ConvertFinished). With pictures, the pictures the run names (and,
    // with BodyPictures, those its bodies reference) are then fetched with those options unless the
    // run stopped: the retrieval is under way (Retrieving) when ConvertFinished comes, and
    // PicturesProgress and PicturesFinished follow. The records come as display says. Ignored
    // unless idle; false then.
    bool Convert(std::shared_ptr<const convert::ExportIndex> document, convert::RecordForm form,
                 std::optional<convert::RetrievalOptions> pictures = std::nullopt,
                 RecordDisplay display = RecordDisplay::AtEnd);
    // The pictures of the last retrieval that did not arrive, with their reasons (PictureRunLog).
    QString PicturesLog() const;
    // Every picture of the last retrieval reported so far, in the order they ended.
    const std::vector<convert::PictureResult>& PictureResults() const;
    // Writes records to path as the saved file has them (SaveFinished): in pieces read from their
    // file, and the file replaces an earlier one only when complete and not stopped; with split
    // limits, in files path-001, path-002, ... (SavedParts), put in place together once all are
    // written, none over exportPath nor left beside a part of an earlier save. Null records save an
    // empty file. Ignored unless idle or only the pictures of the last run are arriving (they go on
    // meanwhile); false then.
    bool Save(const QString& path, std::shared_ptr<RecordsFile> records, convert::SplitLimits split = {},
              const QString& exportPath = {});
    // The files the last split save wrote, in order; empty after a save in one file or a failed one.
    const std::vector<convert::SplitPart>& SavedParts() const { return savedParts_; }
    // Points the body references of a run's records at newBase for the pictures that arrived
    // (convert::RecordPictureRewriter), off the window's thread, into a new records file: the
    // pictures' work goes on (Activity::Retrieving) until PicturesRewritten. Ignored unless idle;
    // false then.
    bool RewritePictures(std::shared_ptr<RecordsFile> records, const QString& blogUrl, const QString& newBase,
                         QSet<QString> arrived);
    // What the window works on: the document, the records, the run's state (see WindowState).
    WindowState& State() { return state_; }
    // The file the last run writes its records to, from Convert on; null before the first run.
    const std::shared_ptr<RecordsFile>& RunRecords() const { return runRecords_; }
    // Reads the export at path as the command line does and reports what converting it in form
    // would do (CheckFinished). Ignored unless idle; false then.
    bool Check(const QString& path, convert::RecordForm form);
    // Signs in to the site of options and finds out what publishing would do, creating nothing
    // (SiteChecked; Activity::Publishing meanwhile). Ignored unless idle; false then.
    bool CheckSite(const publish::PublishOptions& options);
    // Publishes the export of options into the site (PublishProgress, then PublishFinished), with
    // its progress on the taskbar button. Ignored unless idle; false then.
    bool PublishToSite(const publish::PublishOptions& options);
    // The time the WordPress form gives the first undated entry in the runs and checks started from
    // now on (RunHooks::UndatedTime); invalid: chosen by the run.
    void SetUndatedTime(const QDateTime& time) { undatedTime_ = time; }
    // Ends the work for good (the window is closing): the work under way and the pictures are
    // cancelled and the waiting path dropped. True when nothing runs any more; otherwise Stopped()
    // follows once the worker has let go.
    bool Stop();
    bool IsStopped() const { return stopped_; }
    // Stops the work under way without ending anything for good: a load (LoadFinished with
    // ErrorKind::Cancelled, nothing loaded, and a path waiting is dropped), a run (ConvertFinished
    // with ErrorKind::Cancelled and the records so far; no pictures are fetched) or the pictures of
    // the last run (PicturesFinished with ErrorKind::Cancelled: the pictures that arrived stay, the
    // rest are reported as stopped, perhaps before Cancel returns), or publishing (PublishFinished
    // with Cancelled set: what was created stays in the state file; a site check stopped comes as
    // such a summary too). A save or a check goes on.
    // False when there was nothing to stop.
    bool Cancel();
    // Whether Cancel has something to stop.
    bool CanCancel() const;

    // Called on the worker's threads (several at once during a run) at every step of the jobs
    // started from now on (before and after a load, before each entry of a run, before each piece
    // of a save and before it is committed, before and after a check).
    void SetJobObserver(JobObserver observer) { observer_ = std::move(observer); }
    // How often a run's progress is looked at, in milliseconds (100 unless set). The end of a run
    // is always shown, whatever the ticks.
    void SetProgressInterval(int milliseconds);

signals:
    // A load has started (at once, or when the work before it was over).
    void LoadStarted(const QString& path);
    // The part of the file at path read so far, in whole percent (1 to 100), now and then during a
    // load; only ever moves on. Also on the taskbar button, which shows no progress once the load
    // has ended, however it ended.
    void LoadProgress(const QString& path, int percent);
    // The first part of a large file while the whole is read, to be shown until LoadFinished.
    void FirstLook(std::shared_ptr<const convert::ExportIndex> firstPart);
    // document: the loaded export; null exactly when error says why not.
    void LoadFinished(const QString& path, std::shared_ptr<const convert::ExportIndex> document,
                      const convert::ConvertError& error);
    // The record under way (1-based) of count entries; only ever moves on during a run.
    void RunProgress(int record, int count);
    // RecordDisplay::AsWritten: the first length characters of RunRecords() are written and may be
    // shown; on the progress ticks (a piece at a time, in turns of the event loop, when many came
    // at once) and until all are told before ConvertFinished.
    void RecordsWritten(qsizetype length);
    // The run's records are complete, or stopped early (error set) with the records so far; with
    // RecordDisplay::AsWritten they were told in RecordsWritten (run.TextHandedOver).
    void ConvertFinished(ConvertedRun& run, const convert::ConvertError& error);
    void PicturesProgress(int done, int total);
    // The pictures of the run have arrived or failed (failures are no error for the run); error is
    // ErrorKind::Cancelled when Cancel stopped them.
    void PicturesFinished(int arrived, const convert::ConvertError& error);
    void SaveFinished(const QString& path, const convert::ConvertError& error);
    // The records with the new picture addresses (taken by the receiver), and the references kept;
    // when error is set, nothing was rewritten.
    void PicturesRewritten(RewrittenRecords& rewritten, const convert::ConvertError& error);
    // report: the check's findings as text for a person; empty when error is set.
    void CheckFinished(const QString& report, const convert::ConvertError& error);
    // What the site check found and what a run would do; site.Problem says why the site cannot take the posts.
    void SiteChecked(const publish::SiteCheck& site, const publish::PublishPlan& plan);
    void PublishProgress(const publish::PublishProgress& progress);
    // Publishing is over: whatever did not arrive is in summary.Missing.
    void PublishFinished(const publish::PublishSummary& summary);
    // After Stop(): the work is over and nothing is left to do.
    void Stopped();

private:
    std::shared_ptr<WindowJob> NewJob(Activity activity);
    void StartJob(std::shared_ptr<WindowJob> job, void (*work)(WindowJob&));
    void StartPendingLoad();
    void FinishJob();
    void FinishRun(WindowJob& job);
    void ShowProgress();
    void ShowRecord(int record, int count);
    void ShowWrittenText(WindowJob& job);
    void ShowLoadProgress(WindowJob& job);
    void EndLoadProgress();
    void StartRetrieval(const std::vector<convert::EntryPictures>& pictures);
    void ShowPicturesProgress(int done, int total);
    void FinishRetrieval();
    publish::Publisher& SitePublisher();
    void FinishSiteCheck(const publish::SiteCheck& site, const publish::PublishPlan& plan);
    void ShowPublishProgress(const publish::PublishProgress& progress);
    void FinishPublishing(const publish::PublishSummary& summary);

    enum class PublishStep
    {
        None,
        Checking,
        Publishing,
    };

    JobObserver observer_;
    std::shared_ptr<WindowJob> job_; // the work under way off the window's thread; null when none
    QString pendingPath_;            // an export to load once the work is done
    bool stopped_ = false;
    QDateTime undatedTime_;
    bool firstLookShown_ = false;
    bool retrievalCancelled_ = false; // Cancel stopped the pictures now arriving
    bool moreTextQueued_ = false;     // a turn is queued to show more of a run's records
    qsizetype recordsTold_ = 0;       // the characters of the run's records told in RecordsWritten
    std::shared_ptr<RecordsFile> runRecords_;
    WindowState state_;

    QTimer* progressTimer_ = nullptr;
    ForwardProgress progress_;
    ForwardProgress loadProgress_;                      // the percent of the file a load has shown read
    std::optional<convert::RetrievalOptions> pictures_; // the pictures to fetch after this run
    std::vector<convert::SplitPart> savedParts_;        // the files of the last split save

    convert::PictureRetriever* retriever_ = nullptr; // fetches the pictures of a run
    publish::Publisher* publisher_ = nullptr;        // publishes into a WordPress site
    PublishStep publishStep_ = PublishStep::None;

    // The records of the document last loaded, prepared while it was read.
    std::weak_ptr<const convert::ExportIndex> preparedDocument_;
    std::shared_ptr<convert::PreparedConversion> prepared_;
    std::shared_ptr<RecordsFile> preparedRecords_; // where prepared_ keeps them, when in a records file
};
