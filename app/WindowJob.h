#pragma once

#include "CommandTable.h"
#include "OutputViewLineIndex.h"
#include "RecordsFile.h"

#include "ConversionRun.h"
#include "ExportIndex.h"
#include "ExportWriter.h"
#include "PreparedConversion.h"
#include "SplitExport.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

// Called on the worker's threads at each step of a job (before the load, before each piece of the file
// it reads and after it, before each entry of a run, before each piece of a save and before it is committed, before and
// after a check, before a rewrite of picture addresses); step counts from 0. Tests hold a job there to act while it is
// under way, or throw from it.
using JobObserver = std::function<void(Activity activity, int step)>;

// What a conversion run hands the window: the records in their file (each line ending in CR LF;
// Run.Text stays empty), their line split, the counts, the log made of the notes (Run.Notes then
// empty) and picture names; when the run stopped early, the records so far.
struct ConvertedRun
{
    convert::RunResult Run;
    std::shared_ptr<RecordsFile> Records;
    OutputViewLineIndex Lines;
    int EntryCount = 0; // the export's entries
    QString Log;        // what the run left out or wrote without a date, for a person (convert::RunLog)
    // The records were shown as they were written (WindowWork::RecordsWritten): Lines is empty.
    bool TextHandedOver = false;
};

// What rewriting a run's picture addresses hands the window: the rewritten records in a file of their
// own with their line split, unless nothing changed (Changed false, Records null), and the names of
// the references kept.
struct RewrittenRecords
{
    bool Changed = false;
    std::shared_ptr<RecordsFile> Records;
    OutputViewLineIndex Lines;
    QStringList Kept;        // references left on the blog: their picture did not arrive
    QSet<QString> Rewritten; // the pictures whose references now point at the new address
};

// One piece of work WindowWork hands to a worker thread: everything the worker reads, the flags
// both sides share, and what the worker hands back. The worker owns nothing else; the window reads
// the outcome only once the work has ended.
struct WindowJob
{
    explicit WindowJob(Activity kind) : Kind(kind) {}

    const Activity Kind;

    // Input, set before the work starts and never changed while it runs.
    QString Path;                                       // the file loaded or saved
    std::shared_ptr<const convert::ExportIndex> Source; // the export converted
    // A run: the records prepared while the export was loaded, when they are of Source (may be null).
    std::shared_ptr<const convert::PreparedConversion> Prepared;
    std::shared_ptr<RecordsFile> Records; // the records a run writes, or those saved or rewritten
    convert::SplitLimits Split;           // the files the text is saved in
    QString ExportPath;                   // a split save: the export loaded, which no part may go over
    // Rewriting the addresses of pictures in Records: the blog's address, the new one, the pictures that arrived.
    QString BlogUrl;
    QString RewriteBase;
    QSet<QString> Arrived;
    convert::RecordForm Form = convert::RecordForm::MovableType; // the form the records are written in
    QDateTime UndatedTime;      // the WordPress form's time for undated entries; invalid: chosen by the run
    bool KeepPictures = false;  // a run keeps the picture names of the written entries, to fetch them
    bool PictureBodies = false; // a run keeps the bodies of the written entries for their pictures
    JobObserver Observer;
    bool HandOverText = false; // a run's records are shown as they are written, not indexed by the run
    // A run: Records are those Prepared kept while the export was loaded; the run only tells how far
    // they go (RecordsKept) and writes nothing.
    bool RecordsPrepared = false;

    // Shared while the work runs.
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Closing{false};  // set before Cancelled when nothing of the outcome will be shown
    std::atomic<int> RecordNumber{0};  // the record under way, 1-based; only ever grows
    std::atomic<int> EntryCount{0};    // the run's entries, known once the first has started
    std::atomic<qint64> BytesRead{0};  // a load's progress through the file; only ever grows
    std::atomic<qint64> TotalBytes{0}; // the file's size, known once the load has started reading
    // The characters of Records that are the run's so far; only ever grows.
    std::atomic<qsizetype> RecordsKept{0};

    // Outcome, written by the worker.
    std::shared_ptr<const convert::ExportIndex> Loaded; // null when the load failed or was cancelled
    // A load: the records of the export, prepared beside the load (still under way, perhaps).
    std::shared_ptr<convert::PreparedConversion> Preparing;
    std::shared_ptr<RecordsFile> PreparedRecords; // where Preparing keeps them, as the window shows them
    // The first part of a large file, indexed ahead of the whole for the preview; set once, before
    // FirstLookReady turns true.
    std::shared_ptr<const convert::ExportIndex> FirstLook;
    std::atomic<bool> FirstLookReady{false};
    ConvertedRun Converted;
    QString Report;                             // the check's findings
    std::vector<convert::SplitPart> SavedParts; // a split save: the files written
    RewrittenRecords Rewritten;
    convert::ConvertError Error; // the one error of the job: None when it went well

    void Observe(int step) const
    {
        if (Observer)
            Observer(Kind, step);
    }
    bool IsCancelled() const { return Cancelled.load(std::memory_order_relaxed); }
    bool IsClosing() const { return Closing.load(std::memory_order_relaxed); }
    // Moves a load's progress on to read bytes of total unless it was further already (the first part
    // of a large file is read on its own first, then the whole from the start).
    void ReachBytes(qint64 read, qint64 total)
    {
        TotalBytes.store(total, std::memory_order_relaxed);
        RaiseTo(BytesRead, read);
    }
    // Moves the progress on to number unless a later record was already reported.
    void ReachRecord(int number) { RaiseTo(RecordNumber, number); }

private:
    // Raises mark to value; a mark already beyond it (set from another thread) stays.
    template <typename Number> static void RaiseTo(std::atomic<Number>& mark, Number value)
    {
        Number shown = mark.load(std::memory_order_relaxed);
        while (value > shown && !mark.compare_exchange_weak(shown, value, std::memory_order_relaxed)) {
        }
    }
};
