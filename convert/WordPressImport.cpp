#include "ImportReading.h"

#include "Utf8Text.h"
#include "WordPressLines.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <optional>

namespace convert::importcheck {

using namespace Qt::Literals::StringLiterals;

namespace {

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

class WordPressReader : public RecordReader
{
public:
    WordPressReader(ImportVerification& result, Findings& findings) : result_(result), findings_(findings)
    {
        StartRecord(1);
    }

    // Reads the lines of bytes that end with their LF, and when final the rest as the last line;
    // returns how many bytes it read.
    qsizetype Feed(QByteArrayView bytes, bool final) override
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

    void Finish() override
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

} // namespace

std::unique_ptr<RecordReader> NewWordPressReader(ImportVerification& result, Findings& findings)
{
    return std::make_unique<WordPressReader>(result, findings);
}

} // namespace convert::importcheck
