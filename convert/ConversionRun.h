#pragma once

#include "ConvertError.h"
#include "ExportRecord.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QThreadPool;

namespace convert {

class ExportDocument;
class ExportIndex;
class PreparedConversion;

struct RunCounts
{
    int EntryCount = 0;       // entries seen
    int ConvertedCount = 0;   // records written
    int SkippedCount = 0;     // entries left out for an empty title
    int UndatedCount = 0;     // records written with an empty DATE line
    int TimeGivenCount = 0;   // WordPress form: records of entries without a usable release time, given a
                              // time (WordPressDating)
    int MovedCount = 0;       // WordPress form: records whose time was moved off an earlier record's
    int ForcedBreakCount = 0; // WordPress form: records with a long line broken where no harmless break
                              // exists (RecordNotes::LongLineForced)
    // WordPress form: the earliest and latest time given to undated records (YYYY-MM-DD HH:MM:SS),
    // and whether the run was told the time (RunHooks::UndatedTime); empty when none was given.
    QString FirstTimeGiven;
    QString LastTimeGiven;
    bool UndatedTimeTold = false;
};

struct RunProgress
{
    int EntryIndex = 0; // entries started before this one; calls from several threads may arrive
                        // out of order, so a progress display keeps the largest seen
    int EntryCount = 0;
    int ConvertedCount = 0; // records written so far
};

// Called once per entry, from the threads the conversion runs on (a large document is converted on
// several at once, so the hooks must be safe to call concurrently). IsCancelled returning true
// stops the run with ErrorKind::Cancelled.
struct RunHooks
{
    std::function<void(const RunProgress&)> Progress;
    std::function<bool()> IsCancelled;
    // The moment of the conversion, from which the WordPress form dates its undated entries
    // (WordPressDating); invalid: when the run starts.
    QDateTime ConversionTime;
    // The wall-clock time the first undated entry of the WordPress form gets, the next a second later;
    // invalid: chosen by WordPressDating.
    QDateTime UndatedTime;
    // The decoded bodies go along with each written entry's pictures (EntryPictures::Bodies), for the
    // pictures they reference.
    bool PictureBodies = false;
    // ConvertIndexedExport only: false leaves RunResult::Pictures empty, for a run whose pictures are
    // not fetched (millions of entries would otherwise keep a list as long as the export).
    bool KeepPictures = true;
    // ConvertIndexedExport only: when set, the records come here as they are written, a few at a
    // time, in order and from the conversion's own thread, instead of into RunResult::Text (which
    // then stays empty). Joined, the pieces are the Text the run would have given.
    std::function<void(QStringView text)> WrittenText;
};

// The picture names of one written entry, as read (not decoded).
struct EntryPictures
{
    int EntryNumber = 0; // 1-based
    std::array<QString, 3> Names;
    std::array<QString, 2> Bodies; // the decoded body and extended body, when the run was asked for them
};

// An entry the run left out for an empty title or wrote without a date, so the user can be told
// which.
struct EntryNote
{
    enum class Kind
    {
        SkippedForEmptyTitle,
        WrittenWithoutDate,
        TimeGiven,  // WordPress form: undated, given a time (Time)
        TimeMoved,  // WordPress form: moved off an earlier record's title and time (Time)
        LineForced, // WordPress form: a long line broken where no harmless break exists
    };
    Kind NoteKind = Kind::WrittenWithoutDate;
    int EntryNumber = 0; // 1-based
    int Line = 0;        // where the entry starts in the export
    QString Title;       // as the record's TITLE line has it; empty for a skipped entry
    QString Time;        // TimeGiven, TimeMoved: the time written, YYYY-MM-DD HH:MM:SS
};

struct RunResult
{
    QString Text; // every record, each line ending in CR LF
    std::vector<EntryPictures> Pictures;
    std::vector<EntryNote> Notes; // in entry order
    RunCounts Counts;
    ConvertError Error; // set when the run stopped early; Text then holds the records so far
};

// The pool the program's own background work runs on, as many threads as the machine has cores.
// It is not Qt's global pool: Qt paints large areas with that one, and a window must never wait
// for its painting behind a long conversion.
QThreadPool& WorkPool();

// Converts every entry of document into its import record in the given form, in entry order (the
// WordPress form on one thread: each record's time depends on the records before it). Reads
// the document only, so it may run on another thread while the document is shown. A large document
// is converted on the threads of WorkPool(); an exception thrown there reaches the caller.
RunResult ConvertDocument(const ExportDocument& document, const RunHooks& hooks = {},
                          RecordForm form = RecordForm::MovableType);

// The same run over the file an index was built from, read again with the streaming conversion the
// command line uses (so memory does not grow with the file). A file that changed since it was
// indexed, before or during the run, is refused with an error naming it. Progress comes once before
// the first entry and after each entry (after each batch of records when they were prepared), from
// the conversion's own thread. The Movable Type form is converted in pieces on the threads of
// WorkPool() when the file allows it; records prepared while the file was read (prepared, may be
// null) are handed over instead when the run fetches no pictures.
RunResult ConvertIndexedExport(const ExportIndex& index, const RunHooks& hooks = {},
                               RecordForm form = RecordForm::MovableType, const PreparedConversion* prepared = nullptr);

} // namespace convert
