// Whole publishing runs against a real WordPress (scripts/wordpress-local, its time zone Asia/Tokyo)
// with the pictures served by a local HTTP server; what arrived is read back through the REST API.

#include "Publish.h"

#include "HttpClient.h"
#include "LocalHttpServer.h"
#include "PublishState.h"
#include "PublishTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QSet>
#include <QUrlQuery>

#include <map>

using namespace Qt::Literals::StringLiterals;
using publish::ItemOutcome;
using testsupport::HttpRoute;

namespace {

// ExitCode stays -1 for a program that did not start, ran over its time or crashed, so a caller
// need only compare it with the code it expects; Err then holds the reason or what the program
// wrote to stderr.
struct ProgramRun
{
    int ExitCode = -1;
    QByteArray Err;
};

// Blocks until the program ends. Standard output is not handed back, so a script must put what a
// failing test should show on stderr. The default limit of 600000 ms is ten minutes.
ProgramRun RunProgram(const QString& program, const QStringList& arguments, int timeoutMs = 600000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, process.errorString().toUtf8()};
    // A program that reads its standard input sees the end of it at once instead of waiting until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // runs and the stderr read next is complete.
        process.waitForFinished();
        return {-1, "ran over its time\n" + process.readAllStandardError()};
    }
    // QProcess::exitCode means something after a normal exit alone; a crash is turned into -1
    // here.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

// Built from the source folder fixed at compile time, so the tests can be started from any working
// directory.
QString Script()
{
    return QString::fromUtf8(PERUNOA_SOURCE_DIR) + u"/scripts/wordpress-local"_s;
}

// One local WordPress for the whole program, taking uploads up to 100000 bytes, started before the first test that
// needs it.
class LocalSite
{
public:
    // The function's static is built by the first call and destroyed when the program exits, which
    // is when the site is stopped. A test run that never calls this starts no WordPress.
    static LocalSite& Get()
    {
        static LocalSite site;
        return site;
    }

    // Empty when usable; otherwise why not. missing: the packages are not installed.
    QString Problem(bool& missing) const
    {
        // The constructor has settled both answers. missing is written on each call, and when it
        // is true the returned text is the script's own message.
        missing = missing_;
        return problem_;
    }
    // Gives an empty string for a name that site.env did not hold.
    QString Value(const QString& name) const { return values_.value(name); }

    // The body runs before the members are destroyed, so the script can still stop the site in its
    // folder before folder_ removes that folder. An empty dir_ means that no start succeeded.
    ~LocalSite()
    {
        if (!dir_.isEmpty())
            RunProgram(Script(), {u"stop"_s, dir_});
    }

private:
    // A constructor cannot return a failure and the tests are not yet running, so each early
    // return leaves its reason in problem_ for SetUp to report.
    LocalSite()
    {
        const ProgramRun check = RunProgram(Script(), {u"check"_s});
        // Exit code 3 alone counts as missing packages. After another result the start below is
        // still tried, and its own exit code decides.
        if (check.ExitCode == 3) {
            missing_ = true;
            problem_ = QString::fromUtf8(check.Err).trimmed();
            return;
        }
        if (!folder_.isValid()) {
            problem_ = u"no temporary folder"_s;
            return;
        }
        // The database runs as the user mysql when the tests run as root: it must reach the site.
        QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) | QFile::ReadOther | QFile::ExeOther |
                                                  QFile::ReadGroup | QFile::ExeGroup);
        const QString dir = folder_.filePath(u"site"_s);
        // The tests depend on both settings: Asia/Tokyo is nine hours ahead of UTC, which the
        // date_gmt check uses, and the limit of 100000 bytes is what the picture of 200000 bytes
        // and more runs into.
        const ProgramRun start = RunProgram(
            Script(), {u"start"_s, dir, u"--timezone"_s, u"Asia/Tokyo"_s, u"--upload-limit"_s, u"100000"_s}, 300000);
        if (start.ExitCode != 0) {
            problem_ = u"scripts/wordpress-local start failed: "_s + QString::fromUtf8(start.Err);
            return;
        }
        // Set before site.env is read, so that the destructor stops the running site even when
        // that file cannot be opened.
        dir_ = dir;
        QFile env(dir + u"/site.env"_s);
        if (!env.open(QIODevice::ReadOnly)) {
            problem_ = u"no site.env"_s;
            return;
        }
        // Splits at the first '=' so that a value may contain more of them: "A=b=c" gives A the
        // value "b=c". Lines without '=' or with nothing before it are passed over.
        for (const QByteArray& line : env.readAll().split('\n')) {
            if (const qsizetype at = line.indexOf('='); at > 0)
                values_[QString::fromUtf8(line.left(at))] = QString::fromUtf8(line.mid(at + 1));
        }
    }

    // Removes the folder and the site in it when this object is destroyed.
    QTemporaryDir folder_;
    QString dir_;
    QString problem_;
    bool missing_ = false;
    QMap<QString, QString> values_;
};

// 1×1 pictures WordPress takes as real images.
const QByteArray Png =
    QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108020000009077"
                        "53de0000000c49444154789c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082");
const QByteArray Gif =
    QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");

// The rest of the route keeps the defaults of HttpRoute.
HttpRoute Picture(const QByteArray& body)
{
    HttpRoute route;
    route.Body = body;
    return route;
}

// Each test gets its own folder, and so its own exports and state files, but the tests share one
// WordPress and leave their posts and media on it. They therefore count what is there before a run
// and compare with that, not with fixed totals.
class PublishWordPress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bool missing = false;
        const QString problem = LocalSite::Get().Problem(missing);
        // Missing packages skip the test on a developer's machine. Where CI is set to a value, the
        // skip is not taken and the assertion below fails, so a badly set up build cannot pass by
        // skipping.
        if (missing && qEnvironmentVariableIsEmpty("CI"))
            GTEST_SKIP() << problem.toStdString();
        ASSERT_EQ(problem, QString());
        site_ = QUrl(LocalSite::Get().Value(u"WORDPRESS_URL"_s));
        user_ = LocalSite::Get().Value(u"WORDPRESS_USER"_s);
        password_ = LocalSite::Get().Value(u"WORDPRESS_APP_PASSWORD"_s);
        ASSERT_TRUE(folder_.isValid());
    }

    // Reads a route of the site's REST API as the signed-in user: the JSON of a 200.
    QJsonDocument Get(const QString& route, const QList<std::pair<QString, QString>>& items = {})
    {
        QUrlQuery query;
        for (const auto& [key, value] : items)
            query.addQueryItem(key, value);
        QUrl address = site_;
        address.setPath(u"/wp-json/"_s + route);
        address.setQuery(query);
        pictures::HttpRequest request;
        request.Address = address;
        request.User = user_;
        request.Password = password_;
        request.RequireBody = false;
        pictures::HttpReply reply;
        // The local event loop turns the asynchronous request into a blocking call. The answer has
        // to come from within exec(): a quit() before it would have no effect.
        QEventLoop loop;
        QObject context;
        client_.Submit(std::move(request), &context, [&](pictures::HttpReply answer) {
            reply = std::move(answer);
            loop.quit();
        });
        loop.exec();
        // An EXPECT, because gtest's ASSERT macros need a function that returns void. After a
        // failure the body's JSON is still returned, and array() on something that is not an array
        // is empty.
        EXPECT_EQ(reply.Status, 200) << route.toStdString() << ": " << reply.Body.constData();
        return reply.Json();
    }

    // context=edit makes WordPress include the raw title and content that the tests compare, and
    // needs the signed-in user. Ascending ids put older posts first, so a test finds its own from
    // index "before" on. This is one page of at most 100 posts, so counts hold only while the site
    // stays below that.
    QJsonArray Posts()
    {
        return Get(u"wp/v2/posts"_s, {{u"context"_s, u"edit"_s},
                                      {u"status"_s, u"any"_s},
                                      {u"per_page"_s, u"100"_s},
                                      {u"orderby"_s, u"id"_s},
                                      {u"order"_s, u"asc"_s}})
            .array();
    }
    // The same limit of 100 applies. No order is asked for, so callers look items up by id and not
    // by position.
    QJsonArray Media() { return Get(u"wp/v2/media"_s, {{u"per_page"_s, u"100"_s}}).array(); }

    struct Outcome
    {
        publish::PublishSummary Summary;
        std::vector<publish::ItemResult> Items;
        // Stays 0 when the run timed out, which tells an empty summary from one that was really
        // reported.
        int Finished = 0;
        publish::PublishProgress Last;
        publish::PublishProgress LastFetching; // the last progress while pictures were fetched
    };

    // The signals are connected before Start so that none is missed. The lambdas write to locals
    // of this function, which stays in exec() until Finished arrives or five minutes have passed.
    Outcome Publish(const publish::PublishOptions& options)
    {
        Outcome outcome;
        publish::Publisher publisher;
        QEventLoop loop;
        QObject::connect(&publisher, &publish::Publisher::ItemDone,
                         [&](const publish::ItemResult& item) { outcome.Items.push_back(item); });
        // Fetching and publishing report through the same signal. They are kept apart because the
        // last progress of the run would otherwise overwrite that of the fetching.
        QObject::connect(&publisher, &publish::Publisher::Progress, [&](const publish::PublishProgress& progress) {
            (progress.Fetching ? outcome.LastFetching : outcome.Last) = progress;
        });
        QObject::connect(&publisher, &publish::Publisher::Finished, [&](const publish::PublishSummary& summary) {
            outcome.Summary = summary;
            ++outcome.Finished;
            loop.quit();
        });
        publisher.Start(options);
        // With the loop as its context, a timer left over from a finished run is dropped when the
        // loop is destroyed. Without it the lambda would later report a failure in some other test
        // and use a dead loop.
        QTimer::singleShot(300000, &loop, [&] {
            ADD_FAILURE() << "the run did not finish";
            loop.quit();
        });
        loop.exec();
        return outcome;
    }

    std::pair<publish::SiteCheck, publish::PublishPlan> Check(const publish::PublishOptions& options)
    {
        return testsupport::CheckSite(options, 120000);
    }

    // The common start for the runs; a test then changes the password, pictures, jobs or authors
    // it is about.
    publish::PublishOptions Options(const QString& exportPath)
    {
        publish::PublishOptions options;
        options.Access.Site = site_;
        options.Access.User = user_;
        options.Access.Password = password_;
        options.ExportPath = exportPath;
        options.ConversionTime = QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0), Qt::UTC);
        // Given in UTC, yet the test of the undated entry expects 05:06:07 as the post's local
        // date on a Tokyo site: the clock time is taken over, not moved to 14:06:07.
        options.UndatedTime = QDateTime(QDate(2015, 3, 4), QTime(5, 6, 7), Qt::UTC);
        return options;
    }

    // The file is flushed and closed when the QFile goes out of scope, before the path is handed
    // to a publisher. The same path also determines the state file through StatePathFor.
    QString WriteExport(const QString& name, const QByteArray& xml)
    {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        return path;
    }

    QUrl site_;
    QString user_;
    QString password_;
    QTemporaryDir folder_;
    pictures::HttpClient client_;
};

// The fields go in as they are, so HTML in them must already be escaped, as in &lt;img. The author
// is fixed; an entry by someone else has to be written out by hand.
QByteArray Entry(const QByteArray& fields)
{
    return "<entry><name>花子</name>" + fields + "</entry>\n";
}

QByteArray Export(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries>\n" + entries + "</entries>\n</export>\n";
}

TEST_F(PublishWordPress, WrongPasswordCreatesNothingAndSaysSo)
{
    const int before = int(Posts().size());
    const QString path = WriteExport(u"wrong.xml"_s, Export(Entry("<title>一</title><summary>本文</summary>"
                                                                  "<relese_dtime>2020-01-01 00:00:00</relese_dtime>")));
    publish::PublishOptions options = Options(path);
    // Has the shape of a WordPress application password, six groups of four letters, so it is the
    // value that gets refused.
    options.Access.Password = u"abcd efgh ijkl mnop qrst uvwx"_s;
    const QString expected = u"ユーザー名 admin かアプリケーションパスワードが違います (HTTP 401)。WordPress の"
                             u"管理画面の「ユーザー → プロフィール → アプリケーションパスワード」で作ったパスワードを"
                             u"指定してください。"_s;

    const auto [site, plan] = Check(options);
    EXPECT_TRUE(site.RestAnswers);
    EXPECT_FALSE(site.SignedIn);
    EXPECT_EQ(site.Problem, expected);
    // The time zone and the plan below are still reported when the sign-in fails, as neither
    // depends on it.
    EXPECT_EQ(site.TimeZone, u"Asia/Tokyo"_s);
    EXPECT_EQ(plan.EntryCount, 1);
    EXPECT_EQ(plan.PostsToCreate, 1);

    const Outcome run = Publish(options);
    EXPECT_EQ(run.Summary.Problem, expected);
    EXPECT_TRUE(run.Items.empty());
    EXPECT_EQ(int(Posts().size()), before);
    // A run refused at the sign-in must leave no state file that a later run would take for a
    // record.
    EXPECT_FALSE(QFile::exists(publish::StatePathFor(path)));
    EXPECT_FALSE(publish::SummaryText(run.Summary).contains(options.Access.Password));
}

TEST_F(PublishWordPress, EveryEntryOnePostEveryPictureOneMediaItemAndNothingTwice)
{
    testsupport::LocalHttpServer pictures;
    const QByteArray blog = pictures.BaseUrl().toUtf8() + "/blog/";
    pictures.SetRoute("/blog/photos/2020/a.png", Picture(Png));
    pictures.SetRoute("/blog/body/b.gif", Picture(Gif));
    // The route is the percent-encoded path that arrives in the HTTP request, while the export
    // below names the picture in plain characters.
    pictures.SetRoute("/blog/%E5%86%99%E7%9C%9F/%E5%A4%8F.png", Picture(Png)); // 写真/夏.png
    const int postsBefore = int(Posts().size());
    const int mediaBefore = int(Media().size());

    // Entries 1 and 3 share b.gif, so five references make four different pictures. Entry 4
    // repeats the title and time of entry 1, which shows that posts are told apart by entry_id.
    // Entry 2 has no date, and its picture is not on the server.
    const QByteArray entries =
        Entry("<entry_id>1</entry_id><title>写真の記事</title><summary>&lt;p&gt;前&lt;img src=\"" + blog +
              "body/b.gif\"&gt;&lt;/p&gt;</summary><contents>続きの&lt;b&gt;本文&lt;/b&gt;</contents>"
              "<com_flg>1</com_flg><track_flg>1</track_flg><relese_dtime>2020-07-01 09:30:00</relese_dtime>"
              "<img_file1>photos/2020/a.png</img_file1><img_file2>写真/夏.png</img_file2>") +
        Entry("<entry_id>2</entry_id><title>日付のない記事</title><summary>本文二</summary><contents></contents>"
              "<com_flg>0</com_flg><track_flg>0</track_flg><relese_dtime></relese_dtime>"
              "<img_file1>missing.png</img_file1>") +
        Entry("<entry_id>3</entry_id><title>同じ体の画像</title><summary>&lt;img src=\"" + blog +
              "body/b.gif\"&gt;</summary><com_flg>1</com_flg><track_flg>0</track_flg>"
              "<relese_dtime>2021-12-31 23:59:59</relese_dtime>") +
        Entry("<entry_id>4</entry_id><title>写真の記事</title><summary>同じ題</summary>"
              "<relese_dtime>2020-07-01 09:30:00</relese_dtime>");
    const QString path = WriteExport(u"journey.xml"_s, Export(entries));
    publish::PublishOptions options = Options(path);
    options.Pictures.BlogUrl = QString::fromUtf8(blog);
    options.Pictures.Folder = folder_.filePath(u"pictures"_s);
    options.Pictures.BodyPictures = true;
    options.Jobs = 3;

    const auto [site, plan] = Check(options);
    EXPECT_EQ(site.Problem, QString());
    EXPECT_TRUE(site.SignedIn && site.CanPublish && site.CanUpload);
    EXPECT_FALSE(site.PlainHttp); // 127.0.0.1
    EXPECT_EQ(plan.EntryCount, 4);
    EXPECT_EQ(plan.PostsToCreate, 4);
    // b.gif counts once though two entries use it. missing.png is still counted, since the check
    // does not find out that the old blog lacks it.
    EXPECT_EQ(plan.PicturesToUpload, 4);
    EXPECT_EQ(plan.PicturesToFetch, 4);

    const Outcome first = Publish(options);
    ASSERT_EQ(first.Finished, 1);
    EXPECT_EQ(first.Summary.Problem, QString());
    EXPECT_EQ(first.Summary.PostsCreated, 4);
    // a.png and 夏.png have the same bytes but become two items: a picture is identified by its
    // name, not by its content. With b.gif that makes three, and the fourth picture fails.
    EXPECT_EQ(first.Summary.MediaCreated, 3);
    EXPECT_EQ(first.Summary.MediaFailed, 1); // missing.png is not on the old blog
    ASSERT_EQ(first.Summary.Missing.size(), 1u) << publish::SummaryText(first.Summary).toStdString();
    EXPECT_EQ(first.Summary.Missing[0].PictureName, u"missing.png"_s);
    EXPECT_EQ(first.Summary.Missing[0].Outcome, ItemOutcome::NotFetched);
    EXPECT_EQ(first.Items.size(), 8u); // an ItemDone for every post and picture
    EXPECT_EQ(first.Last.EntriesDone, 4);
    EXPECT_EQ(first.Last.EntryCount, 4);
    EXPECT_EQ(first.Last.PicturesDone, 4);
    EXPECT_EQ(first.Last.PictureCount, 4);
    EXPECT_EQ(first.Last.RemainingMs, 0);
    EXPECT_FALSE(first.Last.Fetching);
    // The pictures' fetching from the old blog is shown as it goes, before anything is uploaded.
    EXPECT_TRUE(first.LastFetching.Fetching);
    EXPECT_EQ(first.LastFetching.PicturesFetched, first.LastFetching.PicturesToFetch);
    EXPECT_GT(first.LastFetching.PicturesToFetch, 0);

    // Each picture one media item; every reference to one that arrived points at it.
    const QJsonArray media = Media();
    ASSERT_EQ(int(media.size()), mediaBefore + 3);
    const QJsonArray posts = Posts();
    ASSERT_EQ(int(posts.size()), postsBefore + 4);
    std::map<QString, QJsonObject> byTitle;
    std::vector<QJsonObject> ours;
    // Relies on Posts() returning ascending ids, which puts what this run made behind the posts
    // that were there before.
    for (qsizetype i = postsBefore; i < posts.size(); ++i)
        ours.push_back(posts[i].toObject());
    // Keeps the lowest id in front, which is the post deleted further down.
    std::sort(ours.begin(), ours.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(u"id"_s).toInteger() < b.value(u"id"_s).toInteger();
    });
    QStringList titles;
    for (const QJsonObject& post : ours)
        titles.append(post.value(u"title"_s).toObject().value(u"raw"_s).toString());
    titles.sort();
    // The expected titles stand in the order QStringList::sort gives, by character code. The
    // repeated title must stay twice, once for entry 1 and once for entry 4.
    EXPECT_EQ(titles, (QStringList{u"写真の記事"_s, u"写真の記事"_s, u"同じ体の画像"_s, u"日付のない記事"_s}));
    // The media items the run reports are those on the site, each with its own address.
    QString gifUrl;
    qint64 pngId = 0;
    QSet<qint64> mediaIds;
    for (const QJsonValue& value : media)
        mediaIds.insert(value.toObject().value(u"id"_s).toInteger());
    // WordPress decides the ids and addresses of the media, so the values expected in the posts
    // are taken from what the run reported.
    for (const publish::ItemResult& item : first.Items) {
        if (item.Kind != publish::ItemKind::Media || item.Outcome != ItemOutcome::Created)
            continue;
        EXPECT_TRUE(mediaIds.contains(item.RemoteId)) << item.PictureName.toStdString();
        if (item.PictureName == u"body/b.gif"_s)
            gifUrl = item.Link.toString();
        if (item.PictureName == u"photos/2020/a.png"_s)
            pngId = item.RemoteId;
    }
    // The comparisons below are built from these two values and would mean nothing if the run had
    // not reported them.
    ASSERT_FALSE(gifUrl.isEmpty());
    ASSERT_NE(pngId, 0);
    for (const QJsonObject& post : ours) {
        const QString title = post.value(u"title"_s).toObject().value(u"raw"_s).toString();
        const QString content = post.value(u"content"_s).toObject().value(u"raw"_s).toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_FALSE(content.contains(QString::fromUtf8(blog))) << content.toStdString();
        EXPECT_EQ(post.value(u"status"_s).toString(), u"publish"_s);
        // Entries 1 and 4 have the same title; only the text of entry 1 begins with a paragraph.
        // Entry 4 falls through to the last branch.
        if (title == u"写真の記事"_s && content.startsWith(u"<p>"_s)) {
            // The summary comes first, then WordPress's "more" marker, then the contents. The
            // picture's old address has been replaced by that of its media item.
            EXPECT_EQ(content, u"<p>前<img src=\""_s + gifUrl + u"\"></p>\n<!--more-->\n続きの<b>本文</b>"_s);
            EXPECT_EQ(post.value(u"date"_s).toString(), u"2020-07-01T09:30:00"_s);
            // 09:30 in Tokyo is 00:30 in GMT, nine hours earlier.
            EXPECT_EQ(post.value(u"date_gmt"_s).toString(), u"2020-07-01T00:30:00"_s); // Asia/Tokyo
            // The picture of img_file1 becomes the featured image. com_flg and track_flg decide
            // below whether comments and pings are open: 1 gives "open", 0 gives "closed".
            EXPECT_EQ(post.value(u"featured_media"_s).toInteger(), pngId);
            EXPECT_EQ(post.value(u"comment_status"_s).toString(), u"open"_s);
            EXPECT_EQ(post.value(u"ping_status"_s).toString(), u"open"_s);
        } else if (title == u"日付のない記事"_s) {
            // Empty contents add no "more" marker.
            EXPECT_EQ(content, u"本文二"_s);
            EXPECT_EQ(post.value(u"date"_s).toString(), u"2015-03-04T05:06:07"_s);
            // The entry's one picture could not be fetched, so there is no media item to feature
            // and the field stays 0.
            EXPECT_EQ(post.value(u"featured_media"_s).toInteger(), 0);
            EXPECT_EQ(post.value(u"comment_status"_s).toString(), u"closed"_s);
            EXPECT_EQ(post.value(u"ping_status"_s).toString(), u"closed"_s);
        } else if (title == u"同じ体の画像"_s) {
            // The same address as in entry 1: both posts point at the one media item of b.gif.
            EXPECT_EQ(content, u"<img src=\""_s + gifUrl + u"\">"_s);
            EXPECT_EQ(post.value(u"date"_s).toString(), u"2021-12-31T23:59:59"_s);
            EXPECT_EQ(post.value(u"comment_status"_s).toString(), u"open"_s);
            EXPECT_EQ(post.value(u"ping_status"_s).toString(), u"closed"_s);
        } else {
            EXPECT_EQ(content, u"同じ題"_s);
            EXPECT_EQ(post.value(u"date"_s).toString(), u"2020-07-01T09:30:00"_s);
        }
    }
    // What the state file knows now, as a check tells it before a second run.
    const publish::PublishPlan known = Check(options).second;
    EXPECT_EQ(known.PostsInState, 4);
    EXPECT_EQ(known.PostsToCreate, 0);
    EXPECT_EQ(known.PicturesInState, 3);
    EXPECT_EQ(known.PicturesToUpload, 1); // missing.png, still not on the old blog
    EXPECT_EQ(known.PicturesToFetch, 1);

    const QString statePath = publish::StatePathFor(path);
    const QByteArray state = testsupport::ReadAll(statePath);
    EXPECT_FALSE(state.isEmpty());
    EXPECT_FALSE(state.contains(password_.toUtf8()));

    // A second run creates nothing: the pictures are in the folder and the state file knows the rest.
    const int fetchedBefore = int(pictures.RequestedPaths().size());
    const Outcome second = Publish(options);
    EXPECT_EQ(second.Summary.Problem, QString());
    EXPECT_EQ(second.Summary.PostsCreated, 0);
    EXPECT_EQ(second.Summary.PostsAlreadyThere, 4);
    EXPECT_EQ(second.Summary.MediaCreated, 0);
    EXPECT_EQ(second.Summary.MediaAlreadyThere, 3);
    EXPECT_EQ(second.Items.size(), 8u);
    EXPECT_EQ(int(Posts().size()), postsBefore + 4);
    EXPECT_EQ(int(Media().size()), mediaBefore + 3);
    EXPECT_EQ(int(pictures.RequestedPaths().size()), fetchedBefore + 1); // only missing.png asked again

    // A run killed between WordPress's answer and the state file's line: the intent is there, the
    // line is not. The next run finds the post and the picture on the site and adopts them.
    QList<QByteArray> lines = state.split('\n');
    // Rewrites the state file without three of its lines. Each line is a JSON object of its own;
    // an empty piece after the last newline parses to an empty object and is kept.
    QList<QByteArray> cut;
    for (const QByteArray& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // A dated post, an undated one (found by its title) and a picture with a Japanese name.
        if (object.value(u"post"_s).toString() == u"id:4"_s || object.value(u"post"_s).toString() == u"id:2"_s ||
            object.value(u"media"_s).toString() == u"写真/夏.png"_s)
            continue;
        cut.append(line);
    }
    // Exactly three lines must go. If the keys in the state file changed, nothing would be cut and
    // the third run would prove nothing.
    ASSERT_EQ(cut.size(), lines.size() - 3);
    {
        QFile file(statePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cut.join('\n'));
    }
    // Entry 4 is the hard case for adoption, because the post of entry 1 with the same title and
    // time is on the site as well. The unchanged counts show that nothing was created a second
    // time.
    const Outcome third = Publish(options);
    EXPECT_EQ(third.Summary.Problem, QString());
    EXPECT_EQ(third.Summary.PostsCreated, 0);
    EXPECT_EQ(third.Summary.PostsAlreadyThere, 4);
    EXPECT_EQ(third.Summary.MediaCreated, 0);
    EXPECT_EQ(int(Posts().size()), postsBefore + 4);
    EXPECT_EQ(int(Media().size()), mediaBefore + 3);

    // A post deleted on the site since comes back only when asked.
    const qint64 deleted = ours.front().value(u"id"_s).toInteger();
    {
        pictures::HttpRequest request;
        // The deletion travels as a POST with the override header, which the WordPress REST API
        // treats as a DELETE. force=true removes the post for good instead of moving it to the
        // trash.
        request.Method = "POST";
        QUrl address = site_;
        address.setPath(u"/wp-json/wp/v2/posts/%1"_s.arg(deleted));
        address.setQuery(u"force=true"_s);
        request.Address = address;
        request.User = user_;
        request.Password = password_;
        request.RequireBody = false;
        request.Headers.append("X-HTTP-Method-Override: DELETE");
        int status = 0;
        QEventLoop loop;
        QObject context;
        client_.Submit(std::move(request), &context, [&](pictures::HttpReply answer) {
            status = answer.Status;
            loop.quit();
        });
        loop.exec();
        ASSERT_EQ(status, 200);
    }
    // The state file still lists the deleted post, so this run takes it as done.
    EXPECT_EQ(Publish(options).Summary.PostsCreated, 0);
    options.RecreateMissing = true;
    const Outcome recreated = Publish(options);
    EXPECT_EQ(recreated.Summary.PostsCreated, 1);
    EXPECT_EQ(recreated.Summary.PostsAlreadyThere, 3);
    // The new post uses the media items already on the site, so one post is all that is added and
    // the total is back at four more than at the start.
    EXPECT_EQ(recreated.Summary.MediaCreated, 0);
    EXPECT_EQ(int(Posts().size()), postsBefore + 4);
}

TEST_F(PublishWordPress, AStateFileOfAnotherSiteIsRefused)
{
    const QString path =
        WriteExport(u"foreign.xml"_s, Export(Entry("<title>一</title><summary>本文</summary>"
                                                   "<relese_dtime>2020-01-01 00:00:00</relese_dtime>")));
    // A first line naming another site, with the user name admin. It is kept in a variable because
    // the file is compared with it byte by byte at the end.
    const QByteArray foreign =
        R"({"site":"https://other.example.com/","state":"perunoa-wordpress-state","user":"admin"})"
        "\n";
    {
        QFile file(publish::StatePathFor(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    const int before = int(Posts().size());
    EXPECT_EQ(
        Check(Options(path)).first.Problem,
        u"状態ファイル「%1」は別の投稿先（https://other.example.com/、ユーザー admin）の記録です。二つのサイトの"
        u"記録を混ぜないよう、このサイトには別の状態ファイルを指定してください。"_s.arg(publish::StatePathFor(path)));
    // The run must refuse for the same reason as the check, without creating a post or writing to
    // the foreign file.
    const Outcome run = Publish(Options(path));
    EXPECT_EQ(
        run.Summary.Problem,
        u"状態ファイル「%1」は別の投稿先（https://other.example.com/、ユーザー admin）の記録です。二つのサイトの"
        u"記録を混ぜないよう、このサイトには別の状態ファイルを指定してください。"_s.arg(publish::StatePathFor(path)));
    EXPECT_EQ(int(Posts().size()), before);
    EXPECT_EQ(testsupport::ReadAll(publish::StatePathFor(path)), foreign);
}

TEST_F(PublishWordPress, APictureOverTheLimitIsListedAndItsPostArrivesWithTheOldAddress)
{
    testsupport::LocalHttpServer pictures;
    const QByteArray blog = pictures.BaseUrl().toUtf8() + "/blog/";
    // A valid PNG followed by 200000 zero bytes: over twice the site's limit of 100000, so the
    // picture can be fetched but not uploaded.
    pictures.SetRoute("/blog/big.png", Picture(Png + QByteArray(200000, '\0')));
    // big.png is named in the text and as img_file1, small.png in the text alone. The second entry
    // is written out because Entry() would give it the first author's name.
    const QString path = WriteExport(
        u"limit.xml"_s,
        Export(Entry("<title>大きな写真</title><summary>&lt;img src=\"" + blog + "big.png\"&gt;&lt;img src=\"" + blog +
                     "small.png\"&gt;</summary><relese_dtime>2022-02-02 02:02:02</relese_dtime>"
                     "<img_file1>big.png</img_file1>") +
               "<entry><name>太郎</name><title>太郎の記事</title><summary>本文</summary>"
               "<relese_dtime>2022-02-03 02:02:02</relese_dtime></entry>\n"));
    publish::PublishOptions options = Options(path);
    options.Pictures.BlogUrl = QString::fromUtf8(blog);
    options.Pictures.Folder = folder_.filePath(u"limit-pictures"_s);
    // A picture already in the folder is uploaded without being fetched (the old blog has it no more).
    ASSERT_TRUE(QDir().mkpath(options.Pictures.Folder));
    {
        QFile small(options.Pictures.Folder + u"/small.png"_s);
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write(Png);
    }
    options.Pictures.BodyPictures = true;
    options.AuthorMap = {{u"花子"_s, u"admin"_s}, {u"太郎"_s, u"taro"_s}}; // no user taro on the site
    const int before = int(Posts().size());

    const Outcome run = Publish(options);
    EXPECT_EQ(run.Summary.Problem, QString());
    EXPECT_EQ(run.Summary.PostsCreated, 2);
    EXPECT_EQ(run.Summary.MediaCreated, 1);
    // One failure and one line in Missing, although the post refers to big.png twice.
    EXPECT_EQ(run.Summary.MediaFailed, 1);
    ASSERT_EQ(run.Summary.Missing.size(), 1u) << publish::SummaryText(run.Summary).toStdString();
    const publish::ItemResult& big = run.Summary.Missing[0];
    EXPECT_EQ(big.Outcome, ItemOutcome::TooLarge);
    EXPECT_EQ(big.PictureName, u"big.png"_s);
    EXPECT_EQ(big.HttpStatus, 413);
    EXPECT_EQ(big.Detail, u"サイトのアップロードの上限を超えています: Request Entity Too Large (HTTP 413)"_s);
    EXPECT_EQ(run.Summary.AuthorsWithoutUser, QStringList{u"太郎"_s});
    // One request for big.png despite its two references, and none for small.png, which has no
    // route on the server and comes from the folder.
    EXPECT_EQ(pictures.RequestedPaths(), QList<QByteArray>{"/blog/big.png"});
    // Both posts were created, but a picture that did not arrive is enough to make the run
    // incomplete.
    EXPECT_FALSE(run.Summary.Complete());

    const QJsonArray posts = Posts();
    ASSERT_EQ(int(posts.size()), before + 2);
    for (qsizetype i = before; i < posts.size(); ++i) {
        const QJsonObject post = posts[i].toObject();
        EXPECT_EQ(post.value(u"author"_s).toInteger(), 1); // admin, and the signed-in user for 太郎
        if (post.value(u"title"_s).toObject().value(u"raw"_s).toString() != u"大きな写真"_s)
            continue;
        const QString content = post.value(u"content"_s).toObject().value(u"raw"_s).toString();
        // The picture that failed keeps its address on the old blog, so the post still has a
        // working reference as long as that blog exists. The one that arrived is replaced.
        EXPECT_TRUE(content.startsWith(u"<img src=\""_s + QString::fromUtf8(blog) + u"big.png\"><img src=\"http"_s))
            << content.toStdString();
        EXPECT_FALSE(content.contains(QString::fromUtf8(blog) + u"small.png"_s)) << content.toStdString();
        // big.png never became a media item, so there is nothing to feature.
        EXPECT_EQ(post.value(u"featured_media"_s).toInteger(), 0);
    }
}

TEST_F(PublishWordPress, ACancelledRunGoesOnWhereItStoppedAndMakesEachPostOnce)
{
    QByteArray entries;
    QStringList titles;
    for (int i = 1; i <= 12; ++i) {
        const QByteArray title = "中止のテスト " + QByteArray::number(i);
        titles.append(QString::fromUtf8(title));
        // Days 11 to 22: 10 + i always has two digits here, which keeps the date well formed and
        // gives each entry its own.
        entries += Entry("<title>" + title + "</title><summary>本文</summary><relese_dtime>2023-03-" +
                         QByteArray::number(10 + i) + " 10:00:00</relese_dtime>");
    }
    const QString path = WriteExport(u"cancel.xml"_s, Export(entries));
    publish::PublishOptions options = Options(path);
    options.Jobs = 2;
    const int before = int(Posts().size());

    // Publish() cannot be used for this run, because the publisher has to be reached from its own
    // signal to cancel it.
    Outcome cancelled;
    {
        publish::Publisher publisher;
        QEventLoop loop;
        QObject::connect(&publisher, &publish::Publisher::ItemDone, [&](const publish::ItemResult& item) {
            cancelled.Items.push_back(item);
            // Cancels from inside the signal, while the publisher is still at work. Another post
            // can be under way in the second job, so more than one may be created and Cancel may
            // be called again.
            if (item.Outcome == ItemOutcome::Created)
                publisher.Cancel();
        });
        QObject::connect(&publisher, &publish::Publisher::Finished, [&](const publish::PublishSummary& summary) {
            cancelled.Summary = summary;
            ++cancelled.Finished;
            loop.quit();
        });
        publisher.Start(options);
        QTimer::singleShot(120000, &loop, [&] {
            ADD_FAILURE() << "the run did not finish";
            loop.quit();
        });
        loop.exec();
        EXPECT_FALSE(publisher.IsRunning());
    }
    ASSERT_EQ(cancelled.Finished, 1);
    EXPECT_TRUE(cancelled.Summary.Cancelled);
    // How many posts get through depends on timing, so the test demands a range: at least the one
    // that caused the cancelling, and fewer than twelve.
    EXPECT_GE(cancelled.Summary.PostsCreated, 1);
    EXPECT_LT(cancelled.Summary.PostsCreated, 12);
    EXPECT_GT(cancelled.Summary.PostsNotReached, 0);

    // The same options and export path lead to the same state file, so posts made before the
    // cancelling count as already there. Together with the new ones they must come to twelve.
    const Outcome resumed = Publish(options);
    EXPECT_EQ(resumed.Summary.Problem, QString());
    EXPECT_TRUE(resumed.Summary.Complete());
    EXPECT_EQ(resumed.Summary.PostsCreated + resumed.Summary.PostsAlreadyThere, 12);
    const QJsonArray posts = Posts();
    QStringList arrived;
    for (qsizetype i = before; i < posts.size(); ++i)
        arrived.append(posts[i].toObject().value(u"title"_s).toObject().value(u"raw"_s).toString());
    // Sorted as text, "10" comes before "2", but in both lists alike. Comparing whole lists also
    // catches a title that arrived twice.
    arrived.sort();
    titles.sort();
    EXPECT_EQ(arrived, titles); // each once
}

} // namespace
