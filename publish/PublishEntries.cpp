/*
 * Turns an export into the posts that are sent to WordPress. ReadPublishEntries runs the WordPress
 * conversion with a writer that discards the records, gathers the entries from the inspection
 * hook, and lets AssignEntryKeys name them once the whole list is known. PostContent, PostDate and
 * PostFields then work on one entry at a time and keep no state, so the publisher can call them
 * again for a lookup and get the same date and title it sent.
 */
#include "PublishEntries.h"

#include "ExportRecord.h"
#include "StreamConversion.h"
#include "TextRules.h"
#include "WordPressLines.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

namespace publish {

using namespace Qt::Literals::StringLiterals;

ExportEntries ReadPublishEntries(const QString& exportPath, const QDateTime& conversionTime,
                                 const QDateTime& undatedTime, const std::function<bool()>& cancelled)
{
    ExportEntries read;
    convert::StreamHooks hooks;
    hooks.ConversionTime = conversionTime;
    hooks.UndatedTime = undatedTime;
    // The hook below appends to one vector without a lock, so entries have to arrive one at a time
    // and in export order.
    hooks.ConvertBesideParse = false;
    hooks.WriteRecords = [](QByteArrayView) { return convert::ConvertError{}; };
    if (cancelled)
        hooks.IsCancelled = cancelled;
    hooks.InspectEntry = [&](const convert::EntryInspection& inspected) {
        // A left-out entry gets neither a post nor a key, but it keeps its number: the entry at
        // index 1 may well be number 3.
        if (!inspected.Written)
            return;
        PublishEntry entry;
        entry.EntryNumber = inspected.EntryNumber;
        entry.Author = convert::JoinLines(QString::fromUtf8(inspected.Author));
        entry.Title = convert::JoinLines(QString::fromUtf8(inspected.Title));
        entry.Body = QString::fromUtf8(inspected.Body);
        entry.ExtendedBody = QString::fromUtf8(inspected.ExtendedBody);
        entry.CommentsFlag = QString::fromUtf8(inspected.CommentsFlag);
        entry.PingsFlag = QString::fromUtf8(inspected.PingsFlag);
        entry.ReleaseTime = QString::fromUtf8(inspected.ReleaseTime);
        // Dated tells later steps whether Time can be compared between runs. A fallback time
        // depends on the time of the conversion, so it cannot.
        if (const auto release = convert::FindReleaseTime(inspected.ReleaseTime)) {
            entry.Time = QString::fromUtf8(*release);
            entry.Dated = true;
        } else
            entry.Time = inspected.Notes.WrittenTime;
        // Trimmed, so an id of nothing but blanks counts as missing when the keys are chosen.
        entry.EntryId = QString::fromUtf8(inspected.EntryId).trimmed();
        for (size_t i = 0; i < entry.PictureNames.size(); ++i)
            entry.PictureNames[i] = QString::fromUtf8(inspected.PictureNames[i]);
        read.Entries.push_back(std::move(entry));
    };
    const convert::StreamResult result = convert::ConvertExportFile(exportPath, hooks, convert::RecordForm::WordPress);
    // A half-read list is dropped: keys depend on all entries together, and a partial export must
    // not be taken for a whole one.
    if (result.Error.IsError()) {
        read.Entries.clear();
        read.Problem = result.Error.Kind == convert::ErrorKind::Cancelled ? u"中止しました。"_s : result.Error.Message;
        return read;
    }
    AssignEntryKeys(read.Entries);
    return read;
}

namespace {

// Each field is preceded by its length in UTF-8 bytes, so text cannot move between fields
// unnoticed: "ab" and "c" hash as "2:ab1:c", "a" and "bc" as "1:a2:bc". The fields, their order
// and the cut to 32 hex digits are part of the key; a change to them makes entries in existing
// state files look new.
QByteArray HashedFields(const PublishEntry& entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString* field : {&entry.Author, &entry.Title, &entry.ReleaseTime, &entry.Body}) {
        const QByteArray bytes = field->toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    return hash.result().toHex().left(32);
}

} // namespace

// One empty or repeated id turns the whole export to hashed keys, so the two forms are never mixed
// in one list.
void AssignEntryKeys(std::vector<PublishEntry>& entries)
{
    QSet<QString> ids;
    bool ownIds = !entries.empty();
    for (const PublishEntry& entry : entries) {
        if (entry.EntryId.isEmpty() || ids.contains(entry.EntryId)) {
            ownIds = false;
            break;
        }
        ids.insert(entry.EntryId);
    }
    QHash<QByteArray, int> seen;
    for (PublishEntry& entry : entries) {
        if (ownIds) {
            entry.Key = u"id:"_s + entry.EntryId;
            continue;
        }
        const QByteArray hash = HashedFields(entry);
        // Exact duplicates are numbered in export order: three alike get "h:X", "h:X#2" and
        // "h:X#3", so each has its own line in the state file.
        const int count = ++seen[hash];
        entry.Key = u"h:"_s + QString::fromLatin1(hash);
        if (count > 1)
            entry.Key += u"#%1"_s.arg(count);
    }
}

// A "<!--more" the blog wrote itself would cut the teaser where the blog did not: it keeps a blank,
// as in the records for WordPress, and only the line put between body and extended body cuts.
QString PostContent(const PublishEntry& entry)
{
    if (entry.ExtendedBody.isEmpty())
        return convert::WithoutMoreComment(entry.Body);
    return convert::WithoutMoreComment(entry.Body) + u"\n<!--more-->\n"_s +
           convert::WithoutMoreComment(entry.ExtendedBody);
}

// "2024-05-01 09:30:00" has 19 characters and its blank at index 10, giving "2024-05-01T09:30:00".
// Text of another length is returned unchanged, and no zone is added.
QString PostDate(const PublishEntry& entry)
{
    QString date = entry.Time;
    if (date.size() == 19)
        date[10] = u'T';
    return date;
}

// Only the flag "0" closes comments or pings; an empty or different value leaves them open.
QJsonObject PostFields(const PublishEntry& entry, const QString& content, bool draft, qint64 authorId,
                       qint64 featuredMedia)
{
    QJsonObject fields{
        {u"title"_s, entry.Title},
        {u"content"_s, content},
        {u"status"_s, draft ? u"draft"_s : u"publish"_s},
        {u"comment_status"_s, entry.CommentsFlag == u"0" ? u"closed"_s : u"open"_s},
        {u"ping_status"_s, entry.PingsFlag == u"0" ? u"closed"_s : u"open"_s},
    };
    if (!entry.Time.isEmpty())
        fields.insert(u"date"_s, PostDate(entry));
    // Without this field WordPress makes the signed-in user the author, which is what an id of 0
    // asks for.
    if (authorId > 0)
        fields.insert(u"author"_s, authorId);
    if (featuredMedia > 0)
        fields.insert(u"featured_media"_s, featuredMedia);
    return fields;
}

} // namespace publish
