#include "ImportVerify.h"

#include "Utf8Text.h"
#include "WordPressLines.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

namespace convert {

using namespace Qt::Literals::StringLiterals;

bool AbortsImport(ImportProblem problem)
{
    return problem == ImportProblem::UnreadableDate || problem == ImportProblem::UnreadableStatus ||
           problem == ImportProblem::UnreadablePings;
}

bool IsNotice(ImportProblem problem)
{
    return problem == ImportProblem::BlankLinesLost || problem == ImportProblem::DuplicateEntry;
}

int ImportVerification::ProblemCount() const
{
    int count = 0;
    for (int kind = 0; kind < ImportProblemCount; ++kind) {
        if (!IsNotice(ImportProblem(kind)))
            count += Counts[size_t(kind)];
    }
    return count;
}

int ImportVerification::NoticeCount() const
{
    return Counts[size_t(ImportProblem::BlankLinesLost)] + Counts[size_t(ImportProblem::DuplicateEntry)];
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

bool Equals(QByteArrayView text, QLatin1StringView ascii)
{
    return text.size() == ascii.size() && StartsWithAscii(text, ascii);
}

bool IsSectionName(QByteArrayView line)
{
    return std::any_of(SectionNames.begin(), SectionNames.end(),
                       [&](QLatin1StringView name) { return Equals(line, name); });
}

// Characters of UTF-8 text.
qsizetype CharacterCount(QByteArrayView text)
{
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

QString Excerpt(QByteArrayView line)
{
    constexpr qsizetype Shown = 60;
    QString text = QString::fromUtf8(line.first(std::min(line.size(), Shown * 3)));
    text.replace(u'\t', u"\\t"_s).replace(u'\r', u"\\r"_s);
    if (text.size() > Shown)
        text = text.first(Shown) + u'…';
    return text;
}

// The numbers of a DATE value, as the importers read them.
struct DateValue
{
    bool Readable = false;
    int Month = 0, Day = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
    int YearDigits = 0;
    QByteArrayView Meridiem; // "AM", "pm", ... or empty
};

// M/D/YYYY H:M:S, one or two digits each but the year, exactly one blank between date and time,
// then optionally one blank and AM or PM in either case.
DateValue ReadDate(QByteArrayView value)
{
    DateValue date;
    qsizetype at = 0;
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
    if (!(number(date.Year, 1, 9) && expect(' ')))
        return date;
    date.YearDigits = int(at - yearStart - 1);
    if (!(number(date.Hour, 1, 2) && expect(':') && number(date.Minute, 1, 2) && expect(':') &&
          number(date.Second, 1, 2)))
        return date;
    QByteArrayView rest = value.sliced(at);
    if (!rest.isEmpty() && IsBlank(rest.front()))
        rest = rest.sliced(1);
    if (rest.size() == 2 && (rest[0] == 'A' || rest[0] == 'a' || rest[0] == 'P' || rest[0] == 'p') &&
        (rest[1] == 'M' || rest[1] == 'm'))
        date.Meridiem = rest;
    else if (!rest.isEmpty() || value.sliced(at).size() != 0)
        return date;
    date.Readable = true;
    return date;
}

bool InRange(const DateValue& date)
{
    static constexpr std::array<int, 12> Days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int maxHour = date.Meridiem.isEmpty() ? 23 : 12;
    return date.Month >= 1 && date.Month <= 12 && date.Day >= 1 && date.Day <= Days[size_t(date.Month - 1)] &&
           date.Hour <= maxHour && date.Minute <= 59 && date.Second <= 59;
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
                ++section_;
                sectionOpen_ = true;
                separatorLine_ = lines.Number();
                continue;
            }
            CheckSeparatorBlanks(line, lines.Number());
            const QByteArrayView trimmed = Trimmed(line);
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
            const QByteArrayView trimmed = Trimmed(line);
            shape.HasText = shape.HasText || !trimmed.isEmpty();
            const qsizetype colon = FindChar(trimmed, ':');
            if (colon > 0 && !shape.HasKey) {
                const QByteArrayView key = Trimmed(trimmed.first(colon));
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

    void CheckSeparatorBlanks(QByteArrayView line, int lineNumber)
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
        if (rest != "\r")
            findings_.Add(ImportProblem::SeparatorWithBlanks, number_, lineNumber, line, QString::number(dashes));
        else if (!crLfReported_) // the whole file is written so, as a rule: said once
            findings_.Add(ImportProblem::CrLfLineEnds, number_, lineNumber, line);
        crLfReported_ = crLfReported_ || rest == "\r";
    }

    void ReadMetadataLine(QByteArrayView line, int lineNumber)
    {
        const qsizetype colon = FindChar(line, ':');
        const QByteArrayView key = colon < 0 ? QByteArrayView() : Trimmed(line.first(colon));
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
        const QByteArrayView value = Trimmed(line.sliced(colon + 1));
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
        if (date.Meridiem == "am" || date.Meridiem == "pm" || date.Meridiem == "Am" || date.Meridiem == "Pm" ||
            date.Meridiem == "aM" || date.Meridiem == "pM")
            findings_.Add(ImportProblem::LowerCaseMeridiem, number_, lineNumber, line);
        if (date.YearDigits <= 2)
            findings_.Add(ImportProblem::TwoDigitYear, number_, lineNumber, line);
        if (!InRange(date))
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

    Findings& findings_;
    bool crLfReported_ = false;
    int number_ = 0;
    std::array<bool, MetadataKeys.size()> keysSeen_{};
    int section_ = 0;
    bool sectionOpen_ = false; // no text read yet since the last "-----"
    int separatorLine_ = 0;
};

void VerifyMovableType(QByteArrayView bytes, ImportVerification& result, Findings& findings)
{
    constexpr QByteArrayView RecordEnd = "\n--------\n";
    MovableTypeReader reader(findings);
    int line = 1;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype end = bytes.indexOf(RecordEnd, at);
        const qsizetype recordEnd = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView record = bytes.sliced(at, recordEnd - at);
        if (end < 0 && Trimmed(record).isEmpty())
            break; // nothing after the last separator
        ++result.RecordCount;
        line += reader.ReadRecord(record, result.RecordCount, line) + (end < 0 ? 0 : 1);
        at = end < 0 ? bytes.size() : end + RecordEnd.size();
    }
}

// --- WordPress -----------------------------------------------------------------------------------

class WordPressReader
{
public:
    WordPressReader(ImportVerification& result, Findings& findings) : result_(result), findings_(findings) {}

    void Read(QByteArrayView bytes)
    {
        Lines lines(bytes);
        QByteArrayView line;
        StartRecord(1);
        while (lines.Next(line)) {
            const int number = lines.Number();
            if (line.size() + 1 > WordPressReadBytes)
                findings_.Add(ImportProblem::LongLine, record_, number, line, QString::number(line.size()));
            const QByteArrayView trimmed = TrimForWordPress(line);
            if (Equals(trimmed, "--------"_L1)) {
                if (line.contains('\t'))
                    findings_.Add(ImportProblem::EscapedSeparator, record_, number, line);
                FinishRecord();
                StartRecord(number + 1);
            } else if (Equals(trimmed, "-----"_L1)) {
                blankLine_ = 0;
                separatorReported_ = line.contains('\t') && where_ == Where::Section;
                if (separatorReported_)
                    findings_.Add(ImportProblem::EscapedSeparator, record_, number, line);
                where_ = Where::AfterSeparator;
            } else {
                ReadLine(line, trimmed, number);
            }
        }
        FinishRecord();
    }

private:
    enum class Where
    {
        Metadata,
        AfterSeparator,
        Section,
    };

    void StartRecord(int line)
    {
        where_ = Where::Metadata;
        title_ = {};
        date_ = {};
        anyText_ = false;
        blankNoted_ = false;
        blankLine_ = 0;
        firstLine_ = line;
        separatorReported_ = false;
    }

    void FinishRecord()
    {
        if (!anyText_)
            return;
        ++result_.RecordCount;
        // A post without a date gets the time of the import, so it is no duplicate.
        if (!date_.isEmpty()) {
            const QByteArray key = title_ + '\n' + date_;
            if (seen_.contains(key))
                findings_.Add(ImportProblem::DuplicateEntry, record_, firstLine_, title_);
            else
                seen_.insert(key);
        }
        ++record_;
    }

    void ReadLine(QByteArrayView line, QByteArrayView trimmed, int number)
    {
        if (trimmed.isEmpty()) {
            // An empty line only matters between lines of text of one section.
            if (where_ == Where::Section && blankLine_ == 0)
                blankLine_ = number;
            return;
        }
        anyText_ = true;
        switch (where_) {
        case Where::Metadata:
            ReadMetadataLine(line, trimmed, number);
            return;
        case Where::AfterSeparator:
            where_ = Where::Section;
            if (!IsSectionName(trimmed) && !separatorReported_)
                findings_.Add(ImportProblem::LostAfterSeparator, record_, number, line);
            return;
        case Where::Section:
            break;
        }
        if (blankLine_ > 0)
            NoteBlankLoss({}, blankLine_);
        else if (line.front() == ' ' || line.front() == '\t')
            NoteBlankLoss(line, number);
        if (IsSectionName(trimmed))
            findings_.Add(ImportProblem::BodyLineIsSection, record_, number, line);
        else if (const QLatin1StringView key = WordPressKeyOf(trimmed); !key.isEmpty())
            findings_.Add(ImportProblem::BodyLineIsKey, record_, number, line, key);
        else if (trimmed == "0")
            findings_.Add(ImportProblem::LoneZero, record_, number, line);
    }

    void ReadMetadataLine(QByteArrayView line, QByteArrayView trimmed, int number)
    {
        const QLatin1StringView key = WordPressKeyOf(trimmed);
        const QByteArrayView value = Trimmed(trimmed.sliced(key.size()));
        if (key == "TITLE:"_L1) {
            title_ = value.toByteArray();
        } else if (key == "DATE:"_L1) {
            date_ = value.toByteArray();
            const DateValue date = ReadDate(value);
            const bool twelveHour = !date.Meridiem.isEmpty();
            if (!date.Readable || !InRange(date) || (twelveHour && date.Hour == 0)) {
                findings_.Add(ImportProblem::Date1970, record_, number, line);
                date_ = "1970";
            }
        } else if (key.isEmpty()) {
            findings_.Add(ImportProblem::StrayMetadataLine, record_, number, line);
        }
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

    ImportVerification& result_;
    Findings& findings_;
    QSet<QByteArray> seen_;
    int record_ = 1;
    Where where_ = Where::Metadata;
    QByteArray title_;
    QByteArray date_;
    bool anyText_ = false;
    bool blankNoted_ = false;
    int blankLine_ = 0; // the first empty line since the last line of text of the section
    int firstLine_ = 1;
    bool separatorReported_ = false; // the last separator was an escaped one, already reported
};

} // namespace

ImportVerification VerifyImportBytes(QByteArrayView bytes, ImportTarget target)
{
    ImportVerification result;
    result.Target = target;
    Findings findings(result);
    if (bytes.startsWith(ByteOrderMark)) {
        findings.Add(ImportProblem::ByteOrderMark, 1, 1, {});
        bytes = bytes.sliced(ByteOrderMark.size()); // said once; the lines are read as if it were not there
    }
    if (target == ImportTarget::WordPress)
        WordPressReader(result, findings).Read(bytes);
    else
        VerifyMovableType(bytes, result, findings);
    return result;
}

ImportVerification VerifyImportFile(const QString& path, ImportTarget target)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ImportVerification result;
        result.Path = path;
        result.Target = target;
        result.ReadError = {ErrorKind::Unreadable,
                            u"「%1」を読めません: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString())};
        return result;
    }
    // A large file is mapped rather than read: the checks look at every byte once.
    const qint64 size = file.size();
    QByteArray storage;
    QByteArrayView bytes;
    if (uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        bytes = QByteArrayView(reinterpret_cast<const char*>(mapped), size);
    } else {
        storage = file.readAll();
        bytes = storage;
    }
    ImportVerification result = VerifyImportBytes(bytes, target);
    result.Path = path;
    return result;
}

} // namespace convert
