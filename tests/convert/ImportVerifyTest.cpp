// Reading import files by the rules of each importer: what each finding catches, where it says it is.

#include "ImportVerify.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using convert::ImportProblem;
using convert::ImportTarget;
using convert::VerifyImportBytes;

namespace {

// One record as our converter writes it; title, date line and body as given.
QByteArray Record(const QByteArray& title, const QByteArray& dateLine, const QByteArray& body)
{
    return "AUTHOR: ゆみ\nTITLE: " + title +
           "\nSTATUS: Publish\nALLOW COMMENTS: 1\nCONVERT BREAKS: 0\nALLOW PINGS: 1\n\n" + dateLine +
           "\n-----\nBODY:\n" + body +
           "\n-----\nEXTENDED BODY:\n\n-----\nEXCERPT:\n\n-----\nKEYWORDS:\n\n-----\n\n\n--------\n";
}

QByteArray Good(const QByteArray& title = "一つめ")
{
    return Record(title, "DATE: 07/04/2008 01:30:00 PM", "<p>本文</p>");
}

// What a case checks of one finding. The quoted text is not compared here, only in the test of
// text and JSON output.
struct Expected
{
    ImportProblem Kind;
    int Record;
    // Counted from 1 over the whole file, not within the record: the date line of record 2 is 24 +
    // 8 = 32.
    int Line;
};

struct VerifyCase
{
    const char* Name;
    ImportTarget Target;
    // Raw bytes rather than a QString, so that a case can hold cut UTF-8 characters, a byte-order
    // mark or CR LF as they would stand on disk.
    QByteArray File;
    std::vector<Expected> Findings; // in file order
};

// Runs one case. A failed ASSERT returns from this function only, so the remaining cases of the
// table still run.
void ExpectFindings(const VerifyCase& c)
{
    // All cases fail on the same lines below, so the name is what tells them apart in the output.
    SCOPED_TRACE(c.Name);
    const convert::ImportVerification result = VerifyImportBytes(c.File, c.Target);
    // The notice on undated titles is checked in ImportRulesTest; these records are undated for brevity.
    std::vector<convert::ImportFinding> findings;
    // Filters a copy only. ImportsWhole() below still judges the full result, so the cases hold
    // only as long as an undated title does not stop a file from importing whole.
    std::copy_if(result.Findings.begin(), result.Findings.end(), std::back_inserter(findings),
                 [](const convert::ImportFinding& f) { return f.Kind != ImportProblem::UndatedTitle; });
    // This has to be an ASSERT: the loop indexes findings by the size of the expected list and
    // would read past the end if fewer were found. The full report is printed on a mismatch.
    ASSERT_EQ(findings.size(), c.Findings.size()) << convert::ImportVerificationText(result).toStdString();
    for (size_t i = 0; i < c.Findings.size(); ++i) {
        SCOPED_TRACE(i);
        // The casts make a mismatch print as plain numbers.
        EXPECT_EQ(int(findings[i].Kind), int(c.Findings[i].Kind));
        EXPECT_EQ(findings[i].Record, c.Findings[i].Record);
        EXPECT_EQ(findings[i].Line, c.Findings[i].Line);
    }
    // True for an empty list as well, since all_of over nothing holds. One expected kind that is
    // not a notice is enough to make it false.
    const bool onlyNotices =
        std::all_of(c.Findings.begin(), c.Findings.end(), [](const Expected& e) { return convert::IsNotice(e.Kind); });
    EXPECT_EQ(result.ImportsWhole(), onlyNotices);
}

TEST(VerifyImport, ReadsAFileByMovableTypesRules)
{
    constexpr ImportTarget MT = ImportTarget::MovableType;
    // Each record of Record() has 24 lines; record 2 starts on line 25.
    const VerifyCase cases[] = {
        {"our records", MT, Good() + Good("二つめ"), {}},
        {"no separator after the last record", MT, Good() + Good().chopped(9), {}},
        {"escaped separators in a body", MT, Record("t", "", "-----\t\n--------\t\n本文"), {}},
        {"a byte-order mark", MT, "\xEF\xBB\xBF" + Good(), {{ImportProblem::ByteOrderMark, 1, 1}}},
        {"an unreadable date aborts",
         MT,
         Good() + Record("t", "DATE: soon", "x"),
         {{ImportProblem::UnreadableDate, 2, 32}}},
        {"a date with a T", MT, Record("t", "DATE: 2008-07-04T13:30:00", "x"), {{ImportProblem::UnreadableDate, 1, 8}}},
        {"two blanks before the time",
         MT,
         Record("t", "DATE: 07/04/2008  13:30:00", "x"),
         {{ImportProblem::UnreadableDate, 1, 8}}},
        {"an unreadable status aborts",
         MT,
         Good().replace("STATUS: Publish", "STATUS: 公開"),
         {{ImportProblem::UnreadableStatus, 1, 3}}},
        {"status in any case", MT, Good().replace("STATUS: Publish", "STATUS: draft"), {}},
        {"pings other than 0 or 1 abort",
         MT,
         Good().replace("ALLOW PINGS: 1", "ALLOW PINGS: yes"),
         {{ImportProblem::UnreadablePings, 1, 6}}},
        {"empty pings", MT, Good().replace("ALLOW PINGS: 1", "ALLOW PINGS:"), {}},
        {"lower-case pm",
         MT,
         Record("t", "DATE: 07/04/2008 01:30:00 pm", "x"),
         {{ImportProblem::LowerCaseMeridiem, 1, 8}}},
        {"a two-digit year", MT, Record("t", "DATE: 07/04/08 13:30:00", "x"), {{ImportProblem::TwoDigitYear, 1, 8}}},
        {"a 24-hour time", MT, Record("t", "DATE: 7/4/2008 13:30:00", "x"), {}},
        {"month 13", MT, Record("t", "DATE: 13/04/2008 01:30:00 PM", "x"), {{ImportProblem::DateOutOfRange, 1, 8}}},
        // PM adds 12 only below 12: 13:30
        {"hour 13 with PM", MT, Record("t", "DATE: 07/04/2008 13:30:00 PM", "x"), {}},
        {"lower-case pm where it would not count anyway", MT, Record("t", "DATE: 07/04/2008 13:30:00 pm", "x"), {}},
        {"a final separator without a line feed", MT, Good() + Good().chopped(1), {}},
        {"nothing but a separator without a line feed after the last record", MT, Good() + "--------", {}},
        // a key after a cut character: no blank, and nothing read past the line
        {"a cut character before a key",
         MT,
         Good().replace("TITLE:", "\xE2\x80TITLE:").replace("\nSTATUS: Publish", "\nSTATUS: Publish\xE2\x80"),
         {{ImportProblem::InvalidUtf8, 1, 2},
          {ImportProblem::StrayMetadataLine, 1, 2},
          {ImportProblem::UnreadableStatus, 1, 3}}}, // "Publish" and U+FFFD
        {"an ideographic space before a key",
         MT,
         Good()
             .replace("TITLE:", "\xE3\x80\x80TITLE:")
             .replace("STATUS: Publish", "STATUS:\xC2\xA0Publish\xE3\x80\x80"),
         {}},
        {"a title over 255 characters",
         MT,
         Record(QString(256, u'あ').toUtf8(), "", "x"),
         {{ImportProblem::LongTitle, 1, 2}}},
        {"a title of 255 characters", MT, Record(QString(255, u'あ').toUtf8(), "", "x"), {}},
        {"a title with a line break", MT, Record("前半\nSTATUS: Draft", "", "x"), {{ImportProblem::RepeatedKey, 1, 4}}},
        {"an author with a line break",
         MT,
         Good().replace("AUTHOR: ゆみ", "AUTHOR: ゆ\nみ"),
         {{ImportProblem::StrayMetadataLine, 1, 2}}},
        {"a body line that ends the field",
         MT,
         Record("t", "", "前\n-----\n後"),
         {{ImportProblem::FieldEndedEarly, 1, 12}}},
        {"a body line that ends the record", MT, Record("t", "", "前\n--------\n後"), {{ImportProblem::NoKeys, 2, 13}}},
        {"a record separator with a blank",
         MT,
         Good().replace("\n--------\n", "\n-------- \n") + Good(),
         // the second record's metadata ends up in the first record's last field, and is lost
         {{ImportProblem::SeparatorWithBlanks, 1, 24}, {ImportProblem::FieldEndedEarly, 1, 21}}},
        {"a field separator with blanks",
         MT,
         Record("t", "", "x").replace("\n-----\nEXCERPT", "\n-----  \nEXCERPT"),
         {{ImportProblem::SeparatorWithBlanks, 1, 15}}},
        {"CR LF line ends, said once",
         MT,
         QByteArray(Good() + Good()).replace("\n", "\r\n"),
         {{ImportProblem::NoSections, 1, 1}, {ImportProblem::CrLfLineEnds, 1, 9}}},
        {"a record without sections",
         MT,
         "AUTHOR: a\nTITLE: b\n--------\n" + Good(),
         {{ImportProblem::NoSections, 1, 1}}},
    };
    for (const VerifyCase& c : cases)
        ExpectFindings(c);
}

// Several inputs also appear in the Movable Type table with another outcome, so a rule must not be
// shared without checking both. A date with a T passes here and is unreadable there; 13:30:00 PM
// becomes a 1970 date here and passes there. For a plain separator in the body, this table expects
// the first lost line, 13, and the other the separator itself, 12.
TEST(VerifyImport, ReadsAFileByWordPresssRules)
{
    constexpr ImportTarget WP = ImportTarget::WordPress;
    const VerifyCase cases[] = {
        {"our records", WP, Good() + Good("二つめ"), {}},
        {"CR LF and blanks around separators",
         WP,
         QByteArray(Good()).replace("\n", "\r\n").replace("-----\r", "----- \r"),
         {}},
        {"hour 00 with AM", WP, Record("t", "DATE: 07/04/2008 00:05:09 AM", "x"), {{ImportProblem::Date1970, 1, 8}}},
        {"hour 00 with PM", WP, Record("t", "DATE: 07/04/2008 00:00:00 PM", "x"), {{ImportProblem::Date1970, 1, 8}}},
        {"hour 12 with AM", WP, Record("t", "DATE: 07/04/2008 12:05:09 AM", "x"), {}},
        {"hour 00 without AM or PM", WP, Record("t", "DATE: 07/04/2008 00:05:09", "x"), {}},
        {"a body line read as a key",
         WP,
         Record("t", "", "前\n  STATUS: Draft\n後"),
         {{ImportProblem::BlankLinesLost, 1, 12}, {ImportProblem::BodyLineIsKey, 1, 12}}},
        {"a body line read as a section",
         WP,
         Record("t", "", "前\nEXCERPT:\n後"),
         {{ImportProblem::BodyLineIsSection, 1, 12}}},
        {"an escaped separator ends the body",
         WP,
         Record("t", "", "前\n-----\t\n後"),
         {{ImportProblem::EscapedSeparator, 1, 12}}},
        {"a plain separator in the body",
         WP,
         Record("t", "", "前\n-----\n後"),
         {{ImportProblem::LostAfterSeparator, 1, 13}}},
        {"a lone zero", WP, Record("t", "", "0\n後"), {{ImportProblem::LoneZero, 1, 11}}},
        {"blank lines, noted once a record",
         WP,
         Record("t", "", "前\n\n後\n\n終") + Record("u", "", "前\n\n後"),
         {{ImportProblem::BlankLinesLost, 1, 12}}},
        {"a line too long", WP, Record("t", "", QByteArray(8192, 'x')), {{ImportProblem::LongLine, 1, 11}}},
        {"the longest line read at once", WP, Record("t", "", QByteArray(8191, 'x')), {}},
        {"the longest line and blanks after it", WP, Record("t", "", QByteArray(8191, 'x') + " \t\r"), {}},
        // 2,731 あ: the cut at byte 8,191 falls inside the last one, and the database refuses the post
        {"a line cut inside a character",
         WP,
         Record("t", "", QString(2731, u'あ').toUtf8()) + Record("t", "", "x"),
         {{ImportProblem::LongLine, 1, 11}, {ImportProblem::InvalidUtf8, 1, 11}}},
        {"a line cut between characters",
         WP,
         Record("t", "", "x" + QString(2731, u'あ').toUtf8()),
         {{ImportProblem::LongLine, 1, 11}}},
        {"an escaped separator with a vertical tab ends the body",
         WP,
         Record("t", "", "前\n-----\v\n後"),
         {{ImportProblem::EscapedSeparator, 1, 12}}},
        {"an empty status is published", WP, Good().replace("STATUS: Publish", "STATUS:"), {}},
        {"an ISO date", WP, Record("t", "DATE: 2008-07-20 14:30:00", "x"), {}},
        {"a date with a T", WP, Record("t", "DATE: 2008-07-20T14:30:00", "x"), {}},
        {"a one-digit year", WP, Record("t", "DATE: 07/20/8 02:30:00 PM", "x"), {}},
        {"a two-digit year", WP, Record("t", "DATE: 07/20/08 02:30:00 p.m.", "x"), {}},
        {"hour 13 with PM", WP, Record("t", "DATE: 07/04/2008 13:30:00 PM", "x"), {{ImportProblem::Date1970, 1, 8}}},
        {"a date in words", WP, Record("t", "DATE: soon", "x"), {{ImportProblem::Date1970, 1, 8}}},
        {"a five-digit year", WP, Record("t", "DATE: 07/04/20080 02:30:00 PM", "x"), {{ImportProblem::Date1970, 1, 8}}},
        {"titles the collation holds the same",
         WP,
         Good("日記") + Good("日記\xE2\x80\x8B") + Good("葛城") + Good("葛\xF3\xA0\x84\x80城") + Good("ｶﾞ\xC2\xAD"),
         {{ImportProblem::DuplicateEntry, 2, 25}, {ImportProblem::DuplicateEntry, 4, 73}}},
        {"a title of 0 at a date another post has",
         WP,
         Good("一つめ") + Good("0"),
         {{ImportProblem::DuplicateEntry, 2, 25}}},
        {"an empty title at a date another post has",
         WP,
         Good("一つめ") + Good(""),
         {{ImportProblem::DuplicateEntry, 2, 25}}},
        {"a post at the date of one titled 0", WP, Good("0") + Good("一つめ"), {}},
        {"undated titles of 0", WP, Record("0", "", "x") + Record(" 0 ", "", "y"), {}},
        {"a refused post is no earlier post",
         WP,
         Record("t", "DATE: 07/04/2008 01:30:00 PM", "caf\xE9") + Record("t", "DATE: 07/04/2008 01:30:00 PM", "x"),
         {{ImportProblem::InvalidUtf8, 1, 11}}},
        {"the same title and date twice", WP, Good() + Good(), {{ImportProblem::DuplicateEntry, 2, 25}}},
        {"the same title without a date",
         WP,
         Record("t", "", "x") + Record("T", "", "x"),
         {{ImportProblem::DuplicateEntry, 2, 25}}},
        {"a byte-order mark", WP, "\xEF\xBB\xBF" + Good(), {{ImportProblem::ByteOrderMark, 1, 1}}},
    };
    // Each case is verified on its own bytes, so records that recur from case to case are not
    // duplicates of each other.
    for (const VerifyCase& c : cases)
        ExpectFindings(c);
}

// Uses more bad records than a result lists. The unreadable date stops the real import at the
// first record, but verification must go on through the file to count all 250.
TEST(VerifyImport, ListsTheFirstFindingsAndCountsAll)
{
    QByteArray file;
    // Each record brings exactly one problem, which makes the total equal to the number of
    // records.
    for (int i = 0; i < 250; ++i)
        file += Record("t", "DATE: soon", "x");
    const convert::ImportVerification result = VerifyImportBytes(file, ImportTarget::MovableType);
    EXPECT_EQ(result.RecordCount, 250);
    EXPECT_EQ(result.Findings.size(), size_t(convert::ImportVerification::Listed));
    // The count must cover the findings left out of the list, so it cannot be taken from
    // Findings.size().
    EXPECT_EQ(result.ProblemCount(), 250);
    // The 50 unlisted findings are 250 less the 200 listed, so a change of Listed also changes
    // this text.
    EXPECT_TRUE(convert::ImportVerificationText(result).endsWith(
        u"ほか 50 件\n問題 250 件: このままでは全体をインポートできません。\n"_s));
}

TEST(VerifyImport, SaysWhereTheImportStopsInTextAndJson)
{
    convert::ImportVerification result =
        VerifyImportBytes(Good() + Record("t", "DATE: soon", "x"), ImportTarget::MovableType);
    // Set by hand because VerifyImportBytes is given bytes and no path. The report only prints it;
    // no such file has to exist.
    result.Path = u"/tmp/in.txt"_s;
    // Compares the complete report, so any change of wording, order or line ends shows up here.
    EXPECT_EQ(convert::ImportVerificationText(result),
              u"インポート検査 (Movable Type): /tmp/in.txt\n"
              "記事 2 件\n"
              "2 件めの記事 (32 行): DATE の値を読めません。インポートはここで止まります。\n"
              "    「DATE: soon」\n"
              "問題 1 件: このままでは全体をインポートできません。\n"_s);

    const QJsonObject json = QJsonDocument::fromJson(convert::ImportVerificationJson(result)).object();
    // The default of true makes a missing key fail the check; a plain toBool() would read it as
    // false and pass.
    EXPECT_EQ(json[u"importsWhole"_s].toBool(true), false);
    EXPECT_EQ(json[u"records"_s].toInt(), 2);
    EXPECT_EQ(json[u"target"_s].toString(), u"movabletype"_s);
    // With no findings, at(0) gives an undefined value and toObject() an empty object, so the
    // checks below fail instead of crashing.
    const QJsonObject finding = json[u"findings"_s].toArray().at(0).toObject();
    EXPECT_EQ(finding[u"kind"_s].toString(), u"unreadableDate"_s);
    EXPECT_EQ(finding[u"record"_s].toInt(), 2);
    EXPECT_EQ(finding[u"line"_s].toInt(), 32);
    EXPECT_EQ(finding[u"aborts"_s].toBool(), true);
    // The same source line that the text report quotes between 「 and 」.
    EXPECT_EQ(finding[u"text"_s].toString(), u"DATE: soon"_s);
}

// A file that cannot be opened is reported through ReadError in the result.
TEST(VerifyImport, ReportsAFileItCannotRead)
{
    // Nothing here creates the file; the test needs this name to stay unused in the temporary
    // directory.
    const QString path = testsupport::TempDir() + u"/missing.txt"_s;
    const convert::ImportVerification result = convert::VerifyImportFile(path, ImportTarget::MovableType);
    EXPECT_FALSE(result.ImportsWhole());
    EXPECT_EQ(result.ReadError.Kind, convert::ErrorKind::Unreadable);
    // Only the start is compared; whatever reason follows the colon is left open.
    EXPECT_TRUE(result.ReadError.Message.startsWith(u"「"_s + path + u"」を読めません: "_s))
        << result.ReadError.Message.toStdString();
}

// The counterpart of the unreadable file: zero bytes that can be read are no error.
TEST(VerifyImport, ReadsAnEmptyFileAsNoRecords)
{
    const QString path = testsupport::WriteTempFile({}, u"empty.txt"_s);
    const convert::ImportVerification result = convert::VerifyImportFile(path, ImportTarget::MovableType);
    // Whole means that no problem was found, not that there was anything to import.
    EXPECT_TRUE(result.ImportsWhole());
    EXPECT_EQ(result.RecordCount, 0);
}

} // namespace
