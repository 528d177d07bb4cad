#include "ImportVerify.h"

#include "SystemReason.h"
#include "NativePath.h"
#include "Utf8Text.h"
#include "WordPressLines.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <optional>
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

int ImportVerification::ProblemCount() const
{
    int count = 0;
    for (int kind = 0; kind < ImportProblemCount; ++kind) {
        if (!IsNotice(ImportProblem(kind)) && !IsChange(ImportProblem(kind)))
            count += Counts[size_t(kind)];
    }
    return count;
}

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
constexpr int TitleLimit = 255;

// Keys of a record's metadata, as Movable Type knows them.
constexpr std::array MetadataKeys{
    "AUTHOR"_L1,      "TITLE"_L1,          "DATE"_L1,       "STATUS"_L1,           "ALLOW COMMENTS"_L1,
    "ALLOW PINGS"_L1, "CONVERT BREAKS"_L1, "CATEGORY"_L1,   "PRIMARY CATEGORY"_L1, "TAGS"_L1,
    "BASENAME"_L1,    "NO ENTRY"_L1,       "START BODY"_L1,
};

// Names that begin a section, each on a line of its own.
constexpr std::array SectionNames{"BODY:"_L1,     "EXTENDED BODY:"_L1, "EXCERPT:"_L1,
                                  "KEYWORDS:"_L1, "COMMENT:"_L1,       "PING:"_L1};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}

// The length of the Unicode whitespace character (Perl's \\s on decoded text) that UTF-8 text begins
// with, 0 when it begins with none: ASCII blanks, NEL, NBSP, U+1680, U+2000-U+200A, the line and
// paragraph separators, U+202F, U+205F and the ideographic space U+3000.
qsizetype UnicodeBlankAt(QByteArrayView text, qsizetype at)
{
    const auto byte = [&](qsizetype k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0; };
    const unsigned char first = byte(0);
    if (first < 0x80)
        return at < text.size() && IsBlank(char(first)) ? 1 : 0;
    if (first == 0xC2)
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (first == 0xE1)
        return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    if (first == 0xE2 && byte(1) == 0x80)
        return (byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF ? 3 : 0;
    if (first == 0xE2 && byte(1) == 0x81)
        return byte(2) == 0x9F ? 3 : 0;
    if (first == 0xE3)
        return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    return 0;
}

// text without the Unicode whitespace around it, as Movable Type trims what it decoded as UTF-8.
QByteArrayView TrimmedUnicode(QByteArrayView text)
{
    text = Trimmed(text);
    for (qsizetype blank = UnicodeBlankAt(text, 0); blank > 0; blank = UnicodeBlankAt(text, 0))
        text = Trimmed(text.sliced(blank));
    for (bool found = true; found && !text.isEmpty();) {
        found = false;
        for (qsizetype length = 3; length >= 2 && !found; --length) {
            if (text.size() >= length && UnicodeBlankAt(text, text.size() - length) == length) {
                text = Trimmed(text.chopped(length));
                found = true;
            }
        }
    }
    return text;
}

bool Equals(QByteArrayView text, QLatin1StringView ascii)
{
    return text.size() == ascii.size() && StartsWithAscii(text, ascii);
}

bool IsSectionName(QByteArrayView line)
{
    return std::any_of(SectionNames.begin(), SectionNames.end(),
                       [&](QLatin1StringView name) { return Equals(line, name); });
}

// The Movable Type key a metadata line begins with ("TITLE" of "TITLE: x"), or an empty view.
QLatin1StringView MetadataKeyOf(QByteArrayView trimmed)
{
    const qsizetype colon = FindChar(trimmed, ':');
    if (colon <= 0)
        return {};
    const QByteArrayView key = TrimmedUnicode(trimmed.first(colon));
    const auto known = std::find_if(MetadataKeys.begin(), MetadataKeys.end(),
                                    [&](QLatin1StringView name) { return Equals(key, name); });
    return known == MetadataKeys.end() ? QLatin1StringView() : *known;
}

// Characters of UTF-8 text.
qsizetype CharacterCount(QByteArrayView text)
{
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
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
    if (text.size() > Shown)
        text = text.first(Shown) + u'…';
    return text;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> Days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[size_t(month - 1)];
}

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The numbers of a DATE value, as Movable Type's importer reads it: the whole value must be
// M/D/YYYY H:M:S with one or two digits each, a year of two to four digits and exactly one blank
// between date and time, then optionally one whitespace character and two word characters (only
// "AM" and "PM" do anything), whitespace around it all allowed.
struct DateValue
{
    bool Readable = false;
    int Month = 0, Day = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
    int YearDigits = 0;
    QByteArrayView Suffix; // "AM", "pm", "XX", ... or empty

    bool IsMeridiem() const
    {
        return Suffix.size() == 2 && (Suffix[0] == 'A' || Suffix[0] == 'a' || Suffix[0] == 'P' || Suffix[0] == 'p') &&
               (Suffix[1] == 'M' || Suffix[1] == 'm');
    }
    bool IsPm() const { return IsMeridiem() && (Suffix[0] == 'P' || Suffix[0] == 'p'); }
    bool InCalendar(int year, int hour) const
    {
        return Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(year, Month) && hour <= 23 && Minute <= 59 &&
               Second <= 59;
    }
};

DateValue ReadDate(QByteArrayView value)
{
    DateValue date;
    qsizetype at = 0;
    while (at < value.size() && IsBlank(value[at]))
        ++at;
    const auto number = [&](int& out, int minDigits, int maxDigits) {
        const qsizetype start = at;
        out = 0;
        while (at < value.size() && at - start < maxDigits && value[at] >= '0' && value[at] <= '9')
            out = out * 10 + (value[at++] - '0');
        return at - start >= minDigits;
    };
    const auto expect = [&](char c) { return at < value.size() && value[at++] == c; };
    if (!(number(date.Month, 1, 2) && expect('/') && number(date.Day, 1, 2) && expect('/')))
        return date;
    const qsizetype yearStart = at;
    if (!(number(date.Year, 2, 4) && expect(' ')))
        return date;
    date.YearDigits = int(at - yearStart - 1);
    if (!(number(date.Hour, 1, 2) && expect(':') && number(date.Minute, 1, 2) && expect(':') &&
          number(date.Second, 1, 2)))
        return date;
    QByteArrayView rest = value.sliced(at);
    if (rest.size() >= 3 && IsBlank(rest[0]) && IsWordChar(rest[1]) && IsWordChar(rest[2])) {
        date.Suffix = rest.sliced(1, 2);
        rest = rest.sliced(3);
    }
    date.Readable = Trimmed(rest).isEmpty();
    return date;
}

// The hour Movable Type stores: "PM" adds 12 below 12, "AM" turns 12 into 0; nothing else counts.
int MovableTypeHour(const DateValue& date)
{
    if (date.Suffix == "PM" && date.Hour < 12)
        return date.Hour + 12;
    if (date.Suffix == "AM" && date.Hour == 12)
        return 0;
    return date.Hour;
}

// Whether line holds lone CRs that were meant as line ends: a piece between them is a separator.
bool HasLoneCrSeparator(QByteArrayView line)
{
    const qsizetype cr = FindChar(line, '\r');
    if (cr < 0 || cr == line.size() - 1)
        return false;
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

// Collects the findings, keeping the first few in full and counting all.
class Findings
{
public:
    explicit Findings(ImportVerification& result) : result_(result) {}

    void Add(ImportProblem kind, int record, int line, QByteArrayView text, const QString& detail = {})
    {
        // Lost blank lines are listed once; the count says how many records they concern.
        if (++result_.Counts[size_t(kind)] > 1 && kind == ImportProblem::BlankLinesLost)
            return;
        if (int(result_.Findings.size()) < ImportVerification::Listed)
            result_.Findings.push_back({kind, record, line, detail, Excerpt(text)});
    }

private:
    ImportVerification& result_;
};

// Walks the lines of text, each without its LF (a CR before it stays).
class Lines
{
public:
    explicit Lines(QByteArrayView text, int firstLine = 1) : text_(text), number_(firstLine - 1) {}

    bool Next(QByteArrayView& line)
    {
        if (at_ >= text_.size())
            return false;
        const qsizetype end = FindChar(text_, '\n', at_);
        const qsizetype stop = end < 0 ? text_.size() : end;
        line = text_.sliced(at_, stop - at_);
        at_ = stop + 1;
        ++number_;
        return true;
    }
    int Number() const { return number_; }
    // The next line, without moving on.
    QByteArrayView Peek() const
    {
        Lines copy = *this;
        QByteArrayView line;
        return copy.Next(line) ? line : QByteArrayView();
    }

private:
    QByteArrayView text_;
    qsizetype at_ = 0;
    int number_;
};

// --- Movable Type --------------------------------------------------------------------------------

class MovableTypeReader
{
public:
    explicit MovableTypeReader(Findings& findings) : findings_(findings) {}

    // Reads one record (without its separator line) that starts on line firstLine; returns the
    // number of lines it holds.
    int ReadRecord(QByteArrayView record, int number, int firstLine)
    {
        number_ = number;
        utf8Reported_ = false;
        FindFields(record);
        keysSeen_ = {};
        section_ = 0;
        sectionOpen_ = false;
        const Shape shape = ShapeOf(record);
        // A record the importer skips, or one it reads without a single key, is reported as a whole,
        // not line by line.
        const bool readMetadata = shape.HasSections && shape.HasKey;
        if (shape.HasText && !shape.HasSections)
            findings_.Add(ImportProblem::NoSections, number_, firstLine, FirstLine(record));
        else if (shape.HasText && !shape.HasKey)
            findings_.Add(ImportProblem::NoKeys, number_, firstLine, FirstLine(record));
        Lines lines(record, firstLine);
        QByteArrayView line;
        while (lines.Next(line)) {
            if (Equals(line, "-----"_L1)) {
                CheckLine(line, lines.Number());
                ++section_;
                sectionOpen_ = true;
                separatorLine_ = lines.Number();
                continue;
            }
            CheckSeparatorBlanks(line, lines, lines.Number());
            CheckLine(line, lines.Number());
            const QByteArrayView trimmed = TrimmedUnicode(line);
            if (trimmed.isEmpty())
                continue;
            if (section_ == 0 && readMetadata)
                ReadMetadataLine(trimmed, lines.Number());
            else if (section_ > 0 && sectionOpen_)
                ReadSectionStart(trimmed);
        }
        return lines.Number() - firstLine + 1;
    }

private:
    struct Shape
    {
        bool HasText = false;     // anything but whitespace
        bool HasSections = false; // a "-----" line
        bool HasKey = false;      // a known key before it
    };

    // Reads the metadata lines up to the first "-----" line.
    static Shape ShapeOf(QByteArrayView record)
    {
        Shape shape;
        Lines lines(record);
        QByteArrayView line;
        while (lines.Next(line)) {
            if (Equals(line, "-----"_L1)) {
                shape.HasSections = true;
                shape.HasText = shape.HasText || !Trimmed(record).isEmpty();
                return shape;
            }
            const QByteArrayView trimmed = TrimmedUnicode(line);
            shape.HasText = shape.HasText || !trimmed.isEmpty();
            const qsizetype colon = FindChar(trimmed, ':');
            if (colon > 0 && !shape.HasKey) {
                const QByteArrayView key = TrimmedUnicode(trimmed.first(colon));
                shape.HasKey = std::any_of(MetadataKeys.begin(), MetadataKeys.end(),
                                           [&](QLatin1StringView name) { return Equals(key, name); });
            }
        }
        return shape;
    }

    static QByteArrayView FirstLine(QByteArrayView record)
    {
        Lines lines(record);
        QByteArrayView line;
        while (lines.Next(line)) {
            if (!Trimmed(line).isEmpty())
                return line;
        }
        return {};
    }

    // A line of five or eight dashes with blanks after it is text to Movable Type. It is reported only
    // where it stands for a separator that separates nothing: before a section name, or before the
    // metadata of a record; elsewhere it is the body's own text and imports as such.
    void CheckSeparatorBlanks(QByteArrayView line, const Lines& after, int lineNumber)
    {
        if (line.size() <= 5 || line[0] != '-')
            return;
        qsizetype dashes = 0;
        while (dashes < line.size() && line[dashes] == '-')
            ++dashes;
        if (dashes != 5 && dashes != 8)
            return;
        const QByteArrayView rest = line.sliced(dashes);
        if (!Trimmed(rest).isEmpty() || rest == "\t")
            return;
        const bool standsForSeparator = dashes == 5 ? StandsForFieldSeparator(after) : StandsForRecordSeparator(after);
        if (!standsForSeparator)
            return;
        if (rest != "\r")
            findings_.Add(ImportProblem::SeparatorWithBlanks, number_, lineNumber, line, QString::number(dashes));
        else if (!crLfReported_) // the whole file is written so, as a rule: said once
            findings_.Add(ImportProblem::CrLfLineEnds, number_, lineNumber, line);
        crLfReported_ = crLfReported_ || rest == "\r";
    }

    // Before a section name whose section the record does not otherwise have.
    bool StandsForFieldSeparator(const Lines& after) const
    {
        const QByteArrayView next = Trimmed(after.Peek());
        for (size_t i = 0; i < FieldNames.size(); ++i) {
            if (Equals(next, FieldNames[i]))
                return !fieldsSeen_[i];
        }
        return false;
    }

    // Before what reads as a record of its own: metadata lines, then "-----" and "BODY:".
    static bool StandsForRecordSeparator(Lines after)
    {
        QByteArrayView line;
        bool anyKey = false;
        while (after.Next(line)) {
            const QByteArrayView trimmed = Trimmed(line);
            if (trimmed.isEmpty())
                continue;
            if (!MetadataKeyOf(trimmed).isEmpty()) {
                anyKey = true;
                continue;
            }
            return anyKey && Equals(line, "-----"_L1) && after.Next(line) && Equals(Trimmed(line), "BODY:"_L1);
        }
        return false;
    }

    // Notes which fields the record has real sections for.
    void FindFields(QByteArrayView record)
    {
        fieldsSeen_ = {};
        Lines lines(record);
        QByteArrayView line;
        bool afterSeparator = false;
        while (lines.Next(line)) {
            if (afterSeparator) {
                for (size_t i = 0; i < FieldNames.size(); ++i)
                    fieldsSeen_[i] = fieldsSeen_[i] || Equals(Trimmed(line), FieldNames[i]);
            }
            afterSeparator = Equals(line, "-----"_L1);
        }
    }

    void ReadMetadataLine(QByteArrayView line, int lineNumber)
    {
        const qsizetype colon = FindChar(line, ':');
        const QByteArrayView key = colon < 0 ? QByteArrayView() : TrimmedUnicode(line.first(colon));
        const auto known = std::find_if(MetadataKeys.begin(), MetadataKeys.end(),
                                        [&](QLatin1StringView name) { return Equals(key, name); });
        if (known == MetadataKeys.end()) {
            findings_.Add(ImportProblem::StrayMetadataLine, number_, lineNumber, line);
            return;
        }
        const size_t index = size_t(known - MetadataKeys.begin());
        if (keysSeen_[index])
            findings_.Add(ImportProblem::RepeatedKey, number_, lineNumber, line, *known);
        keysSeen_[index] = true;
        const QByteArrayView value = TrimmedUnicode(line.sliced(colon + 1));
        if (*known == "DATE"_L1)
            CheckDate(value, line, lineNumber);
        else if (*known == "STATUS"_L1)
            CheckStatus(value, line, lineNumber);
        else if (*known == "ALLOW PINGS"_L1 && !(value.isEmpty() || value == "0" || value == "1"))
            findings_.Add(ImportProblem::UnreadablePings, number_, lineNumber, line);
        else if (*known == "TITLE"_L1 && CharacterCount(value) > TitleLimit)
            findings_.Add(ImportProblem::LongTitle, number_, lineNumber, line, QString::number(CharacterCount(value)));
    }

    void CheckDate(QByteArrayView value, QByteArrayView line, int lineNumber)
    {
        const DateValue date = ReadDate(value);
        if (!date.Readable) {
            findings_.Add(ImportProblem::UnreadableDate, number_, lineNumber, line);
            return;
        }
        // "pm" and "am" are ignored: that matters only where "PM" or "AM" would change the hour.
        if (date.IsMeridiem() && date.Suffix != "AM" && date.Suffix != "PM" &&
            (date.IsPm() ? date.Hour < 12 : date.Hour == 12))
            findings_.Add(ImportProblem::LowerCaseMeridiem, number_, lineNumber, line);
        const int year = date.YearDigits == 2 ? date.Year + 1900 : date.Year;
        if (date.YearDigits == 2)
            findings_.Add(ImportProblem::TwoDigitYear, number_, lineNumber, line);
        // "13:00:00 PM" is 13:00: PM adds 12 only below 12.
        if (date.YearDigits == 3 || !date.InCalendar(year, MovableTypeHour(date)))
            findings_.Add(ImportProblem::DateOutOfRange, number_, lineNumber, line);
    }

    void CheckStatus(QByteArrayView value, QByteArrayView line, int lineNumber)
    {
        static constexpr std::array Statuses{"draft"_L1, "publish"_L1, "review"_L1,   "future"_L1,
                                             "junk"_L1,  "spam"_L1,    "unpublish"_L1};
        const QString lower = QString::fromUtf8(value).toLower();
        if (std::none_of(Statuses.begin(), Statuses.end(), [&](QLatin1StringView s) { return lower == s; }))
            findings_.Add(ImportProblem::UnreadableStatus, number_, lineNumber, line);
    }

    // The first line with text after a "-----" line must name the section, or its text is lost.
    void ReadSectionStart(QByteArrayView trimmed)
    {
        sectionOpen_ = false;
        if (!IsSectionName(trimmed))
            findings_.Add(ImportProblem::FieldEndedEarly, number_, separatorLine_, trimmed);
    }

    void CheckLine(QByteArrayView line, int lineNumber)
    {
        if (!utf8Reported_ && !IsValidUtf8(line)) {
            findings_.Add(ImportProblem::InvalidUtf8, number_, lineNumber, line);
            utf8Reported_ = true;
        }
        if (!loneCrReported_ && HasLoneCrSeparator(line)) {
            findings_.Add(ImportProblem::LoneCrLineEnds, number_, lineNumber, line);
            loneCrReported_ = true;
        }
    }

    Findings& findings_;
    bool crLfReported_ = false;
    bool loneCrReported_ = false;
    bool utf8Reported_ = false; // in this record
    static constexpr std::array FieldNames{"BODY:"_L1, "EXTENDED BODY:"_L1, "EXCERPT:"_L1, "KEYWORDS:"_L1};
    std::array<bool, FieldNames.size()> fieldsSeen_{};
    int number_ = 0;
    std::array<bool, MetadataKeys.size()> keysSeen_{};
    int section_ = 0;
    bool sectionOpen_ = false; // no text read yet since the last "-----"
    int separatorLine_ = 0;
};

// Reads a Movable Type file record by record: a record ends at the bytes LF "--------" LF.
class MovableTypeFile
{
public:
    MovableTypeFile(ImportVerification& result, Findings& findings) : result_(result), reader_(findings) {}

    // Reads the records of bytes that end with their separator, and when final the rest as the last
    // record; returns how many bytes it read.
    qsizetype Feed(QByteArrayView bytes, bool final)
    {
        constexpr QByteArrayView RecordEnd = "\n--------\n";
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype end = bytes.indexOf(RecordEnd, at);
            if (end < 0 && !final)
                return at;
            const qsizetype recordEnd = end < 0 ? bytes.size() : end + 1;
            QByteArrayView record = bytes.sliced(at, recordEnd - at);
            // The file's last line "--------" without a line feed after it ends the record all the same.
            if (end < 0 && (record.endsWith("\n--------") || record == "--------"))
                record.chop(record == "--------" ? 8 : 9);
            if (end < 0 && Trimmed(record).isEmpty())
                break; // nothing after the last separator
            ++result_.RecordCount;
            line_ += reader_.ReadRecord(record, result_.RecordCount, line_) + (end < 0 ? 0 : 1);
            at = end < 0 ? bytes.size() : end + RecordEnd.size();
        }
        return bytes.size();
    }

private:
    ImportVerification& result_;
    MovableTypeReader reader_;
    int line_ = 1;
};

// --- WordPress -----------------------------------------------------------------------------------

// WordPress's post statuses; any other value is stored as written and no list shows the post.
bool IsWordPressStatus(QByteArrayView value)
{
    static constexpr std::array Statuses{"publish"_L1, "draft"_L1, "pending"_L1, "private"_L1, "future"_L1};
    const QString lower = QString::fromUtf8(value).toLower();
    return std::any_of(Statuses.begin(), Statuses.end(), [&](QLatin1StringView s) { return lower == s; });
}

// A date as WordPress stores it.
struct StoredDate
{
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// What PHP's strtotime makes of a DATE value, in the shapes an import file uses: M/D/Y (a year of one to
// four digits; below 100 one of 2000-2069 or 1970-1999) or YYYY-M-D, then optionally a time H:MM[:SS]
// after blanks (or a "T" after YYYY-M-D), the hour 1-12 with AM or PM ("pm", "p.m.", a blank before it
// or not), 0-24 without. Anything else, hour 00 with AM or PM for one, gives nothing: the post is dated
// 1970.
std::optional<StoredDate> ReadWordPressDate(QByteArrayView value)
{
    value = TrimForWordPress(value);
    StoredDate date;
    qsizetype at = 0;
    const auto number = [&](int& out, int minDigits, int maxDigits) {
        const qsizetype start = at;
        out = 0;
        while (at < value.size() && at - start < maxDigits && value[at] >= '0' && value[at] <= '9')
            out = out * 10 + (value[at++] - '0');
        return at - start >= minDigits && !(at < value.size() && value[at] >= '0' && value[at] <= '9');
    };
    const auto take = [&](char c) { return at < value.size() && value[at] == c && (++at, true); };
    const auto blanks = [&] {
        const qsizetype start = at;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        return at > start;
    };
    bool iso = false;
    int first = 0;
    if (!number(first, 1, 4))
        return std::nullopt;
    if (at == 4 && take('-')) {
        iso = true;
        date.Year = first;
        if (!(number(date.Month, 1, 2) && take('-') && number(date.Day, 1, 2)))
            return std::nullopt;
    } else if (at <= 2 && take('/')) {
        date.Month = first;
        const qsizetype yearStart = (number(date.Day, 1, 2) && take('/')) ? at : -1;
        if (yearStart < 0 || !number(date.Year, 1, 4))
            return std::nullopt;
        if (at - yearStart < 4 && date.Year < 100)
            date.Year += date.Year < 70 ? 2000 : 1900;
    } else {
        return std::nullopt;
    }
    if (date.Month < 1 || date.Month > 12 || date.Day > 31)
        return std::nullopt;
    if (at == value.size())
        return date;
    if (!blanks() && !(iso && take('T')))
        return std::nullopt;
    if (!(number(date.Hour, 1, 2) && take(':') && number(date.Minute, 1, 2)))
        return std::nullopt;
    if (take(':') && !number(date.Second, 1, 2))
        return std::nullopt;
    if (date.Minute > 59 || date.Second > 60)
        return std::nullopt;
    blanks();
    if (at == value.size())
        return date.Hour <= 24 ? std::optional(date) : std::nullopt;
    // a meridiem: a or p, a dot or not, m, a dot or not
    const char letter = char(value[at] | 0x20);
    if (letter != 'a' && letter != 'p')
        return std::nullopt;
    ++at;
    take('.');
    if (at >= value.size() || char(value[at] | 0x20) != 'm')
        return std::nullopt;
    ++at;
    take('.');
    if (at != value.size() || date.Hour < 1 || date.Hour > 12)
        return std::nullopt;
    if (letter == 'p' && date.Hour < 12)
        date.Hour += 12;
    else if (letter == 'a' && date.Hour == 12)
        date.Hour = 0;
    return date;
}

class WordPressReader
{
public:
    WordPressReader(ImportVerification& result, Findings& findings) : result_(result), findings_(findings)
    {
        StartRecord(1);
    }

    // Reads the lines of bytes that end with their LF, and when final the rest as the last line;
    // returns how many bytes it read.
    qsizetype Feed(QByteArrayView bytes, bool final)
    {
        if (!final)
            bytes = bytes.first(bytes.lastIndexOf('\n') + 1);
        Lines lines(bytes, line_ + 1);
        QByteArrayView line;
        while (lines.Next(line))
            ReadFileLine(line, lines.Number());
        line_ = lines.Number();
        return bytes.size();
    }

    void Finish()
    {
        if (anyText_)
            findings_.Add(ImportProblem::LastRecordUnsaved, record_, firstLine_, firstText_);
        FinishRecord();
    }

private:
    enum class Where
    {
        Metadata,
        AfterSeparator,
        Section,
    };

    void ReadFileLine(QByteArrayView line, int number)
    {
        // WordPress reads a line WordPressReadBytes at a time and trims each piece: a line whose text
        // goes on past the first piece is cut, and a cut inside a character makes the post invalid
        // UTF-8, which the database refuses.
        if (!TrimForWordPress(line.sliced(std::min(line.size(), WordPressReadBytes))).isEmpty()) {
            findings_.Add(ImportProblem::LongLine, record_, number, line, QString::number(line.size()));
            for (qsizetype cut = WordPressReadBytes; cut < line.size() && !utf8Reported_; cut += WordPressReadBytes) {
                if ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                    ReportInvalidUtf8(line, number);
            }
        }
        if (!utf8Reported_ && !IsValidUtf8(line))
            ReportInvalidUtf8(line, number);
        if (!loneCrReported_ && HasLoneCrSeparator(line)) {
            findings_.Add(ImportProblem::LoneCrLineEnds, record_, number, line);
            loneCrReported_ = true;
        }
        const QByteArrayView trimmed = TrimForWordPress(line);
        // a TAB or vertical tab after the dashes: Movable Type's escape, which WordPress trims away
        const bool escaped = line.contains('\t') || line.contains('\v');
        if (Equals(trimmed, "--------"_L1)) {
            if (escaped)
                findings_.Add(ImportProblem::EscapedSeparator, record_, number, line);
            FinishRecord();
            StartRecord(number + 1);
        } else if (Equals(trimmed, "-----"_L1)) {
            blankLine_ = 0;
            separatorReported_ = escaped && where_ == Where::Section;
            if (separatorReported_)
                findings_.Add(ImportProblem::EscapedSeparator, record_, number, line);
            where_ = Where::AfterSeparator;
        } else {
            ReadLine(line, trimmed, number);
        }
    }

    void ReportInvalidUtf8(QByteArrayView line, int number)
    {
        findings_.Add(ImportProblem::InvalidUtf8, record_, number, line);
        utf8Reported_ = true;
    }

    void StartRecord(int line)
    {
        where_ = Where::Metadata;
        title_ = {};
        date_ = {};
        anyText_ = false;
        blankNoted_ = false;
        preNoted_ = false;
        moreNoted_ = false;
        utf8Reported_ = false;
        blankLine_ = 0;
        firstLine_ = line;
        firstText_ = {};
        separatorReported_ = false;
    }

    void FinishRecord()
    {
        if (!anyText_)
            return;
        ++result_.RecordCount;
        ++record_;
        // A post the database refused (invalid UTF-8) is lost, already reported, and is no post a
        // later one could be a duplicate of.
        if (utf8Reported_)
            return;
        // WordPress skips a post whose title another post has (and its date, when it has one); a title
        // PHP's empty() calls empty is left out: such a post is matched on its date alone.
        const int record = record_ - 1;
        const bool emptyTitle = WordPressTitleIsEmpty(QByteArrayView(title_));
        const QString title = emptyTitle ? QString() : WordPressTitleKey(QString::fromUtf8(title_));
        const QString date = QString::fromLatin1(date_);
        bool duplicate = false;
        if (emptyTitle)
            duplicate = !date.isEmpty() && dates_.contains(date);
        else if (date.isEmpty())
            duplicate = titles_.contains(title);
        else
            duplicate = dated_.contains(title + u'\n' + date);
        if (duplicate) {
            findings_.Add(ImportProblem::DuplicateEntry, record, firstLine_, title_);
            return;
        }
        if (date.isEmpty() && !emptyTitle)
            findings_.Add(ImportProblem::UndatedTitle, record, firstLine_, title_);
        if (!emptyTitle)
            titles_.insert(title);
        if (!date.isEmpty()) {
            dates_.insert(date);
            if (!emptyTitle)
                dated_.insert(title + u'\n' + date);
        }
    }

    void ReadLine(QByteArrayView line, QByteArrayView trimmed, int number)
    {
        const bool showsBlanks = where_ == Where::Section && tracking_ && html_.ShowsBlanks();
        if (showsBlanks && (trimmed.isEmpty() || line.front() == ' ' || line.front() == '\t'))
            NotePreformatted(line, number);
        if (trimmed.isEmpty()) {
            // An empty line only matters between lines of text of one section.
            if (where_ == Where::Section && blankLine_ == 0)
                blankLine_ = number;
            return;
        }
        if (!anyText_)
            firstText_ = line.toByteArray();
        anyText_ = true;
        switch (where_) {
        case Where::Metadata:
            ReadMetadataLine(line, trimmed, number);
            return;
        case Where::AfterSeparator:
            where_ = Where::Section;
            inBody_ = Equals(trimmed, "BODY:"_L1);
            tracking_ = false;
            html_ = {};
            if (!IsSectionName(trimmed) && !separatorReported_)
                findings_.Add(ImportProblem::LostAfterSeparator, record_, number, line);
            return;
        case Where::Section:
            break;
        }
        if (blankLine_ > 0 && !showsBlanks)
            NoteBlankLoss({}, blankLine_);
        else if (!showsBlanks && (line.front() == ' ' || line.front() == '\t'))
            NoteBlankLoss(line, number);
        blankLine_ = 0;
        if (IsSectionName(trimmed))
            findings_.Add(ImportProblem::BodyLineIsSection, record_, number, line);
        else if (const QLatin1StringView key = WordPressKeyOf(trimmed); !key.isEmpty())
            findings_.Add(ImportProblem::BodyLineIsKey, record_, number, line, key);
        else if (trimmed == "0")
            findings_.Add(ImportProblem::LoneZero, record_, number, line);
        if (inBody_ && !moreNoted_ && HasMoreComment(line)) {
            findings_.Add(ImportProblem::MoreInBody, record_, number, line);
            moreNoted_ = true;
        }
        // <pre> text is followed from the line that opens it on.
        tracking_ = tracking_ || HasPreformattedText(line);
        if (tracking_)
            ScanHtmlLine(line, html_);
    }

    void ReadMetadataLine(QByteArrayView line, QByteArrayView trimmed, int number)
    {
        const QLatin1StringView key = WordPressKeyOf(trimmed);
        const QByteArrayView value = TrimForWordPress(trimmed.sliced(key.size()));
        if (key == "TITLE:"_L1) {
            title_ = value.toByteArray();
        } else if (key == "DATE:"_L1) {
            ReadDateLine(line, value, number);
        } else if (key == "STATUS:"_L1) {
            if (!value.isEmpty() && !IsWordPressStatus(value)) // empty: WordPress's default, published
                findings_.Add(ImportProblem::UnknownStatus, record_, number, line);
        } else if (key.isEmpty()) {
            findings_.Add(ImportProblem::StrayMetadataLine, record_, number, line);
        }
    }

    // WordPress reads the date with PHP's strtotime: what it cannot read dates the post 1970, and a day
    // past the month's end is carried over.
    void ReadDateLine(QByteArrayView line, QByteArrayView value, int number)
    {
        date_ = {};
        if (value.isEmpty())
            return;
        const std::optional<StoredDate> date = ReadWordPressDate(value);
        if (!date) {
            findings_.Add(ImportProblem::Date1970, record_, number, line);
            date_ = "1970-01-01 00:00:00";
            return;
        }
        if (date->Day > DaysInMonth(date->Year, date->Month) || date->Day == 0 || date->Hour == 24)
            findings_.Add(ImportProblem::DateOutOfRange, record_, number, line);
        date_ = QByteArray::number(date->Year) + '-' + QByteArray::number(date->Month) + '-' +
                QByteArray::number(date->Day) + ' ' + QByteArray::number(date->Hour) + ':' +
                QByteArray::number(date->Minute) + ':' + QByteArray::number(date->Second);
    }

    // Blank lines and indentation are noted once a record.
    void NoteBlankLoss(QByteArrayView line, int number)
    {
        blankLine_ = 0;
        if (blankNoted_)
            return;
        blankNoted_ = true;
        findings_.Add(ImportProblem::BlankLinesLost, record_, number, line);
    }

    void NotePreformatted(QByteArrayView line, int number)
    {
        if (preNoted_)
            return;
        preNoted_ = true;
        findings_.Add(ImportProblem::PreformattedChanged, record_, number, line);
    }

    ImportVerification& result_;
    Findings& findings_;
    QSet<QString> titles_; // title keys of the records so far
    QSet<QString> dated_;  // title key, LF, date of the dated records so far
    QSet<QString> dates_;  // the dates of the posts so far, whatever their titles
    int record_ = 1;
    int line_ = 0; // lines read so far
    Where where_ = Where::Metadata;
    QByteArray title_;
    QByteArray date_; // as WordPress stores it; empty: no date
    QByteArray firstText_;
    bool anyText_ = false;
    bool blankNoted_ = false;
    bool preNoted_ = false;
    bool moreNoted_ = false;
    bool utf8Reported_ = false;
    bool loneCrReported_ = false;
    bool inBody_ = false;   // the section is BODY
    bool tracking_ = false; // html_ follows the lines of the section
    HtmlLineState html_;
    int blankLine_ = 0; // the first empty line since the last line of text of the section
    int firstLine_ = 1;
    bool separatorReported_ = false; // the last separator was an escaped one, already reported
};

// Feeds a file's bytes to the reader of its target, a piece that ends between records at a time.
class ImportReader
{
public:
    explicit ImportReader(ImportVerification& result) : result_(result), findings_(result)
    {
        if (result.Target == ImportTarget::WordPress)
            wordPress_.emplace(result, findings_);
        else
            movableType_.emplace(result, findings_);
    }

    // The first bytes of the file are looked at for a byte-order mark.
    QByteArrayView Start(QByteArrayView bytes)
    {
        if (!bytes.startsWith(ByteOrderMark))
            return bytes;
        findings_.Add(ImportProblem::ByteOrderMark, 1, 1, {});
        return bytes.sliced(ByteOrderMark.size()); // said once; the lines are read as if it were not there
    }

    // Reads what of bytes ends between records or lines (all of it when final); returns how much.
    qsizetype Feed(QByteArrayView bytes, bool final)
    {
        return wordPress_ ? wordPress_->Feed(bytes, final) : movableType_->Feed(bytes, final);
    }

    void Finish()
    {
        if (wordPress_)
            wordPress_->Finish();
    }

private:
    ImportVerification& result_;
    Findings findings_;
    std::optional<WordPressReader> wordPress_;
    std::optional<MovableTypeFile> movableType_;
};

// Opens path by its bytes, as the converter opens an export; a Japanese reason when it cannot.
QString OpenForReading(const QString& path, QFile& file)
{
    const int fd = ::open(EncodeNativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info = {};
    const int openError = fd < 0 ? errno : (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0);
    if (openError == 0 && file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return {};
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
        if (started &&
            fresh.contains(target == ImportTarget::WordPress ? QByteArrayView("\n") : QByteArrayView("\n--------\n")))
            pending.remove(0, reader.Feed(view, false));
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
