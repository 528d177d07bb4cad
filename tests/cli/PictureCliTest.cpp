// perunoa-convert with --pictures, against a real HTTP server on 127.0.0.1.

#include "LocalHttpServer.h"
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::HttpRoute;

namespace {

// What Run keeps of a finished converter process: its exit code and its standard error. Standard
// output is dropped, so the tests that read a verdict or JSON from --check call RunProgram
// themselves.
struct PictureRun
{
    // Starts at the value that Run takes as "did not end normally", so a result nobody filled in
    // cannot pass for a successful exit.
    int ExitCode = -1;
    QString Err;
};

// Builds an answer that sets the body and leaves the other fields of the route at their defaults.
// The tests that need a broken transfer set CutAfter or StallAfter on the returned copy before
// they register it.
HttpRoute Picture(const QByteArray& body)
{
    HttpRoute route;
    route.Body = body;
    return route;
}

// Three entries: two pictures (one missing on the server), an entry left out for its empty title,
// and one with a refused name and a Japanese name in img_file3.
const QByteArray Export =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
    "<entry><title>一</title><relese_dtime>2008-07-04 "
    "12:00:00</relese_dtime><img_file1>a.jpg</img_file1><img_file2>gone.jpg</img_file2></entry>\n"
    "<entry><title></title><img_file1>skipped.jpg</img_file1></entry>\n"
    "<entry><title>三</title><relese_dtime>2008-07-05 12:00:00</relese_dtime><img_file1>../evil.jpg</img_file1>"
    "<img_file3>写真.jpg</img_file3></entry>\n"
    "</entries></export>\n";

// Gives each test its own temporary folder, export file and running server. googletest makes a new
// fixture object per test, so files and the server's request list start fresh, but requests add up
// over several runs within one test; such tests remember the list's size and compare what comes
// after it.
class PictureCliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, which would otherwise write to
        // paths built on a folder that does not exist.
        ASSERT_TRUE(dir_.isValid());
        input_ = Write(u"export.xml"_s, Export);
        // This is a path and nothing more: the folder is not made here, so the converter has to
        // create it. The check test makes it by itself because it needs a folder that already
        // exists.
        pictures_ = dir_.filePath(u"pics"_s);
        // gone.jpg gets no route on purpose, so by default the server answers 404 for it.
        server_.SetRoute("/blog/a.jpg", Picture("picture a"));
        // Routes are keyed by the path as it is sent. E5 86 99 and E7 9C 9F are the UTF-8 bytes of
        // 写 and 真, so this matches only if the converter percent-encodes the name as UTF-8.
        server_.SetRoute("/blog/%E5%86%99%E7%9C%9F.jpg", Picture("shashin"));
    }

    // Puts the bytes into a file in the test's folder, replacing an older one of that name, and
    // returns its full path for the command line. The QFile closes as the function returns, so the
    // data has left its buffer before a converter is started on it.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Gives empty bytes when the file cannot be opened, so a missing file and an empty one look
    // the same. Tests that care about absence ask QFileInfo::exists or list the folder.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The command line of an ordinary run on the fixture's export, with the extra options last.
    // The order matters to a caller that gives --pictures again to name another folder. The blog
    // address has no closing slash here while other tests pass one, and both forms lead to
    // requests below /blog/.
    QStringList Arguments(const QStringList& more = {}) const
    {
        return QStringList{input_,    u"-o"_s,         dir_.filePath(u"out.txt"_s),   u"--pictures"_s,
                           pictures_, u"--blog-url"_s, server_.BaseUrl() + u"/blog"_s} +
               more;
    }

    // Runs the converter to its end and returns what it left. An abnormal end is recorded as a
    // failure here, but the caller still gets the result and goes on with its own checks.
    static PictureRun Run(const QStringList& arguments)
    {
        const testsupport::ProcessRun run = testsupport::RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments);
        EXPECT_NE(run.ExitCode, -1) << "the converter did not end normally";
        return {run.ExitCode, run.Err};
    }

    // Deletes the folder with everything in it when the fixture goes, including pictures, reports
    // and output files.
    QTemporaryDir dir_;
    testsupport::LocalHttpServer server_;
    QString input_;
    QString pictures_;
};

// The whole path of one run, seen from the files, the server, the summary and the report. Of the
// four names in written entries two arrive, one gets a 404 and one is refused; the name in the
// untitled entry counts nowhere.
TEST_F(PictureCliTest, FetchesThePicturesOfWrittenEntriesAndSummarisesThem)
{
    const QString report = dir_.filePath(u"report.tsv"_s);
    const PictureRun run = Run(Arguments({u"--picture-report"_s, report}));

    // Without --strict, pictures that are missing or refused do not change the exit code: the
    // conversion itself succeeded.
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Read(pictures_ + u"/a.jpg"_s), "picture a");
    EXPECT_EQ(Read(pictures_ + u"/写真.jpg"_s), "shashin");
    // Hidden entries are listed too, so a temporary file left behind by a download would make this
    // fail.
    EXPECT_EQ(QDir(pictures_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"a.jpg"_s, u"写真.jpg"_s}));
    // "../evil.jpg" taken from the picture folder would land directly in the test's folder, which
    // is why that place is looked at.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(u"evil.jpg"_s)));
    // The separator line closes a record, so counting it counts the entries written: two of three,
    // as the one with the empty title is left out.
    EXPECT_EQ(Read(dir_.filePath(u"out.txt"_s)).count("\n--------\n"), 2);
    // The refused name and the skipped entry's name are absent: neither may cause a request.
    EXPECT_EQ(server_.RequestedPaths(),
              (QList<QByteArray>{"/blog/a.jpg", "/blog/gone.jpg", "/blog/%E5%86%99%E7%9C%9F.jpg"}));
    // The numbers have to add up: 4 names are 2 fetched, 1 not on the server and 1 refused.
    // Entries are numbered by their place in the export with skipped ones counted, so the refused
    // name belongs to entry 3 although its entry is the second one written.
    EXPECT_TRUE(run.Err.endsWith(u"2 件の記事を書き出しました。\n"
                                 "タイトルが空の 1 件は飛ばしました。\n"
                                 "画像 4 枚のうち 2 枚を取り戻しました。\n"
                                 "1 枚は取り戻せませんでした:\n"
                                 "  記事 1: gone.jpg (サーバーにありません (HTTP 404))\n"
                                 "画像保存用フォルダの外を指す名前 1 個は取得しませんでした:\n"
                                 "  記事 3: ../evil.jpg\n"_s))
        << run.Err.toStdString();

    const QString base = server_.BaseUrl();
    // The detail column depends on the result: the size for an arrived picture (9 bytes for
    // "picture a", 7 for "shashin"), the status for an HTTP error, the reason for a refusal, which
    // also leaves address and local path empty. The escapes hold sequences such as %86 that look
    // like place markers; arg with two values fills the two lowest numbers, %1 and %2, in one pass
    // and leaves the rest as they are.
    EXPECT_EQ(
        QString::fromUtf8(Read(report)),
        u"entry\tname\tfrom\taddress\tlocal\tresult\tdetail\n"
        "1\ta.jpg\timg_file\t%1/blog/a.jpg\t%2/a.jpg\tarrived\t9\n"
        "1\tgone.jpg\timg_file\t%1/blog/gone.jpg\t%2/gone.jpg\thttp-error\t404\n"
        "3\t../evil.jpg\timg_file\t\t\trefused\t画像名「../"
        "evil.jpg」は画像保存用フォルダの外を指すので取得しませんでした (「..」を含む)。\n"
        "3\t写真.jpg\timg_file\t%1/blog/%E5%86%99%E7%9C%9F.jpg\t%2/写真.jpg\tarrived\t7\n"_s.arg(base, pictures_));
}

// The first name is surrounded by line breaks and spaces, which must reach neither the address nor
// the file name, and both names need folders that do not exist yet. --strict makes the exit code
// confirm that nothing was counted as missing.
TEST_F(PictureCliTest, MakesTheFoldersOfTheNamesAndTakesNamesWithoutTheirWhitespace)
{
    const QString input =
        Write(u"folders.xml"_s, "<export><entries><entry><title>猫</title>"
                                "<img_file1>\n  images/200801/mike_kotatsu.jpg\n</img_file1>"
                                "<img_file2>images/200802/tama.jpg</img_file2></entry></entries></export>");
    // The fallback answers whatever is asked, so a wrongly built address would succeed as well.
    // The list of requested paths below is what proves the addresses right.
    server_.SetFallback(Picture("neko"));
    const PictureRun run = Run({input, u"-o"_s, dir_.filePath(u"out.txt"_s), u"--pictures"_s, pictures_,
                                u"--blog-url"_s, server_.BaseUrl() + u"/blog"_s, u"--strict"_s});

    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Read(pictures_ + u"/images/200801/mike_kotatsu.jpg"_s), "neko");
    EXPECT_EQ(Read(pictures_ + u"/images/200802/tama.jpg"_s), "neko");
    EXPECT_EQ(server_.RequestedPaths(),
              (QList<QByteArray>{"/blog/images/200801/mike_kotatsu.jpg", "/blog/images/200802/tama.jpg"}));
    EXPECT_TRUE(run.Err.endsWith(u"画像 2 枚のうち 2 枚を取り戻しました。\n"_s)) << run.Err.toStdString();
}

// The export still has a missing and a refused picture, so this run has something to complain
// about and must keep silent all the same.
TEST_F(PictureCliTest, QuietSaysNothingAboutThePicturesEither)
{
    const PictureRun run = Run(Arguments({u"--quiet"_s}));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, QString());
}

TEST_F(PictureCliTest, SaysInJapaneseWhyNoConnectionWasMade)
{
    // A server is started just to get a free port and is destroyed at the end of the block.
    // Nothing listens there afterwards, so the connection is refused at once and the test need not
    // wait for a timeout.
    quint16 closedPort = 0;
    {
        testsupport::LocalHttpServer gone;
        closedPort = gone.Port();
    }
    const PictureRun run = Run({input_, u"-o"_s, dir_.filePath(u"out.txt"_s), u"--pictures"_s, pictures_,
                                u"--blog-url"_s, u"http://127.0.0.1:%1/blog/"_s.arg(closedPort)});
    // Even when no picture at all can be fetched the run counts as a success, because --strict is
    // not given.
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Err.contains(u"  記事 1: a.jpg (サーバーにつながりません (接続を断られました)。)\n"_s))
        << run.Err.toStdString();
}

// Bodies that reference pictures on the blog, another host, and a picture the server lacks.
const QByteArray BodyExport =
    "<export><entries>\n"
    "<entry><title>一</title><summary>&lt;img src=&quot;BLOG/images/b1.jpg&quot;&gt; &lt;a "
    "href=&quot;BLOG/images/b1.jpg&quot;&gt;"
    "&lt;img src=&quot;http://other.example/blog/images/x.jpg&quot;&gt;&lt;/a&gt;</summary>"
    "<contents>本文 BLOG/page.html &lt;img src=&quot;BLOG/images/gone.png&quot;&gt;</contents>"
    "<img_file1>a.jpg</img_file1></entry>\n"
    "<entry><title>二</title><summary>&lt;img src=&quot;BLOG/a.jpg&quot;&gt;&lt;img "
    "src=&quot;BLOG/images/b1.jpg&quot;&gt;"
    "&lt;img src=&quot;BLOG/%E5%86%99%E7%9C%9F.jpg&quot;&gt;</summary></entry>\n"
    "</entries></export>\n";

// Two runs over the same export. The first fetches without rewriting and yields the plain text;
// the second finds those pictures on disk and rewrites. The plain text is then the base from which
// the expected rewritten text is worked out.
TEST_F(PictureCliTest, FetchesTheBodysPicturesOnTheBlogOnceEachAndRewritesOnlyWhatArrived)
{
    const QByteArray blog = server_.BaseUrl().toUtf8() + "/blog/";
    // The server's port is known only at run time, so the export carries the word BLOG/ and gets
    // the real address here. The replacement works on a copy because replace changes the array it
    // is called on.
    const QString input = Write(u"bodies.xml"_s, QByteArray(BodyExport).replace("BLOG/", blog));
    server_.SetRoute("/blog/images/b1.jpg", Picture("b1"));
    const QString plain = dir_.filePath(u"plain.txt"_s);
    const QString rewritten = dir_.filePath(u"rewritten.txt"_s);
    // One job at a time makes the order of the requests predictable, which the exact lists below
    // rely on.
    const QStringList common = {u"--pictures"_s,         pictures_,   u"--blog-url"_s,
                                QString::fromUtf8(blog), u"--jobs"_s, u"1"_s};

    const PictureRun first = Run(QStringList{input, u"-o"_s, plain, u"--body-pictures"_s} + common);

    EXPECT_EQ(first.ExitCode, 0) << first.Err.toStdString();
    // b1.jpg is named three times, as an image and a link in the first entry and again in the
    // second, and is asked for once. An entry's img_file names come before those in its body. The
    // picture on the other host is not asked for, nor is the page that is no picture.
    EXPECT_EQ(server_.RequestedPaths(), (QList<QByteArray>{"/blog/a.jpg", "/blog/images/b1.jpg",
                                                           "/blog/images/gone.png", "/blog/%E5%86%99%E7%9C%9F.jpg"}));
    EXPECT_EQ(Read(pictures_ + u"/images/b1.jpg"_s), "b1");
    EXPECT_EQ(Read(pictures_ + u"/写真.jpg"_s), "shashin");

    // The server keeps the first run's requests, so the second run is judged by what comes after
    // this position.
    const qsizetype before = server_.RequestedPaths().size();
    const QString report = dir_.filePath(u"report.tsv"_s);
    const PictureRun second =
        Run(QStringList{input, u"-o"_s, rewritten, u"--body-pictures"_s, u"--skip-existing"_s, u"--rewrite-pictures"_s,
                        u"https://new.example.jp/files"_s, u"--picture-report"_s, report} +
            common);

    EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
    // The three pictures on disk are skipped. Only the one that failed before is tried again, and
    // it fails again.
    EXPECT_EQ(server_.RequestedPaths().mid(before), QList<QByteArray>{"/blog/images/gone.png"});
    // Replaces in the plain text just the addresses of pictures that are on disk. Comparing the
    // whole file then shows that nothing else changed, neither other addresses nor the text around
    // them.
    QByteArray expected = Read(plain);
    for (const QByteArray& name :
         {QByteArray("images/b1.jpg"), QByteArray("a.jpg"), QByteArray("%E5%86%99%E7%9C%9F.jpg")})
        expected.replace(blog + name, "https://new.example.jp/files/" + name);
    EXPECT_EQ(Read(rewritten), expected);
    // These two addresses lie under the blog address as well, so replacing that prefix everywhere
    // would break them: one picture never arrived and the other address is no picture.
    EXPECT_TRUE(Read(rewritten).contains(blog + "images/gone.png"));
    EXPECT_TRUE(Read(rewritten).contains(blog + "page.html"));
    EXPECT_TRUE(second.Err.contains(u"取り戻せなかった 1 枚の参照は元のアドレスのままです:\n  images/gone.png\n"_s))
        << second.Err.toStdString();
    const QStringList lines = QString::fromUtf8(Read(report)).split(u'\n');
    // Rewriting adds a last column, new-address, to the seven that the report has otherwise.
    // value(0) gives an empty string for an empty list, so a missing report fails the test without
    // a crash.
    EXPECT_EQ(lines.value(0), u"entry\tname\tfrom\taddress\tlocal\tresult\tdetail\tnew-address"_s);
    // A picture that was already there counts as available: its row carries the new address
    // although nothing was downloaded in this run.
    EXPECT_TRUE(lines.contains(u"1\timages/b1.jpg\tbody\t%1images/b1.jpg\t%2/images/b1.jpg\talready-there\t"
                               "「%2/images/b1.jpg」は既にあるので取得しませんでした。\t"
                               "https://new.example.jp/files/images/b1.jpg"_s.arg(QString::fromUtf8(blog), pictures_)))
        << lines.join(u'\n').toStdString();
}

// broke: with --split-*, --rewrite-pictures rewrote OUT.txt, which a split run never writes: without
// it the run ended with 3 after every picture and the parts kept the old addresses; with OUT.txt a
// link to another file, that file was rewritten. The parts are rewritten, and split again when the
// new addresses change their sizes.
TEST_F(PictureCliTest, RewritesTheSplitPartsAndNeverOutTxt)
{
    const QByteArray blog = server_.BaseUrl().toUtf8() + "/blog/";
    const QString input = Write(u"bodies.xml"_s, QByteArray(BodyExport).replace("BLOG/", blog));
    server_.SetRoute("/blog/images/b1.jpg", Picture("b1"));
    const QStringList common = {u"--pictures"_s,
                                pictures_,
                                u"--blog-url"_s,
                                QString::fromUtf8(blog),
                                u"--jobs"_s,
                                u"1"_s,
                                u"--body-pictures"_s,
                                u"--rewrite-pictures"_s,
                                u"https://new.example.jp/files"_s};
    const QString plain = dir_.filePath(u"plain.txt"_s);
    // A fatal check, since the expected text and the split size below are both derived from this
    // file.
    ASSERT_EQ(Run({input, u"-o"_s, plain}).ExitCode, 0);
    QByteArray expected = Read(plain);
    // Taken before the replacements, because this is the size at which the unchanged records just
    // fit into one part.
    const qsizetype plainSize = expected.size();
    for (const QByteArray& name :
         {QByteArray("images/b1.jpg"), QByteArray("a.jpg"), QByteArray("%E5%86%99%E7%9C%9F.jpg")})
        expected.replace(blog + name, "https://new.example.jp/files/" + name);
    // The "split again" case depends on this: only if the rewritten text is longer than the plain
    // one does it no longer fit into a single part.
    ASSERT_GT(expected.size(), plainSize);
    // The link in the second case points here. Writing through out.txt would change these bytes.
    const QString victim = Write(u"victim.txt"_s, "not records");

    const struct
    {
        const char* Name;
        QStringList Split;
        bool OutIsLink;
        int Parts;
    } cases[] = {
        {"no OUT.txt", {u"--split-entries"_s, u"1"_s}, false, 2},
        {"OUT.txt a link to another file", {u"--split-entries"_s, u"1"_s}, true, 2},
        // The plain records fill one part to the byte; rewritten, they need two.
        {"split again", {u"--split-size"_s, QString::number(plainSize)}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so parts left by an earlier case cannot be taken for this
        // one's.
        QTemporaryDir folder;
        const QString out = folder.filePath(u"out.txt"_s);
        if (c.OutIsLink) {
            ASSERT_TRUE(QFile::link(victim, out));
        }
        const PictureRun run = Run(QStringList{input, u"-o"_s, out} + c.Split + common);

        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        QByteArray joined;
        for (int part = 1; part <= c.Parts; ++part) {
            // The part number is padded with zeros to three digits: part 1 is out-001.txt.
            const QByteArray bytes = Read(folder.filePath(u"out-%1.txt"_s.arg(part, 3, 10, QChar(u'0'))));
            // The export has two written entries and each case expects two parts, so a part holds
            // exactly one record.
            EXPECT_EQ(bytes.count("\n--------\n"), 1) << part;
            joined += bytes;
        }
        // The parts put together must equal the rewritten single file byte for byte, so splitting
        // neither loses nor adds anything.
        EXPECT_EQ(joined, expected);
        // The number after the last expected part, out-003.txt here, must be free; a surplus part
        // would be read as further records.
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"out-%1.txt"_s.arg(c.Parts + 1, 3, 10, QChar(u'0')))));
        // The link must still be a link, not replaced by a regular file. The next check follows
        // the link, so it also fails if the target has gone.
        EXPECT_EQ(QFileInfo(out).isSymLink(), c.OutIsLink);
        EXPECT_EQ(QFileInfo::exists(out), c.OutIsLink);
        EXPECT_EQ(Read(victim), "not records");
        // The arg calls are chained: the first fills %1 with the number of parts, the second fills
        // %2 with the path of the first part.
        EXPECT_TRUE(
            run.Err.contains(u"本文中の画像のアドレスを https://new.example.jp/files/ の下に書き換えました。\n"
                             "書き換えた記事を %1 個のファイルに分けて書き出しました:\n  %2 (記事 1 件、"_s.arg(c.Parts)
                                 .arg(folder.filePath(u"out-001.txt"_s))))
            << run.Err.toStdString();
    }
}

// The usual export ends with 4 under --strict because gone.jpg is missing and ../evil.jpg is
// refused. An export whose one picture arrives ends with 0 under the same option. That entry fills
// img_file2 without img_file1, so a gap in the fields does no harm.
TEST_F(PictureCliTest, StrictEndsWithFourUnlessEveryPictureArrived)
{
    EXPECT_EQ(Run(Arguments({u"--strict"_s})).ExitCode, 4);

    const QString clean = Write(u"clean.xml"_s, "<export><entries><entry><title>t</title><img_file2>a.jpg</img_file2>"
                                                "</entry></entries></export>");
    const PictureRun run = Run({clean, u"-o"_s, dir_.filePath(u"clean.txt"_s), u"--pictures"_s, pictures_,
                                u"--blog-url"_s, server_.BaseUrl() + u"/blog/"_s, u"--strict"_s, u"--jobs"_s, u"1"_s});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
}

TEST_F(PictureCliTest, ASecondRunWithSkipExistingFetchesOnlyWhatIsMissing)
{
    // The body breaks off early in the first run. The incomplete picture must not stand under its
    // real name, or --skip-existing would take it for a finished one and never fetch it again.
    HttpRoute cut = Picture(QByteArray(100000, 'x'));
    cut.CutAfter = 1000;
    server_.SetRoute("/blog/gone.jpg", cut);
    const PictureRun first = Run(Arguments());
    EXPECT_EQ(first.ExitCode, 0) << first.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pictures_ + u"/gone.jpg"_s));

    // Replaces the broken answer for the same path, so the second run can complete what the first
    // could not.
    server_.SetRoute("/blog/gone.jpg", Picture("back again"));
    const qsizetype before = server_.RequestedPaths().size();
    const PictureRun second = Run(Arguments({u"--skip-existing"_s}));

    EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
    EXPECT_EQ(server_.RequestedPaths().mid(before), QList<QByteArray>{"/blog/gone.jpg"});
    EXPECT_EQ(Read(pictures_ + u"/gone.jpg"_s), "back again");
    // The two are a.jpg and 写真.jpg, which arrived whole in the first run.
    EXPECT_TRUE(second.Err.contains(u"既にある 2 枚は取得しませんでした。\n"_s)) << second.Err.toStdString();
}

TEST_F(PictureCliTest, AnInterruptLeavesNoHalfWrittenPicture)
{
    HttpRoute stalling = Picture(QByteArray(100000, 's'));
    stalling.StallAfter = 20000;
    // gone.jpg has no route of its own, so the fallback makes its answer stall too. With the two
    // routes below, all three pictures are under way when the signal comes.
    server_.SetFallback(stalling);
    server_.SetRoute("/blog/a.jpg", stalling);
    server_.SetRoute("/blog/%E5%86%99%E7%9C%9F.jpg", stalling);
    // Started directly and not through Run, which returns only after the process has ended: the
    // test has to send a signal while it is running.
    QProcess process;
    process.start(QString::fromUtf8(PERUNOA_CONVERT_EXE), Arguments());
    ASSERT_TRUE(process.waitForStarted());
    // Polls for up to 10 seconds (200 times 50 ms) and goes on as soon as all three requests are
    // in. The count is asserted afterwards, so running out of time is reported as a failure.
    for (int i = 0; i < 200 && server_.RequestedPaths().size() < 3; ++i)
        QThread::msleep(50);
    ASSERT_EQ(server_.RequestedPaths().size(), 3);
    // Every answer has sent its first bytes and stalls: the pictures are half written when it ends.
    for (int i = 0; i < 400 && server_.StalledCount() < 3; ++i)
        QThread::msleep(50);
    ASSERT_EQ(server_.StalledCount(), 3);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));

    // The program handles the signal and exits by itself with 130, the usual 128 plus 2 for
    // SIGINT. While the export is still being converted the signal kills the process instead, as a
    // later test expects.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Three pictures remain: a.jpg, gone.jpg and 写真.jpg. The refused name was never going to be
    // fetched and is not counted.
    EXPECT_TRUE(err.endsWith(u"中断しました。残りの 3 枚は取得していません。\n"_s)) << err.toStdString();
    // Hidden files are included, so the temporary files of the stalled downloads must be gone as
    // well.
    EXPECT_EQ(QDir(pictures_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// More than the converter reads of standard input at a time, so the entry before it is read whole.
constexpr qsizetype ReadAhead = 256 * 1024;

// Starts perunoa-convert on an export that comes by standard input and writes its first entry (naming
// a.jpg) followed by enough blank lines that the reader goes on with it; the test writes the rest.
bool StartWithFirstEntryOnStdin(QProcess& process, const QString& output, const QString& pictures,
                                const QString& blogUrl)
{
    // "-" as the input makes the converter read the export from standard input, which the test
    // keeps open.
    process.start(QString::fromUtf8(PERUNOA_CONVERT_EXE),
                  {u"-"_s, u"-o"_s, output, u"--pictures"_s, pictures, u"--blog-url"_s, blogUrl});
    if (!process.waitForStarted())
        return false;
    // write only queues the data in QProcess. The callers have to wait until bytesToWrite is 0
    // before they can expect the converter to have the entry. Blank lines between entries do not
    // change what the XML means.
    process.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
                  "<entry><title>一</title><img_file1>a.jpg</img_file1></entry>\n" +
                  QByteArray(ReadAhead, '\n'));
    return true;
}

// The pictures an entry names are asked for as soon as the entry is written, while the rest of the
// export is still to come: here the export comes by standard input and the first entry's picture
// is on the server before the input ends.
TEST_F(PictureCliTest, AsksForAnEntrysPicturesBeforeTheExportHasEnded)
{
    QProcess process;
    ASSERT_TRUE(
        StartWithFirstEntryOnStdin(process, dir_.filePath(u"out.txt"_s), pictures_, server_.BaseUrl() + u"/blog"_s));
    // No event loop runs here, so waiting is what moves the queued bytes into the pipe. The loop
    // also ends when a wait fails or takes longer than 10 seconds.
    while (process.bytesToWrite() > 0 && process.waitForBytesWritten(10000)) {
    }
    for (int i = 0; i < 200 && server_.RequestedPaths().isEmpty(); ++i)
        QThread::msleep(50);
    // The second entry has not been sent yet, so its picture cannot be in the list. Together with
    // the process still running, this shows that the request did not wait for the end of the
    // export.
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/a.jpg"});
    EXPECT_EQ(process.state(), QProcess::Running);
    process.write("<entry><title>二</title><img_file1>写真.jpg</img_file1></entry>\n</entries></export>\n");
    // Closing the channel, which QProcess does once the queued data is written, gives the reader
    // its end of input. Without it the converter would go on waiting and the next line would time
    // out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(20000));

    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(Read(pictures_ + u"/a.jpg"_s), "picture a");
    EXPECT_EQ(Read(pictures_ + u"/写真.jpg"_s), "shashin");
    EXPECT_EQ(Read(dir_.filePath(u"out.txt"_s)).count("\n--------\n"), 2);
}

// Ctrl+C while the export is still being converted ends the program as it always did, even with
// its reader waiting on a pipe that sends nothing more, and the picture already on its way is never
// written under its name (its hidden temporary file may stay when the reader was waiting).
TEST_F(PictureCliTest, AnInterruptWhileConvertingLeavesNoHalfWrittenPicture)
{
    HttpRoute stalling = Picture(QByteArray(100000, 's'));
    stalling.StallAfter = 20000;
    // The export sent so far names a.jpg alone, so one stalling route is enough and the stall
    // count to wait for is 1.
    server_.SetRoute("/blog/a.jpg", stalling);
    QProcess process;
    ASSERT_TRUE(
        StartWithFirstEntryOnStdin(process, dir_.filePath(u"out.txt"_s), pictures_, server_.BaseUrl() + u"/blog"_s));
    while (process.bytesToWrite() > 0 && process.waitForBytesWritten(10000)) {
    }
    for (int i = 0; i < 400 && server_.StalledCount() < 1; ++i)
        QThread::msleep(50);
    // The signal must come while the picture is partly transferred; sent earlier, the test would
    // pass without having tried anything.
    ASSERT_EQ(server_.StalledCount(), 1);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));

    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit); // ended by the signal, as before
    EXPECT_EQ(QDir(pictures_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The first entry was already converted, yet no output stands under its final name after an
    // unfinished run.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(u"out.txt"_s)));
}

// The export names five pictures of written entries (one refused) and one of a skipped entry: the
// check counts them as the window's check does and looks at the folder the pictures would go to.
TEST_F(PictureCliTest, CheckWithPicturesCountsThemAndWarnsOfTheFolder)
{
    const QString readOnly = dir_.filePath(u"readonly"_s);
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Reading and entering are allowed but writing is not, so the folder exists and still cannot
    // take pictures.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    const bool rootWrites = QFileInfo(readOnly).isWritable(); // root writes everywhere
    ASSERT_TRUE(QDir().mkpath(pictures_));
    const struct
    {
        QString Folder;
        QString Warning; // the report's last line; empty: none after the verdict
    } cases[] = {
        {pictures_, QString()},
        {dir_.filePath(u"まだない"_s),
         u"画像保存用フォルダ「%1/」はまだありません。変換のときに作ってから保存します。"_s.arg(
             dir_.filePath(u"まだない"_s))},
        {readOnly,
         rootWrites ? QString()
                    : u"画像保存用フォルダ「%1/」に書き込めません。このままでは画像を保存できません。"_s.arg(readOnly)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder.toStdString());
        // Calls RunProgram directly because the result of a check goes to standard output, which
        // Run does not pass on.
        const testsupport::ProcessRun run = testsupport::RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE),
                                                                    {u"--check"_s, input_, u"--pictures"_s, c.Folder});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QString out = QString::fromUtf8(run.Out);
        // The three to fetch are a.jpg, gone.jpg and 写真.jpg; the refused one is ../evil.jpg. A
        // check does not ask the server, so gone.jpg counts as one to fetch although it is missing
        // there.
        EXPECT_TRUE(out.contains(u"画像を取り戻すと 3 件を取得し、1 件の名前は断ります。\n"_s)) << out.toStdString();
        // Nothing may follow the verdict except the expected warning, so the case with the ready
        // folder also proves that no warning is printed.
        EXPECT_TRUE(out.endsWith(u"最後まで変換できます。\n"_s + (c.Warning.isEmpty() ? QString() : c.Warning + u'\n')))
            << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir_.filePath(u"まだない"_s))); // a check makes nothing
    }
    EXPECT_TRUE(server_.RequestedPaths().isEmpty());

    const testsupport::ProcessRun json = testsupport::RunProgram(
        QString::fromUtf8(PERUNOA_CONVERT_EXE),
        {u"--check"_s, input_, u"--format=json"_s, u"--pictures"_s, dir_.filePath(u"まだない"_s)});
    ASSERT_EQ(json.ExitCode, 0);
    // Missing keys give empty objects and zeros in Qt's JSON classes, so an output without a
    // pictures section fails at the count of 3 below and does not crash.
    const QJsonObject pictures = QJsonDocument::fromJson(json.Out).object().value(u"pictures"_s).toObject();
    EXPECT_EQ(pictures.value(u"requested"_s).toInt(), 3);
    // The folder is reported with a closing slash although it was given without one.
    EXPECT_EQ(pictures.value(u"folder"_s).toString(), dir_.filePath(u"まだない/"_s));
    EXPECT_TRUE(pictures.value(u"folderWarning"_s).toString().startsWith(u"画像保存用フォルダ「"_s));

    // With --check only the folder is taken: the options of a download are refused, as is --verify.
    const struct
    {
        QStringList Arguments;
        QString Message;
    } refused[] = {
        {{u"--check"_s, input_, u"--pictures"_s, pictures_, u"--blog-url"_s, server_.BaseUrl() + u"/blog/"_s,
          u"--jobs"_s, u"2"_s},
         u"--check と一緒に使える画像のオプションは --pictures と --blog-url だけです: --jobs"_s},
        {{u"--verify"_s, input_, u"--pictures"_s, pictures_, u"--blog-url"_s, server_.BaseUrl() + u"/blog/"_s},
         u"画像の取り戻しは変換と --check のときだけ指定できます。"_s},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        // These refusals are errors of the command line: they go to standard error and end with 1,
        // so Run is enough here.
        const PictureRun run = Run(c.Arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.startsWith(u"perunoa-convert: "_s + c.Message + u'\n')) << run.Err.toStdString();
    }
}

// Body addresses that decode to names no file may have: "..%00" passed the ".." check and the NUL cut
// the name, so "victim.rc" one folder up was replaced by the server's bytes.
TEST_F(PictureCliTest, BodyPicturesNeverWriteOutsideTheFolderNorTakeLookAlikeAddresses)
{
    const QByteArray blog = server_.BaseUrl().toUtf8() + "/blog/";
    const QString victim = Write(u"victim.rc"_s, "keep");
    // The order of the replacements matters. "//BLOG" goes first and gets the address without its
    // seven leading characters, the scheme. "BLOG/" comes before plain "BLOG", or the names would
    // start with a double slash. "UPPER/" is last, because the upper-case path it brings in would
    // otherwise be replaced as well.
    const QString input =
        Write(u"hostile.xml"_s,
              QByteArray(
                  "<export><entries><entry><title>t</title><summary>"
                  "&lt;img src=&quot;BLOG/..%00/victim.rc%00.jpg&quot;&gt;&lt;img src=&quot;BLOG/x%00.jpg&quot;&gt;"
                  "&lt;img src=&quot;BLOG/%C0%AE%C0%AE/y.jpg&quot;&gt;&lt;img src=&quot;UPPER/z.jpg&quot;&gt;"
                  "&lt;a href=&quot;http://evil/=//BLOGa.jpg&quot;&gt;a&lt;/a&gt;&lt;img src=&quot;BLOGok.jpg&quot;&gt;"
                  "</summary></entry></entries></export>\n")
                  .replace("//BLOG", "//" + blog.mid(7))
                  .replace("BLOG/", blog)
                  .replace("BLOG", blog)
                  .replace("UPPER/", server_.BaseUrl().toUtf8() + "/BLOG/"));
    // Every path gets an answer, so an address accepted by mistake would leave both a request and
    // a file for the checks below to find.
    server_.SetFallback(Picture("server's bytes"));
    const QString out = dir_.filePath(u"out.txt"_s);
    const PictureRun run =
        Run({input, u"-o"_s, out, u"--pictures"_s, pictures_, u"--blog-url"_s, QString::fromUtf8(blog),
             u"--body-pictures"_s, u"--rewrite-pictures"_s, u"https://new.example/"_s, u"--jobs"_s, u"1"_s});

    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Read(victim), "keep");
    // Of the addresses in the body one is usable. The ones with bad escapes are refused before a
    // request, and the link and the upper-case path do not belong to this blog.
    EXPECT_EQ(server_.RequestedPaths(), QList<QByteArray>{"/blog/ok.jpg"});
    EXPECT_EQ(QDir(pictures_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"ok.jpg"_s});
    const QString address = QString::fromUtf8(blog);
    // Two names decode to a NUL character. In the third, C0 AE is an overlong form of a dot, which
    // UTF-8 does not permit, so it is refused as a bad escape and not read as "..". The messages
    // show the names as they were written, still escaped.
    EXPECT_TRUE(run.Err.contains(
        u"ほかに 3 個の画像は名前やアドレスが使えないので取得しませんでした:\n"
        "  記事 1: ..%00/victim.rc%00.jpg (本文の画像のアドレス「"_s +
        address +
        u"..%00/victim.rc%00.jpg」は使えないので取得しませんでした (制御文字 (U+0000) を含む)。)\n"
        "  記事 1: x%00.jpg (本文の画像のアドレス「"_s +
        address +
        u"x%00.jpg」は使えないので取得しませんでした (制御文字 (U+0000) を含む)。)\n"
        "  記事 1: %C0%AE%C0%AE/y.jpg (本文の画像のアドレス「"_s +
        address +
        u"%C0%AE%C0%AE/y.jpg」は使えないので取得しませんでした (UTF-8 として正しくない「%」エスケープを含む)。)\n"_s))
        << run.Err.toStdString();
    // Only the picture that arrived is pointed elsewhere; the look-alike addresses stay as they were.
    const QByteArray written = Read(out);
    EXPECT_TRUE(written.contains("<img src=\"https://new.example/ok.jpg\">")) << written.toStdString();
    // The blog's host and path occur here in the middle of an address on another host. An address
    // belongs to the blog only if it begins with the blog address.
    EXPECT_TRUE(written.contains("href=\"http://evil/=//" + blog.mid(7) + "a.jpg\"")) << written.toStdString();
    // The path differs from the blog's only in upper case, and paths are compared with case, so it
    // stays.
    EXPECT_TRUE(written.contains(server_.BaseUrl().toUtf8() + "/BLOG/z.jpg")) << written.toStdString();
}

// A mirror typed as --blog-url while the bodies name the blog itself: the run said it rewrote the
// addresses and filled the report's new addresses, though the output was the plain one.
TEST_F(PictureCliTest, SaysWhenTheBodiesUseAnotherAddressAndNeverReportsARewriteThatChangedNothing)
{
    const QString input =
        Write(u"mirror.xml"_s, "<export><entries><entry><title>t</title><summary>&lt;img "
                               "src=&quot;http://blog.example.jp/yumi/images/a.jpg&quot;&gt;</summary>"
                               "<img_file1>images/a.jpg</img_file1></entry></entries></export>\n");
    server_.SetRoute("/yumi/images/a.jpg", Picture("a"));
    const QString mirror = server_.BaseUrl() + u"/yumi/"_s;
    const QString plain = dir_.filePath(u"plain.txt"_s);
    // The output of a run without pictures is the measure: the run with --rewrite-pictures must
    // produce the same bytes.
    ASSERT_EQ(Run({input, u"-o"_s, plain}).ExitCode, 0);
    const QString out = dir_.filePath(u"out.txt"_s);
    const QString report = dir_.filePath(u"report.tsv"_s);
    const PictureRun run =
        Run({input, u"-o"_s, out, u"--pictures"_s, pictures_, u"--blog-url"_s, mirror, u"--body-pictures"_s,
             u"--rewrite-pictures"_s, u"https://new.example/"_s, u"--picture-report"_s, report});

    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Read(out), Read(plain));
    // The paths are equal and only host and port differ, so the message says just that and names
    // the address that would fit the bodies.
    const QString mismatch =
        u"本文の画像のアドレス 1 件は http://blog.example.jp/yumi/ の下にあり、--blog-url の %1 "
        u"とはホスト名とポート番号が違います。"
        "本文中のその画像は取り戻さず、アドレスも書き換えません。"
        "ブログ自身から取り戻すには --blog-url に http://blog.example.jp/yumi/ を指定してください。\n"_s.arg(mirror);
    EXPECT_TRUE(run.Err.contains(mismatch)) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(u"本文中の画像のアドレスは書き換えていません"_s)) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(u"の下に書き換えました。"_s)) << run.Err.toStdString();
    // The row ends with the size, 1 byte, and an empty new-address: the picture arrived but no
    // address in the text was changed for it.
    EXPECT_TRUE(QString::fromUtf8(Read(report)).endsWith(u"\tarrived\t1\t\n"_s)) << Read(report).toStdString();

    // --check says so too, and names the blog's own address without --blog-url.
    const testsupport::ProcessRun checked =
        testsupport::RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE),
                                {u"--check"_s, input, u"--pictures"_s, pictures_, u"--blog-url"_s, mirror});
    EXPECT_EQ(checked.ExitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(checked.Out).endsWith(mismatch)) << checked.Out.toStdString();
    // Without any picture option the check still tells which blog address the bodies use, with the
    // number of pictures under it, so the user learns what to give as --blog-url.
    const testsupport::ProcessRun bare =
        testsupport::RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), {u"--check"_s, input});
    EXPECT_TRUE(QString::fromUtf8(bare.Out).contains(
        u"本文の画像が参照しているブログのアドレス: http://blog.example.jp/yumi/ (1 件)\n"_s))
        << bare.Out.toStdString();
}

// --check said a file in the folder's place would be made into a folder, exit 0; the run then failed.
TEST_F(PictureCliTest, CheckJudgesThePictureFolderAsTheRunDoes)
{
    // A regular file stands where the folder should be, so the folder can neither be used nor
    // created.
    const QString file = Write(u"afile"_s, "not a folder");
    const QString message = u"画像の保存先フォルダ「%1/」を作れません。"_s.arg(file);
    const testsupport::ProcessRun checked =
        testsupport::RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), {u"--check"_s, input_, u"--pictures"_s, file});
    // Both commands report the same obstacle in the same words but with different codes: 2 from
    // the check, 3 from the run.
    EXPECT_EQ(checked.ExitCode, 2);
    EXPECT_TRUE(QString::fromUtf8(checked.Out).endsWith(message + u"このままでは変換を始めません。\n"_s))
        << checked.Out.toStdString();

    // Arguments already names the usual folder; the second --pictures at the end is the one that
    // counts, as the message about this file shows.
    const PictureRun run = Run(Arguments({u"--pictures"_s, file}));
    EXPECT_EQ(run.ExitCode, 3);
    // Compares all of standard error and not just its beginning: after this message the run has
    // nothing more to say, not even a summary.
    EXPECT_EQ(run.Err, u"perunoa-convert: "_s + message + u'\n');
}

// Goes through option sets that cannot start a run and checks code and message. Wrong or
// incomplete options end with 1, a picture folder that cannot be made ends with 3.
TEST_F(PictureCliTest, RejectsIncompletePictureOptions)
{
    struct Case
    {
        // Added after the input and the -o option, which are the same for all cases.
        QStringList Arguments;
        int ExitCode;
        QString Message; // after "perunoa-convert: "
    };
    const QString blog = server_.BaseUrl() + u"/blog/"_s;
    // Values are given both as a separate argument and after "=", as with the job counts 7 and 0,
    // which lie just outside the range of 1 to 6. In one case --pictures is the last word and has
    // no value. The last case uses the export file itself as the picture folder.
    const Case cases[] = {
        {{u"--pictures"_s, pictures_}, 1, u"--pictures には --blog-url で画像の取得元のアドレスを添えてください。"_s},
        {{u"--blog-url"_s, blog}, 1, u"--blog-url は --pictures と一緒に指定してください。"_s},
        {{u"--jobs"_s, u"2"_s}, 1, u"--jobs は --pictures と一緒に指定してください。"_s},
        {{u"--body-pictures"_s}, 1, u"--body-pictures は --pictures と一緒に指定してください。"_s},
        {{u"--max-picture-size=5M"_s, u"--strict"_s},
         1,
         u"--max-picture-size は --pictures と一緒に指定してください。"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, blog, u"--max-picture-size"_s, u"0"_s},
         1,
         u"--max-picture-size には 1 以上の大きさを指定してください (例: 50M): 0"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, blog, u"--min-rate"_s, u"fast"_s},
         1,
         u"--min-rate には毎秒のバイト数を指定してください (0 で確かめない): fast"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, blog, u"--rewrite-pictures"_s, u"pics"_s},
         1,
         u"--rewrite-pictures には画像の新しい置き場所のアドレスを指定してください: pics"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, u"ftp://example.jp/"_s},
         1,
         u"--blog-url には http:// か https:// で始まるアドレスを指定してください: ftp://example.jp/"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, blog, u"--jobs"_s, u"7"_s},
         1,
         u"--jobs には 1 から 6 までの数を指定してください: 7"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, blog, u"--jobs=0"_s},
         1,
         u"--jobs には 1 から 6 までの数を指定してください: 0"_s},
        {{u"--pictures"_s, pictures_, u"--blog-url"_s, blog, u"--timeout"_s, u"soon"_s},
         1,
         u"--timeout には 1 から 3600 までの秒数を指定してください: soon"_s},
        {{u"--blog-url"_s, blog, u"--pictures"_s}, 1, u"--pictures の後に値を指定してください。"_s},
        {{u"--pictures"_s, input_, u"--blog-url"_s, blog},
         3,
         u"画像の保存先フォルダ「%1/」を作れません。"_s.arg(input_)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        const PictureRun run = Run(QStringList{input_, u"-o"_s, dir_.filePath(u"out.txt"_s)} + c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        // Compares the beginning only, up to the end of the message's line, so further lines may
        // follow it.
        EXPECT_TRUE(run.Err.startsWith(u"perunoa-convert: "_s + c.Message + u'\n')) << run.Err.toStdString();
    }
    // All cases share this output path, so one look at the end covers them all: the options and
    // the folder are judged before any output is written or any picture requested.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(u"out.txt"_s)));
    EXPECT_TRUE(server_.RequestedPaths().isEmpty());
}

} // namespace
