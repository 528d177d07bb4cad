#pragma once

// The entries of an export as posts: what each one sends to WordPress, and the key that names it in
// the state file from one run to the next.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace publish {

// One entry with a title, as it becomes a post.
struct PublishEntry
{
    int EntryNumber = 0; // 1-based, among all the export's entries
    QString Author;      // entities decoded, line breaks joined
    QString Title;       // entities decoded, line breaks joined
    QString Body;
    QString ExtendedBody;
    QString CommentsFlag; // as read; "0" closes
    QString PingsFlag;
    QString Time;        // YYYY-MM-DD HH:MM:SS, the site's local time: the release time, or for an undated
                         // entry the time the WordPress form gives it (never later than now anywhere)
    QString ReleaseTime; // as read
    bool Dated = false;  // the release time is a usable time (Time is it)
    QString EntryId;     // what the export calls it; empty when nothing
    std::array<QString, 3> PictureNames; // img_file1 to 3, as read
    QString Key;                         // AssignEntryKeys
};

struct ExportEntries
{
    std::vector<PublishEntry> Entries; // in export order; entries left out for an empty title are not here
    QString Problem;                   // Japanese: why the export could not be read; empty when it was
};

// Reads the export once, as the WordPress form converts it (conversionTime and undatedTime as
// StreamHooks takes them). cancelled, when set, is asked now and then; true stops with Problem
// "中止しました。".
ExportEntries ReadPublishEntries(const QString& exportPath, const QDateTime& conversionTime,
                                 const QDateTime& undatedTime, const std::function<bool()>& cancelled = {});

// Gives every entry its Key, the same from run to run and for the same entries re-exported: "id:"
// and the export's own id when every entry has one and no two share it; otherwise "h:" and a hash
// of the author, title, release time as read and body, with "#2", "#3" ... after it for exact duplicates.
void AssignEntryKeys(std::vector<PublishEntry>& entries);

// The post's content: the body, and when the extended body is not empty, "<!--more-->" on a line of
// its own and the extended body after it; a "<!--more" of the blog's own gets a blank ("<!-- more"),
// so WordPress cuts the teaser only there.
QString PostContent(const PublishEntry& entry);

// The post's date as the REST API takes it in the site's time zone: YYYY-MM-DDTHH:MM:SS.
QString PostDate(const PublishEntry& entry);

// What a new post sends: title, content, date, status, comment_status, ping_status, and author and
// featured_media when not 0.
QJsonObject PostFields(const PublishEntry& entry, const QString& content, bool draft, qint64 authorId,
                       qint64 featuredMedia);

} // namespace publish
