#include "SplitExport.h"

#include "ExportWriter.h"
#include "NativePath.h"

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QByteArrayView RecordEnd = "\n--------\n";

} // namespace

qint64 ParseSplitSize(QStringView text)
{
    QString value = text.trimmed().toString().toUpper();
    if (value.endsWith(u"IB"))
        value.chop(2);
    else if (value.endsWith(u'B'))
        value.chop(1);
    qint64 unit = 1;
    if (value.endsWith(u'K'))
        unit = qint64(1) << 10;
    else if (value.endsWith(u'M'))
        unit = qint64(1) << 20;
    else if (value.endsWith(u'G'))
        unit = qint64(1) << 30;
    if (unit > 1)
        value.chop(1);
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok || number <= 0 || number > (qint64(1) << 50) / unit)
        return 0;
    return number * unit;
}

QString SplitPartPath(const QString& path, int part)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString number = u"-%1"_s.arg(part, 3, 10, QChar(u'0'));
    if (dot <= slash + 1) // no suffix, or a name that only begins with a dot
        return path + number;
    return path.first(dot) + number + path.sliced(dot);
}

SplitExportWriter::SplitExportWriter(const QString& path, SplitLimits limits) : path_(path), limits_(limits) {}

SplitExportWriter::~SplitExportWriter() = default;

ConvertError SplitExportWriter::StartPart()
{
    if (current_) {
        if (ConvertError error = current_->Commit(); error.IsError())
            return error;
    }
    parts_.push_back({SplitPartPath(path_, int(parts_.size()) + 1)});
    current_ = std::make_unique<ExportDestination>();
    return current_->Open(parts_.back().Path);
}

ConvertError SplitExportWriter::WriteRecord(QByteArrayView record)
{
    const bool full = !parts_.empty() && parts_.back().Records > 0 &&
                      ((limits_.Entries > 0 && parts_.back().Records >= limits_.Entries) ||
                       (limits_.Bytes > 0 && parts_.back().Bytes + record.size() > limits_.Bytes));
    if (parts_.empty() || full) {
        if (ConvertError error = StartPart(); error.IsError())
            return error;
    }
    SplitPart& part = parts_.back();
    ++part.Records;
    part.Bytes += record.size();
    part.Oversized = part.Oversized || (limits_.Bytes > 0 && record.size() > limits_.Bytes);
    return current_->Write(record);
}

ConvertError SplitExportWriter::Write(QByteArrayView bytes)
{
    // The separator may straddle two calls: the search starts a little before the new bytes.
    const qsizetype searchFrom = std::max<qsizetype>(0, pending_.size() - (RecordEnd.size() - 1));
    pending_.append(bytes);
    qsizetype start = 0;
    for (qsizetype end = pending_.indexOf(RecordEnd, searchFrom); end >= 0; end = pending_.indexOf(RecordEnd, start)) {
        const qsizetype recordEnd = end + RecordEnd.size();
        if (ConvertError error = WriteRecord(QByteArrayView(pending_).sliced(start, recordEnd - start));
            error.IsError())
            return error;
        start = recordEnd;
    }
    pending_.remove(0, start);
    return {};
}

ConvertError SplitExportWriter::Commit()
{
    if (!pending_.isEmpty()) {
        if (ConvertError error = WriteRecord(pending_); error.IsError())
            return error;
        pending_.clear();
    }
    if (parts_.empty()) {
        if (ConvertError error = StartPart(); error.IsError())
            return error;
    }
    ConvertError error = current_->Commit();
    current_.reset();
    return error;
}

QString SplitSummary(const std::vector<SplitPart>& parts)
{
    QString text = u"%1 個のファイルに分けて書き出しました:\n"_s.arg(parts.size());
    for (const SplitPart& part : parts) {
        text += u"  %1 (記事 %2 件、%L3 バイト)"_s.arg(DisplayNativePath(part.Path)).arg(part.Records).arg(part.Bytes);
        if (part.Oversized)
            text += u" ※ 一つの記事だけで上限を超えています"_s;
        text += u'\n';
    }
    return text;
}

} // namespace convert
