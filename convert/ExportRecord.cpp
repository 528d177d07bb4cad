#include "ExportRecord.h"

#include "TextRules.h"
#include "Utf8Text.h"
#include "WordPressLines.h"

#include <QTimeZone>

#include <algorithm>
#include <string_view>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// The character's code, for both kinds of text: UTF-16 units and UTF-8 bytes agree on ASCII.
char16_t CodeOf(QChar c)
{
    return c.unicode();
}

char16_t CodeOf(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Char> bool IsAsciiDigit(Char c)
{
    return CodeOf(c) >= u'0' && CodeOf(c) <= u'9';
}

template <typename Char> bool IsXmlWhitespace(Char c)
{
    const char16_t code = CodeOf(c);
    return code == u' ' || code == u'\t' || code == u'\r' || code == u'\n';
}

// The number written by ASCII digits; the caller has checked them.
template <typename View> int DigitsValue(View text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = value * 10 + (CodeOf(text[i]) - u'0');
    return value;
}

constexpr bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DaysInMonth(int year, int month)
{
    constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

template <typename View> std::optional<View> FindTime(View text)
{
    static constexpr std::string_view Shape = "9999-99-99 99:99:99";
    qsizetype start = 0;
    while (start < text.size() && IsXmlWhitespace(text[start]))
        ++start;
    if (text.size() - start < qsizetype(Shape.size()))
        return std::nullopt;
    const View time = text.sliced(start, qsizetype(Shape.size()));
    for (qsizetype i = 0; i < time.size(); ++i) {
        const char expected = Shape[size_t(i)];
        if (expected == '9' ? !IsAsciiDigit(time[i]) : CodeOf(time[i]) != char16_t(expected))
            return std::nullopt;
    }
    const int year = DigitsValue(time, 0, 4);
    const int month = DigitsValue(time, 5, 2);
    const int day = DigitsValue(time, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    if (DigitsValue(time, 11, 2) > 23 || DigitsValue(time, 14, 2) > 59 || DigitsValue(time, 17, 2) > 59)
        return std::nullopt;
    return time;
}

// How a record ends its lines: CR LF in the text the window shows, LF in the bytes of the saved
// file, where every CR LF pair has become LF.
void AppendLineEnd(QString& out)
{
    out.append(u"\r\n");
}

void AppendLineEnd(QByteArray& out)
{
    out.append('\n');
}

template <typename Text> void AppendAsciiLine(Text& out, QLatin1StringView line)
{
    AppendAscii(out, line);
    AppendLineEnd(out);
}

template <typename View> bool IsSeparatorLine(View line)
{
    return (line.size() == 5 || line.size() == 8) &&
           std::all_of(line.begin(), line.end(), [](auto c) { return c == u'-'; });
}

// Whether a line of body (at its start or after an LF) begins with "-----". Only the dashes are
// looked at, so a body without any costs one search.
template <typename View> bool HasSeparatorLine(View body)
{
    for (qsizetype dash = FindChar(body, '-'); dash >= 0; dash = FindChar(body, '-', dash + 1)) {
        if ((dash == 0 || body[dash - 1] == u'\n') && StartsWithAscii(body.sliced(dash), "-----"_L1))
            return true;
    }
    return false;
}

// Calls writeLine(line, lineStart) for each line of body as the saved file holds it (between LFs,
// without the CR of a CR LF pair), writing the line ends between them and the body's own line end
// after the last. The window's text keeps the CR of a CR LF pair; the saved bytes drop it.
template <typename Text, typename View, typename WriteLine>
void ForEachSavedLine(Text& out, View body, WriteLine writeLine)
{
    constexpr bool KeepsCarriageReturns = std::is_same_v<Text, QString>;
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype lineFeed = FindChar(body, '\n', lineStart);
        const bool lastLine = lineFeed < 0;
        View line = body.sliced(lineStart, (lastLine ? body.size() : lineFeed) - lineStart);
        const bool endsInReturn = !lastLine && !line.isEmpty() && line.back() == u'\r';
        if (endsInReturn)
            line.chop(1);
        writeLine(line, lineStart);
        if (lastLine)
            break;
        if (endsInReturn && KeepsCarriageReturns)
            AppendAscii(out, '\r');
        AppendAscii(out, '\n');
        lineStart = lineFeed + 1;
    }
    AppendLineEnd(out);
}

// Appends a body and its line end, with every line that the importer would take for a field or
// record separator followed by a TAB, which the importer strips again. A line is what the saved file
// holds between LFs: the CR of a CR LF pair goes away on saving, a lone CR ends no line.
template <typename Text, typename View> void AppendGuardedBody(Text& out, View body, RecordNotes& notes)
{
    constexpr bool KeepsCarriageReturns = std::is_same_v<Text, QString>;
    if (!HasSeparatorLine(body) && (KeepsCarriageReturns || FindChar(body, '\r') < 0)) {
        out.append(body);
        AppendLineEnd(out);
        return;
    }
    ForEachSavedLine(out, body, [&](View line, qsizetype) {
        out.append(line);
        if (IsSeparatorLine(line)) {
            AppendAscii(out, '\t');
            notes.SeparatorEscaped = true;
        }
    });
}

// The longest piece of a broken line: what WordPress reads at once, less the line feed, the bytes a
// character reference adds to the piece's first character and those of a comment cut.
constexpr qsizetype MaxPieceBytes = WordPressReadBytes - 1 - 4 - CommentCutBytes;

int AsciiCode(QChar c)
{
    return c.unicode();
}

int AsciiCode(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Text, typename View> void AppendReference(Text& out, View line, qsizetype at)
{
    AppendAscii(out, "&#"_L1);
    const QByteArray code = QByteArray::number(AsciiCode(line[at]));
    AppendAscii(out, QLatin1StringView(code));
    AppendAscii(out, ';');
}

// Appends one line (without its line end) as WordPress reads it as text: a line it would take for
// a separator, section name or key gets its first character as a numeric character reference, and
// so does the first blank of a line of <pre> text (showsBlanks), which WordPress would trim; an
// empty line there becomes a blank written as a reference, which WordPress keeps.
template <typename Text, typename View>
void AppendWordPressLine(Text& out, View line, RecordNotes& notes, bool showsBlanks = false)
{
    if (showsBlanks && (line.isEmpty() || line.front() == u' ' || line.front() == u'\t')) {
        if (line.isEmpty())
            AppendAscii(out, "&#32;"_L1);
        else {
            AppendReference(out, line, 0);
            out.append(line.sliced(1));
        }
        notes.PreformattedKept = true;
        return;
    }
    if (!WordPressReadsAsMarkup(line)) {
        out.append(line);
        return;
    }
    const qsizetype first = TrimForWordPress(line).data() - line.data();
    out.append(line.sliced(0, first));
    AppendReference(out, line, first);
    out.append(line.sliced(first + 1));
    notes.MarkupEscaped = true;
}

// Appends a body and its line end in the WordPress form: lines split as for the Movable Type form,
// long ones broken where HTML allows it, each piece written by AppendWordPressLine.
template <typename Text, typename View> void AppendWordPressLines(Text& out, View body, RecordNotes& notes)
{
    HtmlLineState html;
    bool tracking = HasPreformattedText(body); // html follows the lines: from the first long line on
    ForEachSavedLine(out, body, [&](View line, qsizetype lineStart) {
        if (!tracking && line.size() > MaxPieceBytes / 3 && Utf8Size(line) > MaxPieceBytes) {
            ScanHtmlLine(body.sliced(0, lineStart), html);
            tracking = true;
        }
        const bool showsBlanks = tracking && html.ShowsBlanks();
        std::vector<LineCut> cuts;
        if (tracking) {
            bool forced = false;
            cuts = CutLongLine(line, MaxPieceBytes, html, forced);
            notes.LongLineForced = notes.LongLineForced || forced;
            notes.LongLineBroken = notes.LongLineBroken || (!cuts.empty() && !forced);
        }
        qsizetype pieceStart = 0;
        bool afterComment = false;
        for (const LineCut& cut : cuts) {
            if (afterComment)
                AppendAscii(out, "-->"_L1);
            AppendWordPressLine(out, line.sliced(pieceStart, cut.Position - pieceStart), notes,
                                pieceStart == 0 && showsBlanks);
            if (cut.InsertsComment)
                AppendAscii(out, "<!--"_L1);
            AppendLineEnd(out);
            pieceStart = cut.Position + (cut.DropsChar ? 1 : 0);
            afterComment = cut.InsertsComment;
        }
        if (afterComment)
            AppendAscii(out, "-->"_L1);
        AppendWordPressLine(out, line.sliced(pieceStart), notes, pieceStart == 0 && showsBlanks);
    });
}

// The WordPress form of a body; with guardMore, a "<!--more" in it is written so that WordPress does
// not cut the teaser there (the record's own extended body follows such a line).
template <typename Text, typename View>
void AppendWordPressBody(Text& out, View body, RecordNotes& notes, bool guardMore)
{
    if (guardMore && HasMoreComment(body)) {
        const auto guarded = WithoutMoreComment(body);
        notes.MoreCommentKept = true;
        AppendWordPressLines(out, View(guarded), notes);
    } else {
        AppendWordPressLines(out, body, notes);
    }
}

template <typename Text, typename View>
void AppendBody(Text& out, View body, RecordForm form, RecordNotes& notes, bool guardMore = false)
{
    if (form == RecordForm::WordPress)
        AppendWordPressBody(out, body, notes, guardMore);
    else
        AppendGuardedBody(out, body, notes);
}

template <typename Text> void AppendFlagLine(Text& out, QLatin1StringView label, bool closed)
{
    AppendAscii(out, label);
    AppendAsciiLine(out, closed ? "0"_L1 : "1"_L1);
}

// What a record shows of an entry, in either kind of text.
template <typename Text, typename View> struct RecordValues
{
    Text Author; // line breaks already joined
    Text Title;
    View Body;
    View ExtendedBody;
    bool CommentsClosed;
    bool PingsClosed;
};

// The text after "DATE: " as FormatReleaseTime(releaseTime, form) writes it, made straight from the
// characters of the release time, for the records of the saved file.
struct DateText
{
    std::array<char, 22> Chars{}; // MM/DD/YYYY HH:MM:SS AM
};

template <typename View> std::optional<DateText> FormatDateText(View releaseTime, RecordForm form)
{
    const std::optional<View> found = FindTime(releaseTime);
    if (!found)
        return std::nullopt;
    const View time = *found; // YYYY-MM-DD HH:MM:SS
    DateText text;
    const auto copy = [&](size_t to, qsizetype from, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            text.Chars[to + size_t(i)] = char(CodeOf(time[from + i]));
    };
    copy(0, 5, 2);
    text.Chars[2] = '/';
    copy(3, 8, 2);
    text.Chars[5] = '/';
    copy(6, 0, 4);
    text.Chars[10] = ' ';
    int hour = DigitsValue(time, 11, 2);
    const bool afternoon = hour >= 12;
    if (afternoon)
        hour -= 12;
    if (hour == 0 && form == RecordForm::WordPress)
        hour = 12; // see FormatReleaseTime
    text.Chars[11] = char('0' + hour / 10);
    text.Chars[12] = char('0' + hour % 10);
    copy(13, 13, 6); // :MM:SS
    text.Chars[19] = ' ';
    text.Chars[20] = afternoon ? 'P' : 'A';
    text.Chars[21] = 'M';
    return text;
}

template <typename Text> void AppendDate(Text& out, const QString& date)
{
    AppendAscii(out, QLatin1StringView(date.toLatin1()));
}

template <typename Text> void AppendDate(Text& out, const DateText& date)
{
    AppendAscii(out, QLatin1StringView(date.Chars.data(), qsizetype(date.Chars.size())));
}

// The lines after the extended body, up to the record's end.
void AppendRecordEnd(QString& out)
{
    out.append(u"-----\r\nEXCERPT:\r\n\r\n-----\r\nKEYWORDS:\r\n\r\n-----\r\n\r\n\r\n--------\r\n");
}

void AppendRecordEnd(QByteArray& out)
{
    out.append("-----\nEXCERPT:\n\n-----\nKEYWORDS:\n\n-----\n\n\n--------\n");
}

template <typename Text, typename Fields, typename Date>
bool AppendRecord(Text& out, const Fields& fields, const std::optional<Date>& date, RecordForm form, RecordNotes& notes,
                  bool usableTime)
{
    AppendAscii(out, "AUTHOR: "_L1);
    out.append(fields.Author);
    AppendLineEnd(out);
    AppendAscii(out, "TITLE: "_L1);
    out.append(fields.Title);
    AppendLineEnd(out);
    AppendAsciiLine(out, "STATUS: Publish"_L1);
    AppendFlagLine(out, "ALLOW COMMENTS: "_L1, fields.CommentsClosed);
    AppendAsciiLine(out, "CONVERT BREAKS: 0"_L1);
    AppendFlagLine(out, "ALLOW PINGS: "_L1, fields.PingsClosed);
    AppendLineEnd(out);
    if (date) {
        AppendAscii(out, "DATE: "_L1);
        AppendDate(out, *date);
    }
    AppendLineEnd(out);
    AppendAsciiLine(out, "-----"_L1);
    AppendAsciiLine(out, "BODY:"_L1);
    AppendBody(out, fields.Body, form, notes, true);
    AppendAsciiLine(out, "-----"_L1);
    AppendAsciiLine(out, "EXTENDED BODY:"_L1);
    AppendBody(out, fields.ExtendedBody, form, notes);
    AppendRecordEnd(out);
    notes.Dated = usableTime;
    return usableTime;
}

// The DATE value of a record: its release time's, or in the WordPress form with dating the one dating
// gives.
std::optional<QString> RecordDate(QStringView title, QStringView releaseTime, RecordForm form, WordPressDating* dating,
                                  RecordNotes& notes)
{
    if (form != RecordForm::WordPress || !dating)
        return FormatReleaseTime(releaseTime, form);
    return FormatReleaseTime(dating->TimeFor(title, FindReleaseTime(releaseTime), notes), form);
}

} // namespace

std::optional<QStringView> FindReleaseTime(QStringView text)
{
    return FindTime(text);
}

std::optional<QByteArrayView> FindReleaseTime(QByteArrayView utf8Text)
{
    return FindTime(utf8Text);
}

QDateTime ParseUndatedTime(QStringView text)
{
    if (text.size() != 19 || !FindTime(text))
        return {};
    return QDateTime(QDate::fromString(text.first(10).toString(), u"yyyy-MM-dd"_s),
                     QTime::fromString(text.sliced(11).toString(), u"HH:mm:ss"_s), QTimeZone::utc());
}

bool IsUsableReleaseTime(QStringView text)
{
    return FindTime(text).has_value();
}

bool IsUsableReleaseTime(QByteArrayView utf8Text)
{
    return FindTime(utf8Text).has_value();
}

std::optional<QString> FormatReleaseTime(QStringView releaseTime)
{
    const std::optional<QStringView> found = FindTime(releaseTime);
    if (!found)
        return std::nullopt;
    // Positions as in YYYY-MM-DD HH:MM:SS.
    const QStringView time = *found;
    const QStringView year = time.mid(0, 4);
    const QStringView month = time.mid(5, 2);
    const QStringView day = time.mid(8, 2);
    const QStringView clock = time.mid(11, 8);
    const int hour = DigitsValue(time, 11, 2);

    QString text;
    text.reserve(22);
    text.append(month).append(u'/').append(day).append(u'/').append(year).append(u' ');
    if (hour <= 11)
        return text.append(clock).append(u" AM");
    // The importer reads this twelve-hour clock with hour 12 as "00 PM".
    QString hourText = QString::number(hour - 12);
    if (hourText.size() < 2)
        hourText.prepend(u'0');
    return text.append(hourText).append(clock.mid(2)).append(u" PM");
}

std::optional<QString> FormatReleaseTime(QStringView releaseTime, RecordForm form)
{
    std::optional<QString> date = FormatReleaseTime(releaseTime);
    if (date && form == RecordForm::WordPress) {
        // WordPress refuses hour 00 with AM or PM and dates such an entry 1970-01-01.
        const qsizetype hour = date->indexOf(u' ') + 1;
        if (hour > 0 && QStringView(*date).sliced(hour).startsWith(u"00:"))
            date->replace(hour, 2, u"12"_s);
    }
    return date;
}

bool AppendExportRecord(QString& out, const EntryFields& fields)
{
    return AppendExportRecord(out, fields, RecordForm::MovableType);
}

bool AppendExportRecord(QString& out, const EntryFields& fields, RecordForm form, RecordNotes* notes,
                        WordPressDating* dating)
{
    RecordNotes unused;
    RecordNotes& noted = notes ? *notes : unused;
    const RecordValues<QString, QStringView> record{
        JoinLines(fields.Author), JoinLines(fields.Title),     fields.Body,
        fields.ExtendedBody,      fields.CommentsFlag == u"0", fields.PingsFlag == u"0"};
    const std::optional<QString> date = RecordDate(record.Title, fields.ReleaseTime, form, dating, noted);
    return AppendRecord(out, record, date, form, noted, IsUsableReleaseTime(fields.ReleaseTime));
}

bool AppendExportRecordUtf8(QByteArray& out, const EntryFieldsUtf8& fields, RecordForm form, RecordNotes* notes,
                            WordPressDating* dating)
{
    RecordNotes unused;
    RecordNotes& noted = notes ? *notes : unused;
    const RecordValues<QByteArray, QByteArrayView> record{
        JoinLinesUtf8(fields.Author), JoinLinesUtf8(fields.Title), fields.Body,
        fields.ExtendedBody,          fields.CommentsFlag == "0",  fields.PingsFlag == "0"};
    if (form != RecordForm::WordPress || !dating) {
        const std::optional<DateText> date = FormatDateText(fields.ReleaseTime, form);
        return AppendRecord(out, record, date, form, noted, date.has_value());
    }
    const QString releaseTime = QString::fromUtf8(fields.ReleaseTime);
    const std::optional<QString> date = RecordDate(QString::fromUtf8(record.Title), releaseTime, form, dating, noted);
    return AppendRecord(out, record, date, form, noted, IsUsableReleaseTime(fields.ReleaseTime));
}

namespace {

constexpr auto TimeFormat = "yyyy-MM-dd HH:mm:ss";

// A wall-clock time as the text of a DATE line's source: seconds only, held as UTC so that adding
// seconds never meets a daylight-saving gap.
QDateTime WallClock(const QDateTime& time)
{
    const QTime clock = time.time();
    return QDateTime(time.date(), QTime(clock.hour(), clock.minute(), clock.second()), QTimeZone::utc());
}

// A YYYY-MM-DD HH:MM:SS text as a wall-clock time.
QDateTime ParseTime(QStringView text)
{
    return QDateTime(QDate::fromString(text.first(10).toString(), u"yyyy-MM-dd"_s),
                     QTime::fromString(text.sliced(11).toString(), u"HH:mm:ss"_s), QTimeZone::utc());
}

QString TimeText(const QDateTime& time)
{
    return time.toString(QLatin1StringView(TimeFormat));
}

// The earliest time zone a site can have: the wall clock there is the latest that is past everywhere.
constexpr qint64 EarliestZoneOffset = -12 * 3600;
constexpr qint64 Day = 24 * 3600;

} // namespace

WordPressDating::WordPressDating(const QDateTime& conversionTime, const QDateTime& undatedTime)
{
    const QDateTime moment = conversionTime.isValid() ? conversionTime : QDateTime::currentDateTime();
    latestSafe_ = WallClock(moment.toUTC().addSecs(EarliestZoneOffset));
    leading_ = latestSafe_.addSecs(-Day);
    if (undatedTime.isValid())
        given_ = WallClock(undatedTime);
}

QString WordPressDating::LatestSafeTime() const
{
    return TimeText(latestSafe_);
}

bool WordPressDating::Taken(const QString& key, const QString& time, bool emptyTitle) const
{
    if (emptyTitle)
        return times_.contains(time);
    return used_.contains(key + time) || emptyTitleTimes_.contains(time);
}

QString WordPressDating::TimeFor(QStringView title, std::optional<QStringView> releaseTime, RecordNotes& notes)
{
    QDateTime time;
    if (releaseTime) {
        time = ParseTime(*releaseTime);
    } else if (given_.isValid()) {
        time = given_;
        given_ = given_.addSecs(1);
        notes.DateGiven = true;
    } else {
        time = last_.isValid() ? last_.addSecs(1) : leading_;
        if (!last_.isValid())
            leading_ = leading_.addSecs(1);
        time = std::min(time, latestSafe_);
        notes.DateGiven = true;
    }
    const bool emptyTitle = WordPressTitleIsEmpty(title);
    const QString key =
        emptyTitle ? QString() : WordPressTitleKey(TrimForWordPress(title), TitleKeyWidth::Cautious) + u'\n';
    // A time at or before the latest safe one stays there: moved forward up to it, then backward.
    const bool staysSafe = time <= latestSafe_;
    QString written = TimeText(time);
    int step = 1;
    for (QDateTime moved = time; Taken(key, written, emptyTitle);) {
        if (step > 0 && staysSafe && moved.addSecs(1) > latestSafe_) {
            step = -1;
            moved = time;
        }
        moved = moved.addSecs(step);
        const QString text = TimeText(moved);
        // A year past 9999 has no DATE line: such a time stays where it was.
        if (!IsUsableReleaseTime(text))
            break;
        written = text;
        notes.DateMoved = true;
    }
    used_.insert(key + written);
    times_.insert(written);
    if (emptyTitle)
        emptyTitleTimes_.insert(written);
    if (releaseTime || last_.isValid())
        last_ = ParseTime(written);
    if (notes.DateGiven || notes.DateMoved)
        notes.WrittenTime = written;
    return written;
}

} // namespace convert
