/*
 * Byte-level helpers for checking import text: trimming, section name matching, UTF-8 validation,
 * excerpts for reports, month lengths and a search for separators between lone CRs. The functions
 * keep no state and can be called in any order. Trimmed returns a view into the caller's bytes,
 * which must outlive it, while Excerpt builds a new string.
 */
#include "ImportReading.h"

#include "Utf8Text.h"

#include <algorithm>
#include <array>

namespace convert::importcheck {

using namespace Qt::Literals::StringLiterals;

namespace {

// Names that begin a section, each on a line of its own.
constexpr std::array SectionNames{"BODY:"_L1,     "EXTENDED BODY:"_L1, "EXCERPT:"_L1,
                                  "KEYWORDS:"_L1, "COMMENT:"_L1,       "PING:"_L1};

bool IsLeapYear(int year)
{
    // 1900 fails both tests and 2000 passes the second.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.sliced(1);
    // Text of blanks only is already empty here, so back() is not reached.
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}

bool Equals(QByteArrayView text, QLatin1StringView ascii)
{
    return text.size() == ascii.size() && StartsWithAscii(text, ascii);
}

bool IsSectionName(QByteArrayView line)
{
    // The whole line must match: "BODY: " with a trailing blank is no section name unless trimmed
    // first.
    return std::any_of(SectionNames.begin(), SectionNames.end(),
                       [&](QLatin1StringView name) { return Equals(line, name); });
}

// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(QByteArrayView text)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    while (at < end) {
        const unsigned char c = *at;
        if (c < 0x80) {
            ++at;
            continue;
        }
        int length = 0;
        // These bounds hold for the second byte only. They narrow after E0 and F0 to refuse
        // overlong forms, after ED to refuse surrogates, and after F4 to stop at U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        // The length test comes first, so a sequence cut off at the end is refused without reading
        // past it.
        if (end - at < length || at[1] < low || at[1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if ((at[k] & 0xC0) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

// The line for a report: shortened, control characters shown as escapes, never sent to a terminal.
QString Excerpt(QByteArrayView line)
{
    constexpr qsizetype Shown = 60;
    // UTF-8 spends at most three bytes per UTF-16 unit, so 180 bytes suffice and a huge line is
    // not decoded whole.
    const QString decoded = QString::fromUtf8(line.first(std::min(line.size(), Shown * 3)));
    QString text;
    for (QChar c : decoded) {
        const char16_t u = c.unicode();
        if (u == u'\t')
            text += u"\\t"_s;
        else if (u == u'\r')
            text += u"\\r"_s;
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
                 (u >= 0x2066 && u <= 0x2069))
            text += u"\\u{%1}"_s.arg(int(u), 0, 16);
        else
            text += c;
    }
    // Measured after escaping, so an escape counts with its written length.
    if (text.size() > Shown)
        text = text.first(Shown) + u'…';
    return text;
}

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> Days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, since it indexes the table unchecked.
    return month == 2 && IsLeapYear(year) ? 29 : Days[size_t(month - 1)];
}

// Whether line holds lone CRs that were meant as line ends: a piece between them is a separator.
bool HasLoneCrSeparator(QByteArrayView line)
{
    const qsizetype cr = FindChar(line, '\r');
    if (cr < 0 || cr == line.size() - 1)
        return false;
    // With "a\r-----\rb" the second piece matches. Reaching start == size allows an empty last
    // piece after a final CR.
    for (qsizetype start = 0; start <= line.size();) {
        qsizetype end = FindChar(line, '\r', start);
        if (end < 0)
            end = line.size();
        const QByteArrayView piece = Trimmed(line.sliced(start, end - start));
        if (Equals(piece, "-----"_L1) || Equals(piece, "--------"_L1))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace convert::importcheck
