/*
 * Builds small blog exports as XML, converts them from temporary files and compares the text,
 * counts, picture names, notes and errors with values written out by hand. ConvertXml joins the
 * steps for most tests: it writes the bytes to a file and hands the path and any hooks to
 * ConvertFile, which gives a RunResult. A record with one-line bodies is 24 lines, so many tests
 * find line n of record r, both from zero, at r * 24 + n. Larger exports check that work split
 * into parts joins in entry order and stops where a run through the entries one by one would. The
 * last tests compare three ways of converting one export and check the log made from counts and
 * notes.
 */
#include "ConversionRun.h"

#include "ExportDocument.h"
#include "ExportIndex.h"
#include "RunReport.h"
#include "StreamConversion.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using convert::ConvertDocument;
using convert::ErrorKind;
using convert::ExportDocument;
using convert::RunHooks;
using convert::RunResult;
using testsupport::ConvertFile;
using testsupport::ExpectedRecord;
using testsupport::MakeEntry;
using testsupport::MakeExport;
using testsupport::SplitRecordLines;
using testsupport::WriteTempFile;

namespace {

// MakeEntry puts the values into the XML as they stand, so they are escaped here. "&amp;amp;" goes
// through two decodings: the XML parser leaves "&amp;", and the converter's own decoding turns
// that into "&". The empty second picture lies between two names to show that places are kept.
const QByteArray FirstEntry = MakeEntry({
    {"name", "山田花子"},
    {"title", "今日の出来事"},
    {"summary", "&lt;p&gt;雨でした。&lt;/p&gt;"},
    {"contents", "&lt;p&gt;続き&amp;amp;おまけ&lt;/p&gt;"},
    {"com_flg", "1"},
    {"track_flg", "0"},
    {"relese_dtime", "2008-07-04 13:30:00"},
    {"img_file1", "images/a.jpg"},
    {"img_file2", ""},
    {"img_file3", "images/c.jpg"},
});

// The parser decodes nothing inside CDATA, so "&amp;rarr;" reaches the converter whole and must
// still come out as one arrow. The time just after midnight tests the hour of the twelve-hour
// clock.
const QByteArray SecondEntry = MakeEntry({
    {"name", "taro"},
    {"title", "Q&amp;amp;A まとめ"},
    {"summary", "<![CDATA[<b>太字</b> &amp;rarr;]]>"},
    {"contents", ""},
    {"com_flg", "0"},
    {"track_flg", "1"},
    {"relese_dtime", "2008-07-04 00:05:09"},
});

// The values are in record order: author, title, the two flags, date, body, extended body. The
// date changes from year first to month first, and 13:30 becomes 01:30 PM.
const ExpectedRecord FirstRecord{
    u"山田花子"_s,          u"今日の出来事"_s,      u"1"_s, u"0"_s, u"07/04/2008 01:30:00 PM"_s,
    u"<p>雨でした。</p>"_s, u"<p>続き&おまけ</p>"_s};
// The hour is the remainder after division by 12, so five past midnight is 00:05:09 AM and not
// 12:05:09 AM. In the same way noon becomes 00:00:00 PM in a later test.
const ExpectedRecord SecondRecord{u"taro"_s,          u"Q&A まとめ"_s, u"0"_s, u"1"_s, u"07/04/2008 00:05:09 AM"_s,
                                  u"<b>太字</b> →"_s, QString()};

RunResult ConvertXml(const QByteArray& xml, const RunHooks& hooks = {})
{
    return ConvertFile(WriteTempFile(xml), hooks);
}

// The TITLE line of a one-entry export, or nothing when the entry was skipped.
std::optional<QString> ConvertedTitle(const QByteArray& entry)
{
    const RunResult result = ConvertXml(MakeExport({entry}));
    EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
    const QStringList lines = SplitRecordLines(result.Text);
    // With an error ruled out above, no lines at all means the entry was skipped. That is kept
    // apart from a record whose title line is there but blank.
    if (lines.isEmpty())
        return std::nullopt;
    EXPECT_EQ(lines.size(), 24);
    // value() gives an empty string when the line is missing, so a record of the wrong length
    // fails the comparison instead of ending the test program.
    return lines.value(1);
}

TEST(ConvertDocument, WritesOneRecordPerEntry)
{
    const RunResult result = ConvertXml(MakeExport({FirstEntry, SecondEntry}));
    EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
    // Records follow one another with nothing between them: the text for two entries is exactly
    // the two single texts joined, and the last one is closed by its separator like the first.
    EXPECT_EQ(result.Text, FirstRecord.Text() + SecondRecord.Text());
    EXPECT_EQ(SplitRecordLines(result.Text).size(), 48);
    EXPECT_TRUE(result.Text.endsWith(u"\r\n--------\r\n"_s));
    EXPECT_EQ(result.Counts.EntryCount, 2);
    EXPECT_EQ(result.Counts.ConvertedCount, 2);
    EXPECT_EQ(result.Counts.SkippedCount, 0);
    EXPECT_EQ(result.Counts.UndatedCount, 0);
}

// A converted entry gets one element here, even without pictures, and its three names keep their
// places: images/c.jpg stays at index 2 although index 1 is empty. Code that goes by index or
// entry number relies on both.
TEST(ConvertDocument, ListsThePictureNamesAsRead)
{
    const QByteArray third =
        MakeEntry({{"title", "写真"}, {"img_file1", "写真1.jpg"}, {"img_file2", "a&amp;amp;b.jpg"}});
    const RunResult result = ConvertXml(MakeExport({FirstEntry, SecondEntry, third}));
    ASSERT_EQ(result.Pictures.size(), 3u);
    EXPECT_EQ(result.Pictures[0].EntryNumber, 1);
    EXPECT_EQ(result.Pictures[0].Names[0], u"images/a.jpg"_s);
    EXPECT_EQ(result.Pictures[0].Names[1], QString());
    EXPECT_EQ(result.Pictures[0].Names[2], u"images/c.jpg"_s);
    EXPECT_EQ(result.Pictures[1].EntryNumber, 2);
    for (const QString& name : result.Pictures[1].Names)
        EXPECT_EQ(name, QString());
    EXPECT_EQ(result.Pictures[2].EntryNumber, 3);
    EXPECT_EQ(result.Pictures[2].Names[0], u"写真1.jpg"_s);
    EXPECT_EQ(result.Pictures[2].Names[1], u"a&amp;b.jpg"_s); // not entity-decoded
    EXPECT_EQ(result.Pictures[2].Names[2], QString());
}

// Five entries have no usable title in different ways: an empty element, empty text, no title
// element, no children and an empty CDATA section. The replace() puts an empty title element in
// front of the name.
TEST(ConvertDocument, SkipsEntriesWithoutATitle)
{
    const RunResult result = ConvertXml(MakeExport({
        MakeEntry({{"name", "a"}, {"summary", "empty element"}}).replace("<name>", "<title/><name>"),
        MakeEntry({{"title", ""}, {"relese_dtime", "unknown"}}),
        MakeEntry({{"name", "no title element"}}),
        "<entry/>",
        SecondEntry,
        MakeEntry({{"title", "<![CDATA[]]>"}}),
    }));
    EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
    EXPECT_EQ(result.Text, SecondRecord.Text());
    EXPECT_EQ(result.Counts.EntryCount, 6);
    EXPECT_EQ(result.Counts.ConvertedCount, 1);
    EXPECT_EQ(result.Counts.SkippedCount, 5);
    EXPECT_EQ(result.Counts.UndatedCount, 0); // a skipped entry's bad date does not count
    ASSERT_EQ(result.Pictures.size(), 1u);
    // Only converted entries appear in the picture list, but they are numbered by their place in
    // the export. The one converted entry is the fifth, so its number is 5 and not 1.
    EXPECT_EQ(result.Pictures[0].EntryNumber, 5);
}

// Every character of a field's text is kept, blanks and line breaks included, whatever the line
// ends; only the blanks around a CDATA section are not part of the field.
TEST(ConvertDocument, KeepsEveryCharacterOfAFieldsText)
{
    struct FieldCase
    {
        const char* What;
        QByteArray Title;
        QByteArray ExtendedBody;
        QString TitleLine;
        QString ExtendedBody_;
    };
    // The XML parser turns CR LF and a lone CR into one line feed. In the second title two blanks,
    // the line feed and one more blank come before "Hello"; the title must fit on one line, so the
    // line feed becomes a blank. That makes four, and five with the blank after "TITLE:". In the
    // body the line feed stays.
    const FieldCase cases[] = {
        {"blanks only", "   ", "\n\t", u"TITLE:    "_s, u"\n\t"_s},
        // broke: the blank run before a CR LF went, "\r\n\t\r\n\tx" came out as "\n\tx"
        {"CR LF after leading blanks", "  \r\n Hello", "\r\n\t\r\n\tx", u"TITLE:     Hello"_s, u"\n\t\n\tx"_s},
        {"lone CR after leading blanks", "  \rHello", "\t\rx", u"TITLE:    Hello"_s, u"\t\nx"_s},
        {"blanks around CDATA", "\r\n  <![CDATA[ t ]]>\r\n", "\n <![CDATA[\r\nx]]> ", u"TITLE:  t "_s, u"\nx"_s},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.What);
        const RunResult result =
            ConvertXml(MakeExport({MakeEntry({{"title", c.Title}, {"contents", c.ExtendedBody}})}));
        ASSERT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
        // A title of blanks only is not an empty title, so the entry in the first case is
        // converted and not skipped.
        ASSERT_EQ(result.Counts.ConvertedCount, 1);
        // The line ends on both sides are part of the search, so a blank lost or added at either
        // end of the title is noticed.
        EXPECT_TRUE(result.Text.contains(u"\r\n"_s + c.TitleLine + u"\r\n"_s)) << result.Text.toStdString();
        EXPECT_TRUE(result.Text.contains(u"EXTENDED BODY:\r\n"_s + c.ExtendedBody_ + u"\r\n-----"_s))
            << result.Text.toStdString();
    }
}

TEST(ConvertDocument, CountsRecordsWithAnEmptyDateLine)
{
    // The first five entries have no date, an empty one, a wrong form, an entity in place of the
    // blank, and a month, day and time out of range. The last two are good; blanks and line breaks
    // around a date do no harm.
    const RunResult result = ConvertXml(MakeExport({
        MakeEntry({{"title", "日付なし"}}),
        MakeEntry({{"title", "空"}, {"relese_dtime", ""}}),
        MakeEntry({{"title", "形が違う"}, {"relese_dtime", "2008/07/04 13:30:00"}}),
        MakeEntry({{"title", "実体"}, {"relese_dtime", "2008-07-04&amp;nbsp;13:30:00"}}), // read, not decoded
        MakeEntry({{"title", "ない日時"}, {"relese_dtime", "2008-13-45 25:61:61"}}),
        FirstEntry,
        MakeEntry({{"title", "字下げ"}, {"relese_dtime", "\n      2008-07-04 12:00:00\n    "}}),
    }));
    EXPECT_EQ(result.Counts.ConvertedCount, 7);
    EXPECT_EQ(result.Counts.UndatedCount, 5);
    const QStringList lines = SplitRecordLines(result.Text);
    ASSERT_EQ(lines.size(), 7 * 24);
    for (int record = 0; record < 5; ++record)
        EXPECT_EQ(lines[record * 24 + 7], QString()) << "record " << record + 1;
    EXPECT_EQ(lines[5 * 24 + 7], u"DATE: 07/04/2008 01:30:00 PM"_s);
    EXPECT_EQ(lines[6 * 24 + 7], u"DATE: 07/04/2008 00:00:00 PM"_s);
}

// A title is all an entry needs. The other fields may be absent, and the missing date counts as
// undated just as an unreadable one does.
TEST(ConvertDocument, WritesEmptyValuesForMissingFields)
{
    const RunResult result = ConvertXml(MakeExport({MakeEntry({{"title", "題だけ"}})}));
    EXPECT_EQ(result.Text, (ExpectedRecord{QString(), u"題だけ"_s}).Text());
    EXPECT_EQ(result.Counts.UndatedCount, 1);
}

// A title that is not found makes the entry a skipped one, so the rules of the lookup can be read
// from the title line alone. Names are compared with case, and only direct children count. The
// namespace decides only when the entry itself has one, and there case is ignored.
TEST(ConvertDocument, LooksFieldsUpByExactNameAmongTheEntrysChildren)
{
    struct LookupCase
    {
        const char* What;
        QByteArray Entry;
        std::optional<QString> Title;
    };
    // "X" marks text that must not be picked up, and mostly stands before the right title, so a
    // lookup that took the first near match would show it.
    const LookupCase cases[] = {
        {"case matters", "<entry><Title>X</Title><TITLE>Y</TITLE></entry>", std::nullopt},
        {"first match wins", "<entry><title>一つ目</title><title>二つ目</title></entry>", u"TITLE: 一つ目"_s},
        {"other case first", "<entry><Title>X</Title><title>T</title></entry>", u"TITLE: T"_s},
        {"grandchild ignored", "<entry><meta><title>X</title></meta></entry>", std::nullopt},
        {"grandchild before child", "<entry><meta><title>X</title></meta><title>T</title></entry>", u"TITLE: T"_s},
        {"attribute ignored", "<entry title=\"X\"><name>n</name></entry>", std::nullopt},
        {"similar names", "<entry><titles>X</titles><title_>Y</title_><ttitle>Z</ttitle></entry>", std::nullopt},
        {"field anywhere in the entry", "<entry><x/><y>1</y><!-- c --><title>T</title></entry>", u"TITLE: T"_s},
        {"comment beside the fields", "<entry><!-- <title>X</title> --><title>T</title></entry>", u"TITLE: T"_s},
        // An entry in a namespace only accepts children of its own namespace (any spelling of its case).
        {"default namespace", "<entry xmlns=\"urn:blog\"><title>T</title></entry>", u"TITLE: T"_s},
        {"prefixed", "<b:entry xmlns:b=\"urn:blog\"><b:title>T</b:title></b:entry>", u"TITLE: T"_s},
        {"other prefix, same namespace", "<entry xmlns=\"urn:blog\"><o:title xmlns:o=\"urn:blog\">T</o:title></entry>",
         u"TITLE: T"_s},
        {"namespace case ignored", "<b:entry xmlns:b=\"urn:Blog\"><c:title xmlns:c=\"URN:BLOG\">T</c:title></b:entry>",
         u"TITLE: T"_s},
        {"child without namespace", "<b:entry xmlns:b=\"urn:blog\"><title>X</title></b:entry>", std::nullopt},
        {"child in no namespace under a default one", "<entry xmlns=\"urn:blog\"><title xmlns=\"\">X</title></entry>",
         std::nullopt},
        {"child of another namespace first",
         "<b:entry xmlns:b=\"urn:blog\" xmlns:o=\"urn:other\"><o:title>X</o:title><b:title>T</b:title></b:entry>",
         u"TITLE: T"_s},
        // An entry without a namespace accepts any child.
        {"entry without namespace, prefixed child", "<entry xmlns:o=\"urn:other\"><o:title>T</o:title></entry>",
         u"TITLE: T"_s},
        {"entry without namespace, default-namespace child", "<entry><title xmlns=\"urn:x\">T</title></entry>",
         u"TITLE: T"_s},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ConvertedTitle(c.Entry), c.Title);
    }
}

TEST(ConvertDocument, ReadsTheNamespacedFieldsOfAWholeEntry)
{
    // Before the real fields stand children of the same local name from another namespace or from
    // none. A wrong match would change the author or body, or turn the first flag from 0 to 1. The
    // second flag is missing and comes out as 1; the only picture is in the other namespace, so no
    // name is read.
    const QByteArray entry = "<b:entry xmlns:b=\"urn:blog\" xmlns:o=\"urn:other\">"
                             "<o:name>X</o:name><b:name>作者</b:name><b:title>題</b:title><summary>X</summary>"
                             "<b:summary>本文</b:summary><o:com_flg>1</o:com_flg><b:com_flg>0</b:com_flg>"
                             "<b:relese_dtime>2008-07-04 22:00:00</b:relese_dtime><o:img_file1>x.jpg</o:img_file1>"
                             "</b:entry>";
    const RunResult result = ConvertXml(MakeExport({entry}));
    EXPECT_EQ(result.Text,
              (ExpectedRecord{u"作者"_s, u"題"_s, u"0"_s, u"1"_s, u"07/04/2008 10:00:00 PM"_s, u"本文"_s}).Text());
    ASSERT_EQ(result.Pictures.size(), 1u);
    EXPECT_EQ(result.Pictures[0].Names[0], QString());
}

// Blanks belong to the field when it is plain text but not when they surround a CDATA section;
// blanks inside the section are kept. Comparing the whole record also shows that the body does not
// disturb its neighbours.
TEST(ConvertDocument, ReadsTextAndCDataFields)
{
    struct TextCase
    {
        const char* What;
        QByteArray Summary;
        QString Body;
    };
    // Line ends written as "&#13;&#10;" survive as CR LF, because XML changes only literal line
    // ends. The last case mixes both kinds in one body, and each stays as the parser gave it.
    const TextCase cases[] = {
        {"text", "本文", u"本文"_s},
        {"blanks around text stay", "  本文 ", u"  本文 "_s},
        {"CDATA", "<![CDATA[<p>本文</p>]]>", u"<p>本文</p>"_s},
        {"whitespace around CDATA", "\n  <![CDATA[x]]>\n", u"x"_s},
        {"whitespace before CDATA", "\t <![CDATA[ x ]]>", u" x "_s},
        {"entities in CDATA are decoded too", "<![CDATA[&amp;amp;&lt;p&gt;]]>", u"&<p>"_s},
        {"character references", "&#13;&#10;a&#x3042;", u"\r\naあ"_s},
        {"empty CDATA", "<![CDATA[]]>", QString()},
        {"empty", "", QString()},
        {"line breaks", "一行目\n二行目&#13;\n三行目", u"一行目\n二行目\r\n三行目"_s},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.What);
        const RunResult result = ConvertXml(MakeExport({MakeEntry({{"title", "T"}, {"summary", c.Summary}})}));
        EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
        EXPECT_EQ(result.Text, (ExpectedRecord{QString(), u"T"_s, u"1"_s, u"1"_s, QString(), c.Body}).Text());
    }
}

// An element that is empty, in either spelling, gives the same record as one that is absent: the
// expected text has only a title, and the flags take the values of missing ones.
TEST(ConvertDocument, ReadsEmptyElementsAsEmptyText)
{
    const RunResult result = ConvertXml(MakeExport({
        "<entry><title>T</title><name/><summary></summary><contents/><com_flg/><track_flg></track_flg>"
        "<relese_dtime/><img_file1/></entry>",
    }));
    EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
    EXPECT_EQ(result.Text, (ExpectedRecord{QString(), u"T"_s}).Text());
}

TEST(ConvertDocument, DecodesAuthorTitleAndBodies)
{
    // The last body shows how far decoding goes. The parser turns "&amp;amp;amp;amp;" into
    // "&amp;amp;amp;", and the converter takes off two more levels, which leaves "&amp;". Not all
    // entities are decoded: "&copy;" comes out as it is, while "&hellip;" becomes a character.
    const RunResult result = ConvertXml(MakeExport({MakeEntry({
        {"name", "たろう&amp;amp;はなこ"},
        {"title", "A &amp;amp; B &amp;copy; &amp;hellip;"},
        {"summary", "&amp;lt;p&amp;gt;&amp;nbsp;&quot;x&quot;&amp;times;&amp;minus;"},
        {"contents", "&amp;ldquo;引用&amp;rdquo;&amp;amp;amp;amp;"},
    })}));
    const QStringList lines = SplitRecordLines(result.Text);
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], u"AUTHOR: たろう&はなこ"_s);
    EXPECT_EQ(lines[1], u"TITLE: A & B &copy; …"_s);
    EXPECT_EQ(lines[10], u"<p> \"x\"×－"_s);
    EXPECT_EQ(lines[13], u"“引用”&amp;"_s);
}

// Text from an entry must not break the layout of a record. In author and title a line break
// becomes one blank, with CR LF counted as one break. A body line made only of the dashes of a
// separator gets a tab at its end, so a reader does not end the section or the record there.
TEST(ConvertDocument, KeepsRecordsImportable)
{
    const RunResult result = ConvertXml(MakeExport({MakeEntry({
        {"name", "山田&#13;&#10;花子"},
        {"title", "一行目\n二行目"},
        {"summary", "前&#13;&#10;-----&#13;&#10;後"},
        {"contents", "--------"},
    })}));
    EXPECT_EQ(result.Text, (ExpectedRecord{u"山田 花子"_s, u"一行目 二行目"_s, u"1"_s, u"1"_s, QString(),
                                           u"前\r\n-----\t\r\n後"_s, u"--------\t"_s})
                               .Text());
}

// The text is kept as Unicode. The samples have characters beyond the 16-bit range, Korean, an
// accented letter, and the two similar wave dashes, which must stay different from each other.
TEST(ConvertDocument, KeepsCharactersOutsideShiftJis)
{
    const RunResult result = ConvertXml(MakeExport({MakeEntry({
        {"name", "Café店主"},
        {"title", "😀 𠮷 한 é"},
        {"summary", "감사합니다 ① ～ 〜 髙 € ♥ \\ ~"},
    })}));
    EXPECT_EQ(result.Text, (ExpectedRecord{u"Café店主"_s, u"😀 𠮷 한 é"_s, u"1"_s, u"1"_s, QString(),
                                           u"감사합니다 ① ～ 〜 髙 € ♥ \\ ~"_s})
                               .Text());
}

// An export with nothing to convert is a success with empty results, not an error. In the second
// sample the entry under blog_info is outside the entries element, so it is not even counted.
TEST(ConvertDocument, GivesNoTextForAnExportWithoutEntries)
{
    const QByteArray exports[] = {
        MakeExport({}),
        "<export><entries><!-- nothing yet "
        "--></entries><blog_info><entry><title>X</title></entry></blog_info></export>",
    };
    for (const QByteArray& xml : exports) {
        SCOPED_TRACE(xml.constData());
        const RunResult result = ConvertXml(xml);
        EXPECT_FALSE(result.Error.IsError());
        EXPECT_TRUE(result.Text.isEmpty());
        EXPECT_TRUE(result.Pictures.empty());
        EXPECT_EQ(result.Counts.EntryCount, 0);
        EXPECT_EQ(result.Counts.ConvertedCount, 0);
        EXPECT_EQ(result.Counts.SkippedCount, 0);
        EXPECT_EQ(result.Counts.UndatedCount, 0);
    }
}

TEST(ConvertDocument, ReadsOnlyTheChildElementsOfTheContainer)
{
    // Comments and processing instructions around the container and between entries are passed
    // over. The second entries element holds a good entry that must not be read: only the first
    // container counts, so the total is 2.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!-- exported -->\n<export>\n<!-- c --><?pi x?>\n<entries>\n" +
                           FirstEntry + "\n<!-- between -->\n" + SecondEntry + "\n</entries>\n<entries>" + FirstEntry +
                           "</entries>\n</export>\n";
    const RunResult result = ConvertXml(xml);
    EXPECT_EQ(result.Text, FirstRecord.Text() + SecondRecord.Text());
    EXPECT_EQ(result.Counts.EntryCount, 2);
}

// One loaded document is converted twice. The equal results show that a run leaves nothing behind
// in the document that would change the next one. The untitled entry in the middle checks that
// skips and entry numbers repeat as well.
TEST(ConvertDocument, GivesTheSameResultEveryRun)
{
    const QString path = WriteTempFile(MakeExport({FirstEntry, MakeEntry({{"title", ""}}), SecondEntry}));
    const convert::LoadResult loaded = ExportDocument::Load(path);
    ASSERT_NE(loaded.Document, nullptr);
    const RunResult first = ConvertDocument(*loaded.Document);
    const RunResult second = ConvertDocument(*loaded.Document);
    EXPECT_EQ(second.Text, first.Text);
    EXPECT_EQ(second.Text, FirstRecord.Text() + SecondRecord.Text());
    ASSERT_EQ(second.Pictures.size(), first.Pictures.size());
    for (size_t i = 0; i < first.Pictures.size(); ++i) {
        EXPECT_EQ(second.Pictures[i].EntryNumber, first.Pictures[i].EntryNumber);
        EXPECT_EQ(second.Pictures[i].Names, first.Pictures[i].Names);
    }
    EXPECT_EQ(second.Counts.SkippedCount, 1);
    EXPECT_EQ(first.Counts.SkippedCount, 1);
    EXPECT_EQ(second.Counts.ConvertedCount, first.Counts.ConvertedCount);
}

// A field must be a single piece of text or CDATA. An element, a comment or a processing
// instruction beside the text makes it an error that stops the run, for the flags and picture
// names as well as the visible text.
TEST(ConvertDocument, StopsAtAFieldThatIsNotText)
{
    struct FieldCase
    {
        const char* Field;
        QByteArray Content;
    };
    // Text next to a CDATA section is refused on either side, while blanks there are allowed, as
    // the CDATA cases of other tests show. "a<!-- comment -->" has only one piece of text and is
    // refused all the same.
    const FieldCase cases[] = {
        {"name", "<b>x</b>"},
        {"title", "<span>題</span>"},
        {"summary", "<p>x</p>"},
        {"summary", "a<!-- comment -->b"},
        {"summary", "a<!-- comment -->"},
        {"summary", "text<![CDATA[cdata]]>"},
        {"summary", "<![CDATA[cdata]]>text"},
        {"summary", "a<br/>b"},
        {"summary", "a<?pi x?>"},
        {"contents", "<p/>"},
        {"com_flg", "<x/>"},
        {"track_flg", "<x/>0"},
        {"relese_dtime", "2008-07-04<x/>"},
        {"img_file1", "<a/>"},
        {"img_file2", "<a/>"},
        {"img_file3", "<a/>"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " = " + c.Content.toStdString());
        // The broken field comes first, so that a broken title is the first title.
        const QByteArray bad = "<entry>\n  <" + QByteArray(c.Field) + '>' + c.Content + "</" + c.Field +
                               ">\n  <title>壊れた記事</title>\n</entry>";
        // Entry 3 starts on line 6: declaration, <export>, <entries>, two one-line entries.
        const QString path = WriteTempFile(MakeExport({FirstEntry, SecondEntry, bad, FirstEntry}));
        const RunResult result = ConvertFile(path);
        EXPECT_EQ(result.Error.Kind, ErrorKind::FieldNotText);
        EXPECT_EQ(result.Error.Message,
                  u"「%1」の 3 件めの記事（6 行）の %2: 要素は単一テキストノードを含んでいません"_s.arg(
                      path, QString::fromUtf8(c.Field)));
        // The records before the broken entry are kept and nothing of the broken one is written.
        // The fourth entry is good, but it is not converted because the run ends at the third.
        EXPECT_EQ(result.Text, FirstRecord.Text() + SecondRecord.Text());
        EXPECT_EQ(result.Counts.ConvertedCount, 2);
    }
}

TEST(ConvertDocument, NamesTheEntryByItsNumberAndLine)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!-- line 2 -->\n<export>\n<entries>\n";
    for (int i = 0; i < 11; ++i)
        xml += "<entry>\n<title>t</title>\n</entry>\n"; // entries 1..11 on lines 5, 8, ..., 35
    xml += "<entry>\n<title>t</title>\n<summary><p/></summary>\n</entry>\n</entries>\n</export>\n";
    const QString path = WriteTempFile(xml);
    const RunResult result = ConvertFile(path);
    EXPECT_EQ(result.Error.Kind, ErrorKind::FieldNotText);
    EXPECT_EQ(result.Error.Message,
              u"「"_s + path + u"」の 12 件めの記事（38 行）の summary: 要素は単一テキストノードを含んでいません"_s);
    EXPECT_EQ(SplitRecordLines(result.Text).size(), 11 * 24);
}

// Progress is reported once for each entry, in order and with an index from zero, and a skipped
// entry is reported too. A display that counts calls can therefore reach the total.
TEST(ConvertDocument, ReportsProgressForEveryEntry)
{
    std::vector<convert::RunProgress> calls;
    RunHooks hooks;
    hooks.Progress = [&calls](const convert::RunProgress& progress) { calls.push_back(progress); };
    const RunResult result = ConvertXml(MakeExport({FirstEntry, "<entry/>", SecondEntry}), hooks);
    EXPECT_FALSE(result.Error.IsError());
    ASSERT_EQ(calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[static_cast<size_t>(i)].EntryIndex, i);
        EXPECT_EQ(calls[static_cast<size_t>(i)].EntryCount, 3);
        // The number converted is only held between limits and must not fall: the test leaves open
        // whether a report comes before or after its own entry is counted.
        EXPECT_LE(calls[static_cast<size_t>(i)].ConvertedCount, 2);
    }
    EXPECT_LE(calls[0].ConvertedCount, calls[1].ConvertedCount);
    EXPECT_LE(calls[1].ConvertedCount, calls[2].ConvertedCount);
}

// Cancelling is an error of its own kind that still hands over the finished records. They must be
// a true beginning of the full text, cut between records, and agree with the count.
TEST(ConvertDocument, StopsWhenCancelled)
{
    const QByteArray xml = MakeExport({FirstEntry, SecondEntry, FirstEntry, SecondEntry});
    const QString full = ConvertXml(xml).Text;
    for (int allowed : {0, 1, 2}) {
        SCOPED_TRACE(allowed);
        int asked = 0;
        RunHooks hooks;
        // The hook answers no for the allowed number of calls and yes after that. With 2 allowed
        // the third call cancels, so asked must end at 3; a larger number means the run went on
        // asking after a yes.
        hooks.IsCancelled = [&asked, allowed] { return asked++ >= allowed; };
        const RunResult result = ConvertXml(xml, hooks);
        EXPECT_EQ(result.Error.Kind, ErrorKind::Cancelled);
        EXPECT_EQ(result.Error.Message, u"変換を中止しました。"_s);
        EXPECT_EQ(asked, allowed + 1) << "asked again after cancelling";
        EXPECT_TRUE(full.startsWith(result.Text));
        EXPECT_LT(result.Text.size(), full.size());
        EXPECT_EQ(SplitRecordLines(result.Text).size() % 24, 0) << "a record was cut";
        EXPECT_EQ(SplitRecordLines(result.Text).size(), result.Counts.ConvertedCount * 24);
        // This is an upper limit and not an exact number, so the test does not fix whether the
        // question comes before or after an entry is converted.
        EXPECT_LE(result.Counts.ConvertedCount, allowed + 1);
    }
}

} // namespace

namespace {

// A large export is converted in parts side by side: the parts must join in entry order, and an
// error in a later part must end the text exactly where a run entry after entry would.
QByteArray ManyEntries(int count, int brokenEntry = 0)
{
    // Entries are numbered from 1, so the default of 0 breaks none. The chosen entry gets an
    // element in place of its title text, which is the error for a field that is not text. Each
    // entry has its number in title and body, so a record in the wrong place can be recognised.
    QByteArray xml = "<export><entries>\n";
    for (int number = 1; number <= count; ++number) {
        const QByteArray title = number == brokenEntry ? "<b/>" : "記事 " + QByteArray::number(number);
        xml +=
            "<entry><title>" + title + "</title><summary>本文 " + QByteArray::number(number) + "</summary></entry>\n";
    }
    return xml + "</entries></export>\n";
}

TEST(ConvertDocument, JoinsTheRecordsOfALargeExportInEntryOrder)
{
    const RunResult result = ConvertXml(ManyEntries(1000));
    ASSERT_FALSE(result.Error.IsError());
    EXPECT_EQ(result.Counts.ConvertedCount, 1000);
    EXPECT_EQ(result.Counts.EntryCount, 1000);
    // Equal counts would not reveal two parts joined in the wrong order, so the title of each
    // record is compared with its place.
    const QStringList lines = SplitRecordLines(result.Text);
    ASSERT_EQ(lines.size(), 1000 * 24);
    for (int number = 1; number <= 1000; ++number)
        ASSERT_EQ(lines[(number - 1) * 24 + 1], u"TITLE: 記事 "_s + QString::number(number));
    ASSERT_EQ(result.Pictures.size(), 1000u);
    EXPECT_EQ(result.Pictures.back().EntryNumber, 1000);
}

TEST(ConvertDocument, StopsALargeExportAtTheFirstBrokenEntry)
{
    // The broken entry is near the start, in the middle and near the end, so it falls into
    // different parts of a split run. Parts after it may already be converted, but their records
    // must not show.
    for (int broken : {10, 500, 990}) {
        SCOPED_TRACE(broken);
        const RunResult result = ConvertXml(ManyEntries(1000, broken));
        EXPECT_EQ(result.Error.Kind, ErrorKind::FieldNotText);
        // The blank before the number matters: without it a search for 10 would also be met by
        // 110.
        EXPECT_TRUE(result.Error.Message.contains(u" %1 件めの記事"_s.arg(broken)))
            << result.Error.Message.toStdString();
        // The expected text comes from an export that simply ends before the broken entry. With
        // entry 500 broken, the result must equal that of 499 good entries.
        EXPECT_EQ(result.Text, ConvertXml(ManyEntries(broken - 1)).Text);
        EXPECT_EQ(result.Counts.ConvertedCount, broken - 1);
    }
}

} // namespace

namespace {

TEST(ConvertDocument, NotesWhichEntriesWereSkippedOrWrittenWithoutADate)
{
    // Enough entries for the run to be split into parts: the notes still come in entry order.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries>\n";
    std::vector<convert::EntryNote> expected;
    for (int number = 1; number <= 400; ++number) {
        // Of the 400 entries, those at 100, 200, 300 and 400 have no title and are skipped. There
        // are 13 multiples of 30, but 300 is among the skipped ones, which leaves 12 undated. 2008
        // is a leap year, so 29 February is a real date and 30 February is not.
        const QByteArray title = number % 100 == 0 ? QByteArray() : "記事 " + QByteArray::number(number);
        const QByteArray time = number % 30 == 0 ? "2008-02-30 10:00:00" : "2008-02-29 10:00:00";
        xml += MakeEntry({{"title", title}, {"relese_dtime", time}}) + '\n';
        const int line = number + 3;
        // A missing title is looked at first: entry 300 has a bad date as well, but it gets the
        // one note for being skipped.
        if (title.isEmpty())
            expected.push_back({convert::EntryNote::Kind::SkippedForEmptyTitle, number, line, QString(), QString()});
        else if (number % 30 == 0)
            expected.push_back(
                {convert::EntryNote::Kind::WrittenWithoutDate, number, line, QString::fromUtf8(title), QString()});
    }
    xml += "</entries>\n</export>\n";
    const RunResult result = ConvertXml(xml);
    ASSERT_FALSE(result.Error.IsError());
    EXPECT_EQ(result.Counts.SkippedCount, 4);
    EXPECT_EQ(result.Counts.UndatedCount, 12);
    ASSERT_EQ(result.Notes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.Notes[i].NoteKind, expected[i].NoteKind);
        EXPECT_EQ(result.Notes[i].EntryNumber, expected[i].EntryNumber);
        EXPECT_EQ(result.Notes[i].Line, expected[i].Line);
        EXPECT_EQ(result.Notes[i].Title, expected[i].Title);
    }
}

// The log is the summary followed by a list for each kind of note. The third title has a line
// break, shown as a blank so that one entry stays on one line. An untitled entry is given by
// number and line alone.
TEST(RunLog, SaysWhatTheCommandLineSaysAndWhichEntries)
{
    const RunResult result = ConvertXml(MakeExport({
        FirstEntry,
        MakeEntry({{"title", ""}}),
        MakeEntry({{"title", "一行め&#10;二行め"}, {"relese_dtime", "2008-13-45 25:61:61"}}),
        MakeEntry({{"title", "日付なし"}}),
    }));
    EXPECT_EQ(convert::RunSummary(result.Counts), u"3 件の記事を書き出しました。\n"
                                                  u"タイトルが空の 1 件は飛ばしました。\n"
                                                  u"日時が読めない 2 件は日時なしで書き出しました "
                                                  u"(インポートした日時になります)。\n"_s);
    EXPECT_EQ(convert::RunLog(result.Counts, result.Notes), convert::RunSummary(result.Counts) +
                                                                u"\n"
                                                                u"タイトルが空で飛ばした記事:\n"
                                                                u"  2 件め（5 行）\n"
                                                                u"\n"
                                                                u"日時なしで書き出した記事:\n"
                                                                u"  3 件め（6 行）「一行め 二行め」\n"
                                                                u"  4 件め（7 行）「日付なし」\n"_s);

    // A run without notes gives just the summary: neither an empty heading nor a line with a zero
    // is written.
    const RunResult clean = ConvertXml(MakeExport({FirstEntry}));
    EXPECT_EQ(convert::RunLog(clean.Counts, clean.Notes), u"1 件の記事を書き出しました。\n"_s);
}

// A run keeps the notes of the first NotesKeptPerKind entries of a kind and counts the rest: an export
// of millions of undated entries would otherwise keep a note for each. Whichever way the export is
// converted (one document in parts, the streaming reader, an index in pieces on several threads), the
// same first notes are kept and the counts are whole.
TEST(RunNotes, KeepsTheFirstOfEachKindAndCountsTheRest)
{
    constexpr int Kept = convert::NotesKeptPerKind;
    // The limit is passed by the undated entries alone. Every thousandth entry has no title and is
    // skipped; all the others lack a date. The skipped ones are few enough for their notes to be
    // kept in full.
    constexpr int Entries = Kept + 2'000;
    QByteArray xml = "<?xml version=\"1.0\"?>\n<export>\n<entries>\n";
    xml.reserve(Entries * 40);
    for (int number = 1; number <= Entries; ++number)
        xml += number % 1000 == 0 ? "<entry><title></title></entry>\n" : "<entry><title>x</title></entry>\n";
    xml += "</entries>\n</export>\n";
    const QString path = WriteTempFile(xml);
    const int skipped = Entries / 1000;
    const int undated = Entries - skipped;

    convert::IndexHooks indexing;
    indexing.PieceLength = 256 * 1024; // several pieces, converted side by side
    const convert::IndexResult indexed = convert::ExportIndex::Build(path, indexing);
    ASSERT_TRUE(indexed.Index) << indexed.Error.Message.toStdString();
    // Checks the set-up and not the result: with fewer pieces the index case would say little
    // about notes put together from several threads.
    ASSERT_GT(indexed.Index->EntryPieces().size(), size_t(4));

    struct Case
    {
        const char* Name;
        std::function<RunResult()> Run;
    };
    // The three ways share the file and the expectations. Two return a complete RunResult; the
    // streaming reader needs a little code to collect the same values.
    const Case cases[] = {
        {"document in parts", [&] { return ConvertFile(path); }},
        {"index in pieces", [&] { return convert::ConvertIndexedExport(*indexed.Index); }},
        {"streaming reader",
         [&] {
             RunResult result;
             // The records are thrown away, since only notes and counts matter here; returning a
             // default ConvertError tells the reader to go on. Notes go straight into the result
             // through the pointer, while counts and error are copied when the run has ended.
             convert::StreamHooks hooks;
             hooks.WriteRecords = [](QByteArrayView) { return convert::ConvertError(); };
             hooks.Notes = &result.Notes;
             convert::StreamResult streamed = convert::ConvertExportFile(path, hooks);
             result.Counts = streamed.Counts;
             result.Error = streamed.Error;
             return result;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const RunResult result = c.Run();
        ASSERT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
        EXPECT_EQ(result.Counts.SkippedCount, skipped);
        EXPECT_EQ(result.Counts.UndatedCount, undated);
        EXPECT_EQ(result.Counts.ConvertedCount, undated);
        // Every skipped entry and the first Kept undated ones, in entry order.
        ASSERT_EQ(result.Notes.size(), size_t(skipped + Kept));
        int undatedSeen = 0;
        int number = 0;
        // Follows the notes and works out which entry each must be about. Until the limit is
        // reached that is simply the next entry. Once Kept undated notes are seen, the inner loop
        // runs on to the next multiple of 1000, because only skipped entries still get one.
        for (const convert::EntryNote& note : result.Notes) {
            do
                ++number;
            while (number % 1000 != 0 && undatedSeen == Kept);
            const bool skip = number % 1000 == 0;
            ASSERT_EQ(note.EntryNumber, number);
            if (number + 3 < 65535) { // a whole document's lines stop there
                ASSERT_EQ(note.Line, number + 3);
            }
            ASSERT_EQ(note.NoteKind, skip ? convert::EntryNote::Kind::SkippedForEmptyTitle
                                          : convert::EntryNote::Kind::WrittenWithoutDate);
            undatedSeen += skip ? 0 : 1;
        }
        EXPECT_EQ(undatedSeen, Kept);
        // The last note belongs to the last skipped entry, which is the total rounded down to a
        // full thousand.
        EXPECT_EQ(number, Entries - Entries % 1000);

        // The log lists the notes kept and tells how many more there were.
        const QString log = convert::RunLog(result.Counts, result.Notes);
        // Each 999 undated entries are followed by one skipped, so the entry number runs ahead by
        // one for each full group. With a limit of 1000, for example, the last undated entry noted
        // would be number 1001.
        const int lastKept = Kept + Kept / 999; // the last undated entry noted
        const qsizetype lastLine = log.lastIndexOf(u"\n  %1 件め（"_s.arg(lastKept));
        ASSERT_GT(lastLine, 0);
        EXPECT_TRUE(log.sliced(lastLine).endsWith(u"行）「x」\n  ほか %1 件\n"_s.arg(undated - Kept)))
            << log.right(200).toStdString();
        // Only the undated kind went past its limit, so the line for the remainder appears once
        // and not under the skipped entries.
        EXPECT_EQ(log.count(u"ほか"_s), 1);
        EXPECT_EQ(log.count(u'\n'), 3 + 2 + skipped + 2 + Kept + 1); // summary, headings, notes, more
    }
}

// The counts tell how many entries the log names no note for: those past the notes kept, and past
// the first 20 of the long lines broken, which the command line lists.
TEST(RunLog, TellsHowManyMoreThanTheNotesKept)
{
    using Kind = convert::EntryNote::Kind;
    // The counts are set by hand to more than the notes cover: 5 skipped with 2 notes leaves 3 to
    // mention, and 25 forced breaks with 22 notes leaves 3. Both undated entries have notes, so
    // that list ends without a remainder.
    convert::RunCounts counts;
    counts.ConvertedCount = 30;
    counts.SkippedCount = 5;
    counts.UndatedCount = 2;
    counts.ForcedBreakCount = 25;
    std::vector<convert::EntryNote> notes = {
        {Kind::SkippedForEmptyTitle, 1, 4, QString(), QString()},
        {Kind::SkippedForEmptyTitle, 2, 5, QString(), QString()},
        {Kind::WrittenWithoutDate, 3, 6, u"日付なし"_s, QString()},
        {Kind::WrittenWithoutDate, 4, 7, u"これも"_s, QString()},
    };
    for (int number = 5; number < 5 + 22; ++number)
        notes.push_back({Kind::LineForced, number, number + 3, u"長い"_s, QString()});
    // Builds the part of the log for the 22 notes on broken lines, entries 5 to 26. It is kept
    // apart because the shorter list of the command line is cut from the same text below.
    const QString forced = [] {
        QString lines = u"\n長い行を文字の間で改行した記事:\n"_s;
        for (int number = 5; number < 5 + 22; ++number)
            lines += u"  %1 件め（%2 行）「長い」\n"_s.arg(number).arg(number + 3);
        return lines;
    }();
    EXPECT_EQ(convert::RunLog(counts, notes), convert::RunSummary(counts) +
                                                  u"\n"
                                                  u"タイトルが空で飛ばした記事:\n"
                                                  u"  1 件め（4 行）\n"
                                                  u"  2 件め（5 行）\n"
                                                  u"  ほか 3 件\n"
                                                  u"\n"
                                                  u"日時なしで書き出した記事:\n"
                                                  u"  3 件め（6 行）「日付なし」\n"
                                                  u"  4 件め（7 行）「これも」\n"_s +
                                                  forced + u"  ほか 3 件\n"_s);
    // The command line lists 20 and counts the rest, those without a note too.
    QString first20 = forced;
    // Cutting in front of entry 25 leaves the heading and entries 5 to 24, which are the 20 the
    // command line shows.
    first20.truncate(first20.indexOf(u"  25 件め"_s));
    // The remainder is taken from the count and not from the notes: 25 - 20 = 5, made up of two
    // entries with a note that are not shown and three that have none.
    EXPECT_EQ(convert::ForcedBreakList(counts, notes), first20 + u"  ほか 5 件\n"_s);
    // Now each counted entry has a note, and the limit of 20 alone leaves 22 - 20 = 2 over.
    counts.ForcedBreakCount = 22;
    EXPECT_EQ(convert::ForcedBreakList(counts, notes), first20 + u"  ほか 2 件\n"_s);
}

} // namespace
