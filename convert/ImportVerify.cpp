/*
 * Runs an import file through the reader for its target and gathers the findings in an
 * ImportVerification. Bytes in memory are fed in one call; a device is read in chunks, and the
 * unfinished tail of a record is carried over to the next round. Both ways keep one order: the
 * target is set first, since it picks the reader, then the start is searched for a byte-order
 * mark, the bytes are fed, the last time as final, and the reader is finished. Failures to open or
 * read come back in ReadError.
 */
#include "ImportVerify.h"

#include "ImportReading.h"

#include "SystemReason.h"
#include "NativePath.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

bool AbortsImport(ImportProblem problem)
{
    return problem == ImportProblem::UnreadableDate || problem == ImportProblem::UnreadableStatus ||
           problem == ImportProblem::UnreadablePings;
}

bool IsNotice(ImportProblem problem)
{
    return problem == ImportProblem::BlankLinesLost || problem == ImportProblem::UndatedTitle;
}

bool IsChange(ImportProblem problem)
{
    return problem == ImportProblem::PreformattedChanged || problem == ImportProblem::MoreInBody;
}

// Adds up the kinds that are neither notice nor change, so a kind newly added to the enum counts
// as a problem until IsNotice or IsChange names it.
int ImportVerification::ProblemCount() const
{
    int count = 0;
    for (int kind = 0; kind < ImportProblemCount; ++kind) {
        if (!IsNotice(ImportProblem(kind)) && !IsChange(ImportProblem(kind)))
            count += Counts[size_t(kind)];
    }
    return count;
}

// The kinds are named by hand and must match IsChange: one added only there would drop out of
// ProblemCount without turning up here, and ImportsWhole could be true in spite of it.
int ImportVerification::ChangeCount() const
{
    return Counts[size_t(ImportProblem::PreformattedChanged)] + Counts[size_t(ImportProblem::MoreInBody)];
}

int ImportVerification::NoticeCount() const
{
    return Counts[size_t(ImportProblem::BlankLinesLost)] + Counts[size_t(ImportProblem::UndatedTitle)];
}

namespace {

constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";

// Feeds a file's bytes to the reader of its target, a piece that ends between records at a time.
class ImportReader
{
public:
    // The Movable Type reader keeps references to result and findings_, so findings_ must stay
    // declared before reader_, and result must outlive this object and have its Target set
    // beforehand.
    explicit ImportReader(ImportVerification& result)
        : findings_(result),
          reader_(result.Target == ImportTarget::WordPress ? importcheck::NewWordPressReader(result, findings_)
                                                           : importcheck::NewMovableTypeReader(result, findings_))
    {}

    // The first bytes of the file are looked at for a byte-order mark.
    QByteArrayView Start(QByteArrayView bytes)
    {
        if (!bytes.startsWith(ByteOrderMark))
            return bytes;
        findings_.Add(ImportProblem::ByteOrderMark, 1, 1, {});
        return bytes.sliced(ByteOrderMark.size()); // said once; the lines are read as if it were not there
    }

    // Reads what of bytes ends between records or lines (all of it when final); returns how much.
    qsizetype Feed(QByteArrayView bytes, bool final) { return reader_->Feed(bytes, final); }

    void Finish() { reader_->Finish(); }

private:
    importcheck::Findings findings_;
    std::unique_ptr<importcheck::RecordReader> reader_;
};

// Opens path by its bytes, as the converter opens an export; a Japanese reason when it cannot.
QString OpenForReading(const QString& path, QFile& file)
{
    const int fd = ::open(EncodeNativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info = {};
    // A directory can be opened read-only without an error, so fstat looks for one and EISDIR is
    // set by hand. errno is taken before another call can change it.
    const int openError = fd < 0 ? errno : (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0);
    if (openError == 0 && file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return {};
    // With AutoCloseHandle the descriptor belongs to file once open succeeds; otherwise it is
    // still ours and would leak.
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    switch (openError) {
    case ENOENT:
    case ENOTDIR:
        return u"ファイルが見つかりません"_s;
    case EISDIR:
        return u"フォルダです"_s;
    case EACCES:
        return u"読み取りの権限がありません"_s;
    default:
        return openError ? SystemReason(openError, FileAccess::Read) : DeviceReason(file, FileAccess::Read);
    }
}

ConvertError ReadError(const QString& displayPath, const QString& reason, ErrorKind kind = ErrorKind::Unreadable)
{
    return {kind, u"「%1」を読めません: %2"_s.arg(DisplayNativePath(displayPath), reason)};
}

} // namespace

ImportVerification VerifyImportBytes(QByteArrayView bytes, ImportTarget target)
{
    ImportVerification result;
    result.Target = target;
    ImportReader reader(result);
    reader.Feed(reader.Start(bytes), true);
    reader.Finish();
    return result;
}

ImportVerification VerifyImportDevice(QIODevice& device, const QString& displayPath, ImportTarget target,
                                      qint64 recordLimit)
{
    constexpr qint64 ChunkBytes = 1 << 20;
    ImportVerification result;
    result.Path = displayPath;
    result.Target = target;
    ImportReader reader(result);
    QByteArray pending; // bytes read and not yet fed: the start of a record
    bool started = false;
    for (;;) {
        const qsizetype before = pending.size();
        pending.resize(before + ChunkBytes);
        const qint64 got = device.read(pending.data() + before, ChunkBytes);
        pending.resize(before + std::max<qint64>(got, 0));
        if (got < 0) {
            result.ReadError = ReadError(displayPath, MessageReason(device.errorString(), FileAccess::Read));
            return result;
        }
        QByteArrayView view = pending;
        // A read may return fewer bytes than the mark has, so the look at the start waits for 3
        // bytes or the end of the input; nothing is fed before that.
        if (!started && (view.size() >= ByteOrderMark.size() || got == 0)) {
            started = true;
            const QByteArrayView rest = reader.Start(view);
            pending.remove(0, view.size() - rest.size());
            view = pending;
        }
        if (got == 0) {
            reader.Feed(view, true);
            reader.Finish();
            return result;
        }
        // Fed only when the new bytes may end a record: a long one is not searched again and again.
        const QByteArrayView fresh = view.sliced(std::max<qsizetype>(0, std::min(before - 12, view.size())));
        // The record separator has 10 bytes, of which up to 9 may have come with earlier reads;
        // the overlap of 12 bytes covers them. Feed returns how much it read, and the rest stays
        // pending.
        if (started &&
            fresh.contains(target == ImportTarget::WordPress ? QByteArrayView("\n") : QByteArrayView("\n--------\n")))
            pending.remove(0, reader.Feed(view, false));
        // Checked after feeding, so finished records do not count. A record that passes the limit
        // but ends within the same chunk has already been read by then.
        if (pending.size() > recordLimit) {
            result.ReadError = ReadError(
                displayPath,
                u"一つの記事が上限の %L1 バイトを超えたため、読むのをやめました（ブログの記事ではありえない大きさです）"_s
                    .arg(recordLimit),
                ErrorKind::LimitExceeded);
            return result;
        }
    }
}

ImportVerification VerifyImportFile(const QString& path, ImportTarget target)
{
    QFile file;
    if (const QString reason = OpenForReading(path, file); !reason.isEmpty()) {
        ImportVerification result;
        result.Path = path;
        result.Target = target;
        result.ReadError = ReadError(path, reason);
        return result;
    }
    return VerifyImportDevice(file, path, target);
}

} // namespace convert
