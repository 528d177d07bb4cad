/*
 * Checks what loading an export gives: either a document or an error with its kind, message and
 * place, the other half being null or empty. Most tests write a small XML text to a temporary file
 * and load it by path; the cancelling test loads from a device, so that it can see how far the
 * parser read. Entries are the child elements of the root's first child element, whatever their
 * names are. The tests compare their names by reaching through the entry's handle into the libxml2
 * tree.
 */
#include "ExportDocument.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>

#include <libxml/tree.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using convert::ErrorKind;
using convert::ExportDocument;
using convert::LoadResult;
using testsupport::WriteTempFile;

namespace {

// The handle is untyped, so the cast holds only as long as the document is a libxml2 tree. The
// name is the local one, without its prefix: b:entry reads as "entry". The QString is a copy and
// may outlive the document.
QString EntryName(const ExportDocument& document, int index)
{
    const auto entry = static_cast<const xmlNode*>(document.Entry(index).Handle());
    return QString::fromUtf8(reinterpret_cast<const char*>(entry->name));
}

QStringList EntryNames(const ExportDocument& document)
{
    QStringList names;
    for (int i = 0; i < document.EntryCount(); ++i)
        names << EntryName(document, i);
    return names;
}

TEST(ExportDocumentLoad, ReportsAMissingFileWithThePathAsGiven)
{
    const QString absolute = QDir(testsupport::TempDir()).filePath(u"ない.xml"_s);
    const QString relative = u"no-such-folder/記事 一覧.xml"_s;
    // One path is absolute and one relative, with Japanese letters and a space between them. The
    // message must repeat each as given, without making it absolute or escaping it.
    for (const QString& path : {absolute, relative}) {
        SCOPED_TRACE(path.toStdString());
        const LoadResult loaded = ExportDocument::Load(path);
        EXPECT_EQ(loaded.Document, nullptr);
        EXPECT_EQ(loaded.Error.Kind, ErrorKind::Unreadable);
        EXPECT_EQ(loaded.Error.Message, u"「"_s + path + u"」を読み込めません: ファイルが見つかりません"_s);
    }
}

TEST(ExportDocumentLoad, ReportsAFolderAsUnreadable)
{
    const QString path = testsupport::TempDir();
    const LoadResult loaded = ExportDocument::Load(path);
    EXPECT_EQ(loaded.Document, nullptr);
    EXPECT_EQ(loaded.Error.Kind, ErrorKind::Unreadable);
    // The reason after the colon may differ between systems, so the test fixes just the text
    // before it and that something follows.
    const QString prefix = u"「"_s + path + u"」を読み込めません: "_s;
    EXPECT_TRUE(loaded.Error.Message.startsWith(prefix)) << testing::PrintToString(loaded.Error.Message);
    EXPECT_GT(loaded.Error.Message.size(), prefix.size()) << "the reason is missing";
}

TEST(ExportDocumentLoad, ReportsAnEmptyFile)
{
    // A file of white space alone counts as empty, just like one of zero bytes. The kind is still
    // NotWellFormed, but the message is a plain one without a line or column.
    const QByteArray contents[] = {QByteArray(), QByteArray("   \r\n\t\n  "), QByteArray("\n")};
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(testing::PrintToString(content));
        const QString path = WriteTempFile(content);
        const LoadResult loaded = ExportDocument::Load(path);
        EXPECT_EQ(loaded.Document, nullptr);
        EXPECT_EQ(loaded.Error.Kind, ErrorKind::NotWellFormed);
        EXPECT_EQ(loaded.Error.Message, u"「"_s + path + u"」は空のファイルです。"_s);
    }
}

TEST(ExportDocumentLoad, ReportsWhereAFileIsNotWellFormed)
{
    struct BadCase
    {
        const char* What;
        QByteArray Xml;
        int Line;
    };
    const BadCase cases[] = {
        {"mismatched end tag", "<?xml version=\"1.0\"?>\n<export>\n<entries>\n<entry>\n</entries>\n</export>\n", 5},
        {"plain text", "hello", 1},
        {"broken XML declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"\n<export/>", 2},
        {"wrong end tag on one line", "<a></b>", 1},
        {"undeclared entity", "<export>\n<entries>\n<entry><title>&copy;</title></entry>\n</entries>\n</export>\n", 3},
        {"second root", "<export>\n<entries/>\n</export>\n<second/>\n", 4},
        {"bad UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries><entry>\xff\xfe</entry>\n", 3},
        {"unescaped ampersand", "<export>\n<entries>\n<entry>\n<title>AT&T</title>\n</entry>\n</entries>\n</export>\n",
         4},
        // an undeclared prefix stops the load where it stands, before the broken tag after it
        {"namespace error before a broken tag", "<export>\n<x:entries/>\n<entry>\n</export>\n", 2},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        const LoadResult loaded = ExportDocument::Load(path);
        EXPECT_EQ(loaded.Document, nullptr);
        EXPECT_EQ(loaded.Error.Kind, ErrorKind::NotWellFormed);
        EXPECT_EQ(loaded.Error.Line, c.Line);
        // The exact column is left to the parser; the test asks just that there is one.
        EXPECT_GT(loaded.Error.Column, 0);
        // Built from the error's own Line and Column, so the place in the message cannot drift
        // from the one in the fields.
        const QString prefix = u"「%1」は正しい XML ではありません（%2 行 %3 桁）: "_s.arg(path)
                                   .arg(loaded.Error.Line)
                                   .arg(loaded.Error.Column);
        EXPECT_TRUE(loaded.Error.Message.startsWith(prefix)) << testing::PrintToString(loaded.Error.Message);
        EXPECT_GT(loaded.Error.Message.size(), prefix.size()) << "the parser's message is missing";
        // libxml2 ends its messages with a line feed, which has to be removed before the text is
        // shown.
        EXPECT_FALSE(loaded.Error.Message.endsWith(u'\n')) << "the parser's trailing line break is kept";
    }
}

TEST(ExportDocumentLoad, ReportsARootWithoutChildElements)
{
    // Each of these is well-formed, so the kind must be NoContainer and not NotWellFormed. Text,
    // CDATA, comments and processing instructions are not elements: the entries tag inside a CDATA
    // section or a comment is mere characters.
    const QByteArray roots[] = {
        "<export/>",
        "<export></export>",
        "<?xml version=\"1.0\"?>\n<export>\n  \n</export>\n",
        "<export>text only</export>",
        "<export><![CDATA[<entries/>]]></export>",
        "<export><!-- <entries/> --><?pi data?></export>",
    };
    for (const QByteArray& xml : roots) {
        SCOPED_TRACE(xml.constData());
        const QString path = WriteTempFile(xml);
        const LoadResult loaded = ExportDocument::Load(path);
        EXPECT_EQ(loaded.Document, nullptr);
        EXPECT_EQ(loaded.Error.Kind, ErrorKind::NoContainer);
        EXPECT_EQ(loaded.Error.Message,
                  u"「"_s + path + u"」には記事の一覧がありません: ルート要素に子要素がありません。"_s);
    }
}

TEST(ExportDocumentLoad, TakesTheFirstChildElementOfTheRootAsTheContainer)
{
    struct ContainerCase
    {
        const char* What;
        QByteArray Xml;
        // Local names of the expected entries in document order; their number is also the expected
        // EntryCount.
        QStringList Entries;
    };
    // Position decides, not names. In "any names" the list gives a, b and a, while c is left out
    // because it lies inside b. Later children of the root add nothing, even a second entries
    // element. An empty container is a valid export with 0 entries, unlike a root without child
    // elements.
    const ContainerCase cases[] = {
        {"plain", "<export><entries><entry/><entry/></entries></export>", {u"entry"_s, u"entry"_s}},
        {"any names", "<r><list><a/><b><c/></b><a/></list></r>", {u"a"_s, u"b"_s, u"a"_s}},
        {"comment, PI and text before the container",
         "<?xml version=\"1.0\"?>\n<!-- before root -->\n<export>\n  <!-- first --><?pi data?>\n  "
         "<entries>\n    <entry/>\n  </entries>\n</export>\n",
         {u"entry"_s}},
        {"later children of the root ignored",
         "<export><entries><entry/></entries><blog_info><entry/><entry/></blog_info><entries><entry/></entries>"
         "</export>",
         {u"entry"_s}},
        {"comments, PIs and text between entries",
         "<export><entries>text<!-- c --><e1/>\n <![CDATA[x]]><?pi?><!-- c --><e2/>tail</entries></export>",
         {u"e1"_s, u"e2"_s}},
        {"empty container", "<export><entries/></export>", {}},
        {"container with comments only", "<export><entries><!-- none --></entries></export>", {}},
        {"namespaced",
         "<b:export xmlns:b=\"urn:blog\"><b:entries><b:entry/><x:e xmlns:x=\"urn:x\"/></b:entries></b:export>",
         {u"entry"_s, u"e"_s}},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        const LoadResult loaded = ExportDocument::Load(path);
        // An ASSERT, because the lines below dereference the document. It ends the whole test, so
        // later cases do not run after a failure here.
        ASSERT_NE(loaded.Document, nullptr) << loaded.Error.Message.toStdString();
        EXPECT_EQ(loaded.Error.Kind, ErrorKind::None);
        EXPECT_TRUE(loaded.Error.Message.isEmpty());
        EXPECT_EQ(loaded.Document->EntryCount(), c.Entries.size());
        EXPECT_EQ(EntryNames(*loaded.Document), c.Entries);
    }
}

TEST(ExportDocumentLoad, KeepsThePathAsGiven)
{
    // The file name has Japanese letters and a space, which Path must give back unchanged.
    const QString path = WriteTempFile(testsupport::MakeExport({"<entry/>"}), u"記事 一覧.xml"_s);
    const LoadResult loaded = ExportDocument::Load(path);
    ASSERT_NE(loaded.Document, nullptr) << loaded.Error.Message.toStdString();
    EXPECT_EQ(loaded.Document->Path(), path);
    EXPECT_EQ(loaded.Document->EntryCount(), 1);
}

// Each entry holds 60 bytes of UTF-8 text, 15 in the title and 45 in the summary, besides its
// tags. So 20,000 entries exceed 1.2 MB, and 2,000 exceed 120 KB.
QByteArray LongExport(int entries)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<export><entries>\n";
    for (int i = 0; i < entries; ++i)
        xml += testsupport::MakeEntry({{"title", "記事の題名"}, {"summary", "本文です。本文です。本文です。"}}) + '\n';
    return xml + "</entries></export>\n";
}

// broke: closing the window during a load left the parser reading to the end of the file
TEST(ExportDocumentLoad, StopsReadingWhenCancelled)
{
    QByteArray xml = LongExport(20000);
    // The buffer reads xml in place without copying it, so xml must stay alive and unchanged until
    // the load is over.
    QBuffer device(&xml);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    int asked = 0;
    convert::LoadHooks hooks;
    // Says yes from the third question on. A loader that ignored the answer would ask again and
    // push the count past 3.
    hooks.IsCancelled = [&asked] { return ++asked >= 3; };
    const LoadResult loaded = ExportDocument::Load(device, u"大きな 記事.xml"_s, hooks);
    EXPECT_EQ(loaded.Document, nullptr);
    EXPECT_EQ(loaded.Error.Kind, ErrorKind::Cancelled);
    EXPECT_EQ(loaded.Error.Message, u"「大きな 記事.xml」の読み込みを中止しました。"_s);
    EXPECT_EQ(asked, 3) << "asked again after it was told to stop";
    // The device's position shows how far the parser got. A tenth of the file is over 120 KB,
    // which leaves room for the blocks read before the third question.
    EXPECT_LT(device.pos(), xml.size() / 10) << "read on after it was told to stop";
}

TEST(ExportDocumentLoad, AsksWhileItReadsAndLoadsWhenNotCancelled)
{
    const QString path = WriteTempFile(LongExport(2000));
    int asked = 0;
    convert::LoadHooks hooks;
    // Counts the questions but never cancels, so the load must finish as it would without hooks.
    hooks.IsCancelled = [&asked] {
        ++asked;
        return false;
    };
    const LoadResult loaded = ExportDocument::Load(path, hooks);
    ASSERT_NE(loaded.Document, nullptr) << loaded.Error.Message.toStdString();
    EXPECT_EQ(loaded.Document->EntryCount(), 2000);
    // The exact number depends on the size of the blocks read; more than 10 shows that the
    // questions are spread over the reading.
    EXPECT_GT(asked, 10) << "asked only at the start or the end";
}

TEST(ExportDocumentLoad, LoadsTheSameFileTwiceIndependently)
{
    const QString path =
        WriteTempFile(testsupport::MakeExport({testsupport::MakeEntry({{"title", "一"}}), "<entry/>"}));
    // Not const, unlike the second result, because its document is released below.
    LoadResult first = ExportDocument::Load(path);
    const LoadResult second = ExportDocument::Load(path);
    ASSERT_NE(first.Document, nullptr);
    ASSERT_NE(second.Document, nullptr);
    // Released before the second document is used: had the two shared a tree or other parser data,
    // the reads below would touch freed memory.
    first.Document.reset();
    EXPECT_EQ(second.Document->EntryCount(), 2);
    EXPECT_EQ(EntryName(*second.Document, 1), u"entry"_s);
}

} // namespace
