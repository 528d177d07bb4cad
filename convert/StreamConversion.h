#pragma once

#include "ConversionRun.h"
#include "ExportRecord.h"

#include <QString>
#include <QByteArrayView>

#include <functional>

namespace convert {

// One entry as the streaming conversion meets it, for a report on the export. The views point into
// the entry being converted and are valid only during the call.
struct EntryInspection
{
    int EntryNumber = 0; // 1-based
    int Line = 0;        // where the entry starts in the export
    QByteArrayView Author; // UTF-8, entities decoded, line breaks not yet joined
    QByteArrayView Title;
    QByteArrayView Body;
    QByteArrayView ExtendedBody;
    QByteArrayView ReleaseTime; // as read
    std::array<QByteArrayView, 3> PictureNames; // as read
    bool Written = false; // false: left out for its empty title
    RecordNotes Notes;    // what writing the record did, when Written
};

struct StreamHooks
{
    // Receives the records in order, a batch at a time, as the bytes of the saved file (what
    // ToExportBytes makes of the records: UTF-8, lines ending in LF). Returning false stops the
    // conversion with ErrorKind::OutputFailed (the sink has already said why).
    std::function<bool(QByteArrayView bytes)> WriteRecords;
    // Bytes of the file read so far and its size, now and then.
    std::function<void(qint64 bytesRead, qint64 totalBytes)> Progress;
    // Each entry after its record was made, in order. May be empty.
    std::function<void(const EntryInspection& entry)> InspectEntry;
};

struct StreamResult
{
    RunCounts Counts;
    ConvertError Error;
};

// Converts the export at path while reading it: one entry at a time is built, converted and freed,
// so memory does not grow with the file. The same container, entry and field rules as
// ExportDocument and ConvertDocument apply, and the bytes are those of the same records saved.
// The records take the given form.
StreamResult ConvertExportFile(const QString& path, const StreamHooks& hooks,
                               RecordForm form = RecordForm::MovableType);

} // namespace convert
