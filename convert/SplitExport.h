#pragma once

// Writing the records of one conversion into several files, none over a number of entries or a size,
// so that a service with such limits takes each: OUT-001.txt, OUT-002.txt, ... An entry is never cut;
// each file imports on its own.

#include "ConvertError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace convert {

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

// Whether a file written at path would go over the export being read (convert::IsSameFile, say).
using InputCheck = std::function<bool(const QString& path)>;

// The files already there that are named as parts of path, whatever their number ("out-001.txt",
// "out-1000.txt"), in the order of their numbers; a link or a folder of such a name too. Empty when
// there is none or the folder cannot be read.
QStringList ExistingSplitParts(const QString& path);

// The first file already there named as a part of path that isInput says is the export, or empty:
// a run would write over it, or leave it as a part of its own.
QString SplitPartOverInput(const QString& path, const InputCheck& isInput);

// The names of the parts for messages: "out-001.txt" alone, or "out-001.txt から out-003.txt までの
// 3 個のファイル". Empty for no part.
QString SplitPartNames(const QStringList& paths);

struct SplitPart
{
    QString Path;
    int Records = 0;
    qint64 Bytes = 0;
    bool Oversized = false; // a single record larger than the size limit: it stands alone
};

// Each part is written under a staging name in the folder of path and put in place only by Commit,
// with one rename a part: a run that fails or is dropped leaves every file as it was. A rename
// replaces a link of the part's name rather than writing through it, so a part never lands on the
// file a link points to, nor one part on another.
class SplitExportWriter
{
public:
    // isInput refuses a part that would go over the export read (none is refused without it).
    SplitExportWriter(const QString& path, SplitLimits limits, InputCheck isInput = {});
    ~SplitExportWriter(); // removes the staged files not put in place
    SplitExportWriter(const SplitExportWriter&) = delete;
    SplitExportWriter& operator=(const SplitExportWriter&) = delete;

    // Parts this program wrote a moment ago (a first pass whose records are being rewritten): those
    // this run does not write again are removed on Commit rather than refused.
    void MayReplace(QStringList paths) { replaceable_ = std::move(paths); }

    // Takes the bytes of the records in order, cut anywhere (the records end in LF "--------" LF).
    // Every failure is ErrorKind::OutputFailed naming the part and the reason in Japanese.
    ConvertError Write(QByteArrayView bytes);
    // Writes what is left (an empty conversion gives one empty file) and puts every part in place.
    // Refuses, placing none, when a file named as a later part is there (an earlier run's, which
    // would mix with this one's) or a part would go over the export. A failure leaves no staged file.
    ConvertError Commit();
    const std::vector<SplitPart>& Parts() const { return parts_; }
    QStringList PartPaths() const;

private:
    ConvertError WriteRecord(QByteArrayView record);
    ConvertError StartPart();
    ConvertError FinishPart();
    ConvertError CheckBeforePlacing() const;
    ConvertError Place();
    ConvertError PartError(const QString& path, int errorNumber) const;
    void DropStaged();

    QString path_;
    SplitLimits limits_;
    InputCheck isInput_;
    QStringList replaceable_;
    QByteArray pending_; // the start of a record not yet complete
    std::vector<SplitPart> parts_;
    int folder_ = -1;                // the folder of the parts, opened once
    int current_ = -1;               // the staged file of the last part while it is written
    std::vector<QByteArray> staged_; // the staging name of each part not yet in place
    std::vector<QByteArray> finals_; // the name of each part in its folder
};

// The lines the summary ends with: one per file written, with its entries and size.
QString SplitSummary(const std::vector<SplitPart>& parts);

} // namespace convert
