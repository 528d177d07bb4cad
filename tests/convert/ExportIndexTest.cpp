// The compact index of an export: the same tree as the whole document, read again entry by entry.
#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "ExportWriter.h"
#include "PreparedConversion.h"

#include "QuietEdit.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

#include <utime.h>

using namespace Qt::Literals::StringLiterals;
using convert::ExportDocument;
using convert::ExportIndex;
using convert::IndexChild;
using convert::StoredContent;
using convert::XmlTreeNode;
using testsupport::DataPath;
using testsupport::ReadAll;
using testsupport::WriteTempFile;

namespace {

// What the preview reads of one node, as one line.
QString Line(const XmlTreeNode& node, int depth)
{
    QString line = QString(depth * 2, u' ') + QString::number(int(node.NodeKind())) + u' ' + node.Name() + u" ["_s +
                   node.Value() + u']';
    for (const auto& [name, value] : node.Attributes())
        line += u' ' + name + u"=\""_s + value + u'"';
    return line + u'\n';
}

// Everything the preview reads of a node and the nodes below it, one line a node.
void Describe(const XmlTreeNode& node, int depth, QString& out)
{
    out += Line(node, depth);
    for (const XmlTreeNode& child : node.Children())
        Describe(child, depth + 1, out);
}

StoredContent ContentOf(const XmlTreeNode& node)
{
    const std::vector<XmlTreeNode> children = node.Children();
    if (children.empty())
        return StoredContent::Nothing;
    if (children.size() > 1)
        return StoredContent::More;
    switch (children.front().NodeKind()) {
    case XmlTreeNode::Kind::Text:
        return StoredContent::OneText;
    case XmlTreeNode::Kind::CData:
        return StoredContent::OneCData;
    default:
        return StoredContent::More;
    }
}

// The same description through the index: kept levels as they are, stored elements read again.
void DescribeIndexed(const ExportIndex& index, const XmlTreeNode& node, int depth, QString& out)
{
    out += Line(node, depth);
    const int list = index.ListOf(node);
    if (list < 0) {
        for (const XmlTreeNode& child : node.Children())
            DescribeIndexed(index, child, depth + 1, out);
        return;
    }
    for (int position = 0; position < index.ChildCount(list); ++position) {
        const IndexChild child = index.Child(list, position);
        if (!child.IsStored()) {
            DescribeIndexed(index, child.Kept, depth + 1, out);
            continue;
        }
        const auto parsed = index.Parse(list, child.Element);
        if (parsed->Node().IsNull()) {
            out += u"(not read again)\n"_s;
            continue;
        }
        if (ContentOf(parsed->Node()) != child.Content)
            out += u"(content differs)\n"_s;
        Describe(parsed->Node(), depth + 1, out);
    }
}

QString WholeTree(const QString& path)
{
    convert::LoadResult loaded = ExportDocument::Load(path);
    if (!loaded.Document)
        return u"error: "_s + loaded.Error.Message;
    QString out;
    Describe(loaded.Document->Tree(), 0, out);
    return out;
}

QString IndexedTree(const QString& path)
{
    convert::IndexResult built = ExportIndex::Build(path);
    if (!built.Index)
        return u"error: "_s + built.Error.Message;
    QString out;
    DescribeIndexed(*built.Index, built.Index->Tree(), 0, out);
    return out;
}

// The bytes of pattern in the file's own encoding: UTF-16 LE when the file starts with its mark.
QByteArray InEncodingOf(const QByteArray& file, const QByteArray& pattern)
{
    if (!file.startsWith("\xFF\xFE"))
        return pattern;
    const QString text = QString::fromLatin1(pattern);
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The fixture with its list of entries repeated until the file is large, so that entries far from
// the start are read again from the middle of the file.
QByteArray Repeated(const QByteArray& file, int times)
{
    const QByteArray open = InEncodingOf(file, "<entries>");
    const QByteArray close = InEncodingOf(file, "</entries>");
    const qsizetype begin = file.indexOf(open) + open.size();
    const qsizetype end = file.indexOf(close);
    if (begin < open.size() || end < begin)
        return {};
    const QByteArray entries = file.mid(begin, end - begin);
    return file.left(begin) + entries.repeated(times) + file.mid(end);
}

const QByteArray Namespaced = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- exported -->
<?generator maglog?>
<m:maglog xmlns:m="urn:maglog" xmlns="urn:default" xmlns:x="urn:x" version="2">
  before the list &amp; more
  <m:entries xmlns:x="urn:inner" count="2">
    text before the first entry
    <!-- a comment among the entries -->
    <m:entry x:id="1" note="a &lt; b &amp; &#x3042;">
      <title>最初の記事</title>
      <summary><![CDATA[<p>本文</p>]]></summary>
      <img_file1/>
      <!--  note
 two  -->
      <?mark here?>
      <contents>line one
   line two</contents>
    </m:entry>
    <![CDATA[between]]>
    <entry><title>Second</title><contents>a<b x="&amp;&lt;">bold</b>c</contents></entry>
    after&#10;the second
    <x:entry xmlns:y="urn:y"><y:title y:lang="ja">三</y:title></x:entry><empty/>
  </m:entries>
  <footer><nested><deep a="1">text</deep></nested>tail</footer>
  <plain>only text</plain>
  <![CDATA[root cdata]]>
</m:maglog>
<!-- after the root -->
)";

const QByteArray WithLineBreaks = QByteArray(
    "<?xml version=\"1.0\"?>\r\n<export>\r\n <entries>\r\n  <entry a=\"x\r\ny\">\r\n   <title>t\r\nu</title>\r\n"
    "  </entry>\r\n  <entry>\r<title>\rlone</title></entry>\r\n </entries>\r\n</export>\r\n");

const QByteArray WithInternalSubset = R"(<?xml version="1.0"?>
<!DOCTYPE export [
  <!ENTITY % kinds "NMTOKENS">
  <!ATTLIST entry id ID #IMPLIED>
  <!ATTLIST entry kind NMTOKENS #IMPLIED>
  <!ATTLIST entry xmlns:p CDATA #FIXED "urn:p">
  <!ATTLIST title lang CDATA "ja">
]>
<export><entries><entry id=" e1 " kind="  a   b "><p:title>x</p:title><title>y</title></entry></entries></export>
)";

struct SameTreeCase
{
    std::string Name;
    QByteArray Bytes;
};

class IndexedTreeMatches : public testing::TestWithParam<SameTreeCase>
{
};

TEST_P(IndexedTreeMatches, TheWholeDocument)
{
    const QString path = WriteTempFile(GetParam().Bytes, QString::fromStdString(GetParam().Name) + u".xml"_s);
    const QString whole = WholeTree(path);
    EXPECT_FALSE(whole.startsWith(u"error: "_s)) << whole.toStdString();
    EXPECT_EQ(IndexedTree(path), whole);
}

std::vector<SameTreeCase> SameTreeCases()
{
    std::vector<SameTreeCase> cases = {
        {"namespaced", Namespaced},
        {"line_breaks", WithLineBreaks},
        {"internal_subset", WithInternalSubset},
    };
    for (const char* fixture : {"cp932-marks.xml", "euc-jp.xml", "utf16.xml"}) {
        const QByteArray bytes = ReadAll(DataPath(fixture));
        const QByteArray name = QByteArray(fixture).replace('-', '_').replace(".xml", "");
        cases.push_back({name.toStdString(), bytes});
        // Long enough that entries far into the file are decoded again from a checkpoint.
        cases.push_back({(name + "_long").toStdString(), Repeated(bytes, 1500)});
    }
    cases.push_back({"bom_against_declaration", ReadAll(DataPath("fuzz/bom-against-declaration.xml"))});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exports, IndexedTreeMatches, testing::ValuesIn(SameTreeCases()),
                         [](const testing::TestParamInfo<SameTreeCase>& info) { return info.param.Name; });

// Every fixture, the hostile ones included: the same tree, or the same error.
TEST(ExportIndexBuild, AgreesWithTheWholeDocumentOnEveryFixture)
{
    for (const QString& folder : {DataPath(""), DataPath("fuzz")}) {
        const QStringList names = QDir(folder).entryList({u"*.xml"_s}, QDir::Files);
        ASSERT_FALSE(names.isEmpty());
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            EXPECT_EQ(IndexedTree(path), WholeTree(path)) << name.toStdString();
        }
    }
}

TEST(ExportIndexBuild, CountsTheContainersElementsAsEntries)
{
    convert::IndexResult built = ExportIndex::Build(WriteTempFile(Namespaced));
    ASSERT_NE(built.Index, nullptr);
    EXPECT_EQ(built.Index->EntryCount(), 4);
    convert::LoadResult loaded = ExportDocument::Load(built.Index->Path());
    EXPECT_EQ(loaded.Document->EntryCount(), 4);
}

struct RefusedCase
{
    const char* Name;
    QByteArray Bytes;
};

class IndexRefuses : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(IndexRefuses, WithTheWholeDocumentsMessage)
{
    const QString path = WriteTempFile(GetParam().Bytes);
    convert::LoadResult loaded = ExportDocument::Load(path);
    ASSERT_EQ(loaded.Document, nullptr);
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_EQ(built.Index, nullptr);
    EXPECT_EQ(built.Error.Kind, loaded.Error.Kind);
    EXPECT_EQ(built.Error.Message, loaded.Error.Message);
    EXPECT_EQ(built.Error.Line, loaded.Error.Line);
    EXPECT_EQ(built.Error.Column, loaded.Error.Column);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, IndexRefuses,
    testing::Values(
        RefusedCase{"cut_off", "<export><entries><entry><title>x</title>"},
        RefusedCase{"no_container", "<export>text only</export>"}, RefusedCase{"empty", "  \n"},
        RefusedCase{"mismatched_tag", "<export><entries>\n<entry><title>x</titel></entry></entries></export>"},
        RefusedCase{"declared_entity", "<!DOCTYPE e [<!ENTITY x \"y\">]><e><l><n>&x;</n></l></e>"},
        RefusedCase{"bad_bytes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e><l><n>\xff\xfe</n></l></e>"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.Name; });

TEST(ExportIndexBuild, ReportsProgressAndStopsWhenCancelled)
{
    const QString path = WriteTempFile(Repeated(ReadAll(DataPath("euc-jp.xml")), 20000));
    convert::IndexHooks hooks;
    std::vector<std::pair<qint64, qint64>> reports;
    hooks.Progress = [&reports](qint64 read, qint64 total) { reports.emplace_back(read, total); };
    convert::IndexResult built = ExportIndex::Build(path, hooks);
    ASSERT_NE(built.Index, nullptr);
    const qint64 size = QFileInfo(path).size();
    ASSERT_GT(reports.size(), 2u);
    EXPECT_EQ(reports.back(), std::make_pair(size, size));
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].first, reports[i].first);

    int asked = 0;
    hooks.IsCancelled = [&asked] { return ++asked > 100; };
    built = ExportIndex::Build(path, hooks);
    EXPECT_EQ(built.Index, nullptr);
    EXPECT_EQ(built.Error.Kind, convert::ErrorKind::Cancelled);
}

TEST(ExportIndexBuild, NoticesAFileChangedAfterItWasRead)
{
    const QByteArray bytes = ReadAll(DataPath("utf16.xml"));
    const QString path = WriteTempFile(bytes, u"changed.xml"_s);
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_NE(built.Index, nullptr);
    EXPECT_FALSE(built.Index->CheckUnchanged().IsError());

    // Same size, another time: still a change.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(bytes);
    file.close();
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);

    const convert::ConvertError error = built.Index->CheckUnchanged();
    EXPECT_EQ(error.Kind, convert::ErrorKind::Unreadable);
    EXPECT_EQ(error.Message, u"「"_s + QDir::toNativeSeparators(path) +
                                 u"」は読込んだ後に変更されています。もう一度読込んでください。"_s);
    // Nothing is read again from a changed file.
    const int list = built.Index->ListOf(built.Index->Tree().Children().front().Children().front());
    ASSERT_GE(list, 0);
    EXPECT_TRUE(built.Index->Parse(list, 0)->Node().IsNull());
}

// Broke: an export edited in place after it was read, with its size and its modification time put
// back (touch -r), read as unchanged, and the window kept the records of the old one.
TEST(ExportIndexBuild, NoticesAnEditWhoseSizeAndTimeWerePutBack)
{
    const QByteArray bytes = ReadAll(DataPath("utf16.xml"));
    const QString path = WriteTempFile(bytes, u"quiet.xml"_s);
    const std::shared_ptr<convert::PreparedConversion> prepared = convert::PreparedConversion::Start(path);
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_NE(built.Index, nullptr);
    ASSERT_FALSE(built.Index->CheckUnchanged().IsError());

    QByteArray edited = bytes;
    const qsizetype title = edited.indexOf(QByteArray::fromRawData("\xE6\x30", 2)); // ユ in UTF-16LE
    ASSERT_GE(title, 0);
    edited[title] = char(0xA2); // ア
    ASSERT_TRUE(EditQuietly(path, edited));

    EXPECT_EQ(built.Index->CheckUnchanged().Message, built.Index->ChangedError().Message);
    const int list = built.Index->ListOf(built.Index->Tree().Children().front().Children().front());
    ASSERT_GE(list, 0);
    EXPECT_TRUE(built.Index->Parse(list, 0)->Node().IsNull());
    // Neither the run nor the records prepared while it loaded give the old records.
    const convert::RunResult run =
        convert::ConvertIndexedExport(*built.Index, {}, convert::RecordForm::MovableType, prepared.get());
    EXPECT_EQ(run.Error.Message, built.Index->ChangedError().Message);
    EXPECT_TRUE(run.Text.isEmpty());
}

} // namespace

namespace {

// The run over the index reads the file again with the streaming conversion: the same records,
// notes and pictures as the run over the whole document, in both forms.
TEST(ConvertIndexedExport, GivesWhatTheWholeDocumentRunGives)
{
    const QByteArray entries =
        "<entry><name>山田</name><title>一つめ</title><summary>本文&amp;amp;</summary>"
        "<relese_dtime>2008-07-04 13:30:00</relese_dtime><img_file1>photo/a.jpg</img_file1></entry>\n"
        "<entry><title></title><summary>飛ばす</summary></entry>\n"
        "<entry><title>日付なし</title><summary><![CDATA[<p>行\n-----\n次</p>]]></summary></entry>\n";
    const QString path = WriteTempFile("<?xml version=\"1.0\"?>\n<export>\n<entries>\n" + entries.repeated(100) +
                                       "</entries>\n</export>\n");
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_NE(built.Index, nullptr);
    convert::LoadResult loaded = ExportDocument::Load(path);
    ASSERT_NE(loaded.Document, nullptr);
    for (const convert::RecordForm form : {convert::RecordForm::MovableType, convert::RecordForm::WordPress}) {
        std::vector<int> progress;
        convert::RunHooks hooks;
        hooks.Progress = [&progress](const convert::RunProgress& step) {
            EXPECT_EQ(step.EntryCount, 300);
            progress.push_back(step.EntryIndex);
        };
        // One conversion time for both runs: the undated entries of the WordPress form are dated by it.
        hooks.ConversionTime = QDateTime(QDate(2026, 12, 16), QTime(14, 51, 56));
        convert::RunHooks wholeHooks;
        wholeHooks.ConversionTime = hooks.ConversionTime;
        const convert::RunResult streamed = convert::ConvertIndexedExport(*built.Index, hooks, form);
        const convert::RunResult whole = convert::ConvertDocument(*loaded.Document, wholeHooks, form);
        EXPECT_FALSE(streamed.Error.IsError()) << streamed.Error.Message.toStdString();
        EXPECT_EQ(streamed.Text, whole.Text);
        EXPECT_EQ(streamed.Counts.ConvertedCount, whole.Counts.ConvertedCount);
        EXPECT_EQ(streamed.Counts.SkippedCount, whole.Counts.SkippedCount);
        EXPECT_EQ(streamed.Counts.UndatedCount, whole.Counts.UndatedCount);
        ASSERT_EQ(streamed.Notes.size(), whole.Notes.size());
        for (size_t i = 0; i < whole.Notes.size(); ++i) {
            EXPECT_EQ(streamed.Notes[i].EntryNumber, whole.Notes[i].EntryNumber);
            EXPECT_EQ(streamed.Notes[i].Line, whole.Notes[i].Line);
            EXPECT_EQ(streamed.Notes[i].Title, whole.Notes[i].Title);
        }
        ASSERT_EQ(streamed.Pictures.size(), whole.Pictures.size());
        EXPECT_EQ(streamed.Pictures.back().Names, whole.Pictures.back().Names);
        ASSERT_EQ(progress.size(), 301u);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 300);

        // A run that fetches no pictures keeps no list of them, and writes the same records.
        hooks.Progress = nullptr;
        hooks.KeepPictures = false;
        const convert::RunResult withoutPictures = convert::ConvertIndexedExport(*built.Index, hooks, form);
        EXPECT_EQ(withoutPictures.Text, whole.Text);
        EXPECT_TRUE(withoutPictures.Pictures.empty());
    }

    // Asked by the reader and by the thread converting beside it: the hooks must bear being called at once.
    std::atomic<int> asked{0};
    convert::RunHooks stop;
    stop.IsCancelled = [&asked] { return ++asked > 10; };
    EXPECT_EQ(convert::ConvertIndexedExport(*built.Index, stop).Error.Kind, convert::ErrorKind::Cancelled);
}

// The records go to WrittenText a few at a time as they are written, whole records each time;
// joined, they are the text the run gives without it, a run stopped by an entry included.
TEST(ConvertIndexedExport, HandsTheRecordsOverAsTheyAreWritten)
{
    const QByteArray entry = "<entry><name>山田</name><title>今日の晩ごはん</title><summary>" +
                             QByteArray("カレー").repeated(100) +
                             "</summary><relese_dtime>2008-07-04 13:30:00</relese_dtime></entry>\n";
    const QByteArray refused = "<entry><title>太字</title><summary><b>太字</b>の本文</summary></entry>\n";
    for (const bool stopped : {false, true}) {
        const QString path =
            WriteTempFile("<?xml version=\"1.0\"?>\n<export>\n<entries>\n" + entry.repeated(200) +
                          (stopped ? refused : QByteArray()) + entry.repeated(50) + "</entries>\n</export>\n");
        convert::IndexResult built = ExportIndex::Build(path);
        ASSERT_NE(built.Index, nullptr);
        for (const convert::RecordForm form : {convert::RecordForm::MovableType, convert::RecordForm::WordPress}) {
            SCOPED_TRACE(stopped ? "stopped by an entry" : "complete");
            convert::RunHooks hooks;
            hooks.ConversionTime = QDateTime(QDate(2026, 12, 16), QTime(16, 40, 0));
            const convert::RunResult atEnd = convert::ConvertIndexedExport(*built.Index, hooks, form);
            QStringList pieces;
            hooks.WrittenText = [&pieces](QStringView text) { pieces.append(text.toString()); };
            const convert::RunResult handedOver = convert::ConvertIndexedExport(*built.Index, hooks, form);

            EXPECT_EQ(atEnd.Error.IsError(), stopped);
            EXPECT_EQ(handedOver.Error.Message, atEnd.Error.Message);
            EXPECT_TRUE(handedOver.Text.isEmpty());
            EXPECT_GT(pieces.size(), 1);
            for (const QString& piece : pieces)
                EXPECT_TRUE(piece.endsWith(u"\r\n--------\r\n"_s));
            EXPECT_EQ(pieces.join(QString()), atEnd.Text);
            EXPECT_EQ(handedOver.Counts.ConvertedCount, stopped ? 200 : 250);
        }
    }
}

TEST(ConvertIndexedExport, RefusesAFileChangedSinceItWasRead)
{
    const QString path = WriteTempFile(ReadAll(DataPath("euc-jp.xml")), u"run-changed.xml"_s);
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_NE(built.Index, nullptr);
    WriteTempFile(ReadAll(DataPath("cp932-marks.xml")), u"run-changed.xml"_s);
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);

    const convert::RunResult result = convert::ConvertIndexedExport(*built.Index);
    EXPECT_EQ(result.Error.Message, built.Index->CheckUnchanged().Message);
    EXPECT_TRUE(result.Text.isEmpty());
    EXPECT_EQ(result.Counts.ConvertedCount, 0);
}

// Everything a run gives, as one text, so that two runs compare in one step.
QString Outcome(const convert::RunResult& run)
{
    QString out = run.Text;
    out += u"counts %1 %2 %3 %4\n"_s.arg(run.Counts.EntryCount)
               .arg(run.Counts.ConvertedCount)
               .arg(run.Counts.SkippedCount)
               .arg(run.Counts.UndatedCount);
    for (const convert::EntryNote& note : run.Notes)
        out += u"note %1 %2 %3 %4\n"_s.arg(int(note.NoteKind)).arg(note.EntryNumber).arg(note.Line).arg(note.Title);
    for (const convert::EntryPictures& pictures : run.Pictures)
        out += u"pictures %1 %2\n"_s.arg(pictures.EntryNumber)
                   .arg(QStringList(pictures.Names.begin(), pictures.Names.end()).join(u'|'));
    out += u"error %1 %2 %3 %4\n"_s.arg(int(run.Error.Kind))
               .arg(run.Error.Line)
               .arg(run.Error.Column)
               .arg(run.Error.Message);
    return out;
}

// Where two long texts first differ, as a short line to show; empty when they are the same.
std::string FirstDifference(const QString& got, const QString& expected)
{
    const QStringList gotLines = got.split(u'\n');
    const QStringList expectedLines = expected.split(u'\n');
    for (qsizetype i = 0; i < std::max(gotLines.size(), expectedLines.size()); ++i) {
        const QString left = gotLines.value(i, u"(none)"_s);
        const QString right = expectedLines.value(i, u"(none)"_s);
        if (left != right)
            return (u"line %1: \"%2\" instead of \"%3\""_s.arg(i + 1).arg(left, right)).toStdString();
    }
    return {};
}

// The work pool at a number of threads for one test.
class PoolThreads
{
public:
    explicit PoolThreads(int threads) : before_(convert::WorkPool().ThreadCount())
    {
        convert::WorkPool().SetThreadCount(threads);
    }
    ~PoolThreads() { convert::WorkPool().SetThreadCount(before_); }
    PoolThreads(const PoolThreads&) = delete;
    PoolThreads& operator=(const PoolThreads&) = delete;

private:
    int before_;
};

// An export of many lines whose entries give every note, pictures, a namespace declared above the
// container and, when refusedAt is positive, a refused field at that entry.
QByteArray ManyLinedExport(int entries, int refusedAt = 0)
{
    QByteArray body;
    for (int i = 1; i <= entries; ++i) {
        if (i == refusedAt) {
            body += "<entry><title>太字</title><summary><b>太字</b></summary></entry>\r\n";
            continue;
        }
        switch (i % 4) {
        case 0:
            body += "  <entry>\r\n<title></title>\r\n<summary>飛ばす</summary>\r\n</entry>\r\n";
            break;
        case 1:
            body += "  <entry m:id=\"" + QByteArray::number(i) + "\">\r\n    <name>山田</name>\r\n    <title>記事 " +
                    QByteArray::number(i) + "</title>\r\n    <summary>一行め\r\n\r\n二行め &amp;amp; 三行め\r\n" +
                    QByteArray("\r\n").repeated(30) +
                    "</summary>\r\n    <relese_dtime>2008-07-04 13:30:00</relese_dtime>"
                    "\r\n    <img_file1>photo/" +
                    QByteArray::number(i) + ".jpg</img_file1>\r\n  </entry>\r\n";
            break;
        case 2:
            body += "<entry><title>日付なし " + QByteArray::number(i) +
                    "</title><summary><![CDATA[<p>行\n-----\n次</p>]]>"
                    "</summary></entry><!-- between -->\n";
            break;
        default:
            body += "<entry>\n<title>\n改行の\nある題</title><contents>続き</contents>"
                    "<img_file2>a/b/c.png</img_file2></entry>\n";
        }
    }
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE export [\r\n"
           "  <!ATTLIST name kind CDATA \"person\">\r\n]>\r\n<export xmlns:m=\"urn:m\">\r\n<entries>" +
           body + "</entries>\r\n<footer/>\r\n</export>\r\n";
}

struct PiecesCase
{
    std::string Name;
    QByteArray Bytes;
    bool InPieces = true; // whether the file can be cut into pieces
};

void PrintTo(const PiecesCase& piecesCase, std::ostream* out)
{
    *out << piecesCase.Name;
}

class FasterIndexedRun : public testing::TestWithParam<PiecesCase>
{
};

// Cut into pieces converted side by side, a file gives exactly what one run over the whole file
// gives: records, counts, notes with their lines, pictures, the first error and its place.
TEST_P(FasterIndexedRun, InPiecesGivesWhatOneRunGives)
{
    const QString path = WriteTempFile(GetParam().Bytes, QString::fromStdString(GetParam().Name) + u".xml"_s);
    convert::IndexHooks everyEntry;
    everyEntry.PieceLength = 1; // a piece may start at every entry
    convert::IndexResult built = ExportIndex::Build(path, everyEntry);
    ASSERT_NE(built.Index, nullptr) << built.Error.Message.toStdString();
    EXPECT_EQ(built.Index->EntryPieces().size() > 1, GetParam().InPieces);

    convert::RunHooks hooks;
    std::atomic<int> lastProgress{-1};
    std::atomic<bool> progressFell{false};
    hooks.Progress = [&](const convert::RunProgress& step) {
        if (step.EntryIndex < lastProgress.exchange(step.EntryIndex))
            progressFell = true;
    };
    QString oneRun;
    {
        PoolThreads single(1);
        oneRun = Outcome(convert::ConvertIndexedExport(*built.Index, hooks));
    }
    EXPECT_FALSE(oneRun.isEmpty());
    PoolThreads several(3);
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "at the end");
        QString pieces;
        convert::RunHooks piecesHooks = hooks;
        if (handedOver)
            piecesHooks.WrittenText = [&pieces](QStringView text) { pieces += text; };
        lastProgress = -1;
        const convert::RunResult run = convert::ConvertIndexedExport(*built.Index, piecesHooks);
        EXPECT_EQ(FirstDifference(pieces + Outcome(run), oneRun), "");
        EXPECT_FALSE(progressFell);
        if (!run.Error.IsError()) {
            EXPECT_EQ(lastProgress.load(), built.Index->EntryCount());
        }
    }
}

std::vector<PiecesCase> PiecesCases()
{
    std::vector<PiecesCase> cases = {
        {"namespaced", Namespaced},
        {"line_breaks", WithLineBreaks},
        {"internal_subset", WithInternalSubset, false}, // one entry
        {"many_lines", ManyLinedExport(2400)},          // past 65,535 lines
        {"refused_entry", ManyLinedExport(600, 457)},
        {"refused_first", ManyLinedExport(50, 1)},
        {"refused_last", ManyLinedExport(50, 50)},
        // Other encodings run on one thread.
        {"euc_jp", Repeated(ReadAll(DataPath("euc-jp.xml")), 50), false},
        {"utf16", Repeated(ReadAll(DataPath("utf16.xml")), 50), false},
    };
    for (const QString& name : QDir(DataPath("fuzz")).entryList({u"*.xml"_s}, QDir::Files)) {
        const QByteArray bytes = ReadAll(QDir(DataPath("fuzz")).filePath(name));
        if (ExportIndex::Build(WriteTempFile(bytes)).Index) // the files that fail to load have their own test
            cases.push_back({QFileInfo(name).baseName().replace(u'-', u'_').toStdString(), bytes, false});
    }
    return cases;
}

// Prepared beside the load and handed over, the records are those of one run over the file (saved,
// the same bytes), and they go over the same way: progress after each entry, whole records in each
// batch.
TEST_P(FasterIndexedRun, FromPreparedRecordsGivesWhatOneRunGives)
{
    const QString path = WriteTempFile(GetParam().Bytes, QString::fromStdString(GetParam().Name) + u".xml"_s);
    const std::shared_ptr<convert::PreparedConversion> prepared = convert::PreparedConversion::Start(path);
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_NE(built.Index, nullptr) << built.Error.Message.toStdString();

    convert::RunHooks hooks;
    hooks.KeepPictures = false; // prepared records serve only a run that fetches no pictures
    std::vector<int> progress;
    hooks.Progress = [&progress](const convert::RunProgress& step) { progress.push_back(step.EntryIndex); };
    convert::RunResult one = convert::ConvertIndexedExport(*built.Index, hooks);
    one.Text = QString::fromUtf8(convert::ToExportBytes(one.Text));
    const QString oneRun = Outcome(one);
    const std::vector<int> oneRunProgress = progress;
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "at the end");
        QString pieces;
        convert::RunHooks preparedHooks = hooks;
        if (handedOver) {
            preparedHooks.WrittenText = [&pieces](QStringView text) {
                EXPECT_TRUE(text.endsWith(u"\r\n--------\r\n"_s));
                pieces += text;
            };
        }
        progress = {0};
        convert::RunResult run;
        ASSERT_TRUE(prepared->HandOver(*built.Index, preparedHooks, run));
        // Every line of the text shown ends in CR LF; saved, it is the same.
        const QString shown = pieces + run.Text;
        EXPECT_EQ(shown.count(u'\n'), shown.count(u"\r\n"_s));
        run.Text = QString::fromUtf8(convert::ToExportBytes(shown));
        EXPECT_EQ(FirstDifference(Outcome(run), oneRun), "");
        EXPECT_EQ(progress, oneRunProgress);
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, FasterIndexedRun, testing::ValuesIn(PiecesCases()),
                         [](const testing::TestParamInfo<PiecesCase>& info) { return info.param.Name; });

// Stopped while the prepared records go over, a run keeps whole records and counts what it kept.
// Records that cannot serve are not handed over, and the run converts the file again: too many
// notes to keep, a file changed between the preparation and the load.
TEST(PreparedConversion, StopsPartWayAndServesOnlyTheFileItRead)
{
    const QString path = WriteTempFile(ManyLinedExport(2000), u"prepared.xml"_s);
    convert::IndexResult built = ExportIndex::Build(path);
    ASSERT_NE(built.Index, nullptr);
    convert::RunHooks hooks;
    hooks.KeepPictures = false;
    // Stopped when the 700th entry's record has gone over (asked after each entry, and while waiting).
    int entriesDone = 0;
    hooks.Progress = [&entriesDone](const convert::RunProgress& step) { entriesDone = step.EntryIndex; };
    hooks.IsCancelled = [&entriesDone] { return entriesDone >= 700; };
    convert::RunResult stopped;
    ASSERT_TRUE(convert::PreparedConversion::Start(path)->HandOver(*built.Index, hooks, stopped));
    EXPECT_EQ(stopped.Error.Kind, convert::ErrorKind::Cancelled);
    EXPECT_EQ(stopped.Counts.EntryCount, 700);
    EXPECT_EQ(stopped.Counts.SkippedCount, 175); // every fourth entry has no title
    EXPECT_EQ(stopped.Text.count(u"\r\n--------\r\n"_s), stopped.Counts.ConvertedCount);
    EXPECT_TRUE(stopped.Text.endsWith(u"\r\n--------\r\n"_s));
    ASSERT_FALSE(stopped.Notes.empty());
    EXPECT_EQ(stopped.Notes.back().EntryNumber, 700); // left out for its empty title

    // More undated entries than notes are kept.
    const QString undated =
        WriteTempFile("<export><entries>" + QByteArray("<entry><title>x</title></entry>\n").repeated(100'001) +
                      "</entries></export>");
    const std::shared_ptr<convert::PreparedConversion> tooMany = convert::PreparedConversion::Start(undated);
    convert::IndexResult undatedIndex = ExportIndex::Build(undated);
    ASSERT_NE(undatedIndex.Index, nullptr);
    convert::RunHooks noPictures;
    noPictures.KeepPictures = false;
    convert::RunResult refused;
    EXPECT_FALSE(tooMany->HandOver(*undatedIndex.Index, noPictures, refused));
    EXPECT_TRUE(refused.Text.isEmpty());
    const convert::RunResult again =
        convert::ConvertIndexedExport(*undatedIndex.Index, noPictures, convert::RecordForm::MovableType, tooMany.get());
    EXPECT_EQ(again.Counts.UndatedCount, 100'001);

    // Prepared from the file as it was, loaded as it is now.
    const std::shared_ptr<convert::PreparedConversion> before = convert::PreparedConversion::Start(path);
    convert::RunResult waited;
    ASSERT_TRUE(before->HandOver(*built.Index, noPictures, waited)); // waits until it is ready
    WriteTempFile(ManyLinedExport(2000).replace("記事", "日記"), u"prepared.xml"_s);
    convert::IndexResult changed = ExportIndex::Build(path);
    ASSERT_NE(changed.Index, nullptr);
    convert::RunResult stale;
    EXPECT_FALSE(before->HandOver(*changed.Index, noPictures, stale));
    EXPECT_TRUE(
        convert::ConvertIndexedExport(*changed.Index, noPictures, convert::RecordForm::MovableType, before.get())
            .Text.contains(u"日記"_s));
}

// Stopped while its pieces are converted side by side, a run keeps whole records and counts what it
// kept; a file changed under it is refused.
TEST(ConvertIndexedExport, StopsAndNoticesAChangeWhileInPieces)
{
    const QByteArray bytes = ManyLinedExport(2000);
    const QString path = WriteTempFile(bytes, u"pieces-changed.xml"_s);
    convert::IndexHooks smallPieces;
    smallPieces.PieceLength = 4096;
    convert::IndexResult built = ExportIndex::Build(path, smallPieces);
    ASSERT_NE(built.Index, nullptr);
    ASSERT_GT(built.Index->EntryPieces().size(), 10u);
    PoolThreads several(3);

    std::atomic<int> asked{0};
    convert::RunHooks stop;
    stop.IsCancelled = [&asked] { return ++asked > 300; };
    const convert::RunResult stopped = convert::ConvertIndexedExport(*built.Index, stop);
    EXPECT_EQ(stopped.Error.Kind, convert::ErrorKind::Cancelled);
    EXPECT_GT(stopped.Counts.EntryCount, 0);
    EXPECT_LT(stopped.Counts.EntryCount, 2000);
    EXPECT_EQ(stopped.Text.count(u"\r\n--------\r\n"_s), stopped.Counts.ConvertedCount);
    EXPECT_TRUE(stopped.Text.endsWith(u"\r\n--------\r\n"_s));

    // Rewritten, same size, while the first pieces are handed on.
    convert::RunHooks change;
    bool changed = false;
    change.Progress = [&](const convert::RunProgress& step) {
        if (changed || step.EntryIndex < 10)
            return;
        changed = true;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(bytes).replace("記事", "日記"));
        file.close();
        struct utimbuf times = {1000000000, 1000000000};
        ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
    };
    const convert::RunResult refused = convert::ConvertIndexedExport(*built.Index, change);
    EXPECT_TRUE(changed);
    EXPECT_EQ(refused.Error.Message, built.Index->ChangedError().Message);
}

} // namespace

namespace {

// A first look at a large file stops early and holds the entries read so far, each as in the whole.
TEST(ExportIndexBuild, GivesAFirstLookAtALargeFile)
{
    const QString path = WriteTempFile(Repeated(ReadAll(DataPath("cp932-marks.xml")), 1500));
    convert::IndexHooks firstLookHooks;
    firstLookHooks.ReadLimit = 64 * 1024;
    convert::IndexResult firstLook = ExportIndex::Build(path, firstLookHooks);
    convert::IndexResult whole = ExportIndex::Build(path);
    ASSERT_NE(firstLook.Index, nullptr) << firstLook.Error.Message.toStdString();
    ASSERT_NE(whole.Index, nullptr);
    EXPECT_FALSE(firstLook.Index->IsComplete());
    EXPECT_TRUE(whole.Index->IsComplete());
    EXPECT_GT(firstLook.Index->EntryCount(), 100);
    EXPECT_LT(firstLook.Index->EntryCount(), 1500);
    EXPECT_EQ(whole.Index->EntryCount(), 1500);

    const auto containerList = [](const ExportIndex& index) {
        return index.ListOf(index.Tree().Children().front().Children().front());
    };
    const int firstList = containerList(*firstLook.Index);
    const int wholeList = containerList(*whole.Index);
    ASSERT_GE(firstList, 0);
    for (int entry : {0, firstLook.Index->EntryCount() - 1}) {
        QString seen;
        QString expected;
        Describe(firstLook.Index->Parse(firstList, entry)->Node(), 0, seen);
        Describe(whole.Index->Parse(wholeList, entry)->Node(), 0, expected);
        EXPECT_EQ(seen, expected);
    }

    // A file shorter than the limit is read whole.
    convert::IndexResult small = ExportIndex::Build(DataPath("euc-jp.xml"), firstLookHooks);
    ASSERT_NE(small.Index, nullptr);
    EXPECT_TRUE(small.Index->IsComplete());
}

} // namespace
