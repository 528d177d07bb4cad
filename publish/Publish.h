#pragma once

// Publishing an export straight into a WordPress site over its REST API: every entry becomes one
// post and every picture that arrived one media item, with an application password. A state file
// remembers what each entry and picture became, so a second run creates nothing twice and a stopped
// run goes on where it stopped. The work runs on the HTTP layer's worker; results come back on the
// thread that owns the publisher.

#include "ExportRecord.h"
#include "PictureRetrieval.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

namespace publish {

// Where to publish, and as whom. The password is an application password; it is never written to a
// log, a report, the state file or the settings.
struct SiteAccess
{
    QUrl Site; // the site's own address; the REST API is below it at wp-json/
    QString User;
    QString Password;
    QString Proxy; // empty: from the environment
    QByteArray UserAgent = "perunoa/2.0";
};

// What signing in found out, before anything is created (--check with --publish, the window's
// dialog).
struct SiteCheck
{
    bool RestAnswers = false;  // wp-json/ answered as a WordPress REST API
    bool SignedIn = false;     // the user and password were accepted
    bool CanPublish = false;   // the user may publish posts
    bool CanUpload = false;    // the user may upload files
    qint64 MaxUploadBytes = 0; // the largest upload the site takes; 0 when the site does not say
    QString TimeZone;          // the site's time zone as it names it ("Asia/Tokyo", "UTC+9")
    QString UserName;          // the signed-in user's display name
    bool PlainHttp = false;    // http outside loopback: the password travels in clear
    QString Problem;           // Japanese, with what to do; empty when the site can take the posts
};

struct PublishOptions
{
    SiteAccess Access;
    QString ExportPath;
    QString StatePath;                  // the state file; empty: beside the export (StatePathFor)
    bool Draft = false;                 // posts as drafts, for a review before they are published
    bool FeaturedImage = true;          // img_file1, when it arrived, as the post's featured image
    bool RecreateMissing = false;       // a post or media item deleted on the site since is created again
    QHash<QString, QString> AuthorMap;  // export author name -> WordPress user name; others: the user
    int Jobs = 3;                       // requests at once
    convert::RetrievalOptions Pictures; // Folder empty: no pictures ("/" added when missing); BlogUrl,
                                        // BodyPictures as a run's
    QDateTime ConversionTime;           // as the WordPress form dates undated entries (WordPressDating)
    QDateTime UndatedTime;
};

// The state file beside the export: EXPORT.wordpress-state.json.
QString StatePathFor(const QString& exportPath);

// What a run would do, from the export, the state file and the site (for --check and the window).
struct PublishPlan
{
    int EntryCount = 0;
    int PostsToCreate = 0;
    int PostsInState = 0; // created by an earlier run
    int PicturesToUpload = 0;
    int PicturesInState = 0;
    int PicturesToFetch = 0; // not yet in the picture folder
};

enum class ItemKind
{
    Post,
    Media,
};

enum class ItemOutcome
{
    Created,
    AlreadyThere, // the state file has it and the site still does
    Failed,       // refused by the site or not reached; Detail says why
    TooLarge,     // a picture over the site's upload limit; its post keeps the old address
    NotFetched,   // a picture that did not arrive from the old blog
    Cancelled,
};

struct ItemResult
{
    ItemKind Kind = ItemKind::Post;
    int EntryNumber = 0; // 1-based
    QString Title;       // the entry's title
    QString PictureName; // for Media: the name below the blog and the picture folder
    ItemOutcome Outcome = ItemOutcome::Failed;
    qint64 RemoteId = 0; // the post's or media item's id on the site
    QUrl Link;           // the post's link or the media's source_url
    int HttpStatus = 0;
    QString Detail; // Japanese, for anything but Created and AlreadyThere
};

struct PublishProgress
{
    int EntriesDone = 0;
    int EntryCount = 0;
    int PicturesDone = 0;
    int PictureCount = 0;
    qint64 ElapsedMs = 0;
    qint64 RemainingMs = -1; // estimate; -1 while unknown
    // Before anything is uploaded, the pictures not yet in the picture folder are fetched from the old
    // blog: Fetching while they are, with how many of them have ended.
    bool Fetching = false;
    int PicturesFetched = 0;
    int PicturesToFetch = 0;
};

struct PublishSummary
{
    int PostsCreated = 0;
    int PostsAlreadyThere = 0;
    int PostsFailed = 0;
    int MediaCreated = 0;
    int MediaAlreadyThere = 0;
    int MediaFailed = 0; // refused, too large, or not fetched
    bool Cancelled = false;
    QString Problem; // Japanese: why the run could not start or had to stop (sign-in, state file); empty otherwise
    std::vector<ItemResult> Missing; // every post and picture that did not arrive, in entry order
    QStringList AuthorsWithoutUser;  // export author names the author map names no WordPress user for
    int PostsNotReached = 0;         // entries a cancelled or stopped run did not come to
    SiteCheck Site;

    bool Complete() const { return Problem.isEmpty() && !Cancelled && PostsFailed == 0 && MediaFailed == 0; }
};

// One publishing run. Start returns at once; Progress and ItemDone come as the work goes on, then
// Finished once. Cancel stops it: what is in flight is dropped, the state file keeps what was created.
class Publisher : public QObject
{
    Q_OBJECT

public:
    explicit Publisher(QObject* parent = nullptr);
    ~Publisher() override;

    // Signs in and reports what a run would do, creating nothing; CheckFinished follows.
    void Check(const PublishOptions& options);
    // Publishes: fetches the pictures not yet in the folder, uploads them, creates the posts.
    void Start(const PublishOptions& options);
    void Cancel();
    bool IsRunning() const;

signals:
    void CheckFinished(const publish::SiteCheck& site, const publish::PublishPlan& plan);
    void Progress(const publish::PublishProgress& progress);
    void ItemDone(const publish::ItemResult& result);
    void Finished(const publish::PublishSummary& summary);

private:
    struct Run;
    Run* NewRun(const PublishOptions& options, bool checkOnly); // replaces the run before
    std::unique_ptr<Run> run_;
};

// The lines of a summary for the run's log and the command line's standard error (Japanese, each
// ending in LF): counts, then every post and picture that did not arrive with its reason.
QString SummaryText(const PublishSummary& summary);

} // namespace publish
