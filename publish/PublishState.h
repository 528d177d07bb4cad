#pragma once

// The state file of publishing: what each entry and picture became on the site, one JSON line each,
// appended and forced to the disk as each is created, so a run killed at any moment loses at most
// the one item in flight. The first line names the site and the user (never the password). Before
// each create an "intent" line is written, so the next run knows which items to look up on the site
// rather than create a second time.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace publish {

// What one entry or picture became.
struct StateItem
{
    qint64 Id = 0;
    QString Address; // the post's link or the media's source_url
};

class PublishState
{
public:
    PublishState();
    ~PublishState();

    // Reads path when it exists (a torn last line, from a run that was killed, is left out) and
    // keeps it open for appending; a new file starts with the line naming site and user. Returns
    // the problem in Japanese, with what to do: the file belongs to another site or user, cannot be
    // read, or is no state file. Empty on success.
    QString Open(const QString& path, const QUrl& site, const QString& user);
    // Reads path without opening it for writing (for a plan); a missing file is an empty state.
    QString Read(const QString& path, const QUrl& site, const QString& user);

    const QHash<QString, StateItem>& Posts() const { return posts_; } // entry key -> post
    const QHash<QString, StateItem>& Media() const { return media_; } // picture name -> media item
    // Created once, then not yet known: their creation was under way when a run ended.
    const QHash<QString, bool>& PostIntents() const { return postIntents_; }
    const QHash<QString, bool>& MediaIntents() const { return mediaIntents_; }

    // Each appends one line and forces it to the disk; the problem in Japanese, empty on success.
    QString IntendPost(const QString& key);
    QString IntendMedia(const QString& name);
    QString AddPost(const QString& key, const StateItem& post);
    QString AddMedia(const QString& name, const StateItem& media);
    // Forgets a post or media item that is no longer on the site, so it is created again.
    QString ForgetPost(const QString& key);
    QString ForgetMedia(const QString& name);

    // The site as the state file names it: its address ending in "/".
    static QString SiteName(const QUrl& site);

private:
    QString Load(const QString& path, const QUrl& site, const QString& user, bool& exists, bool& endsWithLine);
    QString Append(const QJsonObject& line);

    QString path_;
    struct File;
    std::unique_ptr<File> file_;
    QHash<QString, StateItem> posts_;
    QHash<QString, StateItem> media_;
    QHash<QString, bool> postIntents_;
    QHash<QString, bool> mediaIntents_;
};

} // namespace publish
