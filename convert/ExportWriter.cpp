#include "ExportWriter.h"

#include "NativePath.h"
#include "SystemReason.h"

#include <QDir>
#include <QIODevice>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// Texts are converted a slice at a time so that a large text needs no second copy of itself.
constexpr qsizetype SliceSize = 1024 * 1024;

// Drops the CR of every CR LF pair in place. In UTF-8 these bytes occur only as themselves.
void DropCarriageReturnsBeforeLineFeeds(QByteArray& bytes)
{
    char* const data = bytes.data();
    const char* const end = data + bytes.size();
    char* kept = data;
    const char* from = data;
    while (const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(end - from)))) {
        const bool pair = cr + 1 < end && cr[1] == '\n';
        const char* copyEnd = pair ? cr : cr + 1;
        std::memmove(kept, from, size_t(copyEnd - from));
        kept += copyEnd - from;
        from = cr + 1;
    }
    std::memmove(kept, from, size_t(end - from));
    kept += end - from;
    bytes.truncate(kept - data);
}

// The end of the slice of text that starts at from: about SliceSize characters on, moved so that it
// splits neither a CR LF pair nor a surrogate pair.
qsizetype SliceEnd(QStringView text, qsizetype from)
{
    qsizetype end = std::min(text.size(), from + SliceSize);
    while (end < text.size() && end > from && (text[end - 1] == u'\r' || text[end - 1].isHighSurrogate()))
        ++end;
    return end;
}

bool Says(const QString& systemMessage, int errorNumber)
{
    return systemMessage.contains(QString::fromLocal8Bit(std::strerror(errorNumber)), Qt::CaseInsensitive);
}

bool IsReadOnlyFileSystem(const QString& folder)
{
    struct statvfs info;
    return statvfs(QFile::encodeName(folder).constData(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

ConvertError OutputError(const QString& path, const QString& reason)
{
    return {ErrorKind::OutputFailed, WriteFailureMessage(path, reason), 0, 0, path, reason};
}

// The reason a device that refused a write gives, in Japanese.
QString WriteReason(const QIODevice& device)
{
    if (const auto* file = qobject_cast<const QFileDevice*>(&device))
        return DeviceReason(*file, FileAccess::Write);
    return MessageReason(device.errorString(), FileAccess::Write);
}

} // namespace

// Writes with the system's own calls, so that a failed write keeps the system's reason: Qt's file
// classes drop it when a write stops part way, as one does when the disk fills up ("Unknown error").
// The descriptor belongs to the file device that opened it (or is standard output).
class DescriptorOutput : public QIODevice
{
public:
    explicit DescriptorOutput(int descriptor) : descriptor_(descriptor)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        qint64 done = 0;
        while (done < length) {
            const ssize_t written = ::write(descriptor_, data + done, size_t(length - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                setErrorString(SystemReason(written < 0 ? errno : EIO, FileAccess::Write));
                return -1;
            }
            done += written;
        }
        return done;
    }

private:
    int descriptor_;
};

QString WriteFailureReason(const QString& path, const QString& systemMessage)
{
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (Says(systemMessage, ENOSPC) || Says(systemMessage, EDQUOT))
        return SystemReason(ENOSPC, FileAccess::Write);
    if (Says(systemMessage, EROFS) || (folder.isDir() && IsReadOnlyFileSystem(folder.absoluteFilePath())))
        return SystemReason(EROFS, FileAccess::Write);
    if (target.isDir() || Says(systemMessage, EISDIR))
        return SystemReason(EISDIR, FileAccess::Write);
    if (!folder.isDir() || Says(systemMessage, ENOENT) || Says(systemMessage, ENOTDIR))
        return SystemReason(ENOENT, FileAccess::Write);
    if (Says(systemMessage, EACCES) || Says(systemMessage, EPERM))
        return SystemReason(EACCES, FileAccess::Write);
    return MessageReason(systemMessage, FileAccess::Write);
}

QByteArray ToExportBytes(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    DropCarriageReturnsBeforeLineFeeds(bytes);
    return bytes;
}

QString FromExportBytes(QByteArrayView bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) // a mark at the start is text, as any other character
        text.prepend(QChar(0xFEFF));
    const qsizetype lineFeeds = text.count(u'\n');
    if (lineFeeds == 0)
        return text;
    QString withReturns(text.size() + lineFeeds, Qt::Uninitialized);
    QChar* out = withReturns.data();
    const QStringView rest(text);
    for (qsizetype from = 0; from < rest.size();) {
        const qsizetype lineFeed = rest.indexOf(u'\n', from);
        const qsizetype end = lineFeed < 0 ? rest.size() : lineFeed;
        out = std::copy(rest.begin() + from, rest.begin() + end, out);
        if (lineFeed >= 0) {
            *out++ = u'\r';
            *out++ = u'\n';
        }
        from = end + 1;
    }
    return withReturns;
}

QString WriteFailureMessage(const QString& path, const QString& reason)
{
    return u"「"_s + DisplayNativePath(path) + u"」に書き込めません: "_s + reason;
}

ConvertError WriteExport(QIODevice& device, QStringView text, const QString& displayPath)
{
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = SliceEnd(text, from);
        const QByteArray bytes = ToExportBytes(text.mid(from, end - from));
        if (device.write(bytes) != bytes.size())
            return OutputError(displayPath, WriteReason(device));
        from = end;
    }
    return {};
}

ConvertError WriteExportFile(const QString& path, QStringView text)
{
    ExportDestination destination;
    ConvertError result = destination.Open(path);
    if (!result.IsError())
        result = WriteExport(destination.Device(), text, destination.DisplayName());
    if (!result.IsError())
        result = destination.Commit();
    return result;
}

ExportDestination::ExportDestination() = default;

ExportDestination::~ExportDestination()
{
    output_.reset();
    if (atomic_ && device_)
        static_cast<QSaveFile*>(device_.get())->cancelWriting();
    device_.reset();
    if (directory_ >= 0)
        ::close(directory_);
}

ConvertError ExportDestination::Open(const QString& path)
{
    if (path == u"-") {
        displayName_ = u"標準出力"_s;
        output_ = std::make_unique<DescriptorOutput>(STDOUT_FILENO);
        return {};
    }
    displayName_ = path;
    checkedPath_ = path;
    if (HasRawBytes(path))
        return OpenByBytes(path);
    const QFileInfo target(path);
    atomic_ = !target.exists() || target.isFile() || target.isDir();
    if (atomic_)
        device_ = std::make_unique<QSaveFile>(path);
    else
        device_ = std::make_unique<QFile>(path);
    return Attach();
}

// Every byte goes to the file's descriptor through DescriptorOutput; the file device only opens,
// commits or cancels the file, so it holds no bytes of its own.
ConvertError ExportDestination::Attach()
{
    if (!device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Failure();
    output_ = std::make_unique<DescriptorOutput>(device_->handle());
    return {};
}

QIODevice& ExportDestination::Device()
{
    return *output_;
}

ConvertError ExportDestination::Write(QByteArrayView bytes)
{
    if (output_->write(bytes.data(), bytes.size()) == bytes.size())
        return {};
    return OutputError(displayName_, output_->errorString());
}

// QSaveFile takes only names it can spell, so a name that is not UTF-8 is saved under a staging
// name of our own in the same folder (reached through the folder's descriptor) and renamed to its
// bytes once complete: an earlier file keeps its content until the last rename.
ConvertError ExportDestination::OpenByBytes(const QString& path)
{
    static std::atomic<int> serial{0};
    const QByteArray native = EncodeNativePath(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    struct stat info;
    const bool exists = ::stat(native.constData(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        const int openError = errno;
        auto file = std::make_unique<QFile>();
        if (fd >= 0 && file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            device_ = std::move(file);
            output_ = std::make_unique<DescriptorOutput>(fd);
            return {};
        }
        if (fd >= 0)
            ::close(fd);
        return OutputError(path, SystemReason(fd >= 0 ? EIO : openError, FileAccess::Write));
    }
    if (exists && S_ISDIR(info.st_mode))
        return OutputError(path, SystemReason(EISDIR, FileAccess::Write));
    directory_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        const QString system = QString::fromLocal8Bit(std::strerror(errno));
        return OutputError(path, WriteFailureReason(DecodeNativePath(folder) + u"/x"_s, system));
    }
    finalName_ = native.mid(slash + 1);
    stagingName_ = ".perunoa-" + QByteArray::number(qint64(getpid())) + '-' + QByteArray::number(serial++) + ".part";
    checkedPath_ = u"/proc/self/fd/%1/"_s.arg(directory_) + QString::fromLatin1(stagingName_);
    atomic_ = true;
    device_ = std::make_unique<QSaveFile>(checkedPath_);
    return Attach();
}

ConvertError ExportDestination::Commit()
{
    if (!device_) // standard output: every byte is written already
        return {};
    const bool done = atomic_ ? static_cast<QSaveFile*>(device_.get())->commit() : true;
    // Told before the flag is cleared: a failed rename has the folder reasons too.
    ConvertError result = done ? ConvertError() : Failure();
    if (done && atomic_ && directory_ >= 0 &&
        ::renameat(directory_, stagingName_.constData(), directory_, finalName_.constData()) != 0) {
        const QString system = QString::fromLocal8Bit(std::strerror(errno));
        ::unlinkat(directory_, stagingName_.constData(), 0);
        result = OutputError(displayName_, WriteFailureReason(checkedPath_, system));
    }
    atomic_ = false;
    return result;
}

// The reason in Japanese, told from the device's message and, for a file, the state of its path.
ConvertError ExportDestination::Failure() const
{
    if (!atomic_) // a device or a pipe: no folder to look at
        return OutputError(displayName_, DeviceReason(*device_, FileAccess::Write));
    const QString reason = DeviceReason(*device_, FileAccess::Write);
    if (reason == SystemReason(ENOSPC, FileAccess::Write))
        return OutputError(displayName_, reason);
    return OutputError(displayName_, WriteFailureReason(checkedPath_, device_->errorString()));
}

} // namespace convert
