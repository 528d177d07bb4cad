// Hostile exports: nothing outside the file may be read, fetched or expanded into the result.
#include "ConversionRun.h"
#include "ExportDocument.h"
#include "StreamConversion.h"
#include "XmlTree.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using convert::ExportDocument;
using convert::XmlTreeNode;
using testsupport::WriteTempFile;

namespace {

// Feeds hostile documents to both readers, the one that loads a whole document and the one that
// streams it, and checks that neither lets outside content or huge expansions through. Small
// builders assemble the XML, which is written to a temporary file and passed to
// ExpectNothingLeaks; that helper gathers the texts the readers produce and searches them for
// forbidden words. Files holding this marker, the system's own files and a listening socket reveal
// whether something outside the document was touched. Further tests cover attribute limits and
// peak memory. The marker must not occur in the documents themselves, or a test would fail without
// a leak.
const QString Marker = u"PERUNOA-OUTSIDE-FILE-3f9c1e"_s;

QByteArray FileUrl(const QString& path)
{
    // Encoded, so that a temporary path with blanks or non-ASCII letters is still a valid system
    // identifier.
    return QUrl::fromLocalFile(path).toEncoded();
}

// Every text the tree shows: names, values and attributes (of the first nodes, for a hostile file).
void CollectTreeText(const XmlTreeNode& node, QString& out, int& budget, int depth = 0)
{
    // The budget is shared by reference across the whole recursion and so bounds the nodes visited
    // in total, while the depth bounds the stack: levels 0 to 64 are read, deeper ones are passed
    // over.
    if (depth > 64 || --budget < 0)
        return;
    out += node.Name() + u'\n' + node.Value(1000) + u'\n';
    for (const auto& [name, value] : node.Attributes())
        out += name + u'=' + value + u'\n';
    for (const XmlTreeNode& child : node.Children())
        CollectTreeText(child, out, budget, depth + 1);
}

enum class Preview
{
    Check,
    Skip, // an entity bomb: only the conversion must stay free of the expansion
};

// Loads, previews, converts and streams path; none of it may contain any of forbidden.
void ExpectNothingLeaks(const QString& path, const QStringList& forbidden, Preview preview = Preview::Check)
{
    // Collects each kind of text a user could get to see; the search runs once at the end.
    QStringList seen;
    const convert::LoadResult loaded = ExportDocument::Load(path);
    // Error messages count as well, since a parser message may quote the text it stumbled over.
    seen << loaded.Error.Message;
    // A refused document has no tree and no conversion. That is a valid outcome here: its message
    // and the streamed output are still searched.
    if (loaded.Document && preview == Preview::Check) {
        QString tree;
        int budget = 10000;
        CollectTreeText(loaded.Document->Tree(), tree, budget);
        seen << tree;
    }
    if (loaded.Document) {
        const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
        seen << run.Text << run.Error.Message;
        for (const convert::EntryPictures& pictures : run.Pictures)
            seen << pictures.Names[0] << pictures.Names[1] << pictures.Names[2];
    }
    // Streams the file even if loading failed, because the two readers must hold up independently
    // of each other.
    const testsupport::StreamOutput streamed = testsupport::StreamFile(path);
    seen << QString::fromUtf8(streamed.Bytes) << streamed.Result.Error.Message;

    for (const QString& text : seen) {
        // The excerpt in the failure message is cut to 300 characters, so a large leak does not
        // flood the test log.
        for (const QString& word : forbidden)
            EXPECT_FALSE(text.contains(word)) << word.toStdString() << " leaked into: " << text.left(300).toStdString();
    }
}

QString WriteMarkerFiles()
{
    // These files have to exist with the marker in them; without them a reader that does follow
    // references would find nothing and the test would prove nothing.
    WriteTempFile(Marker.toUtf8(), u"marker.txt"_s);
    // Declares leak directly, and leak2 through a parameter entity that is expanded inside the
    // DTD. The marker thus shows up for a reader that loads the DTD, also when it is reached only
    // by the nested declaration.
    WriteTempFile("<!ENTITY leak \"" + Marker.toUtf8() + "\">\n<!ENTITY % inner \"<!ENTITY leak2 '" + Marker.toUtf8() +
                      "'>\">\n%inner;\n",
                  u"marker.dtd"_s);
    return testsupport::TempDir();
}

// Places the hostile text in a title, in summaries and in a name. The second and third entries
// have plain titles, so their content still reaches the conversion if the first entry is dropped
// for its title.
QByteArray ExportWithDoctype(const QByteArray& doctype, const QByteArray& title, const QByteArray& summary)
{
    return "<?xml version=\"1.0\"?>\n" + doctype + "\n<export><entries><entry><title>" + title + "</title><summary>" +
           summary + "</summary></entry><entry><title>t</title><summary>" + summary +
           "</summary></entry><entry><title>t2</title><name>" + summary + "</name></entry></entries></export>\n";
}

TEST(HostileExport, NeverReadsExternalEntitiesOrDtds)
{
    const QString dir = WriteMarkerFiles();
    const QByteArray markerUrl = FileUrl(QDir(dir).filePath(u"marker.txt"_s));
    const QByteArray dtdUrl = FileUrl(QDir(dir).filePath(u"marker.dtd"_s));
    const QByteArray markerPath = QDir(dir).filePath(u"marker.txt"_s).toUtf8();

    struct HostileCase
    {
        const char* What;
        QByteArray Xml;
    };
    // The entities leak and leak2 are declared nowhere but in marker.dtd, so a case that refers to
    // them can show the marker only if that file was read. XInclude needs no DOCTYPE at all, which
    // is why the last case goes without one.
    const HostileCase cases[] = {
        {"external entity by file URL",
         ExportWithDoctype("<!DOCTYPE export [<!ENTITY xxe SYSTEM \"" + markerUrl + "\">]>", "T&xxe;", "&xxe;")},
        {"external entity by plain path",
         ExportWithDoctype("<!DOCTYPE export [<!ENTITY xxe SYSTEM \"" + markerPath + "\">]>", "&xxe;", "&xxe;")},
        {"external entity as the whole title",
         ExportWithDoctype("<!DOCTYPE export [<!ENTITY xxe SYSTEM \"" + markerUrl + "\">]>", "&xxe;", "x")},
        {"external parameter entity",
         ExportWithDoctype("<!DOCTYPE export [<!ENTITY % ext SYSTEM \"" + dtdUrl + "\"> %ext;]>", "&leak;", "&leak2;")},
        {"external DTD subset", ExportWithDoctype("<!DOCTYPE export SYSTEM \"" + dtdUrl + "\">", "&leak;", "&leak;")},
        {"external DTD subset, public id",
         ExportWithDoctype("<!DOCTYPE export PUBLIC \"-//x//y\" \"" + dtdUrl + "\">", "T", "&leak;")},
        {"XInclude", "<export><entries><entry xmlns:xi=\"http://www.w3.org/2001/XInclude\"><title>T</title>"
                     "<summary><xi:include href=\"" +
                         markerUrl + "\" parse=\"text\"/></summary></entry><xi:include href=\"" + markerUrl +
                         "\" parse=\"text\" xmlns:xi=\"http://www.w3.org/2001/XInclude\"/></entries></export>"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectNothingLeaks(WriteTempFile(c.Xml), {Marker});
    }
}

TEST(HostileExport, NeverReadsTheSystemsFiles)
{
    for (const char* file : {"/etc/hostname", "/etc/passwd"}) {
        SCOPED_TRACE(file);
        // The first line of the file, when it is long enough to be recognised.
        const QByteArray firstLine = testsupport::ReadAll(QString::fromUtf8(file)).split('\n').value(0).trimmed();
        // A very short first line, such as a host name of five letters, could turn up in ordinary
        // output by chance and look like a leak.
        if (firstLine.size() < 6)
            continue;
        const QByteArray xml = ExportWithDoctype(
            "<!DOCTYPE export [<!ENTITY xxe SYSTEM \"file://" + QByteArray(file) + "\">]>", "T&xxe;", "&xxe;");
        ExpectNothingLeaks(WriteTempFile(xml), {QString::fromUtf8(firstLine)});
    }
}

// Notices connection attempts without serving them: the kernel completes the handshake and queues
// the connection, so no thread has to accept while a document is being read.
class LocalListener
{
public:
    LocalListener()
    {
        // Non-blocking, so that accept() on an empty queue returns at once instead of hanging the
        // test.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        // The port stays 0 from the initialisation, which makes the kernel choose a free one;
        // getsockname() then reads back the number.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // If a step fails, the port stays 0, which tells the test that nothing is listening.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~LocalListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would hold the same descriptor and close it a second time.
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    int Port() const { return port_; }
    // True when anybody connected since the listener opened (the kernel queues the connection).
    bool WasContacted() const
    {
        // Takes one connection off the queue, so a call uses up the evidence it reports.
        const int connection = ::accept(fd_, nullptr, nullptr);
        if (connection < 0)
            return false;
        ::close(connection);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HostileExport, NeverFetchesFromTheNetwork)
{
    const LocalListener listener;
    // Without a working listener no contact could be seen, and the checks below would pass without
    // meaning anything.
    ASSERT_GT(listener.Port(), 0);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(listener.Port());
    // Four ways to name a remote resource: the DTD itself, a general entity, a parameter entity
    // and an XInclude.
    const QByteArray documents[] = {
        ExportWithDoctype("<!DOCTYPE export SYSTEM \"" + base + "/export.dtd\">", "T", "x"),
        ExportWithDoctype("<!DOCTYPE export [<!ENTITY net SYSTEM \"" + base + "/entity\">]>", "T&net;", "&net;"),
        ExportWithDoctype("<!DOCTYPE export [<!ENTITY % net SYSTEM \"" + base + "/pe\"> %net;]>", "T", "x"),
        "<?xml version=\"1.0\"?>\n<export xmlns:xi=\"http://www.w3.org/2001/XInclude\"><entries><entry><title>T"
        "</title></entry><xi:include href=\"" +
            base + "/inc\"/></entries></export>",
    };
    for (const QByteArray& xml : documents) {
        SCOPED_TRACE(xml.left(120).toStdString());
        ExpectNothingLeaks(WriteTempFile(xml), {Marker});
        // Checked after both readers have run. A fetch must connect before it can send a request,
        // so the attempt shows up although nobody answers it.
        EXPECT_FALSE(listener.WasContacted());
    }
}

// One entry whose start tag carries count attributes (or namespace declarations).
QByteArray AttributeFlood(int count, const QByteArray& name = "a", const QByteArray& value = "")
{
    QByteArray tag = "<entry";
    // The running number keeps the names distinct, a0, a1 and so on. A repeated attribute is an
    // XML error in itself and would have the document rejected for the wrong reason.
    for (int i = 0; i < count; ++i)
        tag += ' ' + name + QByteArray::number(i) + "=\"" + value + '"';
    return "<export><entries>" + tag + "><title>題名</title></entry></entries></export>\n";
}

// A DTD that gives defaults count attributes to every entry, and entries of them.
QByteArray DefaultFlood(int count, int entries)
{
    QByteArray xml = "<!DOCTYPE export [<!ATTLIST e";
    // The defaults multiply without appearing in the entries: 20,000 of them on 1,000 entries
    // would make 20 million attributes out of a small file.
    for (int i = 0; i < count; ++i)
        xml += " a" + QByteArray::number(i) + " CDATA \"x\"";
    xml += ">]>\n<export><entries>";
    // The elements are called e to match the ATTLIST; the conversion still writes them as entries,
    // which LoadsTagsUpToTheLimits checks.
    for (int i = 0; i < entries; ++i)
        xml += "<e><title>題名</title></e>";
    return xml + "</entries></export>\n";
}

// broke: 100,000 attributes on one entry took 21 s, a DTD's 20,000 defaults on 1,000 entries 207 s
TEST(HostileExport, RefusesAttributeFloodsInBothReaders)
{
    struct FloodCase
    {
        const char* What;
        QByteArray Xml;
        QString Reason;
    };
    // 101 and 17 lie one above the limits, while LoadsTagsUpToTheLimits covers 100 and 16 on the
    // accepted side. Both tests have to change together with a limit.
    const FloodCase cases[] = {
        {"attributes on one entry", AttributeFlood(101), u"一つの要素の属性が多すぎます（上限 100 個）"_s},
        {"namespace declarations on one entry", AttributeFlood(101, "xmlns:p", "urn:p"),
         u"名前空間の宣言が多すぎます（上限 100 個）"_s},
        {"attribute defaults of the DTD", DefaultFlood(17, 3), u"DTD で既定値を与えた属性が多すぎます（上限 16 個）"_s},
        {"100,000 attributes", AttributeFlood(100000), u"一つの要素の属性が多すぎます（上限 100 個）"_s},
        {"20,000 defaults on 1,000 entries", DefaultFlood(20000, 1000),
         u"DTD で既定値を与えた属性が多すぎます（上限 16 個）"_s},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        const convert::LoadResult loaded = ExportDocument::Load(path);
        EXPECT_EQ(loaded.Document, nullptr);
        EXPECT_EQ(loaded.Error.Kind, convert::ErrorKind::LimitExceeded);
        EXPECT_EQ(loaded.Error.Reason, c.Reason);
        // Only the start with the path and the end with the reason are fixed; the part between
        // them may vary with the place where the parser stopped.
        EXPECT_TRUE(loaded.Error.Message.startsWith(u"「"_s + path + u"」を読み込めません（"_s))
            << loaded.Error.Message.toStdString();
        EXPECT_TRUE(loaded.Error.Message.endsWith(u"）: "_s + c.Reason)) << loaded.Error.Message.toStdString();
        const testsupport::StreamOutput streamed = testsupport::StreamFile(path);
        // Both readers must report the same text, so a user sees one message whichever of them
        // read the file.
        EXPECT_EQ(streamed.Result.Error.Message, loaded.Error.Message);
        // The streaming reader must not have put out anything before the refusal either.
        EXPECT_TRUE(streamed.Bytes.isEmpty());
    }
}

// The flooded tag is refused where the parser stands inside it, long before its end.
TEST(HostileExport, StopsInsideAFloodedTag)
{
    const QByteArray xml = AttributeFlood(100000);
    const convert::LoadResult loaded = ExportDocument::Load(WriteTempFile(xml));
    EXPECT_EQ(loaded.Error.Kind, convert::ErrorKind::LimitExceeded);
    // The document has no line break before its end, so the line is 1 wherever parsing stops; the
    // column carries the information.
    EXPECT_EQ(loaded.Error.Line, 1);
    EXPECT_GT(loaded.Error.Column, 0);
    // The document is close to 1 MB, so a tenth is roughly 99,000 columns, while the 101st
    // attribute ends near column 720. Reading the whole tag first would miss this bound by far.
    EXPECT_LT(loaded.Error.Column, xml.size() / 10);
}

TEST(HostileExport, LoadsTagsUpToTheLimits)
{
    const QByteArray documents[] = {
        AttributeFlood(100),
        AttributeFlood(100, "xmlns:p", "urn:p"),
        DefaultFlood(16, 3),
    };
    for (const QByteArray& xml : documents) {
        SCOPED_TRACE(xml.left(60).toStdString());
        const QString path = WriteTempFile(xml);
        const convert::LoadResult loaded = ExportDocument::Load(path);
        ASSERT_NE(loaded.Document, nullptr) << loaded.Error.Message.toStdString();
        const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
        // Loading is not enough: the title has to come through the conversion, so tags at the
        // limit lose no content.
        EXPECT_TRUE(run.Text.contains(u"TITLE: 題名"_s));
        EXPECT_FALSE(testsupport::StreamFile(path).Result.Error.IsError());
    }
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is the highest value the process has reached and never falls,
    // even when memory is released.
    return usage.ru_maxrss;
}

TEST(HostileExport, DoesNotExpandEntityBombs)
{
    // Each level refers ten times to the one before: lol1 stands for 10 words and lol9 for a
    // billion, about 3 billion characters from a file of a few hundred bytes per level at most.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE export [\n<!ENTITY lol \"lol\">\n";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int level = 2; level <= 9; ++level) {
        QByteArray refs;
        for (int i = 0; i < 10; ++i)
            refs += "&lol" + QByteArray::number(level - 1) + ';';
        laughs += "<!ENTITY lol" + QByteArray::number(level) + " \"" + refs + "\">\n";
    }
    laughs += "]>\n<export><entries><entry><title>&lol9;</title><summary>&lol9;</summary></entry>"
              "<entry><title>T</title><summary>&lol9;</summary><name>&lol9;</name></entry></entries></export>\n";

    // No nesting here, just one long entity used often: 100,000 characters times 4,000 references
    // make 400 million, out of a file of about 120 KB.
    QByteArray quadratic = "<?xml version=\"1.0\"?>\n<!DOCTYPE export [<!ENTITY big \"" + QByteArray(100000, 'q') +
                           "\">]>\n<export><entries><entry><title>T</title><summary>";
    for (int i = 0; i < 4000; ++i)
        quadratic += "&big;";
    quadratic += "</summary></entry></entries></export>\n";

    struct BombCase
    {
        const char* What;
        QByteArray Xml;
        // A run that appears only through expansion: the source never has three "lol" in a row, so
        // references that are merely shown unexpanded do not count as a leak.
        QString Expansion;
    };
    const BombCase cases[] = {
        {"billion laughs", laughs, u"lollollol"_s},
        {"quadratic blow-up", quadratic, QString(1000, u'q')},
    };
    // Taken after the documents are built, so their own size is not counted as growth.
    const long before = PeakResidentKiB();
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        ExpectNothingLeaks(path, {c.Expansion}, Preview::Skip);
        const convert::LoadResult loaded = ExportDocument::Load(path);
        // Refusing the bomb and loading it unexpanded are both accepted; if it loads, the
        // converted text has to stay short.
        if (loaded.Document) {
            const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
            EXPECT_LT(run.Text.size(), 10000);
        }
        // The reading is in KiB, so 256 * 1024 is 256 MiB, well below the 400 million characters
        // that the smaller of the two expansions would need.
        EXPECT_LT(PeakResidentKiB() - before, 256L * 1024) << "peak memory grew by more than 256 MiB";
    }
}

} // namespace
