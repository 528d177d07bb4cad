#include "ExportWriter.h"

#include <QDir>
#include <QIODevice>
#include <QSaveFile>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// Texts are converted a slice at a time so that a large text needs no second copy of itself.
constexpr qsizetype SliceSize = 1024 * 1024;

// Drops the CR of every CR LF pair in place. In UTF-8 these bytes occur only as themselves.
void DropCarriageReturnsBeforeLineFeeds(QByteArray& bytes)
{
    char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            continue;
        data[kept++] = data[i];
    }
    bytes.truncate(kept);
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
