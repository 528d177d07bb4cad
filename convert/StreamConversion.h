#pragma once

#include "ConversionRun.h"

#include <QString>
#include <QByteArrayView>

#include <functional>

namespace convert {

struct StreamHooks
{
    // Receives the records in order, a batch at a time, as the bytes of the saved file (what
    // ToExportBytes makes of the records: UTF-8, lines ending in LF). Returning false stops the
    // conversion with ErrorKind::OutputFailed (the sink has already said why).
    std::function<bool(QByteArrayView bytes)> WriteRecords;
    // Bytes of the file read so far and its size, now and then.
    std::function<void(qint64 bytesRead, qint64 totalBytes)> Progress;
    // Receives the picture names of every written entry, in entry order, as it is converted.
    std::function<void(const EntryPictures& pictures)> WrittenPictures;
};

struct StreamResult
{
    RunCounts Counts;
    ConvertError Error;
};

// Converts the export at path while reading it: one entry at a time is built, converted and freed,
// so memory does not grow with the file. The same container, entry and field rules as
// ExportDocument and ConvertDocument apply, and the bytes are those of the same records saved.
StreamResult ConvertExportFile(const QString& path, const StreamHooks& hooks);

} // namespace convert
