// Publishing's parts that need no site: the state file, the keys of entries, what a post sends, the
// upload's headers, the addresses of the REST API and the summary.

#include "Publish.h"

#include "BodyPictures.h"
#include "LocalHttpServer.h"
#include "PublishEntries.h"
#include "PublishState.h"
#include "PublishTestSupport.h"
#include "SiteApi.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QJsonDocument>
#include <QTimeZone>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;
using publish::PublishEntry;
using publish::PublishState;
using publish::StateItem;
using testsupport::MakeEntry;
using testsupport::ReadAll;
using testsupport::WriteTempFile;

namespace {

const QUrl Site(u"https://blog.example.com/"_s);

QString StateFile(const QByteArray& bytes)
{
    static int count = 0;
    return WriteTempFile(bytes, u"state-%1.json"_s.arg(++count));
}

const QByteArray Header = R"({"site":"https://blog.example.com/","state":"perunoa-wordpress-state","user":"hanako"})"
                          "\n";

// ---- the state file ---------------------------------------------------------------------------------

TEST(PublishState, NewFileNamesSiteAndUserOnly)
{
    const QString path = WriteTempFile({}, u"state-new.json"_s);
    QFile::remove(path);
    PublishState state;
    ASSERT_EQ(state.Open(path, QUrl(u"https://hanako:secret@blog.example.com"_s), u"hanako"_s), QString());
    EXPECT_EQ(state.AddPost(u"id:7"_s, {41, u"https://blog.example.com/?p=41"_s}), QString());
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith(Header)) << bytes.constData();
    EXPECT_FALSE(bytes.contains("secret"));
}

TEST(PublishState, TornLastLineIsLeftOutAndKeptApartFromTheNext)
{
    const QString path = StateFile(Header + R"({"post":"id:1","id":10,"link":"a"})"
                                            "\n"
                                            R"({"intent":"post","key":"id:2"})"
                                            "\n"
                                            R"({"post":"id:2","id":1)");
    PublishState state;
    ASSERT_EQ(state.Open(path, Site, u"hanako"_s), QString());
    EXPECT_EQ(state.Posts().size(), 1);
    EXPECT_TRUE(state.PostIntents().contains(u"id:2"_s)); // under way when the run was killed
    ASSERT_EQ(state.AddPost(u"id:3"_s, {12, u"c"_s}), QString());

    PublishState again;
    ASSERT_EQ(again.Read(path, Site, u"hanako"_s), QString());
    EXPECT_EQ(again.Posts().size(), 2);
    EXPECT_EQ(again.Posts().value(u"id:3"_s).Id, 12);
    EXPECT_FALSE(again.Posts().contains(u"id:2"_s));
}

TEST(PublishState, KeepsWhatEachItemBecameAndForgetsOnRequest)
{
    const QString path = StateFile({});
    QFile::remove(path);
    {
        PublishState state;
        ASSERT_EQ(state.Open(path, Site, u"hanako"_s), QString());
        ASSERT_EQ(state.IntendMedia(u"photos/a.png"_s), QString());
        ASSERT_EQ(state.AddMedia(u"photos/a.png"_s, {5, u"https://blog.example.com/up/a.png"_s}), QString());
        ASSERT_EQ(state.IntendPost(u"h:1"_s), QString());
        ASSERT_EQ(state.AddPost(u"h:1"_s, {6, u"https://blog.example.com/?p=6"_s}), QString());
        ASSERT_EQ(state.IntendPost(u"h:2"_s), QString());
        ASSERT_EQ(state.AddPost(u"h:2"_s, {7, u"https://blog.example.com/?p=7"_s}), QString());
        ASSERT_EQ(state.ForgetPost(u"h:2"_s), QString());
    }
    PublishState state;
    ASSERT_EQ(state.Open(path, Site, u"hanako"_s), QString());
    EXPECT_EQ(state.Media().value(u"photos/a.png"_s).Address, u"https://blog.example.com/up/a.png"_s);
    EXPECT_EQ(state.Posts().value(u"h:1"_s).Id, 6);
    EXPECT_FALSE(state.Posts().contains(u"h:2"_s));
    EXPECT_TRUE(state.PostIntents().isEmpty());
    EXPECT_TRUE(state.MediaIntents().isEmpty());
}

struct RefusalCase
{
    const char* Label;
    QByteArray Bytes;
    QUrl Site;
    QString User;
    QString Message; // %1: the file
};

TEST(PublishState, RefusesAFileOfAnotherSiteOrNoStateFile)
{
    const RefusalCase cases[] = {
        {"another site", Header, QUrl(u"https://other.example.com/"_s), u"hanako"_s,
         u"状態ファイル「%1」は別の投稿先（https://blog.example.com/、ユーザー hanako）の記録です。二つのサイトの記録を"
         u"混ぜないよう、このサイトには別の状態ファイルを指定してください。"_s},
        {"another user", Header, Site, u"taro"_s,
         u"状態ファイル「%1」は別の投稿先（https://blog.example.com/、ユーザー hanako）の記録です。二つのサイトの記録を"
         u"混ぜないよう、このサイトには別の状態ファイルを指定してください。"_s},
        {"no state file", "<?xml version=\"1.0\"?>\n<export/>\n", Site, u"hanako"_s,
         u"「%1」は WordPress への投稿の状態ファイルではありません。別の状態ファイルを指定してください。"_s},
    };
    for (const RefusalCase& test : cases) {
        SCOPED_TRACE(test.Label);
        const QString path = StateFile(test.Bytes);
        PublishState state;
        EXPECT_EQ(state.Open(path, test.Site, test.User), test.Message.arg(path));
        EXPECT_EQ(ReadAll(path), test.Bytes); // nothing added to a file that is not ours
    }
}

TEST(PublishState, FirstLineTornStartsAfresh)
{
    const QString path = StateFile(R"({"site":"https://blog.exa)");
    PublishState state;
    ASSERT_EQ(state.Open(path, Site, u"hanako"_s), QString());
    EXPECT_EQ(ReadAll(path), Header);
}

// ---- entries: keys and what a post sends --------------------------------------------------------------

QString ExportFile(const QList<QByteArray>& entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries>\n";
    for (const QByteArray& entry : entries)
        xml += entry + '\n';
    xml += "</entries>\n</export>\n";
    return WriteTempFile(xml);
}

QByteArray Entry(const QByteArray& title, const QByteArray& time, const QByteArray& body = "本文",
                 const QByteArray& extra = {})
{
    return "<entry>" + extra + "<name>花子</name><title>" + title + "</title><summary>" + body +
           "</summary><contents></contents><com_flg>1</com_flg><track_flg>1</track_flg><relese_dtime>" + time +
           "</relese_dtime></entry>";
}

QStringList Keys(const QString& path, const QDateTime& conversionTime = testsupport::FixedConversionTime())
{
    const publish::ExportEntries read = publish::ReadPublishEntries(path, conversionTime, {});
    EXPECT_EQ(read.Problem, QString());
    QStringList keys;
    for (const PublishEntry& entry : read.Entries)
        keys.append(entry.Key);
    return keys;
}

TEST(EntryKeys, TheExportsOwnIdsWhenEveryEntryHasAUniqueOne)
{
    EXPECT_EQ(Keys(ExportFile({Entry("a", "2020-01-01 10:00:00", "x", "<entry_id>101</entry_id>"),
                               Entry("b", "2020-01-02 10:00:00", "x", "<entry_id> 102 </entry_id>")})),
              (QStringList{u"id:101"_s, u"id:102"_s}));
    // The id attribute serves as well.
    EXPECT_EQ(Keys(ExportFile({"<entry id=\"9\">" + Entry("a", "2020-01-01 10:00:00").mid(7)})),
              (QStringList{u"id:9"_s}));
}

TEST(EntryKeys, HashesWhenIdsAreMissingOrShared)
{
    const QByteArray one = Entry("a", "2020-01-01 10:00:00", "x", "<entry_id>5</entry_id>");
    const QByteArray shared = Entry("b", "2020-01-02 10:00:00", "x", "<entry_id>5</entry_id>");
    const QByteArray none = Entry("b", "2020-01-02 10:00:00", "x");
    for (const QList<QByteArray>& entries : {QList<QByteArray>{one, shared}, QList<QByteArray>{one, none}}) {
        const QStringList keys = Keys(ExportFile(entries));
        ASSERT_EQ(keys.size(), 2);
        EXPECT_TRUE(keys[0].startsWith(u"h:"_s)) << keys[0].toStdString();
        EXPECT_NE(keys[0], keys[1]);
    }
}

TEST(EntryKeys, StableAcrossRunsAndReExportsAndCountedForExactDuplicates)
{
    const QByteArray dated = Entry("同じ題", "2020-01-01 10:00:00");
    const QByteArray undated = Entry("日付なし", "");
    const QStringList first = Keys(ExportFile({dated, undated, dated}));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[2], first[0] + u"#2"_s);
    EXPECT_NE(first[0], first[1]);
    // Another day's run gives the undated entry another time, not another key.
    EXPECT_EQ(Keys(ExportFile({dated, undated, dated}), QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC)), first);
    // A re-export with a new entry in front keeps the keys of the others.
    const QStringList again = Keys(ExportFile({Entry("新しい記事", "2021-01-01 00:00:00"), dated, undated, dated}));
    EXPECT_EQ(again.mid(1), first);
}

struct PostCase
{
    const char* Label;
    QByteArray Entry;
    QJsonObject Expected;
};

TEST(PostFields, TitleContentDateFlagsAndStatus)
{
    const QByteArray base =
        "<name>花子</name><title>題&amp;名\n二行め</title><summary>&lt;p&gt;本文&lt;/p&gt;</summary>";
    const PostCase cases[] = {
        {"extended body after a more line",
         "<entry>" + base +
             "<contents>続き</contents><com_flg>1</com_flg><track_flg>1</track_flg>"
             "<relese_dtime>2019-12-31 23:59:58</relese_dtime></entry>",
         {{u"title"_s, u"題&名 二行め"_s},
          {u"content"_s, u"<p>本文</p>\n<!--more-->\n続き"_s},
          {u"date"_s, u"2019-12-31T23:59:58"_s},
          {u"status"_s, u"publish"_s},
          {u"comment_status"_s, u"open"_s},
          {u"ping_status"_s, u"open"_s}}},
        {"a more comment of the blog's own does not cut the teaser",
         "<entry><name>花子</name><title>題</title><summary>前&lt;!--more--&gt;後</summary>"
         "<contents>続&lt;!--more 続き--&gt;き</contents><com_flg>1</com_flg><track_flg>1</track_flg>"
         "<relese_dtime>2019-12-31 23:59:58</relese_dtime></entry>",
         {{u"title"_s, u"題"_s},
          {u"content"_s, u"前<!-- more-->後\n<!--more-->\n続<!-- more 続き-->き"_s},
          {u"date"_s, u"2019-12-31T23:59:58"_s},
          {u"status"_s, u"publish"_s},
          {u"comment_status"_s, u"open"_s},
          {u"ping_status"_s, u"open"_s}}},
        {"flags 0 close, an empty extended body adds no more line",
         "<entry>" + base +
             "<contents></contents><com_flg>0</com_flg><track_flg>0</track_flg>"
             "<relese_dtime>2019-01-02 03:04:05.000+09:00</relese_dtime></entry>",
         {{u"title"_s, u"題&名 二行め"_s},
          {u"content"_s, u"<p>本文</p>"_s},
          {u"date"_s, u"2019-01-02T03:04:05"_s},
          {u"status"_s, u"publish"_s},
          {u"comment_status"_s, u"closed"_s},
          {u"ping_status"_s, u"closed"_s}}},
        {"only \"0\" closes; undated gets the form's time",
         "<entry>" + base +
             "<contents></contents><com_flg> 0</com_flg><track_flg></track_flg>"
             "<relese_dtime>2019-02-30 00:00:00</relese_dtime></entry>",
         {{u"title"_s, u"題&名 二行め"_s},
          {u"content"_s, u"<p>本文</p>"_s},
          {u"date"_s, u"2010-04-05T06:07:08"_s},
          {u"status"_s, u"publish"_s},
          {u"comment_status"_s, u"open"_s},
          {u"ping_status"_s, u"open"_s}}},
    };
    for (const PostCase& test : cases) {
        SCOPED_TRACE(test.Label);
        const publish::ExportEntries read =
            publish::ReadPublishEntries(ExportFile({test.Entry}), testsupport::FixedConversionTime(),
                                        QDateTime(QDate(2010, 4, 5), QTime(6, 7, 8), Qt::UTC));
        ASSERT_EQ(read.Problem, QString());
        ASSERT_EQ(read.Entries.size(), 1u);
        const PublishEntry& entry = read.Entries[0];
        const QJsonObject fields = publish::PostFields(entry, publish::PostContent(entry), false, 0, 0);
        EXPECT_EQ(QJsonDocument(fields).toJson(), QJsonDocument(test.Expected).toJson());
    }
}

TEST(PostFields, DraftAuthorAndFeaturedImage)
{
    PublishEntry entry;
    entry.Title = u"t"_s;
    entry.Time = u"2020-02-03 04:05:06"_s;
    const QJsonObject fields = publish::PostFields(entry, u"c"_s, true, 3, 17);
    EXPECT_EQ(fields.value(u"status"_s).toString(), u"draft"_s);
    EXPECT_EQ(fields.value(u"author"_s).toInteger(), 3);
    EXPECT_EQ(fields.value(u"featured_media"_s).toInteger(), 17);
    EXPECT_EQ(fields.value(u"date"_s).toString(), u"2020-02-03T04:05:06"_s);
}

TEST(PublishEntries, AnExportThatCannotBeReadSaysWhy)
{
    const publish::ExportEntries read =
        publish::ReadPublishEntries(u"/nonexistent/export.xml"_s, testsupport::FixedConversionTime(), {});
    EXPECT_TRUE(read.Entries.empty());
    EXPECT_TRUE(read.Problem.contains(u"/nonexistent/export.xml"_s)) << read.Problem.toStdString();
}

// ---- the site's API ------------------------------------------------------------------------------------

TEST(SiteApi, RestAddressesWithAndWithoutPrettyPermalinks)
{
    QUrlQuery query;
    query.addQueryItem(u"search"_s, u"夏 & 冬"_s);
    EXPECT_EQ(publish::RestAddress(QUrl(u"https://example.com/blog"_s), false, u"wp/v2/posts"_s, query)
                  .toString(QUrl::FullyEncoded),
              u"https://example.com/blog/wp-json/wp/v2/posts?search=%E5%A4%8F%20%26%20%E5%86%AC"_s);
    EXPECT_EQ(publish::RestAddress(QUrl(u"https://example.com/"_s), true, u"wp/v2/posts"_s, query)
                  .toString(QUrl::FullyEncoded),
              u"https://example.com/?rest_route=/wp/v2/posts&search=%E5%A4%8F%20%26%20%E5%86%AC"_s);
    EXPECT_EQ(publish::RestAddress(QUrl(u"http://127.0.0.1:8080"_s), false, {}).toString(),
              u"http://127.0.0.1:8080/wp-json/"_s);
}

TEST(SiteApi, PlainHttpOutsideLoopback)
{
    EXPECT_TRUE(publish::IsPlainHttpOutsideLoopback(QUrl(u"http://blog.example.com/"_s)));
    EXPECT_FALSE(publish::IsPlainHttpOutsideLoopback(QUrl(u"https://blog.example.com/"_s)));
    EXPECT_FALSE(publish::IsPlainHttpOutsideLoopback(QUrl(u"http://127.0.0.1:8080/"_s)));
    EXPECT_FALSE(publish::IsPlainHttpOutsideLoopback(QUrl(u"http://localhost/"_s)));
    EXPECT_FALSE(publish::IsPlainHttpOutsideLoopback(QUrl(u"http://[::1]:8080/"_s)));
}

TEST(SiteApi, UploadNamesAndHeaders)
{
    EXPECT_EQ(publish::UploadFileName(u"photos/2020/a-1.png"_s), u"a-1.png"_s);
    const QString japanese = publish::UploadFileName(u"写真/夏.PNG"_s);
    EXPECT_TRUE(japanese.startsWith(u"picture-"_s) && japanese.endsWith(u".png"_s)) << japanese.toStdString();
    EXPECT_NE(japanese, publish::UploadFileName(u"写真/冬.PNG"_s));
    EXPECT_EQ(publish::UploadHeaders(u"写真/夏.gif"_s),
              (QList<QByteArray>{"Content-Type: image/gif",
                                 "Content-Disposition: attachment; filename*=UTF-8''%E5%A4%8F.gif; filename=\"" +
                                     publish::UploadFileName(u"写真/夏.gif"_s).toLatin1() + '"'}));
}

TEST(SiteApi, TimeZoneAsTheSiteNamesIt)
{
    EXPECT_EQ(publish::SiteTimeZone({{u"timezone_string"_s, u"Asia/Tokyo"_s}, {u"gmt_offset"_s, 9}}), u"Asia/Tokyo"_s);
    EXPECT_EQ(publish::SiteTimeZone({{u"timezone_string"_s, u""_s}, {u"gmt_offset"_s, 9}}), u"UTC+9"_s);
    EXPECT_EQ(publish::SiteTimeZone({{u"timezone_string"_s, u""_s}, {u"gmt_offset"_s, u"-3.5"_s}}), u"UTC-3.5"_s);
    EXPECT_EQ(publish::SiteTimeZone({{u"gmt_offset"_s, 0}}), u"UTC"_s);
}

// ---- signing in, against a stand-in for a site ---------------------------------------------------------------

testsupport::HttpRoute Answer(int status, const QByteArray& body)
{
    testsupport::HttpRoute route;
    route.Status = status;
    route.Body = body;
    return route;
}

const QByteArray Index =
    R"({"name":"blog","namespaces":["oembed/1.0","wp/v2"],"timezone_string":"Asia/Tokyo","gmt_offset":9})";
const QByteArray Author = R"({"id":2,"name":"花子","capabilities":{"publish_posts":true,"upload_files":true}})";
const QByteArray WrongPassword =
    R"({"code":"incorrect_password","message":"The provided password is an invalid application password.","data":{"status":401}})";

struct SignInCase
{
    const char* Label;
    std::vector<std::pair<QByteArray, testsupport::HttpRoute>> Routes;
    bool RestAnswers = false;
    bool SignedIn = false;
    bool CanPublish = false;
    bool CanUpload = false;
    qint64 MaxUploadBytes = 0;
    QString TimeZone;
    QString Problem; // %1: the site
};

std::pair<publish::SiteCheck, publish::PublishPlan> CheckSite(const publish::PublishOptions& options)
{
    return testsupport::CheckSite(options, 30000);
}

TEST(SignIn, SaysWhatTheSiteAllowsOrWhatToDo)
{
    const SignInCase cases[] = {
        {"an author on a site with pretty permalinks",
         {{"/wp-json/", Answer(200, Index)},
          {"/wp-json/wp/v2/users/me?context=edit", Answer(200, Author)},
          {"/wp-json/wp-block-editor/v1/settings", Answer(200, R"({"maxUploadFileSize":2097152})")}},
         true,
         true,
         true,
         true,
         2097152,
         u"Asia/Tokyo"_s,
         {}},
        {"wrong password, the API only at ?rest_route=",
         {{"/wp-json/", Answer(404, "<html>not found</html>")},
          {"/?rest_route=/", Answer(200, R"({"namespaces":["wp/v2"],"timezone_string":"","gmt_offset":-3.5})")},
          {"/?rest_route=/wp/v2/users/me&context=edit", Answer(401, WrongPassword)}},
         true,
         false,
         false,
         false,
         0,
         u"UTC-3.5"_s,
         u"ユーザー名 hanako かアプリケーションパスワードが違います (HTTP 401)。WordPress の管理画面の「ユーザー → "
         u"プロフィール → アプリケーションパスワード」で作ったパスワードを指定してください。"_s},
        {"a contributor may not publish",
         {{"/wp-json/", Answer(200, Index)},
          {"/wp-json/wp/v2/users/me?context=edit",
           Answer(200, R"({"id":3,"name":"c","capabilities":{"edit_posts":true}})")}},
         true,
         true,
         false,
         false,
         0,
         u"Asia/Tokyo"_s,
         u"ユーザー hanako には投稿を公開する権限がありません (HTTP 403)。「投稿者」以上の権限グループのユーザーを"
         u"指定してください。"_s},
        {"no REST API at either address",
         {{"/wp-json/", Answer(404, "<html>not found</html>")}, {"/?rest_route=/", Answer(404, "<html></html>")}},
         false,
         false,
         false,
         false,
         0,
         {},
         u"サイト「%1」に WordPress の REST API が見つかりません (HTTP 404)。サイトのアドレスが正しいか、REST API を"
         u"止めるプラグインが入っていないか確かめてください。"_s},
        {"not WordPress",
         {{"/wp-json/", Answer(200, "<html>a shop</html>")}, {"/?rest_route=/", Answer(200, "<html>a shop</html>")}},
         false,
         false,
         false,
         false,
         0,
         {},
         u"サイト「%1」は WordPress の REST API として答えません。WordPress のサイトのアドレスを指定してください。"_s},
        {"REST API switched off",
         {{"/wp-json/", Answer(403, R"({"code":"rest_disabled","message":"off"})")}},
         false,
         false,
         false,
         false,
         0,
         {},
         u"サイト「%1」の REST API が使えません (HTTP 403)。REST API を止めるプラグインや設定がないか確かめてください。"_s},
    };
    const QString exportPath = ExportFile({Entry("a", "2020-01-01 10:00:00")});
    for (const SignInCase& test : cases) {
        SCOPED_TRACE(test.Label);
        testsupport::LocalHttpServer server;
        for (const auto& [path, route] : test.Routes)
            server.SetRoute(path, route);
        publish::PublishOptions options;
        options.Access.Site = QUrl(server.BaseUrl() + u"/"_s);
        options.Access.User = u"hanako"_s;
        options.Access.Password = u"pass word"_s;
        options.ExportPath = exportPath;
        const auto [site, plan] = CheckSite(options);
        EXPECT_EQ(site.RestAnswers, test.RestAnswers);
        EXPECT_EQ(site.SignedIn, test.SignedIn);
        EXPECT_EQ(site.CanPublish, test.CanPublish);
        EXPECT_EQ(site.CanUpload, test.CanUpload);
        EXPECT_EQ(site.MaxUploadBytes, test.MaxUploadBytes);
        EXPECT_EQ(site.TimeZone, test.TimeZone);
        EXPECT_FALSE(site.PlainHttp);
        EXPECT_EQ(site.Problem,
                  test.Problem.contains(u"%1"_s) ? test.Problem.arg(server.BaseUrl() + u"/"_s) : test.Problem);
        EXPECT_EQ(plan.EntryCount, 1);
        EXPECT_EQ(plan.PostsToCreate, 1);
        for (const QByteArray& request : server.Requests())
            EXPECT_FALSE(request.contains("pass word")); // sent only as Basic authentication
    }
}

TEST(SignIn, NothingListeningOrNoWebAddress)
{
    publish::PublishOptions options;
    options.Access.Site = QUrl(u"http://127.0.0.1:1/"_s);
    options.Access.User = u"hanako"_s;
    options.ExportPath = ExportFile({Entry("a", "2020-01-01 10:00:00")});
    const publish::SiteCheck site = CheckSite(options).first;
    EXPECT_TRUE(site.Problem.startsWith(u"サイト「http://127.0.0.1:1/」につながりません: "_s))
        << site.Problem.toStdString();
    EXPECT_TRUE(site.Problem.endsWith(u" アドレスとネットワークを確かめてください。"_s)) << site.Problem.toStdString();

    options.Access.Site = QUrl(u"ftp://blog.example.com/"_s);
    EXPECT_EQ(
        CheckSite(options).first.Problem,
        u"サイトのアドレス「ftp://blog.example.com/」は http か https のアドレスではありません。WordPress のサイトの"
        u"アドレス（https://example.com/ など）を指定してください。"_s);
}

struct FakeRunCase
{
    const char* Label;
    testsupport::HttpRoute Posts;
    int Created = 0;
    int Failed = 0;
    QString Detail; // of every failed post
};

TEST(PublishRun, ARefusedPostStopsNoOtherAndABusySiteIsWaitedFor)
{
    testsupport::HttpRoute busy = Answer(201, R"({"id":5,"link":"http://127.0.0.1/?p=5"})");
    busy.BusyFirst = 2; // a 503 with Retry-After: 1, twice
    const FakeRunCase cases[] = {
        {"refused",
         Answer(400, R"({"code":"rest_invalid_param","message":"無効なパラメーター: date","data":{"status":400}})"), 0,
         3, u"WordPress が記事を受け付けませんでした: 無効なパラメーター: date (HTTP 400)"_s},
        {"busy, then created", busy, 3, 0, {}},
    };
    const QString exportPath = ExportFile(
        {Entry("一", "2020-01-01 10:00:00"), Entry("二", "2020-01-02 10:00:00"), Entry("三", "2020-01-03 10:00:00")});
    for (const FakeRunCase& test : cases) {
        SCOPED_TRACE(test.Label);
        testsupport::LocalHttpServer server;
        server.SetRoute("/wp-json/", Answer(200, Index));
        server.SetRoute("/wp-json/wp/v2/users/me?context=edit", Answer(200, Author));
        server.SetRoute("/wp-json/wp/v2/posts", test.Posts);
        publish::PublishOptions options;
        options.Access.Site = QUrl(server.BaseUrl() + u"/"_s);
        options.Access.User = u"hanako"_s;
        options.Access.Password = u"secret-application-password"_s;
        options.ExportPath = exportPath;
        options.StatePath = WriteTempFile({}, u"fake-state.json"_s);
        QFile::remove(options.StatePath);
        options.Jobs = 1;

        publish::Publisher publisher;
        publish::PublishSummary summary;
        std::vector<publish::ItemResult> items;
        QEventLoop loop;
        QObject::connect(&publisher, &publish::Publisher::ItemDone,
                         [&](const publish::ItemResult& item) { items.push_back(item); });
        QObject::connect(&publisher, &publish::Publisher::Finished, [&](const publish::PublishSummary& done) {
            summary = done;
            loop.quit();
        });
        publisher.Start(options);
        QTimer::singleShot(30000, &loop, [&] {
            ADD_FAILURE() << "the run did not finish";
            loop.quit();
        });
        loop.exec();
        EXPECT_EQ(summary.Problem, QString());
        EXPECT_EQ(summary.PostsCreated, test.Created);
        EXPECT_EQ(summary.PostsFailed, test.Failed);
        ASSERT_EQ(items.size(), 3u);
        for (const publish::ItemResult& item : items)
            EXPECT_EQ(item.Detail, test.Detail);
        EXPECT_EQ(int(summary.Missing.size()), test.Failed);
        int posted = 0;
        for (const QByteArray& request : server.Requests()) {
            EXPECT_FALSE(request.contains("secret-application-password"));
            if (request.startsWith("POST /wp-json/wp/v2/posts "))
                ++posted;
        }
        EXPECT_EQ(posted, test.Failed ? 3 : 5); // each post once, the busy answers asked again
        EXPECT_FALSE(ReadAll(options.StatePath).contains("secret-application-password"));
    }
}

// ---- pointing references at their media ------------------------------------------------------------------

TEST(RewritePictureReferences, EachPictureGetsItsOwnAddress)
{
    const QString blog = u"http://old.example.jp/blog/"_s;
    const QString text =
        u"<img src=\"http://old.example.jp/blog/a/1.png\"><a href=\"http://old.example.jp/blog/b.gif\">"
        u"<img src=\"http://old.example.jp/blog/missing.png\"> http://old.example.jp/blog/a/1.png"_s;
    const QHash<QString, QString> addresses{{u"a/1.png"_s, u"https://new.example.com/up/1.png"_s},
                                            {u"b.gif"_s, u"https://new.example.com/up/b-2.gif"_s}};
    QStringList kept;
    QSet<QString> rewritten;
    EXPECT_EQ(convert::RewritePictureReferences(text, blog, addresses, &kept, &rewritten),
              u"<img src=\"https://new.example.com/up/1.png\"><a href=\"https://new.example.com/up/b-2.gif\">"
              u"<img src=\"http://old.example.jp/blog/missing.png\"> http://old.example.jp/blog/a/1.png"_s);
    EXPECT_EQ(kept, QStringList{u"missing.png"_s});
    EXPECT_EQ(rewritten, (QSet<QString>{u"a/1.png"_s, u"b.gif"_s}));
}

// ---- the summary ----------------------------------------------------------------------------------------------

TEST(SummaryText, CountsThenWhatDidNotArrive)
{
    publish::PublishSummary summary;
    summary.PostsCreated = 3;
    summary.PostsAlreadyThere = 1;
    summary.PostsFailed = 1;
    summary.MediaCreated = 2;
    summary.MediaFailed = 1;
    summary.AuthorsWithoutUser = QStringList{u"花子"_s, u"太郎"_s};
    summary.Missing.push_back({publish::ItemKind::Post,
                               4,
                               u"夏の日"_s,
                               {},
                               publish::ItemOutcome::Failed,
                               0,
                               {},
                               400,
                               u"WordPress が記事を受け付けませんでした: 無効な日付 (HTTP 400)"_s});
    summary.Missing.push_back({publish::ItemKind::Media,
                               5,
                               u"冬"_s,
                               u"big/a.png"_s,
                               publish::ItemOutcome::TooLarge,
                               0,
                               {},
                               413,
                               u"サイトのアップロードの上限を超えています: サイトが HTTP 413 を返しました。"_s});
    EXPECT_EQ(
        publish::SummaryText(summary),
        u"記事: 新しく投稿 3 件、投稿済み 1 件、投稿できなかった記事 1 件\n"
        u"画像: 新しくアップロード 2 枚、アップロード済み 0 枚、届かなかった画像 1 枚\n"
        u"WordPress にユーザーが見つからない著者 (投稿はサインインしたユーザーのものにしました): 花子、太郎\n"
        u"届かなかった記事と画像:\n"
        u"  記事 4「夏の日」: WordPress が記事を受け付けませんでした: 無効な日付 (HTTP 400)\n"
        u"  記事 5 の画像 big/a.png: サイトのアップロードの上限を超えています: サイトが HTTP 413 を返しました。\n"_s);
    EXPECT_FALSE(summary.Complete());
}

TEST(SummaryText, ARunThatCouldNotStartOrWasCancelled)
{
    publish::PublishSummary refused;
    refused.Problem = u"ユーザー名 hanako かアプリケーションパスワードが違います (HTTP 401)。"_s;
    EXPECT_EQ(publish::SummaryText(refused),
              u"投稿できませんでした: ユーザー名 hanako かアプリケーションパスワードが違います (HTTP 401)。\n"_s);

    publish::PublishSummary cancelled;
    cancelled.PostsCreated = 2;
    cancelled.Cancelled = true;
    cancelled.PostsNotReached = 7;
    EXPECT_EQ(publish::SummaryText(cancelled),
              u"記事: 新しく投稿 2 件、投稿済み 0 件、投稿できなかった記事 0 件\n"
              u"画像: 新しくアップロード 0 枚、アップロード済み 0 枚、届かなかった画像 0 枚\n"
              u"中止しました。まだ投稿していない記事が 7 件あります。もう一度実行すると続きから投稿します。\n"_s);
    EXPECT_FALSE(cancelled.Complete());
}

} // namespace
