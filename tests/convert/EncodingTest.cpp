/*
 * Checks that an XML export gives the right text, or the right error, whatever encoding its bytes
 * are in. Inputs are fixture files, fixtures with bytes swapped, or small documents built in the
 * test and written to a temporary file. The same path then goes through the readers under test:
 * the whole-file conversion, the streaming one, the document loader and the index. Conversion
 * results are compared as text, and streamed output as bytes, after ToExportBytes has turned the
 * expected text into the same form. Failures are compared word for word, so the readers cannot
 * drift apart in what they tell the user.
 */
#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "ExportWriter.h"
#include "StreamConversion.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iconv.h>

using namespace Qt::Literals::StringLiterals;
using convert::RunResult;
using testsupport::ConvertFile;
using testsupport::DataPath;
using testsupport::ExpectedRecord;
using testsupport::StreamFile;

namespace {

// The values the test inputs share; title and body are what varies. The UTF-8 test below spells
// out the source: com_flg 1, track_flg 0, and relese_dtime 2008-07-04 13:30:00, which comes out
// month first on a 12-hour clock as 07/04/2008 01:30:00 PM. A new fixture must hold these same
// values.
ExpectedRecord FixtureRecord(const QString& title, const QString& body)
{
    return {u"山田"_s, title, u"1"_s, u"0"_s, u"07/04/2008 01:30:00 PM"_s, body, u"続きです"_s};
}

struct FixtureCase
{
    const char* File;
    QString Title;
    QString Body;
};

// The bodies differ on purpose: the EUC-JP one expects its p tags to survive into the output, and
// both characters of the UTF-16 one lie above U+FFFF, so each takes a surrogate pair.
const FixtureCase Fixtures[] = {
    {"cp932-marks.xml", u"①㈱\uFF5E"_s, u"本文です"_s}, // ～ is the full-width tilde, not the wave dash
    {"euc-jp.xml", u"日本語のタイトル"_s, u"<p>こんにちは</p>"_s},
    {"utf16.xml", u"ユニコード"_s, u"😀 𠮷"_s},
};

TEST(Encodings, EveryFixtureConvertsToTheSameRecordBothWays)
{
    for (const FixtureCase& c : Fixtures) {
        SCOPED_TRACE(c.File);
        const QString path = DataPath(c.File);
        // ASSERT leaves the whole test, not just this round of the loop, so a missing fixture also
        // keeps the later ones from running.
        ASSERT_TRUE(QFile::exists(path));
        const QString expected = FixtureRecord(c.Title, c.Body).Text();

        const RunResult result = ConvertFile(path);
        EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
        EXPECT_EQ(result.Text, expected);

        const testsupport::StreamOutput streamed = StreamFile(path);
        EXPECT_FALSE(streamed.Result.Error.IsError()) << streamed.Result.Error.Message.toStdString();
        EXPECT_EQ(streamed.Bytes, convert::ToExportBytes(expected));
    }
}

// The Shift_JIS fixture with its declaration renamed: every spelling of Shift_JIS must be read as
// Windows-31J, which knows ① and ㈱ and maps 81 60 to U+FF5E.
TEST(Encodings, ReadsEverySpellingOfShiftJisAsWindows31J)
{
    const QByteArray original = testsupport::ReadAll(DataPath("cp932-marks.xml"));
    // Guards the replace below: if the fixture spelled its declaration otherwise, nothing would be
    // replaced and each round would pass by reading the unchanged file.
    ASSERT_TRUE(original.contains("encoding=\"Shift_JIS\""));
    const char* const spellings[] = {"Shift_JIS", "shift_jis",  "SHIFT_JIS",   "Shift-JIS",   "SJIS",  "sjis",
                                     "MS_Kanji",  "csShiftJIS", "Windows-31J", "windows-31j", "CP932", "MS932"};
    for (const char* spelling : spellings) {
        SCOPED_TRACE(spelling);
        QByteArray bytes = original;
        bytes.replace("encoding=\"Shift_JIS\"", "encoding=\"" + QByteArray(spelling) + '"');
        const QString path = testsupport::WriteTempFile(bytes);
        const RunResult result = ConvertFile(path);
        EXPECT_EQ(result.Text, FixtureRecord(u"①㈱\uFF5E"_s, u"本文です"_s).Text());
        EXPECT_EQ(StreamFile(path).Bytes, convert::ToExportBytes(result.Text));
    }
}

// Files written on Windows hold single bytes that the code page's table leaves out; Windows reads
// them as U+0080 and U+F8F0 to U+F8F3, and so must both readers.
TEST(Encodings, ReadsTheBytesWindowsReadsInShiftJis)
{
    const QByteArray original = testsupport::ReadAll(DataPath("cp932-marks.xml"));
    // These six bytes are the title ①㈱～ in pairs: 87 40, 87 8A and 81 60. Without them the replace
    // would leave the file as it was.
    ASSERT_TRUE(original.contains("\x87\x40\x87\x8a\x81\x60"));
    QByteArray bytes = original;
    // 87 40 stays between the single bytes to show that they do not shift the pairing: 80 must not
    // take A0 as its second byte, nor A0 take 87.
    bytes.replace("\x87\x40\x87\x8a\x81\x60", "\x80\xA0\x87\x40\xFD\xFE\xFF");
    const QString path = testsupport::WriteTempFile(bytes);
    const QString expected = FixtureRecord(u"\u0080\uF8F0①\uF8F1\uF8F2\uF8F3"_s, u"本文です"_s).Text();
    const RunResult result = ConvertFile(path);
    EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
    EXPECT_EQ(result.Text, expected);
    const testsupport::StreamOutput streamed = StreamFile(path);
    EXPECT_FALSE(streamed.Result.Error.IsError()) << streamed.Result.Error.Message.toStdString();
    EXPECT_EQ(streamed.Bytes, convert::ToExportBytes(expected));
}

// broke: a byte Shift_JIS cannot read was told without a line and a column
TEST(Encodings, TellsWhereAByteIsNoCharacterInShiftJisAsInUtf8)
{
    const QByteArray layout = "<?xml version=\"1.0\" encoding=\"%1\"?>\n<export>\n<entries>\n"
                              "<entry><title>%2%3 です</title></entry>\n</entries>\n</export>\n";
    struct BadByteCase
    {
        const char* What;
        QByteArray Xml;
    };
    const BadByteCase cases[] = {
        {"UTF-8", QByteArray(layout).replace("%1", "UTF-8").replace("%2", "あ").replace("%3", "\xFF")},
        {"Shift_JIS, a pair no character has",
         QByteArray(layout).replace("%1", "Shift_JIS").replace("%2", "\x82\xA0").replace("%3", "\x85\x40")},
        {"Shift_JIS, a lead byte without its second",
         QByteArray(layout).replace("%1", "Shift_JIS").replace("%2", "\x82\xA0").replace("%3", "\x82\x20")},
    };
    const QString reason =
        u"文字コードの宣言と中身が合っていません（宣言された文字コードで読めないバイトがあります）"_s;
    for (const BadByteCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = testsupport::WriteTempFile(c.Xml);
        const convert::LoadResult loaded = convert::ExportDocument::Load(path);
        EXPECT_EQ(loaded.Error.Kind, convert::ErrorKind::NotWellFormed);
        EXPECT_EQ(loaded.Error.Message, u"「"_s + path + u"」は正しい XML ではありません（4 行 16 桁）: "_s + reason);
        EXPECT_EQ(StreamFile(path).Result.Error.Message, loaded.Error.Message);
    }
}

TEST(Encodings, ReadsUtf8WithAndWithoutDeclarationOrByteOrderMark)
{
    const QByteArray body = "<export><entries><entry><name>山田</name><title>ユニコード</title><summary>😀 𠮷</summary>"
                            "<contents>続きです</contents><com_flg>1</com_flg><track_flg>0</track_flg>"
                            "<relese_dtime>2008-07-04 13:30:00</relese_dtime></entry></entries></export>";
    // In order: no declaration, a declaration without an encoding, a lower-case name, a byte order
    // mark with a declaration, and a mark alone. The mark must not end up in the text or count as
    // content before the declaration.
    const QByteArray files[] = {
        body,
        "<?xml version=\"1.0\"?>\n" + body,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body,
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body,
        "\xEF\xBB\xBF" + body,
    };
    for (const QByteArray& bytes : files) {
        SCOPED_TRACE(bytes.left(48).toStdString());
        const QString path = testsupport::WriteTempFile(bytes);
        const RunResult result = ConvertFile(path);
        EXPECT_EQ(result.Text, FixtureRecord(u"ユニコード"_s, u"😀 𠮷"_s).Text());
        EXPECT_EQ(StreamFile(path).Bytes, convert::ToExportBytes(result.Text));
    }
}

// text in encoding, as iconv writes it; empty when it cannot.
QByteArray Encoded(const QString& text, const char* encoding)
{
    const iconv_t encoder = iconv_open(encoding, "UTF-8");
    if (encoder == iconv_t(-1))
        return {};
    QByteArray in = text.toUtf8();
    // Four output bytes for each UTF-8 byte, plus some spare. The buffer may start uninitialised
    // because the part iconv did not write is cut off below.
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char* from = in.data();
    size_t fromLeft = size_t(in.size());
    char* to = out.data();
    size_t toLeft = size_t(out.size());
    // iconv moves both pointers and counts down both lengths as it goes. No final call resets the
    // shift state, so this helper suits stateless encodings, which are what its caller passes.
    const bool done = iconv(encoder, &from, &fromLeft, &to, &toLeft) != size_t(-1);
    iconv_close(encoder);
    if (!done)
        return {};
    // toLeft is the unused room: 10 bytes in give a buffer of 56, and if 36 are left, 20 were
    // written.
    out.resize(out.size() - qsizetype(toLeft));
    return out;
}

// An encoding whose reading of a byte depends on what came before it cannot be read from the middle
// of the file, as the window reads its entries again: refused by every reader with the same words.
// Broke: an export declared UTF-7 loaded in the window with its entries' rows empty.
TEST(Encodings, RefusesAnEncodingThatCarriesAStateEverywhere)
{
    struct StatefulCase
    {
        const char* Encoding;
        QByteArray Title; // あいう
    };
    // The title bytes are all in the ASCII range and mean あいう only after a shift: + and - bracket
    // the UTF-7 run, and escape sequences switch ISO-2022-JP to two-byte characters and back.
    const StatefulCase cases[] = {
        {"UTF-7", "+MEIwRDBG-"},
        {"utf-7", "+MEIwRDBG-"},
        {"ISO-2022-JP", "\x1b$B$\"$$$&\x1b(B"},
    };
    for (const StatefulCase& c : cases) {
        SCOPED_TRACE(c.Encoding);
        const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"" + QByteArray(c.Encoding) +
                                 "\"?>\n<export><entries><entry><title>" + c.Title + "</title></entry><entry><title>" +
                                 c.Title + "</title></entry></entries></export>\n";
        const QString path = testsupport::WriteTempFile(bytes, u"stateful.xml"_s);
        // The name appears as the file spells it, so utf-7 stays in lower case in the message.
        const QString reason =
            u"文字コード %1 には対応していません（読む位置によって読み方の変わる文字コードです）"_s.arg(
                QString::fromLatin1(c.Encoding));
        const QString message = u"「"_s + QDir::toNativeSeparators(path) + u"」を読み込めません: "_s + reason;

        const convert::LoadResult loaded = convert::ExportDocument::Load(path);
        EXPECT_EQ(loaded.Document, nullptr);
        // Unreadable, not NotWellFormed as for a bad byte: the encoding itself is refused, so the
        // message gives no line or column.
        EXPECT_EQ(loaded.Error.Kind, convert::ErrorKind::Unreadable);
        EXPECT_EQ(loaded.Error.Message, message);
        EXPECT_EQ(loaded.Error.Reason, reason);
        const testsupport::StreamOutput streamed = StreamFile(path);
        EXPECT_EQ(streamed.Result.Error.Message, message);
        // The refusal must come before the first byte is written, so that no partial output is
        // left.
        EXPECT_TRUE(streamed.Bytes.isEmpty());
        const convert::IndexResult indexed = convert::ExportIndex::Build(path);
        EXPECT_EQ(indexed.Index, nullptr);
        EXPECT_EQ(indexed.Error.Message, message);
    }
}

// The encodings that carry no state are read from the middle as from the start: every entry of the
// index reads again with its title.
TEST(Encodings, IndexReadsEveryEntryAgainInEveryEncodingItAccepts)
{
    const char* encodings[] = {"UTF-8", "Shift_JIS", "EUC-JP", "UTF-16LE", "UTF-16BE", "ISO-8859-1", "GB18030"};
    for (const char* encoding : encodings) {
        SCOPED_TRACE(encoding);
        // ISO-8859-1 has no Japanese characters, so Encoded would return empty for that title.
        // Café still tests a byte above 7F.
        const bool japanese = QByteArray(encoding) != "ISO-8859-1";
        const QString title = japanese ? u"日本語のタイトル"_s : u"Café"_s;
        QString text =
            u"<?xml version=\"1.0\" encoding=\"%1\"?>\n<export><entries>"_s.arg(QString::fromLatin1(encoding));
        // The number at the end of each title tells the entries apart, so reading one from a
        // neighbour's position fails the comparison below.
        for (int i = 0; i < 3; ++i)
            text += u"<entry><title>%1 %2</title></entry>\n"_s.arg(title).arg(i);
        text += u"</entries></export>\n"_s;
        QByteArray bytes = Encoded(text, encoding);
        ASSERT_FALSE(bytes.isEmpty());
        // iconv writes no byte order mark when the name states the byte order, so it is added
        // here: FF FE for little-endian, FE FF for big-endian.
        if (QByteArray(encoding).startsWith("UTF-16"))
            bytes.prepend(QByteArray(encoding) == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF");
        const QString path = testsupport::WriteTempFile(bytes, u"encoded.xml"_s);
        const convert::IndexResult indexed = convert::ExportIndex::Build(path);
        ASSERT_NE(indexed.Index, nullptr) << indexed.Error.Message.toStdString();
        ASSERT_EQ(indexed.Index->EntryCount(), 3);
        const int list = indexed.Index->ListOf(indexed.Index->Tree().Children().front().Children().front());
        // A negative number means no list was found, and it must not reach Child or Parse below.
        ASSERT_GE(list, 0);
        for (int i = 0; i < 3; ++i) {
            // Parse reads a single entry again from the file by its place in the index, which is
            // where a wrong offset or a decoder started mid-file would show.
            const auto entry = indexed.Index->Parse(list, indexed.Index->Child(list, i).Element);
            ASSERT_FALSE(entry->Node().IsNull());
            // The first child of the entry is its title element, and that element's first child is
            // the text.
            EXPECT_EQ(entry->Node().Children().front().Children().front().Value(), u"%1 %2"_s.arg(title).arg(i));
        }
    }
}

} // namespace
