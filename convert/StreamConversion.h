#pragma once

#include "ExportIndex.h"
#include "RunTypes.h"
#include "ExportRecord.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace convert {

// One entry as the streaming conversion meets it, for a report on the export. The views point into
// the entry being converted and are valid only during the call.
struct EntryInspection
{
    int EntryNumber = 0;   // 1-based
    int Line = 0;          // where the entry starts in the export
    QByteArrayView Author; // UTF-8, entities decoded, line breaks not yet joined
    QByteArrayView Title;
    QByteArrayView Body;
    QByteArrayView ExtendedBody;
    QByteArrayView ReleaseTime;  // as read
    QByteArrayView CommentsFlag; // com_flg as read ("0" closes comments)
    QByteArrayView PingsFlag;    // track_flg as read ("0" closes pings)
    // What the export itself calls the entry: the text of an entry_id child, else the entry's id
    // attribute; empty when it has neither.
    QByteArrayView EntryId;
    std::array<QByteArrayView, 3> PictureNames; // as read
    bool Written = false;                       // false: left out for its empty title
    RecordNotes Notes;                          // what writing the record did, when Written
};

struct StreamHooks
{
    // Receives the records in order, a batch at a time, as the bytes of the saved file (what
    // ToExportBytes makes of the records: UTF-8, lines ending in LF). Called on the converting thread
    // (see ConvertBesideParse), never on two at once, and not after ConvertExportFile returns. An error returned (Kind
    // OutputFailed, its message naming the destination and the reason) stops the conversion and
    // becomes its result.
    std::function<ConvertError(QByteArrayView bytes)> WriteRecords;
    // When set, the records come here instead of to WriteRecords, as the text the window shows
    // (what ConvertDocument makes: lines ending in CR LF), under the same rules.
    std::function<ConvertError(QStringView text)> WriteText;
    // When positive, the records are handed on as soon as this many bytes (characters for WriteText)
    // wait, 1 for each record at once; otherwise in batches of about 256 KiB.
    qsizetype BatchLength = 0;
    // Bytes of the file read so far and its size (0 for a device or a pipe), now and then.
    std::function<void(qint64 bytesRead, qint64 totalBytes)> Progress;
    // Each entry after its record was made, in order, from the thread that converts. May be empty.
    std::function<void(const EntryInspection& entry)> InspectEntry;
    // Receives the picture names of every written entry, in entry order, as it is converted.
    std::function<void(const EntryPictures& pictures)> WrittenPictures;
    // With WrittenPictures: hand over the decoded body and extended body too.
    bool WrittenPictureBodies = false;
    // The moment of the conversion and the time undated entries of the WordPress form get, as
    // RunHooks::ConversionTime and RunHooks::UndatedTime.
    QDateTime ConversionTime;
    QDateTime UndatedTime;
    // Each entry's number after it was converted (its record, if any, made), from the thread that
    // converts, before the record is handed on. May be empty.
    std::function<void(int entryNumber)> EntryDone;
    // Asked before each entry is converted and before each piece of the file is read; true stops the
    // conversion with an error of kind Cancelled (the records before it have been handed on).
    std::function<bool()> IsCancelled;
    // true: entries are converted on a thread of the conversion's own while the parser reads on, which
    // shortens the run when a second core is free. false: each entry is converted on the calling
    // thread as soon as it is read, which costs the least processor time in all and is never slower
    // when the other cores are busy. Every hook is called from the converting thread.
    bool ConvertBesideParse = true;
    // When set, receives the entries left out for an empty title and the records written without a
    // date, in entry order (the first NotesKeptPerKind of each kind); filled on the converting thread,
    // to be read once the conversion returned.
    std::vector<EntryNote>* Notes = nullptr;
};

struct StreamResult
{
    RunCounts Counts;
    ConvertError Error;
};

// Converts the export at path while reading it once from the start: one entry at a time is built,
// converted and freed, and so is every other element outside the list of entries, so memory does
// not grow with the file. The same container, entry and field rules as ExportDocument and
// ConvertDocument apply, and the bytes are those of the same records saved, in the given form.
// Records before an input error have been handed to WriteRecords when the error comes back.
StreamResult ConvertExportFile(const QString& path, const StreamHooks& hooks,
                               RecordForm form = RecordForm::MovableType);
// The same for an open device (standard input, say), named displayPath in messages.
StreamResult ConvertExportStream(QIODevice& device, const QString& displayPath, const StreamHooks& hooks,
                                 RecordForm form = RecordForm::MovableType);

class EntryQueue;

// Converts the entries another reader of the export hands over (ExportIndex::Build, given this in
// IndexHooks::Entries) as ConvertExportFile converts the entries it reads itself: the same records,
// counts and notes, handed on under the same hooks, so that one pass over the file serves both.
// Progress is not called (the reader reports its own); IsCancelled and an error stop the
// conversion only, never the reading: the entries after it are let go of unconverted.
class TakenEntryConversion final : public EntryTaker
{
public:
    TakenEntryConversion(const QString& path, StreamHooks hooks, RecordForm form = RecordForm::MovableType);
    ~TakenEntryConversion() override;
    TakenEntryConversion(const TakenEntryConversion&) = delete;
    TakenEntryConversion& operator=(const TakenEntryConversion&) = delete;

    void Take(_xmlNode* entry, int entryNumber) override;
    void Finish() override;
    // Once finished: the counts of the entries converted and the first error, as ConvertExportFile
    // gives them for a file that reads without fault.
    const StreamResult& Result() const { return result_; }

private:
    StreamHooks hooks_; // the converter reads them while it runs
    StreamResult result_;
    std::unique_ptr<EntryQueue> converter_;
};

// Where a piece of an export, read as a document of its own, stands in the export.
struct PiecePlace
{
    int EntriesBefore = 0; // entries of the export before the piece's first
    int LineOffset = 0;    // added to a line of the piece, gives the same line of the export
};

// Converts a piece of the export at path, given as a document of its own whose container holds
// some of the export's entries (ExportIndex::PieceDocument): the entries are numbered, and their
// lines told, as in the whole export.
StreamResult ConvertExportPiece(QIODevice& piece, const QString& path, const PiecePlace& place,
                                const StreamHooks& hooks, RecordForm form = RecordForm::MovableType);

} // namespace convert
