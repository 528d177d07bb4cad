#include "ExportWriter.h"

#include <QDir>
#include <QIODevice>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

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

} // namespace

QByteArray ToExportBytes(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    DropCarriageReturnsBeforeLineFeeds(bytes);
    return bytes;
}

QString WriteFailureMessage(const QString& path, const QString& reason)
{
    return u"「%1」に書き込めません: %2"_s.arg(QDir::toNativeSeparators(path), reason);
}

WriteResult WriteExport(QIODevice& device, QStringView text, const QString& displayPath)
{
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = SliceEnd(text, from);
        const QByteArray bytes = ToExportBytes(text.mid(from, end - from));
        if (device.write(bytes) != bytes.size())
            return {false, WriteFailureMessage(displayPath, device.errorString())};
        from = end;
    }
    return {};
}

WriteResult WriteExportFile(const QString& path, QStringView text)
{
    ExportDestination destination;
    WriteResult result = destination.Open(path);
    if (result.Ok)
        result = WriteExport(destination.Device(), text, destination.DisplayName());
    if (result.Ok)
        result = destination.Commit();
    return result;
}

ExportDestination::ExportDestination() = default;

ExportDestination::~ExportDestination()
{
    if (atomic_ && device_)
        static_cast<QSaveFile*>(device_.get())->cancelWriting();
}

WriteResult ExportDestination::Open(const QString& path)
{
    if (path == u"-") {
        displayName_ = u"標準出力"_s;
        device_ = std::make_unique<QFile>();
        return static_cast<QFile*>(device_.get())->open(fileno(stdout), QIODevice::WriteOnly) ? WriteResult{}
                                                                                              : Failure();
    }
    displayName_ = path;
    const QFileInfo target(path);
    atomic_ = !target.exists() || target.isFile() || target.isDir();
    if (atomic_)
        device_ = std::make_unique<QSaveFile>(path);
    else
        device_ = std::make_unique<QFile>(path);
    return device_->open(QIODevice::WriteOnly) ? WriteResult{} : Failure();
}

QIODevice& ExportDestination::Device()
{
    return *device_;
}

WriteResult ExportDestination::Write(QByteArrayView bytes)
{
    return device_->write(bytes.data(), bytes.size()) == bytes.size() ? WriteResult{} : Failure();
}

WriteResult ExportDestination::Commit()
{
    const bool done = atomic_ ? static_cast<QSaveFile*>(device_.get())->commit() : device_->flush();
    atomic_ = false;
    return done ? WriteResult{} : Failure();
}

// The reason in Japanese where it can be told, the system's own words otherwise.
WriteResult ExportDestination::Failure() const
{
    QString reason = device_->errorString();
    const QFileInfo target(displayName_);
    if (device_->error() == QFileDevice::ResourceError)
        reason = u"ディスクの空きが足りません"_s; // what a failed write reports for a full disk
    else if (atomic_ && target.isDir())
        reason = u"同じ名前のフォルダがあります"_s;
    else if (atomic_ && !target.absoluteDir().exists())
        reason = u"保存先のフォルダが見つかりません"_s;
    return {false, WriteFailureMessage(displayName_, reason)};
}

} // namespace convert
