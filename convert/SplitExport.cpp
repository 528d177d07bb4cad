#include "SplitExport.h"

#include "ExportWriter.h"
#include "NativePath.h"
#include "SameFile.h"
#include "SystemReason.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QByteArrayView RecordEnd = "\n--------\n";

// At most this many leftover parts are named in the refusal; the rest are counted.
constexpr int NamedLeftovers = 5;

// The folder of a native path and the name in it.
std::pair<QByteArray, QByteArray> FolderAndName(const QString& path)
{
    const QByteArray native = EncodeNativePath(path);
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), native};
    return {slash == 0 ? QByteArray("/") : native.left(slash), native.mid(slash + 1)};
}

// The part number a path stands for as a part of path, or 0 when it is none: what SplitPartPath
// puts before the number and after it must be there, with digits between.
int PartNumber(const QString& path, const QString& candidate)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    const bool suffix = dot > slash + 1;
    const QString before = (suffix ? path.first(dot) : path) + u'-';
    const QStringView after = suffix ? QStringView(path).sliced(dot) : QStringView();
    if (candidate.size() < before.size() + after.size() + 3 || !candidate.startsWith(before) ||
        !candidate.endsWith(after))
        return 0;
    const QStringView number = QStringView(candidate).sliced(before.size()).chopped(after.size());
    if (!std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int part = number.toInt(&ok);
    // Spelled as this program spells it: "out-0001.txt" is someone else's.
    return ok && part > 0 && SplitPartPath(path, part) == candidate ? part : 0;
}

QString LeftoverRefusal(const QStringList& leftovers, int written)
{
    QStringList named;
    for (const QString& path : leftovers.mid(0, NamedLeftovers))
        named.append(u"「"_s + DisplayNativePath(path) + u"」"_s);
    QString names = named.join(u"、"_s);
    if (leftovers.size() > NamedLeftovers)
        names += u" ほか %1 個"_s.arg(leftovers.size() - NamedLeftovers);
    return u"前に分けて書き出したらしいファイルが残っています: %1\n今回は %2 個のファイルに分けるので、このままでは"
           u"前の記事が混ざります。消すか別の名前を指定してから、もう一度書き出してください"
           u" (どのファイルも書き換えていません)。"_s.arg(names)
               .arg(written);
}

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

QStringList ExistingSplitParts(const QString& path)
{
    const auto [folder, name] = FolderAndName(path);
    const QString folderPrefix = path.first(path.lastIndexOf(u'/') + 1); // as path spells it
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return {};
    std::map<int, QString> found;
    while (const dirent* entry = ::readdir(directory)) {
        const QString candidate = folderPrefix + DecodeNativePath(entry->d_name);
        if (const int part = PartNumber(path, candidate); part > 0)
            found.emplace(part, candidate);
    }
    ::closedir(directory);
    QStringList parts;
    for (const auto& [number, candidate] : found)
        parts.append(candidate);
    return parts;
}

QString SplitPartOverInput(const QString& path, const InputCheck& isInput)
{
    if (!isInput)
        return {};
    for (const QString& part : ExistingSplitParts(path)) {
        if (isInput(part))
            return part;
    }
    return {};
}

QString SplitPartNames(const QStringList& paths)
{
    const auto fileName = [](const QString& path) {
        return DisplayNativePath(path.sliced(path.lastIndexOf(u'/') + 1));
    };
    if (paths.isEmpty())
        return {};
    if (paths.size() == 1)
        return fileName(paths.first());
    return u"%1 から %2 までの %3 個のファイル"_s.arg(fileName(paths.first()), fileName(paths.last()))
        .arg(paths.size());
}

SplitExportWriter::SplitExportWriter(const QString& path, SplitLimits limits, InputCheck isInput)
    : path_(path), limits_(limits), isInput_(std::move(isInput))
{}

SplitExportWriter::~SplitExportWriter()
{
    if (folder_ < 0) // nothing was opened
        return;
    DropStaged();
    ::close(folder_);
}

void SplitExportWriter::DropStaged()
{
    if (current_ >= 0)
        ::close(std::exchange(current_, -1));
    for (const QByteArray& name : staged_)
        ::unlinkat(folder_, name.constData(), 0);
    staged_.clear();
}

QStringList SplitExportWriter::PartPaths() const
{
    QStringList paths;
    for (const SplitPart& part : parts_)
        paths.append(part.Path);
    return paths;
}

ConvertError SplitExportWriter::PartError(const QString& path, int errorNumber) const
{
    const QString reason = SystemReason(errorNumber, FileAccess::Write);
    return {ErrorKind::OutputFailed, WriteFailureMessage(path, reason), 0, 0, path, reason};
}

ConvertError SplitExportWriter::StartPart()
{
    if (ConvertError error = FinishPart(); error.IsError())
        return error;
    const QString partPath = SplitPartPath(path_, int(parts_.size()) + 1);
    if (parts_.empty()) {
        // Refused before anything is written: an export named as any part would be written over, or
        // left among the parts as one of them.
        if (const QString over = SplitPartOverInput(path_, isInput_); !over.isEmpty())
            return {ErrorKind::OutputFailed, SameFileRefusal(over), 0, 0, over};
        folder_ = ::open(FolderAndName(path_).first.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            const QString reason = WriteFailureReason(partPath, QString::fromLocal8Bit(std::strerror(errno)));
            return {ErrorKind::OutputFailed, WriteFailureMessage(partPath, reason), 0, 0, partPath, reason};
        }
    }
    if (isInput_ && isInput_(partPath))
        return {ErrorKind::OutputFailed, SameFileRefusal(partPath), 0, 0, partPath};
    static std::atomic<int> serial{0};
    const QByteArray staging =
        ".perunoa-split-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(serial++) + ".part";
    current_ = ::openat(folder_, staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (current_ < 0)
        return PartError(partPath, errno);
    parts_.push_back({partPath});
    staged_.push_back(staging);
    finals_.push_back(FolderAndName(partPath).second);
    return {};
}

// The part's bytes are on the disk before it may take the place of an earlier file.
ConvertError SplitExportWriter::FinishPart()
{
    if (current_ < 0)
        return {};
    const int descriptor = std::exchange(current_, -1);
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL; // EINVAL: no syncing here
    const int syncError = errno;
    const bool closed = ::close(descriptor) == 0;
    if (!synced || !closed)
        return PartError(parts_.back().Path, synced ? errno : syncError);
    return {};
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
    for (qsizetype done = 0; done < record.size();) {
        const ssize_t written = ::write(current_, record.data() + done, size_t(record.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return PartError(part.Path, written < 0 ? errno : EIO);
        done += written;
    }
    return {};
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

// Looked at once every part is staged, just before the first rename: a part is never the export, no
// folder stands in a part's way, and no part of an earlier run is left to mix with this run's.
ConvertError SplitExportWriter::CheckBeforePlacing() const
{
    for (const SplitPart& part : parts_) {
        if (isInput_ && isInput_(part.Path))
            return {ErrorKind::OutputFailed, SameFileRefusal(part.Path), 0, 0, part.Path};
        struct stat info;
        if (::fstatat(folder_, FolderAndName(part.Path).second.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode))
            return PartError(part.Path, EISDIR);
    }
    QStringList leftovers;
    for (const QString& existing : ExistingSplitParts(path_)) {
        if (PartNumber(path_, existing) > int(parts_.size()) && !replaceable_.contains(existing))
            leftovers.append(existing);
    }
    if (!leftovers.isEmpty())
        return {ErrorKind::OutputFailed, LeftoverRefusal(leftovers, int(parts_.size())), 0, 0, leftovers.first()};
    return {};
}

ConvertError SplitExportWriter::Place()
{
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (::renameat(folder_, staged_[i].constData(), folder_, finals_[i].constData()) != 0) {
            const int renameError = errno;
            // The parts placed before stay; the rest are dropped.
            staged_.erase(staged_.begin(), staged_.begin() + qsizetype(i));
            return PartError(parts_[i].Path, renameError);
        }
    }
    staged_.clear();
    // The parts of a first pass this run has no part for: this program wrote them, and kept they would
    // be taken for this run's.
    for (const QString& earlier : replaceable_) {
        if (PartNumber(path_, earlier) > int(parts_.size()))
            ::unlink(EncodeNativePath(earlier).constData());
    }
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
    ConvertError error = FinishPart();
    if (!error.IsError())
        error = CheckBeforePlacing();
    if (!error.IsError())
        error = Place();
    if (error.IsError()) // nothing of this run stays but the parts already in place
        DropStaged();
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
