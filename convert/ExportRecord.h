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
    bool LongLineForced = false;   // a long body line had to be broken where no harmless break exists
                                   // (an attribute value, <script>, <style>, <textarea>): between two
                                   // characters, where it does the least harm (WordPress form)
    bool PreformattedKept = false; // a blank line or indentation of <pre> text written as a reference
    bool MoreCommentKept = false;  // a "<!--more" in the body written so that WordPress does not cut there
    bool DateGiven = false;        // WordPress form: undated, given a time (WordPressDating)
    bool DateMoved = false;        // WordPress form: moved by seconds off an earlier record's title and time
    QString WrittenTime;           // when DateGiven or DateMoved: the time written, YYYY-MM-DD HH:MM:SS
};

// Gives the records of one file in the WordPress form times that make no record a duplicate of an
// earlier one to WordPress and no undated record a scheduled post. WordPress skips a post whose title
// (compared as WordPressTitleKey does) and time another post already has, matches a post whose title
// PHP's empty() calls empty ("", "0") on its time alone, and schedules a post dated after the moment
// of the import in the site's own time zone.
// - An undated record gets, when a time is given, that time, the next one a second later and so on;
//   otherwise a second after the record before it, once a dated record came before it (the blog's
//   order kept), and before that one day before LatestSafeTime, a second apart. Without a given time
//   it is never later than LatestSafeTime.
// - A record whose title and time an earlier record of the file has, or whose time a record with an
//   empty title has, is moved forward by the fewest seconds that make it distinct (backward where
//   forward would pass LatestSafeTime from a time before it); a record with an empty title gets a time
//   no other record of the file has.
// Used from one thread at a time, records in entry order.
class WordPressDating
{
public:
    // conversionTime: the moment of the conversion (its milliseconds dropped); invalid: now.
    // undatedTime: the wall-clock time the first undated record gets; invalid: chosen as above.
    explicit WordPressDating(const QDateTime& conversionTime = {}, const QDateTime& undatedTime = {});

    // The time, YYYY-MM-DD HH:MM:SS, for a record of title (as its TITLE line has it) with the usable
    // release time releaseTime (FindReleaseTime), or none. Notes what it did.
    QString TimeFor(QStringView title, std::optional<QStringView> releaseTime, RecordNotes& notes);

    // The latest wall-clock time that is past in every time zone (UTC-12 to UTC+14) from the moment of
    // the conversion on: the conversion's moment in UTC-12, as YYYY-MM-DD HH:MM:SS.
    QString LatestSafeTime() const;

    // Whether the time of undated records was given rather than chosen.
    bool UndatedTimeGiven() const { return given_.isValid(); }

private:
    bool Taken(const QString& key, const QString& time, bool emptyTitle) const;

    QDateTime latestSafe_;          // wall clock, held as UTC
    QDateTime given_;               // the next undated record's time when one was given; invalid otherwise
    QDateTime last_;                // the time written for the record before; invalid before the first dated one
    QDateTime leading_;             // the next undated record's time while no dated one came yet
    QSet<QString> used_;            // title key, LF, time
    QSet<QString> times_;           // every time written
    QSet<QString> emptyTitleTimes_; // the times of records with an empty title
};

// Finds the release time in the text of a `relese_dtime` field: XML whitespace (blank, TAB, CR, LF)
// before it is skipped, and what follows must begin with a real YYYY-MM-DD HH:MM:SS time in ASCII
// digits: month 01-12, a day that exists in that month and year (leap years counted), hour 00-23,
// minutes and seconds 00-59. Anything after the seconds (".123", "+09:00") is not looked at. Returns
// the 19 characters of the time, or nothing for any other text, empty included.
std::optional<QStringView> FindReleaseTime(QStringView text);
std::optional<QByteArrayView> FindReleaseTime(QByteArrayView utf8Text);

// The time text holds when it is exactly YYYY-MM-DD HH:MM:SS and a real time (as FindReleaseTime
// checks), as a wall-clock time held as UTC; an invalid time for any other text, empty included.
// What --undated-time and the window's setting take.
QDateTime ParseUndatedTime(QStringView text);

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
