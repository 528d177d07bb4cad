// Unusual and hostile exports: nothing is lost without a word, nothing hangs, and the messages say
// in Japanese what is wrong and where.
#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "NativePath.h"
#include "StreamConversion.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace Qt::Literals::StringLiterals;
using convert::ErrorKind;
using convert::ExportDocument;
using testsupport::MakeEntry;
using testsupport::MakeExport;
using testsupport::StreamFile;
using testsupport::WriteTempFile;

namespace {

// The error both front ends give for xml (the window's load and the command line's stream); they
// must agree.
convert::ConvertError ErrorOfBoth(const QString& path)
{
    const convert::LoadResult loaded = ExportDocument::Load(path);
    const testsupport::StreamOutput streamed = StreamFile(path);
    EXPECT_EQ(loaded.Error.Kind, streamed.Result.Error.Kind);
    EXPECT_EQ(loaded.Error.Message, streamed.Result.Error.Message);
    return loaded.Error;
}

QString TitleOfBoth(const QString& path)
{
    const convert::LoadResult loaded = ExportDocument::Load(path);
    if (!loaded.Document) {
        ADD_FAILURE() << loaded.Error.Message.toStdString();
        return {};
    }
    const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
    const testsupport::StreamOutput streamed = StreamFile(path);
    EXPECT_EQ(streamed.Bytes, run.Text.toUtf8().replace("\r\n", "\n"));
    const QStringList lines = testsupport::SplitRecordLines(run.Text);
    return lines.size() > 1 ? lines[1] : QString();
}

TEST(UnusualExport, LetsAByteOrderMarkDecideTheEncoding)
{
    const QByteArray body = "<export><entries><entry><title>日本</title></entry></entries></export>";
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
    QByteArray utf16 = "\xFF\xFE";
    for (const QChar c : QString::fromUtf8(declared + body)) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    struct BomCase
    {
        const char* What;
        QByteArray Bytes;
    };
    const BomCase cases[] = {
        // broke: 日本 came out as 譌･譛ｬ with exit 0
        {"UTF-8 mark, Shift_JIS declared", "\xEF\xBB\xBF" + declared + body},
        {"UTF-16LE mark, Shift_JIS declared", utf16},
    };
    for (const BomCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(TitleOfBoth(WriteTempFile(c.Bytes)), u"TITLE: 日本"_s);
    }
}

// The exact message for each kind of broken export a user meets, and the position their editor shows.
TEST(UnusualExport, SaysInJapaneseWhatIsWrongAndWhere)
{
    struct MessageCase
    {
        const char* What;
        QByteArray Xml;
        ErrorKind Kind;
        QString Tail; // the message after 「path」
    };
    const MessageCase cases[] = {
        {"not XML at all", "hello", ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（1 行 1 桁）: XML のファイルではありません（最初の要素が見つかりません）"_s},
        {"unclosed tag", "<export>\n<entries>\n<entry><title>t</title</entry>\n</entries></export>",
         ErrorKind::NotWellFormed, u"」は正しい XML ではありません（3 行 23 桁）: タグが > で閉じられていません"_s},
        {"mismatched tag", "<export>\n<entries>\n<entry><title>x</name></entry>\n</entries></export>",
         ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（3 行 23 桁）: 終了タグ </name> が開始タグ <title> と対応していません"_s},
        {"truncated file", "<export>\n<entries>\n<entry>\n<title>途中で", ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（4 行 11 桁）: <title> が閉じられないままファイルが終わっています（途中で切れたファイルです）"_s},
        {"bad character", "<export>\n<entries>\n<entry><title>a\x01</title></entry></entries></export>",
         ErrorKind::NotWellFormed, u"」は正しい XML ではありません（3 行 16 桁）: XML では使えない文字があります"_s},
        {"undeclared entity", "<export>\n<entries>\n<entry><title>a&nbsp;b</title></entry></entries></export>",
         ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（3 行 22 桁）: 宣言されていない実体参照 &nbsp; があります"_s},
        {"attribute without a value", "<export>\n<entries>\n<entry><title x>t</title></entry></entries></export>",
         ErrorKind::NotWellFormed, u"」は正しい XML ではありません（3 行 16 桁）: 属性 x に値がありません"_s},
        {"bare ampersand", "<export>\n<entries>\n<entry><title>AT&T</title></entry></entries></export>",
         ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（3 行 19 桁）: & の後が実体参照になっていません（& そのものは &amp; と書きます）"_s},
        {"encoding mismatch",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries><entry><title>\x93\xfa\x96\x7b</title>"
         "</entry></entries></export>",
         ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（3 行 24 桁）: 文字コードの宣言と中身が合っていません（宣言された文字コードで読めないバイトがあります）"_s},
        // broke: <q:title> was read as a missing title and the entry skipped with exit 0
        {"undeclared namespace prefix", "<export>\n<entries>\n<entry><q:title>x</q:title></entry></entries></export>",
         ErrorKind::NotWellFormed,
         u"」は正しい XML ではありません（3 行 16 桁）: 名前空間の接頭辞 q が宣言されていません"_s},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        const convert::ConvertError error = ErrorOfBoth(path);
        EXPECT_EQ(error.Kind, c.Kind);
        EXPECT_EQ(error.Message, u"「"_s + path + c.Tail);
        EXPECT_EQ(error.Path, path);
        EXPECT_TRUE(c.Tail.endsWith(error.Reason)) << error.Reason.toStdString();
    }
}

// An entity the export's own DTD declares is never expanded; a reference to it stops both front
// ends with a message that names it, wherever it stands. Broke: an entry given by &e2; was left
// out with exit 0, and the two front ends picked different containers.
TEST(UnusualExport, StopsAtAReferenceToTheDtdsOwnEntity)
{
    const QByteArray doctype = "<!DOCTYPE export [\n<!ENTITY e2 \"<entry><title>x</title></entry>\">\n"
                               "<!ENTITY list \"<entries/>\">\n<!ENTITY big \"" +
                               QByteArray(1000, 'x') + "\">\n]>\n";
    struct EntityCase
    {
        const char* What;
        QByteArray Xml;
        QString Tail;
    };
    const EntityCase cases[] = {
        {"an entry", doctype + "<export><entries>" + MakeEntry({{"title", "a"}}) + "\n&e2;</entries></export>",
         u"」を読み込めません（7 行 5 桁）: DTD で宣言された実体 &e2; は展開しません（XML の定義済み実体と文字参照だけを読みます）"_s},
        {"the container", doctype + "<export>&list;<entries/></export>",
         u"」を読み込めません（6 行 15 桁）: DTD で宣言された実体 &list; は展開しません（XML の定義済み実体と文字参照だけを読みます）"_s},
        {"a field", doctype + "<export><entries><entry><title>&big;</title></entry></entries></export>",
         u"」を読み込めません（6 行 37 桁）: DTD で宣言された実体 &big; は展開しません（XML の定義済み実体と文字参照だけを読みます）"_s},
        // broke: the preview expanded such a value without limit (3 GB for a 2 MB file)
        {"an attribute value, many times",
         doctype + "<export a=\"" + QByteArray("&big;").repeated(2000) + "\"><entries/></export>",
         u"」を読み込めません（6 行 17 桁）: DTD で宣言された実体 &big; は展開しません（XML の定義済み実体と文字参照だけを読みます）"_s},
    };
    for (const EntityCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        const convert::ConvertError error = ErrorOfBoth(path);
        EXPECT_EQ(error.Kind, ErrorKind::EntityRefused);
        EXPECT_EQ(error.Message, u"「"_s + path + c.Tail);
    }
}

TEST(UnusualExport, StopsNestingDeeperThanTheLimitAndSaysWhichLimit)
{
    const QString path = WriteTempFile("<export><entries><entry><title>" + QByteArray("<a>").repeated(300) + "x" +
                                       QByteArray("</a>").repeated(300) + "</title></entry></entries></export>");
    const convert::ConvertError error = ErrorOfBoth(path);
    EXPECT_EQ(error.Kind, ErrorKind::LimitExceeded);
    EXPECT_EQ(error.Message,
              u"「"_s + path + u"」を読み込めません（1 行 790 桁）: 要素の入れ子が深すぎます（上限 256 段）"_s);
}

// Broke: a text over 10 MB (a picture inline) was refused with a message about the wrong place.
TEST(UnusualExport, AcceptsAFieldOfMoreThanTenMegabytes)
{
    const QByteArray picture(11 * 1024 * 1024, 'A');
    const QString path = WriteTempFile(MakeExport(
        {MakeEntry({{"title", "写真"}, {"summary", picture}}),
         MakeEntry({{"title", "属性"}, {"name", "n"}}).replace("<entry>", "<entry data=\"" + picture + "\">")}));
    const testsupport::StreamOutput streamed = StreamFile(path);
    ASSERT_FALSE(streamed.Result.Error.IsError()) << streamed.Result.Error.Message.toStdString();
    EXPECT_EQ(streamed.Result.Counts.ConvertedCount, 2);
    EXPECT_TRUE(streamed.Bytes.contains(picture));
    const convert::LoadResult loaded = ExportDocument::Load(path);
    ASSERT_NE(loaded.Document, nullptr) << loaded.Error.Message.toStdString();
    EXPECT_EQ(loaded.Document->EntryCount(), 2);
}

// Only a regular file is read, and anything else is refused at once, by the window's index as by
// both front ends. Broke: a FIFO named like an export held the load in open() for ever (and 中止
// with it); before that, /dev/zero was read until memory ran out.
TEST(UnusualExport, RefusesADeviceOrAPipeAtOnce)
{
    const QString fifo = QDir(testsupport::TempDir()).filePath(u"blog.xml"_s);
    QFile::remove(fifo);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A name whose bytes are not UTF-8 is looked at by its bytes as well.
    const QByteArray rawName = QFile::encodeName(testsupport::TempDir()) + "/\x93\xfa\x96\x7b.xml";
    ::unlink(rawName.constData());
    ASSERT_EQ(mkfifo(rawName.constData(), 0600), 0);
    const QString raw = convert::DecodeNativePath(rawName);
    const QString onlyFiles = u"（読み込めるのは普通のファイルだけです）"_s;
    struct Case
    {
        QString Path;
        QString Reason;
    };
    const Case cases[] = {
        {fifo, u"名前付きパイプ（FIFO）です"_s + onlyFiles},
        {raw, u"名前付きパイプ（FIFO）です"_s + onlyFiles},
        {u"/dev/zero"_s, u"装置（デバイス）のファイルです"_s + onlyFiles},
        {u"/dev/null"_s, u"装置（デバイス）のファイルです"_s + onlyFiles},
        {testsupport::TempDir(), u"フォルダです"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const QString message = u"「"_s + convert::DisplayNativePath(c.Path) + u"」を読み込めません: "_s + c.Reason;
        const convert::ConvertError error = ErrorOfBoth(c.Path);
        EXPECT_EQ(error.Kind, ErrorKind::Unreadable);
        EXPECT_EQ(error.Message, message);
        EXPECT_EQ(error.Reason, c.Reason);
        const convert::IndexResult indexed = convert::ExportIndex::Build(c.Path);
        EXPECT_EQ(indexed.Index, nullptr);
        EXPECT_EQ(indexed.Error.Message, message);
    }
    QFile::remove(fifo);
    ::unlink(rawName.constData());
}

} // namespace
