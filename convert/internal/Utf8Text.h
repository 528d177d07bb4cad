#pragma once

// The few operations the record rules need, for both kinds of text they run on: QString (what the
// window shows) and UTF-8 bytes (what the command line writes). Not part of the public interface.

#include "ExportRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstring>

namespace convert {

inline qsizetype FindChar(QStringView text, char c, qsizetype from = 0)
{
    return text.indexOf(QChar(char16_t(c)), from);
}

inline qsizetype FindChar(QByteArrayView text, char c, qsizetype from = 0)
{
    if (from >= text.size())
        return -1;
    const void* found = std::memchr(text.data() + from, c, size_t(text.size() - from));
    return found ? static_cast<const char*>(found) - text.data() : -1;
}

// Whether text starts with prefix; inline, as it runs at every '&' and every line.
template <typename View, typename Prefix> bool StartsWith(View text, Prefix prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

template <typename View> bool StartsWithAscii(View text, QLatin1StringView ascii)
{
    if (text.size() < ascii.size())
        return false;
    for (qsizetype i = 0; i < ascii.size(); ++i) {
        if (text[i] != ascii[i].unicode())
            return false;
    }
    return true;
}

inline void AppendAscii(QString& text, char c)
{
    text.append(QChar(char16_t(c)));
}

inline void AppendAscii(QByteArray& text, char c)
{
    text.append(c);
}

inline void AppendAscii(QString& text, QLatin1StringView ascii)
{
    text.append(ascii);
}

inline void AppendAscii(QByteArray& text, QLatin1StringView ascii)
{
    text.append(ascii.data(), ascii.size());
}

// DecodeEntities and JoinLines for UTF-8 text.
QByteArray DecodeEntitiesUtf8(QByteArray text);
QByteArray JoinLinesUtf8(QByteArrayView text);

// The values of one entry as UTF-8, the first four already entity-decoded.
struct EntryFieldsUtf8
{
    QByteArray Author;
    QByteArray Title;
    QByteArray Body;
    QByteArray ExtendedBody;
    QByteArrayView CommentsFlag;
    QByteArrayView PingsFlag;
    QByteArrayView ReleaseTime;
};

// AppendExportRecord for the bytes of the saved file: UTF-8, every line ending in LF, CR LF pairs
// inside the bodies written as LF.
bool AppendExportRecordUtf8(QByteArray& out, const EntryFieldsUtf8& fields, RecordForm form = RecordForm::MovableType,
                            RecordNotes* notes = nullptr, WordPressDating* dating = nullptr);

} // namespace convert
