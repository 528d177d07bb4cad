/*
 * Checks that converting an export while it is being parsed gives the same result as loading the
 * whole document first. Inputs are written to temporary files because both readers start from a
 * path: ExportDocument::Load and ConvertDocument give the reference, StreamFile gives the streamed
 * result, and the two are compared as saved bytes, counts and errors. A rule that both apply in
 * the same wrong way would pass that comparison, so some tests also state fixed values, such as a
 * record count or the DATE lines. The last tests call ConvertExportFile with hooks of their own,
 * to see how a failing sink ends the run and what progress is reported.
 */
#include "StreamConversion.h"

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportWriter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;
using convert::ConvertExportFile;
using convert::ErrorKind;
using convert::ExportDocument;
using convert::StreamHooks;
using testsupport::MakeEntry;
using testsupport::MakeExport;
using testsupport::StreamFile;
using testsupport::WriteTempFile;

namespace {

// Converts path both ways and expects the same records (as saved), counts and error, whether the
// stream converts its entries beside the parse or on the parser's thread.
void ExpectSameAsDocument(const QString& path, convert::RecordForm form = convert::RecordForm::MovableType)
{
    const convert::LoadResult loaded = ExportDocument::Load(path);
    // A failed ASSERT returns from this helper but not from the test that called it, so a caller's
    // loop goes on to its next case. Paths that are meant to fail loading therefore need a
    // separate test.
    ASSERT_NE(loaded.Document, nullptr) << loaded.Error.Message.toStdString();
    convert::RunHooks hooks;
    // Pinning the conversion time keeps the clock out of the comparison, since the runs happen at
    // different moments.
    hooks.ConversionTime = testsupport::FixedConversionTime();
    // An error here does not end the check: a case may stop part way, and then the text made
    // before the stop has to match along with the error.
    const convert::RunResult whole = convert::ConvertDocument(*loaded.Document, hooks, form);

    for (const bool besideParse : {true, false}) {
        SCOPED_TRACE(besideParse ? "converted beside the parse" : "converted on the parser's thread");
        const testsupport::StreamOutput streamed = StreamFile(path, form, besideParse);
        // The document path yields text and the stream yields bytes, so the text goes through
        // ToExportBytes first; the comparison then covers the encoding and line ends of the saved
        // file too.
        EXPECT_EQ(streamed.Bytes, convert::ToExportBytes(whole.Text));
        EXPECT_EQ(streamed.Result.Error.Kind, whole.Error.Kind);
        EXPECT_EQ(streamed.Result.Error.Message, whole.Error.Message);
        EXPECT_EQ(streamed.Result.Counts.EntryCount, whole.Counts.EntryCount);
        EXPECT_EQ(streamed.Result.Counts.ConvertedCount, whole.Counts.ConvertedCount);
        EXPECT_EQ(streamed.Result.Counts.SkippedCount, whole.Counts.SkippedCount);
        EXPECT_EQ(streamed.Result.Counts.UndatedCount, whole.Counts.UndatedCount);
        EXPECT_EQ(streamed.Result.Counts.TimeGivenCount, whole.Counts.TimeGivenCount);
        EXPECT_EQ(streamed.Result.Counts.MovedCount, whole.Counts.MovedCount);
    }
}

// The values are XML source, so one level of escaping goes away in parsing: "A &amp;amp; B"
// reaches the converter as "A &amp; B", with an entity still in it. The body also has a line of
// five hyphens, which Movable Type's import format uses as a separator.
const QByteArray Entry1 = MakeEntry({{"name", "山田"},
                                     {"title", "A &amp;amp; B"},
                                     {"summary", "&amp;lt;p&amp;gt;本文&lt;br /&gt;\n-----\n"},
                                     {"com_flg", "0"},
                                     {"relese_dtime", "2008-07-04 12:00:00"},
                                     {"img_file1", "a.jpg"}});
// The counterpart of Entry1: CDATA instead of escapes, a character outside the 16-bit range, line
// breaks and spaces around the CDATA section, a flag with a leading space and a release time that
// is no date.
const QByteArray Entry2 = MakeEntry({{"title", "<![CDATA[題 😀]]>"},
                                     {"summary", "\n   <![CDATA[<p>x</p>]]>\n   "},
                                     {"contents", "続き"},
                                     {"track_flg", " 0"},
                                     {"relese_dtime", "unknown"}});

TEST(ConvertExportFile, WritesTheSameRecordsAsTheLoadedDocument)
{
    // One text field of 40000 lines at 40 bytes of UTF-8 each, about 1.6 MB, so a single entry is
    // far larger than its neighbours.
    QByteArray bigBody;
    for (int i = 0; i < 40000; ++i)
        bigBody += "長い本文の一行です。&amp;amp;\n";
    // Of the 3000 entries, the 429 whose index divides by 7 have an empty title. The others
    // alternate by parity, Entry1 for odd and Entry2 for even, so entries of different shape and
    // skipped ones are mixed throughout.
    QByteArray manyEntries = "<export><entries>";
    for (int i = 0; i < 3000; ++i)
        manyEntries += i % 7 == 0 ? MakeEntry({{"title", ""}}) : (i % 2 ? Entry1 : Entry2);
    manyEntries += "</entries></export>";

    struct StreamCase
    {
        const char* What;
        QByteArray Xml;
    };
    // The cases vary what surrounds the entries as well as the entries themselves: element names,
    // namespace prefixes, stray text and comments. The last two put markup inside a text field,
    // the first of them with a good entry after it, so that stopping at a different place would
    // change the bytes or counts.
    const StreamCase cases[] = {
        {"two entries", MakeExport({Entry1, Entry2})},
        {"no entries", MakeExport({})},
        {"comments between entries",
         "<export><entries><!-- a -->" + Entry1 + "<!-- b --><?pi x?>\n" + Entry2 + "<!-- c --></entries></export>"},
        {"comment and PI before the container",
         "<?xml version=\"1.0\"?>\n<!-- top -->\n<export>\n<!-- before -->\n<?pi data?>\n<entries>" + Entry1 +
             "</entries></export>"},
        {"text between entries",
         "<export>\n  <entries>\n  x\n" + Entry1 + "y<![CDATA[z]]>" + Entry2 + "</entries>\n</export>"},
        {"later children of the root", "<export><entries>" + Entry1 + "</entries><entries>" + Entry2 +
                                           "</entries><blog_info><name>blog</name></blog_info></export>"},
        {"skipped titles",
         MakeExport({MakeEntry({{"title", ""}}), "<entry/>", Entry1, MakeEntry({{"title", "   "}}), Entry2})},
        {"unrelated nested elements",
         "<export><entries><entry><tags><tag>a</tag><tag><title>X</title></tag></tags><title>T</title>"
         "<category>c</category></entry></entries></export>"},
        {"namespaces",
         "<b:export xmlns:b=\"urn:blog\"><b:entries>"
         "<b:entry xmlns:o=\"urn:other\"><o:title>X</o:title><b:title>T</b:title><title>Y</title></b:entry>"
         "<entry xmlns=\"URN:BLOG\"><title>既定の名前空間</title><o:name xmlns:o=\"urn:blog\">作者</o:name></entry>"
         "<plain xmlns:o=\"urn:other\"><o:title>他の名前空間</o:title></plain>"
         "</b:entries></b:export>"},
        {"entries of any name", "<r><l><a><title>1</title></a><b><title>2</title></b></l></r>"},
        {"one large body", "<export><entries><entry><title>大きい</title><summary>" + bigBody + "</summary></entry>" +
                               Entry1 + "</entries></export>"},
        {"many entries", manyEntries},
        {"a field that is not text",
         MakeExport({Entry1, Entry2, MakeEntry({{"title", "t"}, {"contents", "a<b/>"}}), Entry1})},
        {"a title that is not text", MakeExport({Entry1, MakeEntry({{"title", "a<!-- c -->"}})})},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = WriteTempFile(c.Xml);
        ExpectSameAsDocument(path);
        // Traces stack until the end of the loop body: a failure in the WordPress run shows this
        // line and the case name, one in the run before it the case name without this line.
        SCOPED_TRACE("WordPress form");
        ExpectSameAsDocument(path, convert::RecordForm::WordPress);
    }
}

// One entry per rule case: the record rules written to bytes must match the text rules.
TEST(ConvertExportFile, AppliesEveryRecordRuleLikeTheLoadedDocument)
{
    // Lines of exactly five or eight hyphens stand beside near misses (six hyphens, a leading
    // space, a trailing tab), at the start, middle and end of the text and with CR, LF and CRLF.
    // The later values try entities, including ones escaped twice or misspelled, and characters
    // that older encodings treat differently.
    const QString bodies[] = {
        u"-----"_s,
        u"--------"_s,
        u"-----\r\n"_s,
        u"x\n-----"_s,
        u"-----\nx"_s,
        u"x\r\n--------\r\ny"_s,
        u"\n-----\n"_s,
        u"a\r\n\r\n-----\r\n\r\nb"_s,
        u"------"_s,
        u"-----x"_s,
        u" -----"_s,
        u"-----\t"_s,
        u"-----\r"_s,
        u"x\r-----"_s,
        u"-----\rx"_s,
        u"--------\r"_s,
        u"-----\r\r\n"_s,
        u"\r"_s,
        u"\r\n"_s,
        u"\n"_s,
        u"a\rb\r\nc\nd"_s,
        u"&amp;amp;amp;"_s,
        u"&amp;lt;p&amp;gt;"_s,
        u"&ampamp; &hellip &Rarr; &#169; &copy;"_s,
        u"&nbsp;&lt;&gt;&quot;&rarr;&larr;&uarr;&darr;"_s,
        u"&times;&minus;&ldquo;&rdquo;&hellip;"_s,
        u"😀 𠮷 한 é ① ～ 〜 髙"_s,
        u"&&amp;;&amp;&amp;amp;"_s,
    };
    // None of these may count as a blank title, not even the one that is just "&nbsp;": the total
    // at the end of the test expects a record for each.
    const QString titles[] = {
        u"一\r\n二"_s,      u"a\rb"_s,         u"a\n\rb"_s, u"-----"_s,
        u"A &amp;amp; B"_s, u"&lt;重要&gt;"_s, u"\t題"_s,   u"&nbsp;"_s,
    };
    // The values sit on the edges of the time rules: both sides of noon, hours past 23, cut-off
    // times, other separators, full-width digits, and a signed hour that a lenient number parser
    // would take. 29 February appears for 2008, a leap year, and for 2007, which has no such day.
    const QString times[] = {
        u"2008-07-04 00:05:09"_s,
        u"2008-07-04 11:59:59"_s,
        u"2008-07-04 12:00:00"_s,
        u"2008-07-04 13:30:00"_s,
        u"2008-07-04 24:00:00"_s,
        u"2008-07-04 99:99:99"_s,
        u"2008-07-04 13:30:00.5"_s,
        u"2008-07-04"_s,
        u"2008-07-04 1"_s,
        u"2008-07-04 13"_s,
        u"2008/07/04 13:30:00"_s,
        u" 2008-07-04 13:30:00"_s,
        u"2008-7-4 9:05"_s,
        u"unknown"_s,
        u"２００８-０７-０４ １３:３０:００"_s,
        u"2008-07-04 +1:30:00"_s,
        u"\n\t2008-07-04 13:30:00\r\n"_s,
        u"2008-13-45 25:61:61"_s,
        u"2008-02-29 10:00:00"_s,
        u"2007-02-29 10:00:00"_s,
    };
    // Near spellings of "0": doubled, padded with a space on either side, or full-width.
    const QString flags[] = {u"0"_s, u"1"_s, u"00"_s, u" 0"_s, u"0 "_s, u"０"_s};

    QByteArray xml = "<export><entries>\n";
    for (const QString& body : bodies) {
        // The same text goes into the name and both body fields, so a rule that treats a short
        // field and a body differently is tried on both from one value.
        xml += MakeEntry({{"name", testsupport::XmlText(body)},
                          {"title", "T"},
                          {"summary", testsupport::XmlText(body)},
                          {"contents", testsupport::XmlText(body)}}) +
               '\n';
    }
    for (const QString& title : titles)
        xml += MakeEntry({{"name", testsupport::XmlText(title)}, {"title", testsupport::XmlText(title)}}) + '\n';
    for (const QString& time : times)
        xml += MakeEntry({{"title", "T"}, {"relese_dtime", testsupport::XmlText(time)}}) + '\n';
    // Each value is tried in one flag while the other stays a plain "0", so the two flags are
    // tested separately. Six values give twelve entries.
    for (const QString& flag : flags) {
        xml += MakeEntry({{"title", "T"}, {"com_flg", testsupport::XmlText(flag)}, {"track_flg", "0"}}) + '\n';
        xml += MakeEntry({{"title", "T"}, {"com_flg", "0"}, {"track_flg", testsupport::XmlText(flag)}}) + '\n';
    }
    xml += "</entries></export>\n";
    const QString path = WriteTempFile(xml);
    ExpectSameAsDocument(path);
    // 28 bodies, 8 titles, 20 times and 2 × 6 flags make 68. The fixed number catches an entry
    // that both readers skip, which comparing them with each other cannot. Adding a value to a
    // list above changes it: by one for a body, title or time, by two for a flag.
    EXPECT_EQ(StreamFile(path).Result.Counts.ConvertedCount, 68);
}

// cleanPath resolves the ".." steps in the text of the path without looking at the disk, so this
// returns a path whether or not the script exists. Callers test for the file themselves.
QString GeneratorPath()
{
    return QDir::cleanPath(QStringLiteral(PERUNOA_TEST_DATA) + u"/../../bench/gen_export.py"_s);
}

// Runs the project's export generator; empty when it is missing or fails.
QString GenerateExport(const char* arguments, const QString& name)
{
    const QString output = QDir(testsupport::TempDir()).filePath(name);
    // The quotes keep a path with spaces as one shell word, while arguments stays unquoted so that
    // the shell splits it into separate options.
    const QByteArray command =
        "python3 '" + GeneratorPath().toUtf8() + "' " + arguments + " -o '" + output.toUtf8() + "' >/dev/null";
    // A missing python3 also gives a nonzero status. The callers skip when the script is absent
    // but fail on the empty path returned here, so a generator that is present has to work.
    if (std::system(command.constData()) != 0 || !QFile::exists(output))
        return {};
    return output;
}

TEST(ConvertExportFile, ConvertsAGeneratedExportLikeTheLoadedDocument)
{
    if (!QFile::exists(GeneratorPath()))
        GTEST_SKIP() << "no export generator at " << GeneratorPath().toStdString();
    const QString path = GenerateExport("--entries 300 --seed 7", u"generated-300-7.xml"_s);
    ASSERT_FALSE(path.isEmpty());
    ExpectSameAsDocument(path);

    const testsupport::StreamOutput streamed = StreamFile(path);
    const convert::RunCounts& counts = streamed.Result.Counts;
    // The fixed seed repeats the same export as long as the generator is unchanged. The entry
    // total is exact, but the skipped and undated counts below are lower bounds, leaving room for
    // more such entries in the rest of the file.
    EXPECT_EQ(counts.EntryCount, 300);
    EXPECT_EQ(counts.ConvertedCount + counts.SkippedCount, 300);
    EXPECT_GE(counts.SkippedCount, 3);  // entries 21 to 23: empty, missing and blank titles
    EXPECT_GE(counts.UndatedCount, 12); // the unusable release times among the first 20 entries
    // The release-time edge cases of the first entries, in order.
    const QString dates[] = {u"DATE: 07/04/2008 00:05:09 AM"_s, u"DATE: 07/04/2008 11:59:59 AM"_s,
                             u"DATE: 07/04/2008 00:00:00 PM"_s, u"DATE: 07/04/2008 01:30:00 PM"_s,
                             u"DATE: 07/04/2008 11:15:00 PM"_s, u"DATE: 07/04/2008 10:00:00 PM"_s,
                             u"DATE: 07/04/2008 00:00:00 PM"_s, u"DATE: 07/04/2008 00:00:00 PM"_s};
    // Carries the place of the last match into the next search, so a date that occurs only before
    // the one listed ahead of it is not found. The hours run from 00 to 11, which is why noon
    // reads 00:00:00 PM, and the added line break requires the time to end the line.
    qsizetype from = 0;
    for (const QString& date : dates) {
        SCOPED_TRACE(date.toStdString());
        from = streamed.Bytes.indexOf(date.toUtf8() + '\n', from);
        EXPECT_GE(from, 0);
    }
}

TEST(ConvertExportFile, ConvertsGeneratedLegacyEncodingsLikeTheLoadedDocument)
{
    if (!QFile::exists(GeneratorPath()))
        GTEST_SKIP() << "no export generator at " << GeneratorPath().toStdString();
    for (const char* encoding : {"shift_jis", "euc-jp"}) {
        SCOPED_TRACE(encoding);
        // The joined QByteArray lives until the end of this full expression, so the pointer from
        // constData() stays valid for the whole call. The encoding in the file name keeps one
        // round from overwriting the other's export.
        const QString path =
            GenerateExport(("--entries 60 --seed 11 --body-bytes 600 --encoding " + QByteArray(encoding)).constData(),
                           u"generated-"_s + QString::fromLatin1(encoding) + u".xml"_s);
        ASSERT_FALSE(path.isEmpty());
        ExpectSameAsDocument(path);
    }
}

TEST(ConvertExportFile, ReportsLoadErrorsLikeTheLoadedDocument)
{
    struct ErrorCase
    {
        const char* What;
        QString Path;
    };
    const ErrorCase cases[] = {
        {"missing file", QDir(testsupport::TempDir()).filePath(u"ない.xml"_s)},
        {"folder", testsupport::TempDir()},
        {"empty file", WriteTempFile(QByteArray())},
        {"blank file", WriteTempFile("\n \t\r\n")},
        {"no container", WriteTempFile("<export>\n<!-- nothing -->\n</export>\n")},
        {"no container, text only", WriteTempFile("<export>text</export>")},
        {"broken before the container", WriteTempFile("<?xml version=\"1.0\"?>\n<export>\n<entries\n")},
        {"broken declaration", WriteTempFile("<?xml version=\"1.0\" encoding=\"UTF-8\"\n<export/>")},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.What);
        const convert::LoadResult loaded = ExportDocument::Load(c.Path);
        // Guards the table: a case that starts to load without error would no longer test error
        // reporting, so it stops the test here.
        ASSERT_TRUE(loaded.Error.IsError());
        const testsupport::StreamOutput streamed = StreamFile(c.Path);
        EXPECT_EQ(streamed.Result.Error.Kind, loaded.Error.Kind);
        EXPECT_EQ(streamed.Result.Error.Line, loaded.Error.Line);
        // The parser's own words may differ between the two readers; where it stopped may not.
        const QString prefix = u"「%1」は正しい XML ではありません（%2 行 "_s.arg(c.Path).arg(loaded.Error.Line);
        // The prefix holds the path and line of a file that is not well formed, and only such a
        // message is compared by its start. Errors such as a missing file have no parser wording
        // in them and must match in full.
        if (loaded.Error.Message.startsWith(prefix)) {
            EXPECT_TRUE(streamed.Result.Error.Message.startsWith(prefix))
                << testing::PrintToString(streamed.Result.Error.Message);
        } else {
            EXPECT_EQ(streamed.Result.Error.Message, loaded.Error.Message);
        }
        // These inputs fail before any entry is complete, so the sink must have received nothing.
        EXPECT_TRUE(streamed.Bytes.isEmpty());
    }
}

TEST(ConvertExportFile, ReportsWhereTheFileBreaksAfterSomeEntries)
{
    // The first three lines are the declaration and the two opening tags. The third entry has a
    // good title and then a misspelled end tag, so the break comes inside an entry that has
    // already begun.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<export>\n<entries>\n" + Entry1 + "\n" + Entry2 +
                           "\n<entry><title>壊れ</title>\n<summary>x</sumary>\n</entry>\n</entries>\n</export>\n";
    const QString path = WriteTempFile(xml);
    const testsupport::StreamOutput streamed = StreamFile(path);
    EXPECT_EQ(streamed.Result.Error.Kind, ErrorKind::NotWellFormed);
    // Entries 1 and 2 span lines 4 to 9 (their bodies hold line breaks); the broken end tag is on line 11.
    EXPECT_EQ(streamed.Result.Error.Line, 11);
    EXPECT_TRUE(streamed.Result.Error.Message.startsWith(u"「%1」は正しい XML ではありません（11 行 "_s.arg(path)))
        << testing::PrintToString(streamed.Result.Error.Message);
    // Records already written are those of the entries before the break, whole.
    const QString before = testsupport::ConvertFile(WriteTempFile(MakeExport({Entry1, Entry2}))).Text;
    // A prefix is asked for rather than equality because how many finished records were handed
    // over before the break is left open: none, one or both will do.
    EXPECT_TRUE(convert::ToExportBytes(before).startsWith(streamed.Bytes));
    // Ending in the separator shows that the last record was not cut short, which the prefix check
    // alone would let through.
    EXPECT_TRUE(streamed.Bytes.isEmpty() || streamed.Bytes.endsWith("\n--------\n"));

    const convert::LoadResult loaded = ExportDocument::Load(path);
    EXPECT_EQ(loaded.Error.Kind, ErrorKind::NotWellFormed);
    EXPECT_EQ(loaded.Error.Line, 11);
}

TEST(ConvertExportFile, StopsWhenTheRecordsCannotBeWritten)
{
    QByteArray xml = "<export><entries>";
    // Many entries leave plenty of records still to offer after the first call, so a run that
    // ignored the sink's error would have reason to call it again.
    for (int i = 0; i < 2000; ++i)
        xml += Entry1;
    xml += "</entries></export>";
    const QString path = WriteTempFile(xml);

    for (const bool besideParse : {true, false}) {
        SCOPED_TRACE(besideParse ? "converted beside the parse" : "converted on the parser's thread");
        int calls = 0;
        StreamHooks hooks;
        hooks.ConvertBesideParse = besideParse;
        const convert::ConvertError sinkError{
            ErrorKind::OutputFailed, u"「out.txt」に書き込めません: 満杯"_s, 0, 0, u"out.txt"_s, u"満杯"_s};
        // The lambda holds references to calls and sinkError, which belong to this round of the
        // loop and outlive the ConvertExportFile call below. It fails on its first call, so a
        // count above 1 means the error did not stop the output.
        hooks.WriteRecords = [&](QByteArrayView) {
            ++calls;
            return sinkError;
        };
        const convert::StreamResult result = ConvertExportFile(path, hooks);
        EXPECT_EQ(result.Error.Kind, ErrorKind::OutputFailed);
        // the sink's own message comes back, not an empty one
        EXPECT_EQ(result.Error.Message, sinkError.Message);
        EXPECT_EQ(result.Error.Reason, u"満杯"_s);
        EXPECT_EQ(calls, 1) << "records were offered again after the sink failed";
    }
}

TEST(ConvertExportFile, ReportsReadingProgressWithinTheFileSize)
{
    QByteArray xml = "<export><entries>";
    for (int i = 0; i < 3000; ++i)
        xml += Entry1;
    xml += "</entries></export>";
    const QString path = WriteTempFile(xml);

    std::vector<std::pair<qint64, qint64>> calls;
    StreamHooks hooks;
    // A default ConvertError means no error, so this sink accepts the records and drops them, and
    // the run goes on to the end of the file.
    hooks.WriteRecords = [](QByteArrayView) { return convert::ConvertError(); };
    hooks.Progress = [&calls](qint64 bytesRead, qint64 totalBytes) { calls.emplace_back(bytesRead, totalBytes); };
    const convert::StreamResult result = ConvertExportFile(path, hooks);
    EXPECT_FALSE(result.Error.IsError()) << result.Error.Message.toStdString();
    // Shows that the run got through the whole file, so the progress calls checked below come from
    // a complete conversion.
    EXPECT_EQ(result.Counts.ConvertedCount, 3000);
    qint64 previous = 0;
    for (const auto& [bytesRead, totalBytes] : calls) {
        EXPECT_EQ(totalBytes, QFileInfo(path).size());
        // Equal values in a row are allowed, since a report may come without further bytes having
        // been read; going back is not. Starting from 0 also rules out a negative first value.
        EXPECT_GE(bytesRead, previous);
        EXPECT_LE(bytesRead, totalBytes);
        previous = bytesRead;
    }
}

} // namespace
