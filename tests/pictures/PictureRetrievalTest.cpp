// Picture retrieval against a real HTTP server on 127.0.0.1.

#include "PictureRetrieval.h"

#include "BodyPictures.h"
#include "LocalHttpServer.h"
#include "PictureFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <cctype>
#include <thread>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using convert::PictureOutcome;
using convert::PictureRequest;
using convert::PictureResult;
using testsupport::HttpRoute;

namespace convert {
void PrintTo(PictureOutcome outcome, std::ostream* os)
{
    *os << OutcomeName(outcome).toStdString();
}
} // namespace convert

namespace {

// ---- where a picture comes from and goes to ---------------------------------------------------------

struct PlaceCase
{
    const char* Label;
    QString BlogUrl;
    QString Folder;
    QString Name;
    QByteArray Address; // expected, fully encoded; empty when refused
    QString Destination;
};

class PlacePictureTest : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(PlacePictureTest, JoinsAddressAndDestination)
{
    const PlaceCase& c = GetParam();
    const convert::PicturePlace place = convert::PlacePicture(c.BlogUrl, c.Folder, c.Name);
    ASSERT_TRUE(place.IsSafe()) << place.Problem.toStdString();
    EXPECT_EQ(place.Address.toEncoded(), c.Address);
    EXPECT_EQ(place.Destination, c.Destination);
}

const QString Blog = u"https://blog.example.jp/taro/"_s;

INSTANTIATE_TEST_SUITE_P(
    Names, PlacePictureTest,
    ::testing::Values(PlaceCase{"plain", Blog, u"/pics/"_s, u"a.jpg"_s, "https://blog.example.jp/taro/a.jpg",
                                u"/pics/a.jpg"_s},
                      PlaceCase{"folder without separator is joined as it is", Blog, u"/pics"_s, u"a.jpg"_s,
                                "https://blog.example.jp/taro/a.jpg", u"/picsa.jpg"_s},
                      PlaceCase{"address without slash is joined as it is", u"https://blog.example.jp/taro"_s, u"/p/"_s,
                                u"a.jpg"_s, "https://blog.example.jp/taroa.jpg", u"/p/a.jpg"_s},
                      PlaceCase{"a bare host gets its root path", u"https://blog.example.jp"_s, u"/p/"_s, u"a.jpg"_s,
                                "https://blog.example.jp/a.jpg", u"/p/a.jpg"_s},
                      PlaceCase{"empty folder: relative to the current folder", Blog, QString(), u"a.jpg"_s,
                                "https://blog.example.jp/taro/a.jpg", u"a.jpg"_s},
                      PlaceCase{"Japanese and blanks are encoded as UTF-8", Blog, u"/p/"_s, u"写真 1.jpg"_s,
                                "https://blog.example.jp/taro/%E5%86%99%E7%9C%9F%201.jpg", u"/p/写真 1.jpg"_s},
                      PlaceCase{"percent, question mark and hash belong to the name", Blog, u"/p/"_s, u"100%?#.jpg"_s,
                                "https://blog.example.jp/taro/100%25%3F%23.jpg", u"/p/100%?#.jpg"_s},
                      PlaceCase{"a subfolder inside the folder", Blog, u"/p/"_s, u"2008/07/a.jpg"_s,
                                "https://blog.example.jp/taro/2008/07/a.jpg", u"/p/2008/07/a.jpg"_s},
                      PlaceCase{"a backslash that does not climb stays in the name", Blog, u"/p/"_s, u"sub\\a.jpg"_s,
                                "https://blog.example.jp/taro/sub%5Ca.jpg", u"/p/sub\\a.jpg"_s},
                      PlaceCase{"dots that are not a parent segment", Blog, u"/p/"_s, u"..a..jpg"_s,
                                "https://blog.example.jp/taro/..a..jpg", u"/p/..a..jpg"_s},
                      PlaceCase{"an encoded blog address is kept", u"http://127.0.0.1:8080/ブログ/"_s, u"/p/"_s,
                                u"a.jpg"_s, "http://127.0.0.1:8080/%E3%83%96%E3%83%AD%E3%82%B0/a.jpg", u"/p/a.jpg"_s}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PlacePicture, RefusesNamesThatLeaveTheFolder)
{
    struct Case
    {
        QString Name;
        QString Why;
    };
    const Case cases[] = {
        {u"../a.jpg"_s, u"「..」を含む"_s},     {u"sub/../../a.jpg"_s, u"「..」を含む"_s},
        {u"..\\a.jpg"_s, u"「..」を含む"_s},    {u"sub\\..\\..\\a.jpg"_s, u"「..」を含む"_s},
        {u".."_s, u"「..」を含む"_s},           {u"/etc/passwd"_s, u"絶対パス"_s},
        {u"\\Windows\\a.jpg"_s, u"絶対パス"_s}, {u"C:a.jpg"_s, u"ドライブ名付き"_s},
        {u"c:\\a.jpg"_s, u"ドライブ名付き"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const convert::PicturePlace place = convert::PlacePicture(Blog, u"/p/"_s, c.Name);
        EXPECT_EQ(place.Problem,
                  u"画像名「%1」は画像保存用フォルダの外を指すので取得しませんでした (%2)。"_s.arg(c.Name, c.Why));
        EXPECT_TRUE(place.Address.isEmpty());
        EXPECT_TRUE(place.Destination.isEmpty());
    }
}

TEST(PlacePicture, FetchesOnlyFromHttpAndHttps)
{
    for (const QString& blog :
         {u"ftp://blog.example.jp/taro/"_s, u"file:///tmp/"_s, QString(), u"taro"_s, u"javascript:alert(1)//"_s}) {
        SCOPED_TRACE(blog.toStdString());
        const convert::PicturePlace place = convert::PlacePicture(blog, u"/p/"_s, u"a.jpg"_s);
        EXPECT_EQ(place.Problem, u"画像の取得元「%1」は http か https のアドレスではありません。"_s.arg(blog));
    }
}

TEST(PictureRequests, ListsTheNamesOfEachEntryInOrderWithoutEmptyOnes)
{
    const std::vector<convert::EntryPictures> entries = {
        {1, {u"\n  a1.jpg\n"_s, u" \t\r\n"_s, u"a3.jpg"_s}, {}},
        {2, {QString(), QString(), QString()}, {}},
        {4, {QString(), QString(), u"only3.jpg"_s}, {}},
    };
    const std::vector<PictureRequest> requests = convert::PictureRequests(entries);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].EntryNumber, 1);
    EXPECT_EQ(requests[0].Name, u"a1.jpg"_s); // without the XML whitespace around it
    EXPECT_EQ(requests[1].Name, u"a3.jpg"_s);
    EXPECT_EQ(requests[2].EntryNumber, 4);
    EXPECT_EQ(requests[2].Name, u"only3.jpg"_s);
}

// ---- what the user writes for the picture options ---------------------------------------------------

TEST(ParsePictureSize, ReadsBytesAndUnitsAndRefusesTheRest)
{
    const struct
    {
        const char16_t* Text;
        qint64 Bytes;
    } cases[] = {
        {u"1", 1},
        {u"500K", 500 * 1024},
        {u" 50m ", 50 * 1024 * 1024},
        {u"2G", qint64(2) << 30},
        {u"", 0},
        {u"0", 0},
        {u"-5M", 0},
        {u"1.5M", 0},
        {u"50MB", 0},
        {u"大きい", 0},
        {u"99999999999G", 0}, // past what any file holds
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(QString::fromUtf16(each.Text).toStdString());
        EXPECT_EQ(convert::ParsePictureSize(QString::fromUtf16(each.Text)), each.Bytes);
    }
}

TEST(PictureRewriteBase, TakesAnAddressWithAHostAndEndsItWithASlash)
{
    const struct
    {
        const char16_t* Text;
        const char16_t* Base;
    } cases[] = {
        {u"https://img.example.jp/blog/", u"https://img.example.jp/blog/"},
        {u"https://img.example.jp/blog", u"https://img.example.jp/blog/"},
        {u"http://127.0.0.1:8080", u"http://127.0.0.1:8080/"},
        {u"", u""},
        {u"/var/www/img/", u""},
        {u"img.example.jp/blog/", u""},
        {u"写真", u""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(QString::fromUtf16(each.Text).toStdString());
        EXPECT_EQ(convert::PictureRewriteBase(QString::fromUtf16(each.Text)), QString::fromUtf16(each.Base));
    }
}

TEST(RewriteRecordPictures, PointsOnlyBodyReferencesOfArrivedPicturesAtTheNewBase)
{
    const QString blog = u"http://maglog.example.jp/yumi/"_s;
    const QString records =
        u"TITLE: http://maglog.example.jp/yumi/a.jpg\r\n"
        "BODY:\r\n"
        "<img src=\"http://maglog.example.jp/yumi/a.jpg\"> と <img src=\"//maglog.example.jp/yumi/b.jpg\">\r\n"
        "-----\r\n"
        "EXTENDED BODY:\n"
        "<img src=\"http://maglog.example.jp/yumi/img/%E5%86%99.jpg\"> <img "
        "src=\"https://maglog.example.jp/yumi/a.jpg\">\n"
        "-----\n"
        "EXCERPT:\r\n"
        "http://maglog.example.jp/yumi/a.jpg\r\n"_s;
    QStringList kept;
    const QString rewritten = convert::RewriteRecordPictures(records, blog, u"https://img.example.jp/new/"_s,
                                                             {u"a.jpg"_s, u"img/写.jpg"_s}, &kept);
    EXPECT_EQ(rewritten,
              u"TITLE: http://maglog.example.jp/yumi/a.jpg\r\n"
              "BODY:\r\n"
              "<img src=\"https://img.example.jp/new/a.jpg\"> と <img src=\"//maglog.example.jp/yumi/b.jpg\">\r\n"
              "-----\r\n"
              "EXTENDED BODY:\n"
              // https is another address than the blog's http one (the same host and path or not)
              "<img src=\"https://img.example.jp/new/img/%E5%86%99.jpg\"> <img "
              "src=\"https://maglog.example.jp/yumi/a.jpg\">\n"
              "-----\n"
              "EXCERPT:\r\n"
              "http://maglog.example.jp/yumi/a.jpg\r\n"_s);
    EXPECT_EQ(kept, QStringList{u"b.jpg"_s});
}

TEST(RunPictureRequests, AddsTheBodyPicturesOnlyWhenAsked)
{
    const std::vector<convert::EntryPictures> entries = {
        {1, {u"a.jpg"_s, QString(), QString()}, {u"<img src=\"http://maglog.example.jp/yumi/a.jpg\">"_s, QString()}},
        {2,
         {QString(), QString(), QString()},
         {u"<img src=\"http://maglog.example.jp/yumi/b.png\"><img src=\"http://other.example.jp/yumi/c.png\">"_s,
          u"http://maglog.example.jp/yumi/b.png"_s}},
    };
    convert::RetrievalOptions options;
    options.BlogUrl = u"http://maglog.example.jp/yumi/"_s;
    EXPECT_EQ(convert::RunPictureRequests(entries, options).size(), 1u);
    options.BodyPictures = true;
    const std::vector<PictureRequest> requests = convert::RunPictureRequests(entries, options);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].EntryNumber, 2);
    EXPECT_EQ(requests[1].Name, u"b.png"_s);
    EXPECT_TRUE(requests[1].FromBody);
}

TEST(PictureRequests, TheStreamingReaderHandsOverThePicturesOfWrittenEntries)
{
    using testsupport::MakeEntry;
    const QString path = testsupport::WriteTempFile(testsupport::MakeExport({
        MakeEntry({{"title", "one"}, {"img_file1", "a.jpg"}, {"img_file3", "c.jpg"}}),
        MakeEntry({{"title", ""}, {"img_file1", "skipped.jpg"}}),
        MakeEntry({{"title", "three"}, {"img_file2", "&amp;b.jpg"}}),
    }));
    std::vector<convert::EntryPictures> seen;
    convert::StreamHooks hooks;
    hooks.WrittenPictures = [&](const convert::EntryPictures& pictures) { seen.push_back(pictures); };
    const convert::StreamResult result = convert::ConvertExportFile(path, hooks);
    ASSERT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();

    const std::vector<PictureRequest> requests = convert::PictureRequests(seen);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Name, u"a.jpg"_s);
    EXPECT_EQ(requests[1].Name, u"c.jpg"_s);
    EXPECT_EQ(requests[2].EntryNumber, 3);
    EXPECT_EQ(requests[2].Name, u"&b.jpg"_s); // as the XML reads, not entity-decoded again
}

// ---- downloads ----------------------------------------------------------------------------------------

HttpRoute Picture(const QByteArray& body)
{
    HttpRoute route;
    route.Body = body;
    return route;
}

HttpRoute Status(int status, const QByteArray& body)
{
    HttpRoute route;
    route.Status = status;
    route.Body = body;
    return route;
}

HttpRoute Redirect(int status, const QByteArray& location)
{
    HttpRoute route = Status(status, {});
    route.Location = location;
    return route;
}

QByteArray PictureBytes(int size, char fill)
{
    return QByteArray(size, fill);
}

class PictureRetrieverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "convert_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives until the program ends
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        options_.BlogUrl = server_.BaseUrl() + u"/blog/"_s;
        options_.Folder = folder_.path() + u'/';
    }

    struct Run
    {
        std::vector<PictureResult> Results; // by index
        std::vector<std::pair<int, int>> Progress;
        int Finished = 0;
        int Arrived = 0;
    };

    Run Retrieve(const QStringList& names, const std::function<void(convert::PictureRetriever&)>& during = {})
    {
        std::vector<PictureRequest> requests;
        for (const QString& name : names)
            requests.push_back({int(requests.size()) + 1, name});
        Run run;
        convert::PictureRetriever retriever;
        QEventLoop loop;
        QObject::connect(&retriever, &convert::PictureRetriever::PictureDone,
                         [&](const PictureResult& result) { run.Results.push_back(result); });
        QObject::connect(&retriever, &convert::PictureRetriever::Progress,
                         [&](int done, int total) { run.Progress.emplace_back(done, total); });
        QObject::connect(&retriever, &convert::PictureRetriever::Finished, [&] {
            ++run.Finished;
            loop.quit();
        });
        retriever.Start(std::move(requests), options_);
        if (during)
            during(retriever);
        QTimer::singleShot(20000, &loop, [&] {
            ADD_FAILURE() << "the retrieval did not finish";
            loop.quit();
        });
        if (retriever.IsRunning())
            loop.exec();
        QCoreApplication::processEvents(); // a second Finished would show up here
        run.Arrived = retriever.ArrivedCount();
        std::sort(run.Results.begin(), run.Results.end(),
                  [](const PictureResult& a, const PictureResult& b) { return a.Index < b.Index; });
        return run;
    }

    QString InFolder(const QString& name) const { return folder_.filePath(name); }

    // Everything in the picture folder, hidden files (half-written temporary ones) included.
    QStringList FolderContents() const
    {
        return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    testsupport::LocalHttpServer server_;
    QTemporaryDir folder_;
    convert::RetrievalOptions options_;
};

TEST_F(PictureRetrieverTest, SavesThePicturesThatArriveAndCountsThem)
{
    server_.SetRoute("/blog/a.jpg", Picture(PictureBytes(70000, 'a')));
    server_.SetRoute("/blog/b.png", Picture("png bytes"));
    server_.SetRoute("/blog/gone.jpg", Status(404, "no such picture"));
    server_.SetRoute("/blog/broken.jpg", Status(500, "server error"));

    const Run run = Retrieve({u"a.jpg"_s, u"gone.jpg"_s, u"b.png"_s, u"broken.jpg"_s});

    ASSERT_EQ(run.Results.size(), 4u);
    EXPECT_EQ(run.Finished, 1);
    EXPECT_EQ(run.Arrived, 2);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(run.Results[0].Size, 70000);
    EXPECT_EQ(run.Results[0].Request.EntryNumber, 1);
    EXPECT_EQ(run.Results[0].Address, QUrl(server_.BaseUrl() + u"/blog/a.jpg"_s));
    EXPECT_EQ(run.Results[0].Destination, InFolder(u"a.jpg"_s));
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"a.jpg"_s)), PictureBytes(70000, 'a'));
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"b.png"_s)), "png bytes");
    EXPECT_EQ(run.Results[1].Outcome, PictureOutcome::HttpError);
    EXPECT_EQ(run.Results[1].HttpStatus, 404);
    EXPECT_EQ(run.Results[1].Detail, u"サーバーにありません (HTTP 404)"_s);
    EXPECT_EQ(run.Results[3].Detail, u"サーバーのエラーです (HTTP 500)"_s);
    EXPECT_EQ(run.Results[3].Outcome, PictureOutcome::HttpError);
    EXPECT_EQ(run.Results[3].HttpStatus, 500);
    // Error pages are not pictures: nothing but the two arrivals is left.
    EXPECT_EQ(FolderContents(), (QStringList{u"a.jpg"_s, u"b.png"_s}));
    ASSERT_FALSE(run.Progress.empty());
    EXPECT_EQ(run.Progress.back(), std::make_pair(4, 4));
}

TEST_F(PictureRetrieverTest, FollowsRedirectsWithinHttpOnly)
{
    server_.SetRoute("/blog/moved.jpg", Redirect(301, "/store/moved.jpg"));
    server_.SetRoute("/store/moved.jpg", Picture("moved picture"));
    server_.SetRoute("/blog/to-ftp.jpg", Redirect(302, "ftp://127.0.0.1/a.jpg"));
    server_.SetRoute("/blog/to-file.jpg", Redirect(302, "file:///etc/hostname"));
    server_.SetRoute("/blog/loop.jpg", Redirect(302, "/blog/loop.jpg"));

    const Run run = Retrieve({u"moved.jpg"_s, u"to-ftp.jpg"_s, u"to-file.jpg"_s, u"loop.jpg"_s});

    ASSERT_EQ(run.Results.size(), 4u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"moved.jpg"_s)), "moved picture");
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(run.Results[i].Request.Name.toStdString());
        EXPECT_EQ(run.Results[i].Outcome, PictureOutcome::NetworkError);
    }
    // A loop ends after a few redirects (the network layer may resend one on a fresh connection).
    EXPECT_LE(server_.RequestedPaths().count("/blog/loop.jpg"), 2 * (options_.MaxRedirects + 1));
    EXPECT_EQ(run.Arrived, 1);
    EXPECT_EQ(FolderContents(), QStringList{u"moved.jpg"_s});
}

TEST_F(PictureRetrieverTest, EndsHungDownloadsWithTheTimeOuts)
{
    HttpRoute silent;
    silent.Silent = true;
    HttpRoute late = Picture("late");
    late.DelayMs = 3000;
    HttpRoute stalling = Picture(PictureBytes(10000, 's'));
    stalling.StallAfter = 1000;
    server_.SetRoute("/blog/silent.jpg", silent);
    server_.SetRoute("/blog/late.jpg", late);
    server_.SetRoute("/blog/stall.jpg", stalling);
    options_.ConnectTimeoutMs = 300;
    options_.StallTimeoutMs = 300;

    const Run run = Retrieve({u"silent.jpg"_s, u"late.jpg"_s, u"stall.jpg"_s});

    ASSERT_EQ(run.Results.size(), 3u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::TimedOut);
    EXPECT_EQ(run.Results[0].Detail, u"0.3 秒待っても応答がありませんでした。"_s);
    EXPECT_EQ(run.Results[1].Outcome, PictureOutcome::TimedOut);
    EXPECT_EQ(run.Results[2].Outcome, PictureOutcome::TimedOut);
    EXPECT_EQ(run.Results[2].Detail, u"0.3 秒のあいだ何も届かなかったので打ち切りました。"_s);
    EXPECT_EQ(run.Arrived, 0);
    EXPECT_TRUE(FolderContents().isEmpty()) << FolderContents().join(u' ').toStdString();
}

TEST_F(PictureRetrieverTest, ACutTransferLeavesNothingAndKeepsTheEarlierPicture)
{
    HttpRoute cut = Picture(PictureBytes(200000, 'n'));
    cut.CutAfter = 50000;
    server_.SetRoute("/blog/cut.jpg", cut);
    server_.SetRoute("/blog/kept.jpg", cut);
    {
        QFile earlier(InFolder(u"kept.jpg"_s));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the picture from last time");
    }

    const Run run = Retrieve({u"cut.jpg"_s, u"kept.jpg"_s});

    ASSERT_EQ(run.Results.size(), 2u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::NetworkError);
    EXPECT_EQ(run.Results[1].Outcome, PictureOutcome::NetworkError);
    EXPECT_EQ(run.Arrived, 0);
    EXPECT_EQ(FolderContents(), QStringList{u"kept.jpg"_s});
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"kept.jpg"_s)), "the picture from last time");
}

TEST_F(PictureRetrieverTest, RefusesUnsafeNamesWithoutAskingTheServer)
{
    server_.SetFallback(Picture("anything"));
    const QString outside = QDir(folder_.path()).filePath(u"../outside.jpg"_s);

    const Run run = Retrieve({u"../outside.jpg"_s, outside, u"sub/../../x.jpg"_s, u"ok.jpg"_s});

    ASSERT_EQ(run.Results.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(run.Results[i].Request.Name.toStdString());
        EXPECT_EQ(run.Results[i].Outcome, PictureOutcome::Refused);
        EXPECT_FALSE(run.Results[i].Detail.isEmpty());
    }
    EXPECT_EQ(run.Results[3].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(run.Arrived, 1);
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/ok.jpg"});
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(PictureRetrieverTest, SendsJapaneseNamesPercentEncodedAndSavesThemUnderTheirOwnName)
{
    server_.SetRoute("/blog/%E5%86%99%E7%9C%9F%20%E3%81%82.jpg", Picture("shashin"));

    const Run run = Retrieve({u"写真 あ.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/%E5%86%99%E7%9C%9F%20%E3%81%82.jpg"});
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"写真 あ.jpg"_s)), "shashin");
}

TEST_F(PictureRetrieverTest, MakesTheSubfoldersANameAsksForInsideThePictureFolder)
{
    server_.SetFallback(Picture("in a subfolder"));
    ASSERT_TRUE(QDir(folder_.path()).mkdir(u"images"_s));

    const Run run = Retrieve({u"images/200801/mike_kotatsu.jpg"_s, u"images/200802/tama.jpg"_s, u"2009/b.jpg"_s});

    ASSERT_EQ(run.Results.size(), 3u);
    EXPECT_EQ(run.Arrived, 3);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"images/200801/mike_kotatsu.jpg"_s)), "in a subfolder");
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"images/200802/tama.jpg"_s)), "in a subfolder");
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"2009/b.jpg"_s)), "in a subfolder");
    EXPECT_EQ(QDir(InFolder(u"images/200801"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"mike_kotatsu.jpg"_s});
}

TEST_F(PictureRetrieverTest, AFileWhereASubfolderShouldBeIsAWriteFailureWithoutARequest)
{
    server_.SetFallback(Picture("never"));
    {
        QFile file(InFolder(u"images"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const Run run = Retrieve({u"images/a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::WriteFailed);
    EXPECT_EQ(run.Results[0].Detail,
              u"「%1」に書き込めません: 同じ名前のファイルがあってフォルダを作れません"_s.arg(InFolder(u"images"_s)));
    EXPECT_TRUE(server_.RequestedPaths().isEmpty());
}

// Links already in the picture folder: the name is refused and nothing is written through them.
TEST_F(PictureRetrieverTest, NeverWritesThroughASymbolicLinkBelowThePictureFolder)
{
    server_.SetFallback(Picture("written through the link"));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString outsideFile = outside.filePath(u"victim.jpg"_s);
    {
        QFile victim(outsideFile);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
    }
    ASSERT_TRUE(QFile::link(outsideFile, InFolder(u"to-file.jpg"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"dangling.jpg"_s), InFolder(u"dangling.jpg"_s)));
    ASSERT_TRUE(QFile::link(outside.path(), InFolder(u"to-folder"_s)));
    ASSERT_TRUE(QDir(folder_.path()).mkdir(u"real"_s));
    ASSERT_TRUE(QFile::link(outside.path(), InFolder(u"real/deeper"_s)));

    const Run run =
        Retrieve({u"to-file.jpg"_s, u"dangling.jpg"_s, u"to-folder/a.jpg"_s, u"real/deeper/b.jpg"_s, u"ok.jpg"_s});

    ASSERT_EQ(run.Results.size(), 5u);
    const QString links[] = {u"to-file.jpg"_s, u"dangling.jpg"_s, u"to-folder"_s, u"real/deeper"_s};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(run.Results[i].Request.Name.toStdString());
        EXPECT_EQ(run.Results[i].Outcome, PictureOutcome::Refused);
        EXPECT_EQ(run.Results[i].Detail,
                  u"「%1」はシンボリックリンクなので、その先には画像を書き込みません。"_s.arg(InFolder(links[i])));
    }
    EXPECT_EQ(run.Results[4].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(testsupport::ReadAll(outsideFile), "keep me");
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"victim.jpg"_s});
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/ok.jpg"});
}

TEST_F(PictureRetrieverTest, ThePictureFolderItselfMayBeALink)
{
    server_.SetFallback(Picture("through the chosen link"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString chosen = elsewhere.filePath(u"pictures"_s);
    ASSERT_TRUE(QFile::link(folder_.path(), chosen));
    options_.Folder = chosen + u'/';

    const Run run = Retrieve({u"images/a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"images/a.jpg"_s)), "through the chosen link");
}

TEST(PictureFolderWarning, WarnsOfAMissingOrUnwritableFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(convert::PictureFolderWarning(dir.path() + u'/'), QString());
    const QString missing = dir.filePath(u"ない/"_s);
    EXPECT_EQ(convert::PictureFolderWarning(missing),
              u"画像保存用フォルダ「%1」がありません。このままでは画像を保存できません。"_s.arg(missing));
    if (::geteuid() != 0) { // the superuser writes anywhere
        const QString locked = dir.filePath(u"locked/"_s);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"locked"_s));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        EXPECT_EQ(convert::PictureFolderWarning(locked),
                  u"画像保存用フォルダ「%1」に書き込めません。このままでは画像を保存できません。"_s.arg(locked));
    }
}

// ---- hostile and broken servers -----------------------------------------------------------------------

HttpRoute RawAnswer(const QByteArray& bytes)
{
    HttpRoute route;
    route.Raw = bytes;
    return route;
}

struct HostileCase
{
    const char* Label;
    HttpRoute Route;
    PictureOutcome Outcome;
    QString Detail;
};

HttpRoute Trickling(int size, int everyMs)
{
    HttpRoute route = Picture(QByteArray(size, 't'));
    route.TrickleMs = everyMs;
    return route;
}

HttpRoute GeneratedBody(qint64 size, bool chunked)
{
    HttpRoute route;
    route.Generated = size;
    route.GeneratedChunked = chunked;
    return route;
}

class HostileServerTest : public PictureRetrieverTest, public ::testing::WithParamInterface<HostileCase>
{
};

// A reply that is cut, malformed, too large or too slow neither counts nor replaces the picture from
// an earlier run, and leaves no temporary file.
TEST_P(HostileServerTest, NeitherCountsNorReplacesTheEarlierPicture)
{
    const HostileCase& c = GetParam();
    server_.SetRoute("/blog/images/200801/p.jpg", c.Route);
    ASSERT_TRUE(QDir(folder_.path()).mkpath(u"images/200801"_s));
    {
        QFile earlier(InFolder(u"images/200801/p.jpg"_s));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the picture from last time");
    }
    options_.MaxPictureBytes = 1024 * 1024;
    options_.LeastBytesPerSecond = 1000;
    options_.LeastRateWindowMs = 500;
    options_.DeadlineMs = 0;
    if (std::string(c.Label) == "past the deadline") {
        options_.LeastRateWindowMs = 0;
        options_.DeadlineMs = 700;
    }

    const Run run = Retrieve({u"images/200801/p.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, c.Outcome);
    EXPECT_EQ(run.Results[0].Detail, c.Detail);
    EXPECT_EQ(run.Arrived, 0);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"images/200801/p.jpg"_s)), "the picture from last time");
    EXPECT_EQ(QDir(InFolder(u"images/200801"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"p.jpg"_s});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileServerTest,
    ::testing::Values(
        HostileCase{"garbage chunk size",
                    RawAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (チャンクの長さが読めません)。"_s},
        HostileCase{
            "garbage after a good chunk",
            RawAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n-3\r\nabc\r\n0\r\n\r\n"),
            PictureOutcome::NetworkError, u"サーバーの応答が壊れています (チャンクの長さが読めません)。"_s},
        HostileCase{"a chunk without its end",
                    RawAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (チャンクの終わりがありません)。"_s},
        HostileCase{"chunks cut off",
                    RawAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\nabc"),
                    PictureOutcome::NetworkError, u"転送が途中で切れました (8 バイトまで)。"_s},
        HostileCase{"a length beyond 64 bits",
                    RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n0123456789"),
                    PictureOutcome::NetworkError,
                    u"サーバーの応答が壊れています (長さの表記「99999999999999999999」が読めません)。"_s},
        HostileCase{"two lengths that differ",
                    RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 4\r\n\r\n0123456789"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (長さの表記「4」が読めません)。"_s},
        HostileCase{"fewer bytes than announced", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"),
                    PictureOutcome::NetworkError, u"転送が途中で切れました (10 / 100 バイト)。"_s},
        HostileCase{"no answer but a closed connection", RawAnswer("H"), PictureOutcome::NetworkError,
                    u"サーバーが応答せずに接続を切りました。"_s},
        HostileCase{"not HTTP", RawAnswer("SSH-2.0-OpenSSH\r\n\r\n"), PictureOutcome::NetworkError,
                    u"サーバーの応答が壊れています (応答の頭が読めません)。"_s},
        HostileCase{"compressed although not asked",
                    RawAnswer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"),
                    PictureOutcome::NetworkError,
                    u"サーバーが画像を圧縮した形 (gzip) で送ってきたので保存しませんでした。"_s},
        HostileCase{"announced larger than allowed", GeneratedBody(64LL * 1024 * 1024, false), PictureOutcome::TooLarge,
                    u"画像の大きさ 67108864 バイトが上限の 1048576 バイトを超えるので取得しませんでした。"_s},
        HostileCase{"grows larger than allowed", GeneratedBody(64LL * 1024 * 1024, true), PictureOutcome::TooLarge,
                    u"画像が上限の 1048576 バイトを超えたので打ち切りました。"_s},
        HostileCase{"trickling", Trickling(1000, 100), PictureOutcome::TimedOut,
                    u"0.5 秒のあいだ毎秒 1000 バイトより遅かったので打ち切りました。"_s},
        HostileCase{"past the deadline", Trickling(1000, 100), PictureOutcome::TimedOut,
                    u"0.7 秒たっても届き終わらなかったので打ち切りました。"_s},
        HostileCase{"a length with trailing junk", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 4abc\r\n\r\njunk"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (長さの表記「4abc」が読めません)。"_s},
        HostileCase{"two lengths in one field that differ",
                    RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 4, 10\r\n\r\njunk"), PictureOutcome::NetworkError,
                    u"サーバーの応答が壊れています (長さの表記「10」が読めません)。"_s},
        HostileCase{"a blank before the colon", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length : 4\r\n\r\njunk"),
                    PictureOutcome::NetworkError,
                    u"サーバーの応答が壊れています (応答の頭の行「Content-Length : 4」が読めません)。"_s},
        HostileCase{"a folded length line", RawAnswer("HTTP/1.1 200 OK\r\nX-A: b\r\n Content-Length: 4\r\n\r\njunk"),
                    PictureOutcome::NetworkError,
                    u"サーバーの応答が壊れています (応答の頭の行「Content-Length: 4」が読めません)。"_s},
        HostileCase{"a status with a leading zero", RawAnswer("HTTP/1.1 0200 OK\r\nContent-Length: 4\r\n\r\njunk"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (応答の頭が読めません)。"_s},
        HostileCase{"a status with a sign", RawAnswer("HTTP/1.1 +200 OK\r\nContent-Length: 4\r\n\r\njunk"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (応答の頭が読めません)。"_s},
        HostileCase{"an unknown HTTP version", RawAnswer("HTTP/1.9 200 OK\r\nContent-Length: 4\r\n\r\njunk"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (応答の頭が読めません)。"_s},
        HostileCase{"a switch of protocols never asked for",
                    RawAnswer("HTTP/1.1 101 Switching\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\njunk"),
                    PictureOutcome::NetworkError, u"サーバーの応答が壊れています (応答の頭が読めません)。"_s},
        HostileCase{"an empty picture", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                    PictureOutcome::NetworkError, u"サーバーが空の画像を送ってきたので保存しませんでした。"_s},
        HostileCase{"an empty chunked picture",
                    RawAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
                    PictureOutcome::NetworkError, u"サーバーが空の画像を送ってきたので保存しませんでした。"_s},
        HostileCase{"no content", Status(204, {}), PictureOutcome::HttpError,
                    u"サーバーの応答に画像がありません (HTTP 204)。"_s},
        HostileCase{"a part never asked for", Status(206, "part"), PictureOutcome::HttpError,
                    u"サーバーが画像の一部だけを送ってきました (HTTP 206)。"_s},
        HostileCase{"busy for longer than is waited",
                    RawAnswer("HTTP/1.1 503 Busy\r\nRetry-After: 3600\r\nContent-Length: 4\r\n\r\nbusy"),
                    PictureOutcome::HttpError, u"サーバーのエラーです (HTTP 503)"_s},
        HostileCase{"proxy credentials asked for", Status(407, "who"), PictureOutcome::HttpError,
                    u"プロキシが利用者の確認を求めています (HTTP 407)。"_s}),
    [](const auto& info) {
        std::string name = info.param.Label;
        std::replace(name.begin(), name.end(), ' ', '_');
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c) && c != '_'; }),
                   name.end());
        return name;
    });

TEST_F(PictureRetrieverTest, WholeChunkedAndStreamedBodiesArrive)
{
    server_.SetRoute(
        "/blog/chunked.jpg",
        RawAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n"
                  "Trailer: t\r\n\r\n"));
    server_.SetRoute("/blog/big.jpg", GeneratedBody(3 * 1024 * 1024 + 7, true));
    server_.SetRoute("/blog/until-close.jpg", RawAnswer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end"));
    QByteArray tiny = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"; // 65,536 one-byte chunks
    for (int i = 0; i < 65536; ++i)
        tiny += "1\r\n" + QByteArray(1, char('a' + i % 26)) + "\r\n";
    server_.SetRoute("/blog/tiny-chunks.jpg", RawAnswer(tiny + "0\r\n\r\n"));

    const Run run = Retrieve({u"chunked.jpg"_s, u"big.jpg"_s, u"until-close.jpg"_s, u"tiny-chunks.jpg"_s});

    ASSERT_EQ(run.Results.size(), 4u);
    EXPECT_EQ(run.Arrived, 4) << run.Results[0].Detail.toStdString() << run.Results[1].Detail.toStdString();
    QByteArray alphabet;
    for (int i = 0; i < 65536; ++i)
        alphabet += char('a' + i % 26);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"tiny-chunks.jpg"_s)), alphabet);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"chunked.jpg"_s)), "hello world");
    EXPECT_EQ(QFileInfo(InFolder(u"big.jpg"_s)).size(), 3 * 1024 * 1024 + 7);
    EXPECT_EQ(run.Results[1].Size, 3 * 1024 * 1024 + 7);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"until-close.jpg"_s)), "to the end");
}

TEST_F(PictureRetrieverTest, SaysInJapaneseWhenNoServerAnswers)
{
    quint16 closedPort = 0;
    {
        testsupport::LocalHttpServer gone;
        closedPort = gone.Port();
    }
    options_.BlogUrl = u"http://127.0.0.1:%1/blog/"_s.arg(closedPort);

    const Run run = Retrieve({u"a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::NetworkError);
    EXPECT_EQ(run.Results[0].Detail, u"サーバーにつながりません (接続を断られました)。"_s);
}

TEST_F(PictureRetrieverTest, WithAnEmptyFolderSavesIntoTheCurrentFolder)
{
    server_.SetFallback(Picture("here"));
    options_.Folder.clear();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));

    const Run run = Retrieve({u"here.jpg"_s});

    QDir::setCurrent(previous);
    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Destination, u"here.jpg"_s);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"here.jpg"_s)), "here");
}

TEST_F(PictureRetrieverTest, SkipsExistingPicturesWhenAsked)
{
    server_.SetFallback(Picture("new"));
    {
        QFile earlier(InFolder(u"old.jpg"_s));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("old");
    }
    options_.SkipExisting = true;

    const Run run = Retrieve({u"old.jpg"_s, u"missing.jpg"_s});

    ASSERT_EQ(run.Results.size(), 2u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::AlreadyThere);
    EXPECT_EQ(run.Results[1].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(run.Arrived, 1);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"old.jpg"_s)), "old");
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/missing.jpg"});
}

TEST_F(PictureRetrieverTest, RunsTheGivenNumberOfDownloadsAtOnce)
{
    HttpRoute slow = Picture("slow");
    slow.DelayMs = 250;
    server_.SetFallback(slow);
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(u"p%1.jpg"_s.arg(i));
    options_.Jobs = 4;

    const Run run = Retrieve(names);

    EXPECT_EQ(run.Arrived, 12);
    EXPECT_EQ(server_.MostAtOnce(), 4);
}

TEST_F(PictureRetrieverTest, StartsTheNextDownloadWhileItsOwnThreadIsBusy)
{
    HttpRoute quick = Picture("quick");
    quick.DelayMs = 50;
    server_.SetFallback(quick);
    options_.Jobs = 2;
    int seenWhileBusy = 0;

    const Run run = Retrieve({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s, u"e.jpg"_s, u"f.jpg"_s},
                             [&](convert::PictureRetriever&) {
                                 QCoreApplication::processEvents(); // the first downloads are handed over
                                 // Then this thread hears nothing: the pictures after the first two must
                                 // still be asked for as soon as those end.
                                 for (int i = 0; i < 400 && server_.RequestedPaths().size() <= 2; ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(25));
                                 seenWhileBusy = int(server_.RequestedPaths().size());
                             });

    EXPECT_GT(seenWhileBusy, 2);
    EXPECT_EQ(run.Arrived, 6);
    EXPECT_LE(server_.MostAtOnce(), 2);
}

// A list that grows while its thread is busy (converting the entries that name the pictures): each
// Add takes the answers that came meanwhile, so later pictures start without the event loop, and
// Finished waits for the end of the list.
TEST_F(PictureRetrieverTest, TakesMorePicturesWhileItsThreadIsBusyAndFinishesAfterTheListEnds)
{
    server_.SetFallback(Picture("more"));
    options_.Jobs = 1; // two handed over at a time: the third needs the answer of the first
    convert::PictureRetriever retriever;
    std::vector<PictureResult> results;
    int finished = 0;
    QObject::connect(&retriever, &convert::PictureRetriever::PictureDone,
                     [&](const PictureResult& result) { results.push_back(result); });
    QObject::connect(&retriever, &convert::PictureRetriever::Finished, [&] { ++finished; });
    const auto waitForRequests = [&](int count) {
        for (int i = 0; i < 400 && server_.RequestedPaths().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return int(server_.RequestedPaths().size());
    };

    retriever.Start({}, options_, true);
    retriever.Add({{1, u"a.jpg"_s}, {1, u"b.jpg"_s}});
    EXPECT_EQ(waitForRequests(2), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the answer of b too
    retriever.Add({{2, u"c.jpg"_s}});
    EXPECT_EQ(waitForRequests(3), 3);
    EXPECT_EQ(finished, 0);

    QEventLoop loop;
    QObject::connect(&retriever, &convert::PictureRetriever::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, [&] {
        ADD_FAILURE() << "the retrieval did not finish";
        loop.quit();
    });
    QTimer::singleShot(200, &retriever, [&] {
        EXPECT_EQ(finished, 0) << "finished before the end of the list";
        retriever.EndList();
    });
    loop.exec();

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(retriever.TotalCount(), 3);
    EXPECT_EQ(retriever.ArrivedCount(), 3);
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[size_t(i)].Index, i);
        EXPECT_EQ(results[size_t(i)].Outcome, PictureOutcome::Arrived);
    }
    EXPECT_EQ(results[2].Request.EntryNumber, 2);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"c.jpg"_s)), "more");
    retriever.Add({{3, u"late.jpg"_s}}); // after the end: ignored
    EXPECT_EQ(retriever.TotalCount(), 3);
}

TEST_F(PictureRetrieverTest, CancelStopsWhatRunsAndReportsTheRest)
{
    HttpRoute slow = Picture("slow");
    slow.DelayMs = 5000;
    server_.SetFallback(slow);
    server_.SetRoute("/blog/b.jpg", Trickling(100000, 20)); // half written when cancelled
    options_.Jobs = 2;

    const Run run =
        Retrieve({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s}, [](convert::PictureRetriever& retriever) {
            QTimer::singleShot(300, &retriever, [&retriever] { retriever.Cancel(); });
        });

    // Every picture of the list ends in one result: the two running and the two never started.
    EXPECT_EQ(run.Finished, 1);
    ASSERT_EQ(run.Results.size(), 4u);
    for (const convert::PictureResult& result : run.Results) {
        EXPECT_EQ(result.Outcome, PictureOutcome::Cancelled) << result.Request.Name.toStdString();
        EXPECT_EQ(result.Detail, u"中止しました。"_s);
    }
    EXPECT_TRUE(FolderContents().isEmpty()) << FolderContents().join(u' ').toStdString();
}

// Many more pictures than run: those handed to the client ahead, each with its temporary file open,
// are dropped with the running ones, and none of them is asked for after the cancel.
TEST_F(PictureRetrieverTest, CancelDropsThePicturesHandedAheadWithoutAskingForThem)
{
    HttpRoute slow = Picture("slow");
    slow.DelayMs = 5000;
    server_.SetFallback(slow);
    options_.Jobs = 2;
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names.append(u"p%1.jpg"_s.arg(i));

    const Run run = Retrieve(names, [](convert::PictureRetriever& retriever) {
        QTimer::singleShot(300, &retriever, [&retriever] { retriever.Cancel(); });
    });

    EXPECT_EQ(run.Finished, 1);
    ASSERT_EQ(run.Results.size(), 40u);
    for (const convert::PictureResult& result : run.Results)
        EXPECT_EQ(result.Outcome, PictureOutcome::Cancelled) << result.Request.Name.toStdString();
    EXPECT_EQ(server_.Requests().size(), 2);
    EXPECT_LE(server_.MostAtOnce(), 2);
    EXPECT_TRUE(FolderContents().isEmpty()) << FolderContents().join(u' ').toStdString();
}

// Entries that name the same picture: it is asked for once a run, while it runs and after it ended,
// and every entry's result says how it went.
TEST_F(PictureRetrieverTest, AsksOnceForAPictureSeveralEntriesName)
{
    server_.SetRoute("/blog/img/same.jpg", Picture("same"));
    server_.SetRoute("/blog/gone.jpg", Status(404, "no such picture"));
    server_.SetFallback(Picture("other"));
    options_.Jobs = 1;
    QStringList names{u"img/same.jpg"_s, u"gone.jpg"_s, u"img/same.jpg"_s, u"gone.jpg"_s};
    for (int i = 0; i < 20; ++i)
        names.append(u"p%1.jpg"_s.arg(i));
    names += QStringList{u"img/same.jpg"_s, u"gone.jpg"_s}; // long after the first ones ended

    const Run run = Retrieve(names);

    ASSERT_EQ(run.Results.size(), size_t(names.size()));
    EXPECT_EQ(server_.Requests().size(), 22);
    EXPECT_EQ(run.Arrived, 23);
    for (const int index : {0, 2, 24}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(run.Results[index].Request.EntryNumber, index + 1);
        EXPECT_EQ(run.Results[index].Outcome, PictureOutcome::Arrived);
        EXPECT_EQ(run.Results[index].Size, 4);
        EXPECT_EQ(run.Results[index].Destination, InFolder(u"img/same.jpg"_s));
    }
    for (const int index : {1, 3, 25}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(run.Results[index].Outcome, PictureOutcome::HttpError);
        EXPECT_EQ(run.Results[index].HttpStatus, 404);
        EXPECT_EQ(run.Results[index].Detail, u"サーバーにありません (HTTP 404)"_s);
    }
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"img/same.jpg"_s)), "same");
    EXPECT_EQ(run.Progress.back(), std::make_pair(26, 26));
}

TEST_F(PictureRetrieverTest, AnEmptyListFinishesAtOnce)
{
    const Run run = Retrieve({});
    EXPECT_EQ(run.Finished, 1);
    EXPECT_TRUE(run.Results.empty());
    EXPECT_EQ(run.Arrived, 0);
}

} // namespace

namespace {

// ---- waiting when asked, proxies, certificates ---------------------------------------------------------

// Sets an environment variable for one test and puts the earlier value back after it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        earlier_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, earlier_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray earlier_;
};

TEST_F(PictureRetrieverTest, WaitsAsABusyServerAsksAndAsksAgain)
{
    HttpRoute busy = Picture("after the wait");
    busy.BusyFirst = 1;
    server_.SetRoute("/blog/busy.jpg", busy);

    const Run run = Retrieve({u"busy.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"busy.jpg"_s)), "after the wait");
    EXPECT_EQ(server_.RequestedPaths(), (QList<QByteArray>{"/blog/busy.jpg", "/blog/busy.jpg"}));
}

// Plain http goes to the proxy as a request for the whole address, not through a CONNECT tunnel; a
// proxy written without a scheme is taken as curl takes it.
TEST_F(PictureRetrieverTest, AsksTheProxyFromTheEnvironmentForPlainHttp)
{
    testsupport::LocalHttpServer proxy;
    proxy.SetRoute("http://pictures.example.invalid/blog/a.jpg", Picture("through the proxy"));
    const ScopedEnv httpProxy("http_proxy", "127.0.0.1:" + QByteArray::number(proxy.Port()));
    const ScopedEnv noProxy("no_proxy", "");
    options_.BlogUrl = u"http://pictures.example.invalid/blog/"_s;

    const Run run = Retrieve({u"a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"a.jpg"_s)), "through the proxy");
    EXPECT_EQ(proxy.RequestedPaths(), QList<QByteArray>{"http://pictures.example.invalid/blog/a.jpg"});
}

TEST_F(PictureRetrieverTest, GoesStraightToTheHostsNoProxyNames)
{
    testsupport::LocalHttpServer proxy;
    server_.SetRoute("/blog/a.jpg", Picture("straight"));
    const ScopedEnv httpProxy("http_proxy", proxy.BaseUrl().toLatin1());
    const ScopedEnv noProxy("no_proxy", "example.invalid,127.0.0.1");

    const Run run = Retrieve({u"a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_TRUE(proxy.RequestedPaths().isEmpty());
}

TEST_F(PictureRetrieverTest, SaysSoWhenTheProxyWantsCredentialsForATunnel)
{
    testsupport::LocalHttpServer proxy;
    proxy.SetRoute("CONNECT pictures.example.invalid:443", Status(407, {}));
    const ScopedEnv httpsProxy("https_proxy", proxy.BaseUrl().toLatin1());
    const ScopedEnv noProxy("no_proxy", "");
    options_.BlogUrl = u"https://pictures.example.invalid/blog/"_s;

    const Run run = Retrieve({u"a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::NetworkError);
    EXPECT_EQ(run.Results[0].Detail, u"プロキシが利用者の確認を求めています (HTTP 407)。"_s);
    EXPECT_EQ(proxy.RequestedPaths(), QList<QByteArray>{"CONNECT pictures.example.invalid:443"});
}

// The password of a blog address is sent as Basic authentication and shown nowhere.
TEST_F(PictureRetrieverTest, SendsTheBlogAddressCredentialsButNeverShowsThePassword)
{
    server_.SetFallback(Status(401, {}));
    options_.BlogUrl = u"http://taro:himitsu@127.0.0.1:%1/blog/"_s.arg(server_.Port());

    const Run run = Retrieve({u"a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Address.toString(), u"http://taro@127.0.0.1:%1/blog/a.jpg"_s.arg(server_.Port()));
    EXPECT_FALSE(convert::PictureRunLog(run.Results).contains(u"himitsu"_s));
}

// A private certificate authority made for the run, and one openssl server per certificate.
class PictureTlsTest : public PictureRetrieverTest
{
protected:
    static void SetUpTestSuite()
    {
        PictureRetrieverTest::SetUpTestSuite();
        keys_ = new QTemporaryDir;
        const auto openssl = [](const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(keys_->path());
            process.start(u"openssl"_s, arguments);
            return process.waitForFinished(30000) && process.exitCode() == 0;
        };
        const auto ext = [](const QString& name, const QByteArray& altName) {
            QFile file(keys_->filePath(name + u".ext"_s));
            return file.open(QIODevice::WriteOnly) && file.write("[ext]\nsubjectAltName=" + altName + "\n") > 0;
        };
        made_ = openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"ca.key"_s,
                         u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=perunoa test authority"_s}) &&
                openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"self.key"_s,
                         u"-out"_s, u"self.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                         u"subjectAltName=IP:127.0.0.1"_s});
        for (const auto& [name, altName, days] : {std::tuple{u"good"_s, QByteArray("IP:127.0.0.1"), u"2"_s},
                                                  std::tuple{u"expired"_s, QByteArray("IP:127.0.0.1"), u"-1"_s},
                                                  std::tuple{u"other"_s, QByteArray("DNS:other.example"), u"2"_s}})
            made_ = made_ &&
                    openssl({u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, name + u".key"_s,
                             u"-out"_s, name + u".csr"_s, u"-subj"_s, u"/CN=server"_s}) &&
                    ext(name, altName) &&
                    openssl({u"x509"_s, u"-req"_s, u"-in"_s, name + u".csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                             u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, name + u".pem"_s, u"-days"_s, days,
                             u"-extfile"_s, name + u".ext"_s, u"-extensions"_s, u"ext"_s});
    }

    static void TearDownTestSuite()
    {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override
    {
        PictureRetrieverTest::SetUp();
        ASSERT_TRUE(made_) << "openssl could not make the certificates";
    }

    void TearDown() override
    {
        if (server_tls_.state() != QProcess::NotRunning) {
            server_tls_.kill();
            server_tls_.waitForFinished(5000);
        }
    }

    // Starts "openssl s_server" with the certificate name; the port it listens on, 0 when it did not.
    quint16 ServeTls(const QString& name)
    {
        server_tls_.setWorkingDirectory(keys_->path());
        server_tls_.setProcessChannelMode(QProcess::MergedChannels);
        server_tls_.start(u"openssl"_s, {u"s_server"_s, u"-accept"_s, u"127.0.0.1:0"_s, u"-cert"_s, name + u".pem"_s,
                                         u"-key"_s, name + u".key"_s, u"-www"_s});
        QByteArray said;
        while (server_tls_.waitForReadyRead(10000)) {
            said += server_tls_.readAll();
            const qsizetype at = said.indexOf("ACCEPT ");
            const qsizetype end = said.indexOf('\n', at);
            if (at >= 0 && end > at)
                return said.mid(at, end - at).split(':').last().trimmed().toUShort();
        }
        return 0;
    }

    static inline QTemporaryDir* keys_ = nullptr;
    static inline bool made_ = false;
    QProcess server_tls_;
};

TEST_F(PictureTlsTest, GivesEachCertificateProblemItsOwnReason)
{
    const struct
    {
        const char* Certificate;
        bool TrustTheAuthority;
        PictureOutcome Outcome;
        QString Detail;
    } cases[] = {
        {"good", true, PictureOutcome::Arrived, QString()},
        {"good", false, PictureOutcome::NetworkError,
         u"サーバーの証明書を確かめられません (自己署名か、知らない認証局の証明書です)。"_s},
        {"self", true, PictureOutcome::NetworkError,
         u"サーバーの証明書を確かめられません (自己署名か、知らない認証局の証明書です)。"_s},
        {"expired", true, PictureOutcome::NetworkError, u"サーバーの証明書の期限が切れています。"_s},
        {"other", true, PictureOutcome::NetworkError, u"サーバーの証明書が別のホスト名のものです。"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Certificate) + (c.TrustTheAuthority ? " trusted" : " untrusted"));
        const quint16 port = ServeTls(QString::fromLatin1(c.Certificate));
        ASSERT_NE(port, 0);
        // Untrusted: only the self-signed certificate is trusted, not the authority that signed "good".
        const ScopedEnv certificates("SSL_CERT_FILE",
                                     keys_->filePath(c.TrustTheAuthority ? u"ca.pem"_s : u"self.pem"_s).toLocal8Bit());
        options_.BlogUrl = u"https://127.0.0.1:%1/blog/"_s.arg(port);

        const Run run = Retrieve({u"a.jpg"_s});

        ASSERT_EQ(run.Results.size(), 1u);
        EXPECT_EQ(run.Results[0].Outcome, c.Outcome) << run.Results[0].Detail.toStdString();
        EXPECT_EQ(run.Results[0].Detail, c.Detail);
        TearDown();
    }
}

// The test server ends every connection after its answer, so each picture needs a new one; the
// second resumes the TLS session of the first (the server's page says "Reused") instead of a whole
// handshake, though each picture has a transfer of its own.
TEST_F(PictureTlsTest, ResumesTheSessionOfAnEarlierConnectionToTheSameServer)
{
    const quint16 port = ServeTls(u"good"_s);
    ASSERT_NE(port, 0);
    const ScopedEnv certificates("SSL_CERT_FILE", keys_->filePath(u"ca.pem"_s).toLocal8Bit());
    options_.BlogUrl = u"https://127.0.0.1:%1/blog/"_s.arg(port);
    options_.Jobs = 1;

    const Run run = Retrieve({u"a.jpg"_s, u"b.jpg"_s});

    ASSERT_EQ(run.Results.size(), 2u);
    for (const PictureResult& result : run.Results)
        EXPECT_EQ(result.Outcome, PictureOutcome::Arrived) << result.Detail.toStdString();
    EXPECT_TRUE(testsupport::ReadAll(InFolder(u"a.jpg"_s)).contains("\nNew, "));
    EXPECT_TRUE(testsupport::ReadAll(InFolder(u"b.jpg"_s)).contains("\nReused, "))
        << testsupport::ReadAll(InFolder(u"b.jpg"_s)).left(400).toStdString();
}

// https through a proxy goes by a CONNECT tunnel to the server itself.
TEST_F(PictureTlsTest, TunnelsHttpsThroughTheProxyFromTheEnvironment)
{
    const quint16 port = ServeTls(u"good"_s);
    ASSERT_NE(port, 0);
    testsupport::LocalHttpServer proxy;
    const ScopedEnv certificates("SSL_CERT_FILE", keys_->filePath(u"ca.pem"_s).toLocal8Bit());
    const ScopedEnv httpsProxy("https_proxy", "127.0.0.1:" + QByteArray::number(proxy.Port()));
    const ScopedEnv noProxy("no_proxy", "");
    options_.BlogUrl = u"https://127.0.0.1:%1/blog/"_s.arg(port);

    const Run run = Retrieve({u"a.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_EQ(proxy.RequestedPaths(), QList<QByteArray>{"CONNECT 127.0.0.1:" + QByteArray::number(port)});
}

} // namespace

namespace {

// A late answer on a kept connection, sent after a whole body, once became the next picture's body.
TEST_F(PictureRetrieverTest, NeverTakesALateAnswerOnAKeptConnectionForTheNextPicture)
{
    HttpRoute first = Picture("first");
    first.Late = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\njunk";
    server_.SetRoute("/blog/first.jpg", first);
    server_.SetRoute("/blog/second.jpg", Picture("second"));
    convert::PictureRetriever retriever;
    QEventLoop loop;
    QObject::connect(&retriever, &convert::PictureRetriever::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, [&] {
        ADD_FAILURE() << "the retrieval did not finish";
        loop.quit();
    });

    for (const char16_t* name : {u"first.jpg", u"second.jpg"}) {
        retriever.Start({{1, QString::fromUtf16(name)}}, options_);
        loop.exec();
        QTimer::singleShot(100, &loop, &QEventLoop::quit); // the late answer arrives meanwhile
        loop.exec();
    }

    EXPECT_EQ(retriever.ArrivedCount(), 1);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"first.jpg"_s)), "first");
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"second.jpg"_s)), "second");
}

} // namespace
