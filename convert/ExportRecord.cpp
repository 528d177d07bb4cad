#include "ExportRecord.h"

#include "TextRules.h"

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Whether text begins with YYYY-MM-DD HH:MM:SS, digits in ASCII.
bool HasReleaseTimeShape(QStringView text)
{
    static constexpr QStringView Shape = u"9999-99-99 99:99:99";
    if (text.size() < Shape.size())
        return false;
    for (qsizetype i = 0; i < Shape.size(); ++i) {
        if (Shape[i] == u'9' ? !IsAsciiDigit(text[i]) : text[i] != Shape[i])
            return false;
    }
    return true;
}

void AppendLine(QString& out, QStringView line)
{
    out.append(line);
    out.append(u"\r\n");
}

bool IsSeparatorLine(QStringView line)
{
    return line == u"-----" || line == u"--------";
}

// Appends a body with every line that the importer would take for a field or record separator
// followed by a TAB, which the importer strips again. A line is what the saved file holds between
// LFs: a CR before an LF goes away on saving, a lone CR ends no line.
void AppendGuardedBody(QString& out, QStringView body)
{
    qsizetype lineStart = 0;
    while (lineStart <= body.size()) {
        qsizetype lineFeed = body.indexOf(u'\n', lineStart);
        const bool lastLine = lineFeed < 0;
        const qsizetype lineEnd = lastLine ? body.size() : lineFeed;
        QStringView line = body.mid(lineStart, lineEnd - lineStart);
        QStringView ending;
        if (!lastLine && line.endsWith(u'\r')) {
            line.chop(1);
            ending = u"\r";
        }
        out.append(line);
        if (IsSeparatorLine(line))
            out.append(u'\t');
        out.append(ending);
        if (lastLine)
            break;
        out.append(u'\n');
        lineStart = lineFeed + 1;
    }
    out.append(u"\r\n");
}

void AppendFlagLine(QString& out, QStringView label, const QString& flag)
{
    out.append(label);
    AppendLine(out, flag == u"0" ? u"0" : u"1");
}

} // namespace

std::optional<QString> FormatReleaseTime(QStringView releaseTime)
{
    if (!HasReleaseTimeShape(releaseTime))
        return std::nullopt;
    // Positions as in YYYY-MM-DD HH:MM:SS.
    const QStringView year = releaseTime.mid(0, 4);
    const QStringView month = releaseTime.mid(5, 2);
    const QStringView day = releaseTime.mid(8, 2);
    const QStringView clock = releaseTime.mid(11, 8);
    const int hour = releaseTime.mid(11, 2).toInt();

    QString text;
    text.reserve(22);
    text.append(month).append(u'/').append(day).append(u'/').append(year).append(u' ');
    if (hour <= 11)
        return text.append(clock).append(u" AM");
    // The importer reads this twelve-hour clock with hour 12 as "00 PM".
    QString time = QString::number(hour - 12);
    time.append(clock.mid(2)).append(u" PM");
    if (time.size() < 11)
        time.prepend(u'0');
    return text.append(time);
}

bool AppendExportRecord(QString& out, const EntryFields& fields)
{
    const std::optional<QString> date = FormatReleaseTime(fields.ReleaseTime);

    out.append(u"AUTHOR: ");
    AppendLine(out, JoinLines(fields.Author));
    out.append(u"TITLE: ");
    AppendLine(out, JoinLines(fields.Title));
    AppendLine(out, u"STATUS: Publish");
    AppendFlagLine(out, u"ALLOW COMMENTS: ", fields.CommentsFlag);
    AppendLine(out, u"CONVERT BREAKS: 0");
    AppendFlagLine(out, u"ALLOW PINGS: ", fields.PingsFlag);
    AppendLine(out, u"");
    if (date)
        out.append(u"DATE: ");
    AppendLine(out, date ? *date : QString());
    AppendLine(out, u"-----");
    AppendLine(out, u"BODY:");
    AppendGuardedBody(out, fields.Body);
    AppendLine(out, u"-----");
    AppendLine(out, u"EXTENDED BODY:");
    AppendGuardedBody(out, fields.ExtendedBody);
    out.append(u"-----\r\nEXCERPT:\r\n\r\n-----\r\nKEYWORDS:\r\n\r\n-----\r\n\r\n\r\n--------\r\n");
    return date.has_value();
}

} // namespace convert
