#pragma once

// What a conversion run takes and gives: its hooks, progress, counts, notes and result. Apart from
// the code that drives a run (ConversionRun.h), so the units a run is made of can name them.

#include "ConvertError.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <vector>

namespace convert {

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
    // ConvertIndexedExport only, for a conversion prepared into text the caller keeps
    // (PreparedConversion::FromIndexBuild with keepText): the run's records are the first length
    // characters of that text, told as they are handed over (length only ever grows); nothing comes
    // to WrittenText or RunResult::Text. Without it such a preparation is not used.
    std::function<void(qsizetype length)> KeptText;
};

// The picture names of one written entry, as read (not decoded).
struct EntryPictures
{
    int EntryNumber = 0; // 1-based
    std::array<QString, 3> Names;
    std::array<QString, 2> Bodies; // the decoded body and extended body, when the run was asked for them
};

// An entry the run left out for an empty title or wrote without a date, so the user can be told
// which. A run keeps the first NotesKeptPerKind of each kind only; RunCounts counts them all.
struct EntryNote
{
    enum class Kind
    {
        SkippedForEmptyTitle,
        WrittenWithoutDate,
        TimeGiven,  // WordPress form: undated, given a time (Time)
        TimeMoved,  // WordPress form: moved off an earlier record's title and time (Time)
        LineForced, // WordPress form: a long line broken where no harmless break exists (the last kind)
    };
    Kind NoteKind = Kind::WrittenWithoutDate;
    int EntryNumber = 0; // 1-based
    int Line = 0;        // where the entry starts in the export
    QString Title;       // as the record's TITLE line has it; empty for a skipped entry
    QString Time;        // TimeGiven, TimeMoved: the time written, YYYY-MM-DD HH:MM:SS
};

// So many notes of each kind are kept by a run, the first in entry order; the rest are only counted.
// An export of millions of undated entries would otherwise keep a note (and a line of the log) for
// each of them, more memory than everything else the window holds.
inline constexpr int NotesKeptPerKind = 100'000;

struct RunResult
{
    QString Text; // every record, each line ending in CR LF
    std::vector<EntryPictures> Pictures;
    std::vector<EntryNote> Notes; // in entry order, the first NotesKeptPerKind of each kind
    RunCounts Counts;
    ConvertError Error; // set when the run stopped early; Text then holds the records so far
};

} // namespace convert
