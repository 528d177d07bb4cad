/*
 * Turns file names made of bytes into QStrings and back, keeping bytes that do not fit UTF-8 as
 * lone low surrogates. Decoding cuts the input with a strict UTF-8 check, while encoding, the
 * raw-byte query and the display form share one test for a carried byte. This holds together
 * because the strict check refuses encoded surrogates, so a lone one in a decoded path can only
 * stand for a byte.
 */
#include "NativePath.h"

#include <QDir>

namespace convert {

namespace {

constexpr char16_t FirstRawByte = 0xDC80;
constexpr char16_t LastRawByte = 0xDCFF;

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at bytes[at], or 0 when there is none.
qsizetype SequenceLength(QByteArrayView bytes, qsizetype at)
{
    // Past the end this yields 0, which is no continuation byte, so a sequence cut short by the
    // end of the input counts as invalid.
    const auto byte = [&](qsizetype i) {
        return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return IsContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char second = byte(1);
        // The narrower ranges refuse overlong forms after E0 and surrogates after ED. ED B2 83
        // would give U+DC83, which has to stay free for the raw byte 0x83.
        const bool secondOk = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                              : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                             : IsContinuation(second);
        return secondOk && IsContinuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char second = byte(1);
        const bool secondOk = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                              : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                             : IsContinuation(second);
        return secondOk && IsContinuation(byte(2)) && IsContinuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

// Whether path[i] carries a byte: a lone low surrogate in the carried range. The low half of a pair
// (an emoji such as U+1F4F7 ends in U+DCF7) is part of a character, not a byte.
bool IsRawByteAt(QStringView path, qsizetype i)
{
    const char16_t c = path[i].unicode();
    return c >= FirstRawByte && c <= LastRawByte && !(i > 0 && path[i - 1].isHighSurrogate());
}

} // namespace

QString DecodeNativePath(QByteArrayView bytes)
{
    QString path;
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = SequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        path += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        // Only bytes from 0x80 up get here, since ASCII has length 1. For the bytes 61 83 62, the
        // run "a" is added first, then U+DC83, and the next run starts at index 2.
        path += QChar(char16_t(FirstRawByte + (static_cast<unsigned char>(bytes[at]) - 0x80)));
        runStart = ++at;
    }
    path += QString::fromUtf8(bytes.sliced(runStart));
    return path;
}

QByteArray EncodeNativePath(const QString& path)
{
    if (!HasRawBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsRawByteAt(path, i))
            continue;
        const char16_t c = path[i].unicode();
        bytes += QStringView(path).sliced(runStart, i - runStart).toUtf8();
        bytes += char(0x80 + (c - FirstRawByte));
        runStart = i + 1;
    }
    bytes += QStringView(path).sliced(runStart).toUtf8();
    return bytes;
}

bool HasRawBytes(const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (IsRawByteAt(path, i))
            return true;
    }
    return false;
}

QString DisplayNativePath(const QString& path)
{
    // Separators are swapped one for one, so an index means the same place in path and shown.
    QString shown = QDir::toNativeSeparators(path);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (IsRawByteAt(path, i))
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

} // namespace convert
