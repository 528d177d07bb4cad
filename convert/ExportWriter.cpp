#include "ExportWriter.h"

#include <QDir>
#include <QIODevice>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, WriteFailureMessage(path, file.errorString())};
    WriteResult result = WriteExport(file, text, path);
    if (!result.Ok) {
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        return {false, WriteFailureMessage(path, file.errorString())};
    return result;
}

} // namespace convert
