/*
 * Pins down the text of an export record and the release time printed in it. The time tests feed
 * the same value to the formatter, the finder and both forms of the usability check, which have to
 * agree. The record tests start from one sample entry, change the fields under test, append the
 * record to a string and compare either the whole text or single lines picked by index. Those
 * indexes rely on a fixed layout of 24 lines, which holds as long as the bodies contain no line
 * breaks. The append call adds to its buffer, and its result tells whether a date was written.
 */
#include "ExportRecord.h"

#include "ExportWriter.h"
#include "TestSupport.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using convert::AppendExportRecord;
using convert::EntryFields;
using convert::FindReleaseTime;
using convert::FormatReleaseTime;
using convert::IsUsableReleaseTime;
using testsupport::ExpectedRecord;
using testsupport::SplitRecordLines;

namespace {

// ReleaseTime is the raw input with any surrounding whitespace; Expected is the text that follows
// the DATE label in a record.
struct TimeCase
{
    QString ReleaseTime;
    QString Expected;
};

// Covers accepted times. A value may have XML whitespace around it and further text after the
// seconds; neither reaches the output.
TEST(FormatReleaseTime, WritesMonthDayYearAndTwelveHourTime)
{
    // Hours below 12 stay as they are and get AM; from 12 on, 12 is subtracted and PM added. So
    // 23:15:00 becomes 11:15:00 PM and 12:34:56 becomes 00:34:56 PM. The hour therefore runs from
    // 00 to 11 in both halves, unlike the usual twelve-hour clock that prints 12 for midnight and
    // noon, so a stock AM/PM format would not match these rows.
    const TimeCase cases[] = {
        {u"2008-07-04 00:05:09"_s, u"07/04/2008 00:05:09 AM"_s}, // hour 00 stays 00
        {u"2008-07-04 09:30:00"_s, u"07/04/2008 09:30:00 AM"_s},
        {u"2008-07-04 11:59:59"_s, u"07/04/2008 11:59:59 AM"_s},
        {u"2008-07-04 12:00:00"_s, u"07/04/2008 00:00:00 PM"_s}, // noon counts as hour 0 PM
        {u"2008-07-04 13:30:00"_s, u"07/04/2008 01:30:00 PM"_s},
        {u"2008-07-04 22:00:00"_s, u"07/04/2008 10:00:00 PM"_s},
        {u"2008-07-04 23:15:00"_s, u"07/04/2008 11:15:00 PM"_s},
        {u"2008-07-04 23:59:59"_s, u"07/04/2008 11:59:59 PM"_s},
        {u"1999-12-31 12:34:56"_s, u"12/31/1999 00:34:56 PM"_s},
        {u"2008-01-01 00:00:00"_s, u"01/01/2008 00:00:00 AM"_s},
        {u"2008-02-29 10:00:00"_s, u"02/29/2008 10:00:00 AM"_s}, // leap year
        {u"2000-02-29 10:00:00"_s, u"02/29/2000 10:00:00 AM"_s}, // leap year divisible by 400
        {u"2007-02-28 10:00:00"_s, u"02/28/2007 10:00:00 AM"_s},
        {u"2008-04-30 10:00:00"_s, u"04/30/2008 10:00:00 AM"_s},
        {u"2008-12-31 10:00:00"_s, u"12/31/2008 10:00:00 AM"_s},
        {u"2008-07-04 13:30:00.5"_s, u"07/04/2008 01:30:00 PM"_s}, // what follows the seconds is not read
        {u"2008-07-04 12:00:00.123"_s, u"07/04/2008 00:00:00 PM"_s},
        {u"2008-07-04 09:30:00+09:00"_s, u"07/04/2008 09:30:00 AM"_s},
        {u"2008-07-04 09:30:00 JST"_s, u"07/04/2008 09:30:00 AM"_s},
        // XML whitespace around the value, as a pretty-printed export has it
        {u" 2008-07-04 13:30:00"_s, u"07/04/2008 01:30:00 PM"_s},
        {u"  2008-07-04 12:00:00"_s, u"07/04/2008 00:00:00 PM"_s},
        {u"\n\t\t2008-07-04 12:00:00\n\t"_s, u"07/04/2008 00:00:00 PM"_s},
        {u"\r\n2008-07-04 12:00:00\r\n"_s, u"07/04/2008 00:00:00 PM"_s},
    };
    for (const TimeCase& c : cases) {
        // The assertions below are shared by the whole table, so the trace is what names the
        // failing input.
        SCOPED_TRACE(testing::PrintToString(c.ReleaseTime));
        const std::optional<QString> formatted = FormatReleaseTime(c.ReleaseTime);
        // Has to be fatal: the next line dereferences the optional, which is undefined when it is
        // empty. A failure here also ends the test, leaving later rows unchecked.
        ASSERT_TRUE(formatted.has_value());
        EXPECT_EQ(*formatted, c.Expected);
        EXPECT_TRUE(IsUsableReleaseTime(c.ReleaseTime));
        // The UTF-8 overload must give the same verdict as the UTF-16 one.
        EXPECT_TRUE(IsUsableReleaseTime(QByteArrayView(c.ReleaseTime.toUtf8())));
        // The found part is the bare time without whitespace or tail: 19 characters, ten for the
        // date, one blank and eight for the clock. For "2008-07-04 09:30:00+09:00" that is
        // "2008-07-04 09:30:00"; the offset is dropped and the hour is not shifted by it.
        EXPECT_EQ(FindReleaseTime(c.ReleaseTime).value_or(QStringView()), c.ReleaseTime.trimmed().left(19));
    }
}

// Two kinds of refusal are covered: text that lacks the exact ASCII layout, and text in that
// layout that names no real date or time. Neither is repaired or rolled over, so April 31 does not
// turn into May 1.
TEST(FormatReleaseTime, GivesNothingForATimeThatIsNotRealOrNotInTheAsciiShape)
{
    // The signed rows matter because a number parser that takes a sign would read "+1" as 1 and
    // let a two-character hour through. Fields must be padded, so "9:05:00" fails, and exactly one
    // blank separates date and clock. Hours end at 23, minutes and seconds at 59, which also rules
    // out a leap second such as 13:30:60.
    const QString unusable[] = {
        QString(),
        u" \t\r\n"_s,
        u"2008-07-04"_s,
        u"2008-07-04 1"_s,
        u"2008-07-04 13"_s,
        u"2008-07-04 13:30"_s,
        u"2008-07-04 13:30:0"_s,
        u"2008/07/04 13:30:00"_s,
        u"2008-07-04T13:30:00"_s,
        u"2008-7-4 9:05"_s,
        u"2008-07-04 9:05:00"_s,
        u"2008-07-04 13-30-00"_s,
        u"2008-07-04 ab:cd:ef"_s,
        u"2008-07-04 +1:30:00"_s,
        u"2008-07-04 -1:30:00"_s,
        u"+008-07-04 13:30:00"_s,
        u"2008-07-04  13:30:00"_s,
        u"unknown"_s,
        u"２００８-０７-０４ １３:３０:００"_s, // full-width digits
        u"2008－07－04 13：30：00"_s,           // full-width separators
        u"٢٠٠٨-٠٧-٠٤ ١٣:٣٠:٠٠"_s,               // digits of another script
        u"\u30002008-07-04 13:30:00"_s,         // an ideographic blank is not XML whitespace
        u"\u00A02008-07-04 13:30:00"_s,         // nor is a no-break space
        u"\f2008-07-04 13:30:00"_s,
        // the right shape, but no such time
        u"2008-13-45 25:61:61"_s,
        u"2008-00-04 13:30:00"_s,
        u"2008-13-04 13:30:00"_s,
        u"2008-07-00 13:30:00"_s,
        u"2008-07-32 13:30:00"_s,
        u"2008-04-31 13:30:00"_s,
        u"2007-02-29 13:30:00"_s, // not a leap year
        u"1900-02-29 13:30:00"_s, // divisible by 100, not by 400
        u"2008-02-30 13:30:00"_s,
        u"2008-07-04 24:00:00"_s,
        u"2008-07-04 99:00:00"_s,
        u"2008-07-04 13:60:00"_s,
        u"2008-07-04 13:30:60"_s,
        u"2008-07-04 99:99:99"_s,
        u"0000-00-00 00:00:00"_s,
    };
    for (const QString& releaseTime : unusable) {
        SCOPED_TRACE(testing::PrintToString(releaseTime));
        // Comparing with nullopt tells a refusal apart from an empty string, which would count as
        // a formatted value.
        EXPECT_EQ(FormatReleaseTime(releaseTime), std::nullopt);
        EXPECT_FALSE(IsUsableReleaseTime(releaseTime));
        // In UTF-8 the full-width digits and the exotic blanks take several bytes each, so this
        // overload meets quite different input and must still refuse it.
        EXPECT_FALSE(IsUsableReleaseTime(QByteArrayView(releaseTime.toUtf8())));
    }
}

// Returns a fresh entry by value, so a test can change its copy without affecting others. The two
// flags differ on purpose: were they swapped in the record, the full-text comparison would show
// it. The time is past noon, so the hour conversion shows as well, 13:30 becoming 01:30 PM.
EntryFields SampleFields()
{
    EntryFields fields;
    fields.Author = u"山田花子"_s;
    fields.Title = u"今日の出来事"_s;
    fields.Body = u"<p>本文です。</p>"_s;
    fields.ExtendedBody = u"<p>続きです。</p>"_s;
    fields.CommentsFlag = u"1"_s;
    fields.PingsFlag = u"0"_s;
    fields.ReleaseTime = u"2008-07-04 13:30:00"_s;
    return fields;
}

TEST(AppendExportRecord, WritesTheTwentyFourLinesOfOneRecord)
{
    QString out;
    EXPECT_TRUE(AppendExportRecord(out, SampleFields()));

    // The whole layout is spelled out here as a literal, independently of the ExpectedRecord
    // helper that other tests use. Lines end in CR LF, the excerpt and keywords stay empty but
    // keep their lines, and two blank lines come before the closing eight hyphens.
    const QString expected = u"AUTHOR: 山田花子\r\n"
                             u"TITLE: 今日の出来事\r\n"
                             u"STATUS: Publish\r\n"
                             u"ALLOW COMMENTS: 1\r\n"
                             u"CONVERT BREAKS: 0\r\n"
                             u"ALLOW PINGS: 0\r\n"
                             u"\r\n"
                             u"DATE: 07/04/2008 01:30:00 PM\r\n"
                             u"-----\r\n"
                             u"BODY:\r\n"
                             u"<p>本文です。</p>\r\n"
                             u"-----\r\n"
                             u"EXTENDED BODY:\r\n"
                             u"<p>続きです。</p>\r\n"
                             u"-----\r\n"
                             u"EXCERPT:\r\n"
                             u"\r\n"
                             u"-----\r\n"
                             u"KEYWORDS:\r\n"
                             u"\r\n"
                             u"-----\r\n"
                             u"\r\n"
                             u"\r\n"
                             u"--------\r\n"_s;
    EXPECT_EQ(out, expected);
    // The final CR LF closes the last line and must not count as a 25th, empty one; the line
    // indexes used in later tests depend on this split.
    EXPECT_EQ(SplitRecordLines(out).size(), 24);
}

// Starting from a filled string shows that existing text is kept, and the second call shows that a
// record comes out the same whatever precedes it.
TEST(AppendExportRecord, AppendsAfterWhatIsAlreadyThere)
{
    QString out = u"earlier\r\n"_s;
    AppendExportRecord(out, SampleFields());
    AppendExportRecord(out, SampleFields());

    EntryFields sample = SampleFields();
    const QString record =
        ExpectedRecord{sample.Author, sample.Title,       u"1"_s, u"0"_s, u"07/04/2008 01:30:00 PM"_s,
                       sample.Body,   sample.ExtendedBody}
            .Text();
    EXPECT_EQ(out, u"earlier\r\n"_s + record + record);
}

// Only the single ASCII character 0 closes a flag. Anything else, including a null string, "00", a
// padded zero or a full-width zero, is written as 1, so an odd value leaves comments or pings
// open.
TEST(AppendExportRecord, ClosesCommentsAndPingsOnlyForExactlyZero)
{
    struct FlagCase
    {
        QString Flag;
        QString Written;
    };
    const FlagCase cases[] = {
        {u"0"_s, u"0"_s},    {u"1"_s, u"1"_s},  {u"00"_s, u"1"_s}, {u" 0"_s, u"1"_s},    {u"0 "_s, u"1"_s},
        {QString(), u"1"_s}, {u"２"_s, u"1"_s}, {u"０"_s, u"1"_s}, {u"false"_s, u"1"_s},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Flag));
        EntryFields comments = SampleFields();
        comments.CommentsFlag = c.Flag;
        // The other flag is held at 1, so a value written to the wrong line would be noticed.
        comments.PingsFlag = u"1"_s;
        QString out;
        AppendExportRecord(out, comments);
        QStringList lines = SplitRecordLines(out);
        // Indexing a list out of range is undefined, so the size check must stop the test before
        // lines are picked by number.
        ASSERT_EQ(lines.size(), 24);
        EXPECT_EQ(lines[3], u"ALLOW COMMENTS: "_s + c.Written);
        EXPECT_EQ(lines[5], u"ALLOW PINGS: 1"_s);

        EntryFields pings = SampleFields();
        pings.CommentsFlag = u"1"_s;
        pings.PingsFlag = c.Flag;
        // Without clearing, the second record would follow the first, giving 48 lines and failing
        // the size check.
        out.clear();
        AppendExportRecord(out, pings);
        lines = SplitRecordLines(out);
        ASSERT_EQ(lines.size(), 24);
        EXPECT_EQ(lines[3], u"ALLOW COMMENTS: 1"_s);
        EXPECT_EQ(lines[5], u"ALLOW PINGS: "_s + c.Written);
    }
}

// An unusable time makes the call return false, yet the record is still written in full.
TEST(AppendExportRecord, LeavesTheDateLineEmptyForAnUnusableReleaseTime)
{
    const QString unusable[] = {QString(), u"2008-07-04"_s, u"unknown"_s, u"2008/07/04 13:30:00"_s};
    for (const QString& releaseTime : unusable) {
        SCOPED_TRACE(testing::PrintToString(releaseTime));
        EntryFields fields = SampleFields();
        fields.ReleaseTime = releaseTime;
        QString out;
        EXPECT_FALSE(AppendExportRecord(out, fields));
        const QStringList lines = SplitRecordLines(out);
        ASSERT_EQ(lines.size(), 24);
        EXPECT_EQ(lines[6], QString());
        // Index 7 is the place of the DATE line. Its label goes too, but the empty line remains,
        // so the separator stays at index 8 and later lines keep their positions.
        EXPECT_EQ(lines[7], QString());
        EXPECT_EQ(lines[8], u"-----"_s);
    }
}

TEST(AppendExportRecord, WritesTheFormattedTimeOnTheDateLine)
{
    EntryFields fields = SampleFields();
    fields.ReleaseTime = u"2008-07-04 12:00:00"_s;
    QString out;
    EXPECT_TRUE(AppendExportRecord(out, fields));
    // value() yields an empty string when the index is out of range, so a short record fails the
    // comparison and no size check is needed first.
    EXPECT_EQ(SplitRecordLines(out).value(7), u"DATE: 07/04/2008 00:00:00 PM"_s);
}

// The saved file's records make their DATE line from the UTF-8 release time itself: the same line,
// in either form, as the text records have.
TEST(AppendExportRecordUtf8, WritesTheDateLineOfTheTextRecordsInEitherForm)
{
    // The first eight times can be formatted, the last four cannot, so the dated and the undated
    // record are both compared.
    const QString releaseTimes[] = {
        u"2008-07-04 00:05:09"_s,
        u"2008-07-04 11:59:59"_s,
        u"2008-07-04 12:00:00"_s,
        u"2008-07-04 12:34:56"_s,
        u"2008-07-04 13:30:00.5"_s,
        u"1999-12-31 23:59:59"_s,
        u"\r\n 2000-02-29 00:00:00\n"_s,
        u"2008-07-04 09:30:00+09:00"_s,
        u"2008-07-04 24:00:00"_s,
        u"2008-07-04"_s,
        u"unknown"_s,
        QString(),
    };
    for (const convert::RecordForm form : {convert::RecordForm::MovableType, convert::RecordForm::WordPress}) {
        for (const QString& releaseTime : releaseTimes) {
            SCOPED_TRACE(testing::PrintToString(releaseTime));
            EntryFields fields = SampleFields();
            fields.ReleaseTime = releaseTime;
            QString text;
            // The text version serves as the reference: its result and its text are what the UTF-8
            // version has to reproduce.
            const bool dated = AppendExportRecord(text, fields, form);

            // Named locals keep these bytes alive until the append below has finished, even if the
            // struct merely refers to them.
            const QByteArray commentsFlag = fields.CommentsFlag.toUtf8();
            const QByteArray pingsFlag = fields.PingsFlag.toUtf8();
            const QByteArray releaseTimeBytes = releaseTime.toUtf8();
            const convert::EntryFieldsUtf8 utf8{fields.Author.toUtf8(), fields.Title.toUtf8(),
                                                fields.Body.toUtf8(),   fields.ExtendedBody.toUtf8(),
                                                commentsFlag,           pingsFlag,
                                                releaseTimeBytes};
            QByteArray bytes = "before\n";
            EXPECT_EQ(convert::AppendExportRecordUtf8(bytes, utf8, form), dated);
            // Only the record goes through ToExportBytes; the prefix is already in bytes and must
            // come through the append untouched.
            EXPECT_EQ(bytes, "before\n" + convert::ToExportBytes(text));
        }
    }
}

// Author and title must each stay on one line, or the record would gain lines. A CR LF pair, a
// lone CR and a lone LF each become one space. Runs are not merged and ends not trimmed: the
// title's two CR LF pairs leave two spaces, and the author's final LF leaves one at the end.
TEST(AppendExportRecord, JoinsTheLinesOfAuthorAndTitle)
{
    EntryFields fields = SampleFields();
    fields.Author = u"山田\r\n花子\n"_s;
    fields.Title = u"一行目\r二行目\r\n\r\n三行目"_s;
    QString out;
    AppendExportRecord(out, fields);
    const QStringList lines = SplitRecordLines(out);
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], u"AUTHOR: 山田 花子 "_s);
    EXPECT_EQ(lines[1], u"TITLE: 一行目 二行目  三行目"_s);
}

// Mixed breaks, also at the start and end of a field, must survive unchanged. They add lines to
// the record, so fixed indexes no longer apply and the whole text is compared.
TEST(AppendExportRecord, KeepsTheLineBreaksOfBodyAndExtendedBody)
{
    EntryFields fields = SampleFields();
    fields.Body = u"<p>一行目</p>\r\n<p>二行目</p>\n<p>三行目</p>\r四"_s;
    fields.ExtendedBody = u"\n続き\r\n"_s;
    QString out;
    AppendExportRecord(out, fields);
    const QString expected =
        ExpectedRecord{fields.Author, fields.Title,       u"1"_s, u"0"_s, u"07/04/2008 01:30:00 PM"_s,
                       fields.Body,   fields.ExtendedBody}
            .Text();
    EXPECT_EQ(out, expected);
}

// The tab goes between the hyphens and their line break, so the line no longer equals a separator
// while the break stays as it was. A line that already ends in such a tab is left alone.
TEST(AppendExportRecord, AppendsATabToBodyLinesThatReadAsSeparators)
{
    struct GuardCase
    {
        QString Body;
        QString Written;
    };
    // A line of the saved file (CR LF -> LF, a lone CR ends no line) that is exactly five or eight
    // hyphens would end the field or the record on import.
    const GuardCase cases[] = {
        {u"-----"_s, u"-----\t"_s},
        {u"--------"_s, u"--------\t"_s},
        {u"-----\r\n"_s, u"-----\t\r\n"_s},
        {u"-----\n"_s, u"-----\t\n"_s},
        {u"x\n-----"_s, u"x\n-----\t"_s},
        {u"x\r\n-----"_s, u"x\r\n-----\t"_s},
        {u"-----\nx"_s, u"-----\t\nx"_s},
        {u"x\r\n--------\r\ny"_s, u"x\r\n--------\t\r\ny"_s},
        {u"-----\n-----\r\n--------"_s, u"-----\t\n-----\t\r\n--------\t"_s},
        {u"\n-----\n"_s, u"\n-----\t\n"_s},
        {u"a\r\n\r\n-----\r\n\r\nb"_s, u"a\r\n\r\n-----\t\r\n\r\nb"_s},
        // not separator lines: unchanged
        {u"----"_s, u"----"_s},
        {u"------"_s, u"------"_s},
        {u"-------"_s, u"-------"_s},
        {u"---------"_s, u"---------"_s},
        {u"-----x"_s, u"-----x"_s},
        {u" -----"_s, u" -----"_s},
        {u"----- "_s, u"----- "_s},
        {u"-----\t"_s, u"-----\t"_s},
        {u"－－－－－"_s, u"－－－－－"_s},
        {u"x-----"_s, u"x-----"_s},
        {u"-----\r"_s, u"-----\r"_s},   // saved as "-----\r": not exactly five hyphens
        {u"x\r-----"_s, u"x\r-----"_s}, // a lone CR does not start a new line
        {u"-----\rx"_s, u"-----\rx"_s},
        {u"--------\r"_s, u"--------\r"_s},
        {QString(), QString()},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Body));
        EntryFields fields = SampleFields();
        fields.Body = c.Body;
        // The same value goes into both fields, since either one could otherwise end the field or
        // record early.
        fields.ExtendedBody = c.Body;
        QString out;
        AppendExportRecord(out, fields);
        const QString expected =
            ExpectedRecord{fields.Author, fields.Title, u"1"_s, u"0"_s, u"07/04/2008 01:30:00 PM"_s,
                           c.Written,     c.Written}
                .Text();
        EXPECT_EQ(out, expected);
    }
}

// The label shares the line with the value, so hyphens here never form a line of their own and
// need no tab.
TEST(AppendExportRecord, LeavesSeparatorLikeAuthorAndTitleAlone)
{
    EntryFields fields = SampleFields();
    fields.Author = u"--------"_s;
    fields.Title = u"-----"_s;
    QString out;
    AppendExportRecord(out, fields);
    const QStringList lines = SplitRecordLines(out);
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], u"AUTHOR: --------"_s);
    EXPECT_EQ(lines[1], u"TITLE: -----"_s);
}

TEST(AppendExportRecord, WritesValuesAsTheyAreWithoutDecodingAgain)
{
    // The fields arrive decoded; the record must not decode or escape them a second time.
    EntryFields fields = SampleFields();
    // The entity must stay five characters long; decoding it again would turn it into a bare
    // ampersand.
    fields.Author = u"たろう&amp;はなこ"_s;
    // The emoji and the rare kanji lie outside the basic plane and take two UTF-16 units each, so
    // handling that splits or drops surrogates would show here.
    fields.Title = u"&lt;重要&gt; 😀 𠮷 한 é"_s;
    // Both directions are checked: the entity is not decoded, and the bare ampersand in AT&T is
    // not escaped.
    fields.Body = u"&copy; AT&T <b>太字</b>"_s;
    fields.ExtendedBody = u"\t字下げ"_s;
    QString out;
    AppendExportRecord(out, fields);
    const QStringList lines = SplitRecordLines(out);
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], u"AUTHOR: たろう&amp;はなこ"_s);
    EXPECT_EQ(lines[1], u"TITLE: &lt;重要&gt; 😀 𠮷 한 é"_s);
    EXPECT_EQ(lines[10], u"&copy; AT&T <b>太字</b>"_s);
    // The leading tab is content and is kept; body text is not trimmed.
    EXPECT_EQ(lines[13], u"\t字下げ"_s);
}

} // namespace
