#pragma once

// Writing the records of one conversion into several files, none over a number of entries or a size,
// so that a service with such limits takes each: OUT-001.txt, OUT-002.txt, ... An entry is never cut;
// each file imports on its own.

#include "ConvertError.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace convert {

class ExportDestination;

struct SplitLimits
{
    int Entries = 0;  // records a file holds at most; 0: no limit
    qint64 Bytes = 0; // bytes a file holds at most; 0: no limit

    bool Active() const { return Entries > 0 || Bytes > 0; }
};

// Reads a size such as "2M", "500K", "1G" or "300000" (bytes; K, M and G count 1024, 1024² and
// 1024³, in either case, with an optional B or iB); 0 for anything else or a size of 0.
qint64 ParseSplitSize(QStringView text);

// The name of part (1-based) of the file at path: "out.txt" gives "out-001.txt", "out" "out-001".
QString SplitPartPath(const QString& path, int part);

struct SplitPart
{
    QString Path;
    int Records = 0;
    qint64 Bytes = 0;
    bool Oversized = false; // a single record larger than the size limit: it stands alone
};

class SplitExportWriter
{
public:
    SplitExportWriter(const QString& path, SplitLimits limits);
    ~SplitExportWriter(); // cancels the file not committed

    // Takes the bytes of the records in order, cut anywhere (the records end in LF "--------" LF).
    ConvertError Write(QByteArrayView bytes);
    // Writes what is left and finishes the last file (an empty conversion gives one empty file).
    ConvertError Commit();
    const std::vector<SplitPart>& Parts() const { return parts_; }

private:
    ConvertError WriteRecord(QByteArrayView record);
    ConvertError StartPart();

    QString path_;
    SplitLimits limits_;
    QByteArray pending_; // the start of a record not yet complete
    std::unique_ptr<ExportDestination> current_;
    std::vector<SplitPart> parts_;
};

// The lines the summary ends with: one per file written, with its entries and size.
QString SplitSummary(const std::vector<SplitPart>& parts);

} // namespace convert
