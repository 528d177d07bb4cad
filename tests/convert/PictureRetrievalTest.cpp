// Picture retrieval against a real HTTP server on 127.0.0.1.

#include "PictureRetrieval.h"

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using convert::PictureOutcome;
using convert::PictureRequest;
using convert::PictureResult;
using testsupport::HttpRoute;

namespace convert {
// Checks picture retrieval in three stages: joining blog address, folder and picture name into one
// place, flattening entries into download requests, and running real downloads. The first two
// stages need no network and compare plain values. The download tests share a fixture: a test
// first sets routes on the local server and adjusts the options, then calls Retrieve, which runs
// an event loop until the retriever reports its end and hands back what the signals delivered. The
// results are then held against the files in a temporary folder and the paths the server was asked
// for. PrintTo sits in the enum's own namespace because GoogleTest finds it by argument-dependent
// lookup and then prints outcome names in failures.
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
    // Address and folder are given with the slash they should have; the join adds none between
    // them and the name.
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
    // Stops here on a refusal and prints its reason, since the address and destination would then
    // be empty and the comparisons below would only add noise.
    ASSERT_TRUE(place.IsSafe()) << place.Problem.toStdString();
    // Compares the encoded bytes, so the escaping itself is checked: the blank in "写真 1.jpg" has
    // to come out as %20, while the destination below keeps it as a blank.
    EXPECT_EQ(place.Address.toEncoded(), c.Address);
    EXPECT_EQ(place.Destination, c.Destination);
}

// The closing slash matters because the name is simply appended: "taro/" gives "taro/a.jpg", while
// "taro" gives "taroa.jpg", as one of the cases below shows.
const QString Blog = u"https://blog.example.jp/taro/"_s;

// Test names are built from the index, because GoogleTest takes only letters, digits and
// underscores there and the labels contain blanks. Counting starts at 0, so a failing Case3 is the
// fourth entry, the bare host.
INSTANTIATE_TEST_SUITE_P(
    Names, PlacePictureTest,
    ::testing::Values(
        PlaceCase{"plain", Blog, u"/pics/"_s, u"a.jpg"_s, "https://blog.example.jp/taro/a.jpg", u"/pics/a.jpg"_s},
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
        PlaceCase{"an encoded blog address is kept", u"http://127.0.0.1:8080/ブログ/"_s, u"/p/"_s, u"a.jpg"_s,
                  "http://127.0.0.1:8080/%E3%83%96%E3%83%AD%E3%82%B0/a.jpg", u"/p/a.jpg"_s}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Counterpart to the accepted backslash and dot names above: a backslash is harmless inside a name
// but counts as a separator once it leads to a parent segment or stands at the start.
TEST(PlacePicture, RefusesNamesThatLeaveTheFolder)
{
    struct Case
    {
        QString Name;
        // The text expected in the parentheses at the end of the message; it tells which rule
        // refused the name.
        QString Why;
    };
    // The drive rule does not depend on a separator: "C:a.jpg" is refused just like "c:\a.jpg",
    // and the letter's case makes no difference.
    const Case cases[] = {
        {u"../a.jpg"_s, u"「..」を含む"_s},       {u"sub/../../a.jpg"_s, u"「..」を含む"_s},
        {u"..\\a.jpg"_s, u"「..」を含む"_s},      {u"sub\\..\\..\\a.jpg"_s, u"「..」を含む"_s},
        {u".."_s, u"「..」を含む"_s},             {u"/etc/passwd"_s, u"絶対パス"_s},
        {u"\\Windows\\a.jpg"_s, u"絶対パス"_s}, {u"C:a.jpg"_s, u"ドライブ名付き"_s},
        {u"c:\\a.jpg"_s, u"ドライブ名付き"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const convert::PicturePlace place = convert::PlacePicture(Blog, u"/p/"_s, c.Name);
        // The two-argument arg() fills both markers in a single pass, so a percent sign inside a
        // name could not be mistaken for the second marker.
        EXPECT_EQ(place.Problem,
                  u"画像名「%1」は画像保存用フォルダの外を指すので取得しませんでした (%2)。"_s.arg(c.Name, c.Why));
        // A refused place carries neither address nor destination, so a caller that overlooks the
        // problem text has nothing to fetch or write.
        EXPECT_TRUE(place.Address.isEmpty());
        EXPECT_TRUE(place.Destination.isEmpty());
    }
}

TEST(PlacePicture, FetchesOnlyFromHttpAndHttps)
{
    // Besides foreign schemes the list holds an empty address and a bare word. Neither has a
    // scheme, and both get the same message as ftp.
    for (const QString& blog : {u"ftp://blog.example.jp/taro/"_s, u"file:///tmp/"_s, QString(), u"taro"_s,
                                u"javascript:alert(1)//"_s}) {
        SCOPED_TRACE(blog.toStdString());
        const convert::PicturePlace place = convert::PlacePicture(blog, u"/p/"_s, u"a.jpg"_s);
        // The message quotes the blog address as it was configured, not the address joined with
        // the picture name.
        EXPECT_EQ(place.Problem, u"画像の取得元「%1」は http か https のアドレスではありません。"_s.arg(blog));
    }
}

TEST(PictureRequests, ListsTheNamesOfEachEntryInOrderWithoutEmptyOnes)
{
    // Nine name slots, of which three are filled. Entry 2 must vanish completely, and the jump
    // from 2 to 4 shows that the number is taken from the entry and not counted afresh.
    const std::vector<convert::EntryPictures> entries = {
        {1, {u"a1.jpg"_s, QString(), u"a3.jpg"_s}},
        {2, {QString(), QString(), QString()}},
        {4, {QString(), QString(), u"only3.jpg"_s}},
    };
    const std::vector<PictureRequest> requests = convert::PictureRequests(entries);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].EntryNumber, 1);
    EXPECT_EQ(requests[0].Name, u"a1.jpg"_s);
    // The name from the third slot follows directly, because the empty second slot is dropped
    // without disturbing the order.
    EXPECT_EQ(requests[1].Name, u"a3.jpg"_s);
    EXPECT_EQ(requests[2].EntryNumber, 4);
    EXPECT_EQ(requests[2].Name, u"only3.jpg"_s);
}

TEST(PictureRequests, TheStreamingReaderHandsOverThePicturesOfWrittenEntries)
{
    using testsupport::MakeEntry;
    // The entry with the empty title is not written, so its picture must not be requested. It
    // still uses up a number, which is why the last entry is expected as number 3.
    const QString path = testsupport::WriteTempFile(testsupport::MakeExport({
        MakeEntry({{"title", "one"}, {"img_file1", "a.jpg"}, {"img_file3", "c.jpg"}}),
        MakeEntry({{"title", ""}, {"img_file1", "skipped.jpg"}}),
        MakeEntry({{"title", "three"}, {"img_file2", "&amp;b.jpg"}}),
    }));
    std::vector<convert::EntryPictures> seen;
    convert::StreamHooks hooks;
    // Collects through a reference to seen, so seen has to outlive the conversion call that runs
    // the hook.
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
    // Leaves the status at the route's default; the tests count on such a route being received as
    // a picture.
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

// The location goes out as given, so a test can pass a path on the same server or a complete
// address with another scheme.
HttpRoute Redirect(int status, const QByteArray& location)
{
    HttpRoute route = Status(status, {});
    route.Location = location;
    return route;
}

// The tests pick different fill letters, so content that ended up in the wrong file would show.
QByteArray PictureBytes(int size, char fill)
{
    return QByteArray(size, fill);
}

// GoogleTest builds a new fixture object for each test, so server, network manager, folder and
// options start fresh and no request or file carries over.
class PictureRetrieverTest : public ::testing::Test
{
protected:
    // Runs before the first fixture object is built, so the network members already find an
    // application object. Another suite in the same program may have created one, and Qt allows
    // just one at a time.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and the argv pointer, so both must live
            // as long as the application; locals without static would dangle after this function
            // returns.
            static int argc = 1;
            static char name[] = "convert_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives until the program ends
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        // Ends in a slash for the same reason as Blog above: the name "a.jpg" is then requested as
        // "/blog/a.jpg", the form the routes are registered under.
        options_.BlogUrl = server_.BaseUrl() + u"/blog/"_s;
        options_.Folder = folder_.path() + u'/';
    }

    // What one retrieval reported through its signals, plus the arrival count read from the
    // retriever after the end.
    struct Run
    {
        std::vector<PictureResult> Results; // by index
        // Pairs of pictures done and pictures in total, in the order they were reported.
        std::vector<std::pair<int, int>> Progress;
        // Counts the signal instead of noting it in a flag, so a test can demand exactly one.
        int Finished = 0;
        int Arrived = 0;
    };

    // Runs one retrieval to its end and returns what it reported. The optional callback gets the
    // retriever right after the start, while downloads may still be under way, which is how the
    // cancel test reaches it.
    Run Retrieve(const QStringList& names, const std::function<void(convert::PictureRetriever&)>& during = {})
    {
        std::vector<PictureRequest> requests;
        // Entry numbers are made up from the position, starting at 1: the third name belongs to
        // entry 3.
        for (const QString& name : names)
            requests.push_back({int(requests.size()) + 1, name});
        Run run;
        convert::PictureRetriever retriever(network_);
        QEventLoop loop;
        // The signals are connected before Start, because a retrieval with nothing to download may
        // be over before Start returns.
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
        // Keeps a hung retrieval from blocking the whole test program: after 20 seconds the test
        // is marked as failed and the loop ends. With the loop as context object the timer dies
        // with it and cannot fire into a later test.
        QTimer::singleShot(20000, &loop, [&] {
            ADD_FAILURE() << "the retrieval did not finish";
            loop.quit();
        });
        // If the retrieval ended during Start, the quit has already happened and a loop entered
        // now would not notice it; it would wait for the 20-second timer.
        if (retriever.IsRunning())
            loop.exec();
        QCoreApplication::processEvents(); // a second Finished would show up here
        run.Arrived = retriever.ArrivedCount();
        // Parallel downloads end in any order. Sorting by index lets a test read Results[1] as the
        // second name it passed in, provided each name before it got a result.
        std::sort(run.Results.begin(), run.Results.end(),
                  [](const PictureResult& a, const PictureResult& b) { return a.Index < b.Index; });
        return run;
    }

    QString InFolder(const QString& name) const { return folder_.filePath(name); }

    // Everything in the picture folder, hidden files (half-written temporary ones) included.
    QStringList FolderContents() const
    {
        // Sorted by name so that a test can compare with a literal list; subfolders are listed as
        // well.
        return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    testsupport::LocalHttpServer server_;
    QNetworkAccessManager network_;
    QTemporaryDir folder_;
    // Handed to Start inside Retrieve, so a test has to make its changes before that call.
    convert::RetrievalOptions options_;
};

TEST_F(PictureRetrieverTest, SavesThePicturesThatArriveAndCountsThem)
{
    server_.SetRoute("/blog/a.jpg", Picture(PictureBytes(70000, 'a')));
    server_.SetRoute("/blog/b.png", Picture("png bytes"));
    server_.SetRoute("/blog/gone.jpg", Status(404, "no such picture"));
    server_.SetRoute("/blog/broken.jpg", Status(500, "server error"));

    const Run run = Retrieve({u"a.jpg"_s, u"gone.jpg"_s, u"b.png"_s, u"broken.jpg"_s});

    // Has to be an ASSERT: the lines below index into the vector and must not run when it is
    // shorter.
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
    // The detail is text for the user, so the wording is pinned down together with the status
    // number.
    EXPECT_EQ(run.Results[1].Detail, u"サーバーの応答: HTTP 404"_s);
    EXPECT_EQ(run.Results[3].Outcome, PictureOutcome::HttpError);
    EXPECT_EQ(run.Results[3].HttpStatus, 500);
    // Error pages are not pictures: nothing but the two arrivals is left.
    EXPECT_EQ(FolderContents(), (QStringList{u"a.jpg"_s, u"b.png"_s}));
    // Calling back() on an empty vector is undefined, hence the check that ends the test first.
    ASSERT_FALSE(run.Progress.empty());
    // Failed pictures count as done too: progress reaches 4 of 4 although only two arrived.
    EXPECT_EQ(run.Progress.back(), std::make_pair(4, 4));
}

TEST_F(PictureRetrieverTest, FollowsRedirectsWithinHttpOnly)
{
    // The redirect target is a path on the same server. The picture is still saved under the name
    // that was asked for, not under the redirect's path.
    server_.SetRoute("/blog/moved.jpg", Redirect(301, "/store/moved.jpg"));
    server_.SetRoute("/store/moved.jpg", Picture("moved picture"));
    server_.SetRoute("/blog/to-ftp.jpg", Redirect(302, "ftp://127.0.0.1/a.jpg"));
    server_.SetRoute("/blog/to-file.jpg", Redirect(302, "file:///etc/hostname"));
    // Leads back to itself, so the requests for this one path count the hops: the first request
    // plus the redirects followed. The bound below doubles that for resends; a limit of 5 would
    // allow 12 requests.
    server_.SetRoute("/blog/loop.jpg", Redirect(302, "/blog/loop.jpg"));

    const Run run = Retrieve({u"moved.jpg"_s, u"to-ftp.jpg"_s, u"to-file.jpg"_s, u"loop.jpg"_s});

    ASSERT_EQ(run.Results.size(), 4u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived) << run.Results[0].Detail.toStdString();
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"moved.jpg"_s)), "moved picture");
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(run.Results[i].Request.Name.toStdString());
        // Foreign schemes and the endless loop end alike as network errors, not as refusals,
        // because the name itself was acceptable and the server was asked.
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
    // Ten times the timeout set below, so the answer cannot arrive in time even on a slow machine.
    late.DelayMs = 3000;
    HttpRoute stalling = Picture(PictureBytes(10000, 's'));
    // Sends 1,000 of 10,000 bytes and then nothing more. The transfer has begun, so the stall
    // timeout has to end it.
    stalling.StallAfter = 1000;
    server_.SetRoute("/blog/silent.jpg", silent);
    server_.SetRoute("/blog/late.jpg", late);
    server_.SetRoute("/blog/stall.jpg", stalling);
    // Both timeouts are 300 ms, which the messages show as 0.3 seconds. As the values are equal,
    // the differing wording of the two details tells which timeout struck.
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
    // The stalled picture had already delivered some bytes; not even a hidden temporary file may
    // remain of them.
    EXPECT_TRUE(FolderContents().isEmpty()) << FolderContents().join(u' ').toStdString();
}

TEST_F(PictureRetrieverTest, ACutTransferLeavesNothingAndKeepsTheEarlierPicture)
{
    // The connection ends after a quarter of the picture, 50,000 of 200,000 bytes. The same route
    // serves a name without a file and one whose file already exists.
    HttpRoute cut = Picture(PictureBytes(200000, 'n'));
    cut.CutAfter = 50000;
    server_.SetRoute("/blog/cut.jpg", cut);
    server_.SetRoute("/blog/kept.jpg", cut);
    {
        // The block closes the file before the retrieval starts, so the content is flushed to disk
        // and no open handle gets in the way.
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
    // The old file may be replaced only by a complete download; writing straight into it would
    // have destroyed it here.
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"kept.jpg"_s)), "the picture from last time");
}

TEST_F(PictureRetrieverTest, RefusesUnsafeNamesWithoutAskingTheServer)
{
    // Answers whatever path is asked for, so an unsafe name that got through would arrive and be
    // noticed instead of ending in a harmless 404.
    server_.SetFallback(Picture("anything"));
    // An absolute path that also climbs out of the temporary folder. It serves both as a picture
    // name and as the spot that must stay empty.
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
    // Just one request reached the server, so the refusals were decided before any network
    // traffic.
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/ok.jpg"});
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(PictureRetrieverTest, SendsJapaneseNamesPercentEncodedAndSavesThemUnderTheirOwnName)
{
    // The route is registered in its encoded form, since that is how the path travels in the
    // request; the file name checked below is the decoded one.
    server_.SetRoute("/blog/%E5%86%99%E7%9C%9F%20%E3%81%82.jpg", Picture("shashin"));

    const Run run = Retrieve({u"写真 あ.jpg"_s});

    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/%E5%86%99%E7%9C%9F%20%E3%81%82.jpg"});
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"写真 あ.jpg"_s)), "shashin");
}

TEST_F(PictureRetrieverTest, SavesIntoExistingSubfoldersOnlyAndMakesNone)
{
    server_.SetFallback(Picture("in a subfolder"));
    ASSERT_TRUE(QDir(folder_.path()).mkdir(u"2008"_s));

    const Run run = Retrieve({u"2008/a.jpg"_s, u"2009/b.jpg"_s});

    ASSERT_EQ(run.Results.size(), 2u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Arrived);
    EXPECT_EQ(testsupport::ReadAll(InFolder(u"2008/a.jpg"_s)), "in a subfolder");
    // The folder 2009 does not exist, and the request list below lacks this picture: the
    // destination is tried before the server is asked.
    EXPECT_EQ(run.Results[1].Outcome, PictureOutcome::WriteFailed);
    EXPECT_FALSE(QFileInfo::exists(InFolder(u"2009"_s)));
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/2008/a.jpg"});
}

TEST_F(PictureRetrieverTest, WithAnEmptyFolderSavesIntoTheCurrentFolder)
{
    server_.SetFallback(Picture("here"));
    options_.Folder.clear();
    // The current folder belongs to the whole process. It is put back right after the retrieval
    // and before the next ASSERT, which could leave the test early and affect later ones.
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
    // The existing file must be neither overwritten nor requested, and it does not count as an
    // arrival: two results, but one arrived.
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
    // The delay keeps downloads overlapping, so the server can see them together. Twelve pictures
    // in groups of four take about three rounds, some 750 ms.
    slow.DelayMs = 250;
    server_.SetFallback(slow);
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(u"p%1.jpg"_s.arg(i));
    // Stays below the six parallel HTTP/1 connections per host that QNetworkAccessManager opens by
    // default; beyond that, Qt's limit would be measured instead of this option.
    options_.Jobs = 4;

    const Run run = Retrieve(names);

    EXPECT_EQ(run.Arrived, 12);
    // Demands equality: more would break the limit, fewer would mean that the downloads do not
    // really run side by side.
    EXPECT_EQ(server_.MostAtOnce(), 4);
}

TEST_F(PictureRetrieverTest, CancelStopsWhatRunsAndDropsTheRest)
{
    HttpRoute slow = Picture("slow");
    // Far longer than the 300 ms until the cancel, so both running downloads are still waiting for
    // their answer then.
    slow.DelayMs = 5000;
    server_.SetFallback(slow);
    options_.Jobs = 2;

    const Run run = Retrieve({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s}, [](convert::PictureRetriever& retriever) {
        // The retriever is the context object, so the timer is dropped if the retriever is gone
        // before it fires.
        QTimer::singleShot(300, &retriever, [&retriever] { retriever.Cancel(); });
    });

    EXPECT_EQ(run.Finished, 1);
    // With two jobs, a.jpg and b.jpg are running and end as cancelled. The two waiting names get
    // no result at all, so after a cancel there can be fewer results than requests.
    ASSERT_EQ(run.Results.size(), 2u);
    EXPECT_EQ(run.Results[0].Outcome, PictureOutcome::Cancelled);
    EXPECT_EQ(run.Results[1].Outcome, PictureOutcome::Cancelled);
    EXPECT_TRUE(FolderContents().isEmpty()) << FolderContents().join(u' ').toStdString();
}

TEST_F(PictureRetrieverTest, AnEmptyListFinishesAtOnce)
{
    const Run run = Retrieve({});
    // The end is announced even without a single picture, so a caller waiting for the signal does
    // not hang.
    EXPECT_EQ(run.Finished, 1);
    EXPECT_TRUE(run.Results.empty());
    EXPECT_EQ(run.Arrived, 0);
}

} // namespace
