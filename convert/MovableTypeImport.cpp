#include "ImportReading.h"

#include "Utf8Text.h"

#include <array>

namespace convert::importcheck {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int TitleLimit = 255;

// Keys of a record's metadata, as Movable Type knows them.
constexpr std::array MetadataKeys{
    "AUTHOR"_L1,      "TITLE"_L1,          "DATE"_L1,       "STATUS"_L1,           "ALLOW COMMENTS"_L1,
    "ALLOW PINGS"_L1, "CONVERT BREAKS"_L1, "CATEGORY"_L1,   "PRIMARY CATEGORY"_L1, "TAGS"_L1,
    "BASENAME"_L1,    "NO ENTRY"_L1,       "START BODY"_L1,
};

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
class MovableTypeFile : public RecordReader
{
public:
    MovableTypeFile(ImportVerification& result, Findings& findings) : result_(result), reader_(findings) {}

    // Reads the records of bytes that end with their separator, and when final the rest as the last
    // record; returns how many bytes it read.
    qsizetype Feed(QByteArrayView bytes, bool final) override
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

} // namespace

std::unique_ptr<RecordReader> NewMovableTypeReader(ImportVerification& result, Findings& findings)
{
    return std::make_unique<MovableTypeFile>(result, findings);
}

} // namespace convert::importcheck
