#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace convert {

// The values one entry contributes to its record. Author, Title, Body and ExtendedBody are already
// entity-decoded; the others are as read from the export.
struct EntryFields
{
    QString Author;
    QString Title;
    QString Body;
    QString ExtendedBody;
    QString CommentsFlag;
    QString PingsFlag;
    QString ReleaseTime;
};

// The two forms a record can be written in. MovableType is the default. WordPress is read whole by
// WordPress's importer of the same format as well: the DATE line uses the ordinary twelve-hour
// clock (hour 00 as 12 AM, hour 12 as 12 PM), a body line that it would take for a separator,
// section name or key begins with a numeric character reference instead of taking the TAB, and a
// line longer than it reads at once is broken where HTML allows it.
enum class RecordForm
{
    MovableType,
    WordPress,
};

// What writing one record did beyond copying the values, for the report before a conversion.
struct RecordNotes
{
    bool Dated = false;            // the DATE line holds a date
    bool SeparatorEscaped = false; // a body line got the TAB (Movable Type form)
    bool MarkupEscaped = false;    // a body line begins with a character reference (WordPress form)
    bool LongLineBroken = false;   // a long body line was broken (WordPress form)
    bool LongLineKept = false;     // a body line too long for WordPress could not be broken anywhere
    bool PreformattedKept = false; // a blank line or indentation of <pre> text written as a reference
    bool MoreCommentKept = false;  // a "<!--more" in the body written so that WordPress does not cut there
    bool DateGiven = false;        // WordPress form: undated, written with the conversion's time
    bool DateMoved = false;        // WordPress form: moved by seconds off an earlier record's title and time
    QString WrittenTime;           // when DateGiven or DateMoved: the time written, YYYY-MM-DD HH:MM:SS
};

// Gives the records of one file in the WordPress form times that make no record a duplicate of an
// earlier one to WordPress, which skips a post whose title (compared as WordPressTitleKey does) and
// time another post already has, and matches a post without a time on its title alone. An undated
// record gets the conversion's time, the next one a second later, and so on in entry order; a record
// whose title and time an earlier record of the file has is moved forward by the fewest seconds that
// make it distinct. Used from one thread at a time, records in entry order.
class WordPressDating
{
public:
    // conversionTime: the wall-clock time of the conversion (its milliseconds are dropped); an invalid
    // time means now.
    explicit WordPressDating(const QDateTime& conversionTime = {});

    // The time, YYYY-MM-DD HH:MM:SS, for a record of title (as its TITLE line has it) with the usable
    // release time releaseTime (FindReleaseTime), or none. Notes what it did.
    QString TimeFor(QStringView title, std::optional<QStringView> releaseTime, RecordNotes& notes);

private:
    QDateTime next_;     // the time the next undated record gets
    QSet<QString> used_; // title key, LF, time
};

// Finds the release time in the text of a `relese_dtime` field: XML whitespace (blank, TAB, CR, LF)
// before it is skipped, and what follows must begin with a real YYYY-MM-DD HH:MM:SS time in ASCII
// digits: month 01-12, a day that exists in that month and year (leap years counted), hour 00-23,
// minutes and seconds 00-59. Anything after the seconds (".123", "+09:00") is not looked at. Returns
// the 19 characters of the time, or nothing for any other text, empty included.
std::optional<QStringView> FindReleaseTime(QStringView text);
std::optional<QByteArrayView> FindReleaseTime(QByteArrayView utf8Text);

// Whether a record can carry a DATE line for this release time (see FindReleaseTime).
bool IsUsableReleaseTime(QStringView text);
bool IsUsableReleaseTime(QByteArrayView utf8Text);

// The text after "DATE: " for a usable release time (FindReleaseTime): "MM/DD/YYYY HH:MM:SS AM" up
// to hour 11, and the hour less 12 with " PM" from hour 12 on (hour 12 gives "00:MM:SS PM"). Any
// other release time gives nothing: a record must then leave its DATE line empty, because the
// importer stops the whole import at a date it cannot read and stores an impossible one as it is.
std::optional<QString> FormatReleaseTime(QStringView releaseTime);

// FormatReleaseTime in the given form: for WordPress hour 00 is written as 12 ("12:05:09 AM",
// "12:30:00 PM"), which Movable Type reads the same.
std::optional<QString> FormatReleaseTime(QStringView releaseTime, RecordForm form);

// Appends the 24-line import record of one entry to out, each line ending in CR LF. Line breaks in
// the author and title become blanks; body lines that would read as a field or record separator
// get a TAB appended. Returns false when the release time was unusable and the DATE line was left
// empty.
bool AppendExportRecord(QString& out, const EntryFields& fields);

// AppendExportRecord in the given form; notes, when given, receive what the writing did.
// In the WordPress form, dating, when given, decides every record's time (undated ones included).
bool AppendExportRecord(QString& out, const EntryFields& fields, RecordForm form, RecordNotes* notes = nullptr,
                        WordPressDating* dating = nullptr);

} // namespace convert
