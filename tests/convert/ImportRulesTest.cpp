// Our own output against the importers' reading rules: random exports with every hazard, written in
// both forms, must import whole for their importer, and each single kind of damage to them must be
// caught. Then a table per rule that the files met here did not already pin down.

#include "ConversionRun.h"
#include "ExportCheck.h"
#include "ExportDocument.h"
#include "ExportWriter.h"
#include "ImportVerify.h"
#include "RunReport.h"
#include "StreamConversion.h"
#include "WordPressLines.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace Qt::Literals::StringLiterals;
using convert::ImportProblem;
using convert::ImportTarget;
using convert::RecordForm;
using convert::VerifyImportBytes;

namespace {

// 18:30 in Japan; the latest time past in every time zone is then 2026-12-15 21:30:00 (UTC-12).
const QDateTime ConversionTime(QDate(2026, 12, 16), QTime(9, 30, 0), QTimeZone::utc());

// Body lines that one importer or the other would read as something else than text.
const QStringList HazardLines{
    u"-----"_s,       u"--------"_s,      u"----- "_s,     u"-----\t\t"_s,      u"--------\r"_s,
    u"-----\t"_s,     u"STATUS: Draft"_s, u"DATE: soon"_s, u"BODY:"_s,          u"EXTENDED BODY:"_s,
    u"0"_s,           u"  字下げ"_s,      u""_s,           u"<!--more-->"_s,    u"TITLE: 別の題"_s,
    u"<p>段落</p>"_s, u"\t&amp; タブ"_s,  u"COMMENT:"_s,   u"ALLOW PINGS: x"_s,
};
// Several of these are one title to WordPress: にっき and ニッキ, ABC and abc, ハハの日 and パパの日. With ten
// titles for up to fifteen entries, repeats are common, and the empty one gives entries that the
// converter skips.
const QStringList Titles{u"日記"_s,     u"にっき"_s,   u"ニッキ"_s, u"ABC"_s,   u"abc"_s,
                         u"ハハの日"_s, u"パパの日"_s, u"ｶﾞｰﾃﾞﾝ"_s, u"旅行 "_s, u""_s};
// The first time is listed twice to make equal times more likely. The empty one, "soon" and
// February 29 of 2009, a day that does not exist, give entries without a usable date; the last
// time crosses into a new year when moved by one second.
const QStringList ReleaseTimes{
    u"2009-02-28 12:00:00"_s, u"2009-02-28 12:00:00"_s, u"2008-07-04 00:05:09"_s, u""_s, u"soon"_s,
    u"2009-02-29 10:00:00"_s, u"2008-12-31 23:59:59"_s};

// Builds a body of one to eight pieces; half the draws take a hazard line, the others a <pre>
// block or an overlong line.
QString RandomBody(std::mt19937& random)
{
    // The remainder is taken from the generator directly. The standard fixes the numbers of
    // mt19937 but not those of its distributions, so a seed gives the same export with every
    // standard library.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    QStringList lines;
    const int count = 1 + pick(8);
    for (int i = 0; i < count; ++i) {
        switch (pick(6)) {
        case 0:
            // Indentation, a blank line and a TAB inside <pre> are what an importer that trims or
            // drops lines would change.
            lines << u"<pre>"_s << u"  int x;"_s << u""_s << u"\tret;"_s << u"</pre>"_s;
            break;
        case 1:
            // From 2,800 to 3,199 characters of three bytes, that is 8,400 to 9,597 bytes.
            lines << QString(2800 + pick(400), u'あ'); // a Japanese run past 8,191 bytes, no blank in it
            break;
        case 2:
            // One line of 9,011 bytes with its tags, so it is too long and preformatted at once.
            lines << u"<pre>"_s + QString(9000, u'x') + u"</pre>"_s;
            break;
        default:
            lines << HazardLines[pick(int(HazardLines.size()))];
            break;
        }
    }
    // One kind of line end serves the whole body. The hazard lines that end in a CR therefore meet
    // both an LF and a CR LF.
    return lines.join(pick(2) ? u"\r\n"_s : u"\n"_s);
}

// Every entry names one picture, which the count of picture references below relies on. About one
// entry in three also has text in contents.
QByteArray RandomExport(std::mt19937& random, int entries)
{
    // Draws inside the braces below are made from left to right, as the language promises for a
    // braced list, so the entries do not depend on the compiler.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries>\n";
    for (int i = 0; i < entries; ++i) {
        xml += testsupport::MakeEntry({{"name", "ゆみ"},
                                       {"title", testsupport::XmlText(Titles[pick(int(Titles.size()))])},
                                       {"summary", testsupport::XmlText(RandomBody(random))},
                                       {"contents", testsupport::XmlText(pick(3) ? QString() : RandomBody(random))},
                                       {"com_flg", "1"},
                                       {"track_flg", "0"},
                                       {"relese_dtime", ReleaseTimes[pick(int(ReleaseTimes.size()))].toUtf8()},
                                       {"img_file1", "2008/07/a.jpg"}}) +
               '\n';
    }
    return xml + "</entries>\n</export>\n";
}

// What one streaming run wrote, joined together, with the result it returned.
struct Converted
{
    QByteArray Bytes;
    convert::StreamResult Result;
};

// Converts a file with the clock fixed at ConversionTime, so that the times given to undated
// entries are the same on each run.
Converted Convert(const QString& path, RecordForm form)
{
    Converted converted;
    convert::StreamHooks hooks;
    hooks.ConversionTime = ConversionTime;
    // The hook is called with pieces of output. An error left as constructed tells the converter
    // to go on.
    hooks.WriteRecords = [&](QByteArrayView bytes) {
        converted.Bytes += bytes;
        return convert::ConvertError();
    };
    converted.Result = convert::ConvertExportFile(path, hooks, form);
    return converted;
}

std::string Report(const convert::ImportVerification& verification)
{
    return convert::ImportVerificationText(verification).toStdString();
}

// One kind of damage to a file of ours: it changes the bytes, or returns false when the file has
// nothing it could damage.
struct Mutation
{
    // Shown in the trace when a check on this change fails.
    const char* Name;
    // The problem that must be among those found. It is read for damage alone; the loop over the
    // harmless changes does not look at it.
    ImportProblem Expected;
    // Works on a copy of the converted bytes. When it returns false, the change is passed over for
    // this file and nothing is checked.
    std::function<bool(QByteArray&)> Apply;
};

// Replaces the first match of pattern in bytes.
bool ReplaceFirst(QByteArray& bytes, const char* pattern, const QString& replacement)
{
    // The bytes pass through a QString here, and anything that is not UTF-8 would come back as
    // replacement characters. So this must be given valid text, and the changes that insert broken
    // bytes do not use it.
    QString text = QString::fromUtf8(bytes);
    const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(pattern)).match(text);
    if (!match.hasMatch())
        return false;
    // QString::replace would change every match in the file. Running it on the matched text alone
    // limits it to the first one and still fills in \1 and \2. The pattern must therefore match
    // that text by itself, without looking at what surrounds it.
    QString replaced = match.captured(0);
    replaced.replace(QRegularExpression(QString::fromLatin1(pattern)), replacement);
    text.replace(match.capturedStart(), match.capturedLength(), replaced);
    bytes = text.toUtf8();
    return true;
}

bool InsertIntoBody(QByteArray& bytes, const QByteArray& lines)
{
    // The leading LF keeps EXTENDED BODY: from matching. The first match is the section line of
    // the first record, since a body can hold such a line only after it.
    const qsizetype at = bytes.indexOf("\nBODY:\n");
    if (at < 0)
        return false;
    // The searched text is 7 bytes long, so the lines land at the very start of the body. They
    // have to end in an LF, or the last one would run into the text behind it.
    bytes.insert(at + 7, lines);
    return true;
}

// 07/04/2008 becomes 07/04/8. Movable Type's rules refuse such a year and WordPress's accept it,
// so this change is damage in one list and harmless in the other.
bool OneDigitYear(QByteArray& b)
{
    return ReplaceFirst(b, "DATE: (\\d\\d)/(\\d\\d)/\\d{4}", u"DATE: \\1/\\2/8"_s);
}

// 07/04/2008 becomes 07/04/12008, which is damage for both importers, though each reports it as a
// different problem.
bool FiveDigitYear(QByteArray& b)
{
    return ReplaceFirst(b, "DATE: (\\d\\d)/(\\d\\d)/(\\d{4})", u"DATE: \\1/\\2/1\\3"_s);
}

// Tried on both forms, with the same problem expected from each. The broken bytes go in as a
// QByteArray: E9 begins a three-byte character, and the LF after it cannot continue one.
const std::vector<Mutation> BothMutations{
    {"February 29 of 2009", ImportProblem::DateOutOfRange,
     [](QByteArray& b) { return ReplaceFirst(b, "DATE: \\d\\d/\\d\\d/\\d{4}", u"DATE: 02/29/2009"_s); }},
    {"a stray Latin-1 byte", ImportProblem::InvalidUtf8, [](QByteArray& b) { return InsertIntoBody(b, "caf\xE9\n"); }},
    {"Shift_JIS text", ImportProblem::InvalidUtf8,
     [](QByteArray& b) { return InsertIntoBody(b, "\x93\xfa\x8b\x4c\n"); }},
};

// Tried on the Movable Type form alone. Most rows are small slips in a line the importer compares
// exactly: a blank, a TAB or a CR too many, or a blank missing.
const std::vector<Mutation> MovableTypeMutations{
    {"a date without the blank before PM", ImportProblem::UnreadableDate,
     [](QByteArray& b) { return ReplaceFirst(b, "(DATE: \\S+ \\d\\d:\\d\\d:\\d\\d) (PM|AM)", u"\\1\\2"_s); }},
    {"a one-digit year", ImportProblem::UnreadableDate, OneDigitYear},
    {"a five-digit year", ImportProblem::UnreadableDate, FiveDigitYear},
    {"a record separator with a blank", ImportProblem::SeparatorWithBlanks,
     [](QByteArray& b) {
         // Position at + 9 is just behind the eight dashes, so the blank ends the separator line.
         // AUTHOR is part of the search because the line must stand before a next record; a file
         // with a single record has none and is passed over.
         const qsizetype at = b.indexOf("\n--------\nAUTHOR");
         // The comma discards what insert returns and yields true, and the test of at keeps insert
         // from running when nothing was found.
         return at >= 0 && (b.insert(at + 9, ' '), true);
     }},
    {"a field separator with two TABs", ImportProblem::SeparatorWithBlanks,
     [](QByteArray& b) { return ReplaceFirst(b, "\n-----\nEXTENDED BODY:", u"\n-----\t\t\nEXTENDED BODY:"_s); }},
    {"an unknown status", ImportProblem::UnreadableStatus,
     [](QByteArray& b) { return ReplaceFirst(b, "STATUS: Publish", u"STATUS: Published"_s); }},
    {"a field separator ending in CR", ImportProblem::CrLfLineEnds,
     [](QByteArray& b) { return ReplaceFirst(b, "\n-----\nBODY:", u"\n-----\r\nBODY:"_s); }},
};

// Tried on the WordPress form alone. One insertion appears twice, as a cut character and as a long
// line: 2,731 characters of three bytes make 8,193 bytes, so a cut after 8,191 leaves one byte of
// the last character behind it. Both problems must be reported.
const std::vector<Mutation> WordPressMutations{
    {"hour 13 with AM or PM", ImportProblem::Date1970,
     [](QByteArray& b) { return ReplaceFirst(b, "(DATE: \\S+) \\d\\d:", u"\\1 13:"_s); }},
    {"a five-digit year", ImportProblem::Date1970, FiveDigitYear},
    {"an escaped separator with a vertical tab", ImportProblem::EscapedSeparator,
     [](QByteArray& b) { return InsertIntoBody(b, "前\n-----\v\n後\n"); }},
    {"a title of 0 at a date already there", ImportProblem::DuplicateEntry,
     [](QByteArray& b) {
         // The search text is 10 bytes long, so everything before end + 10 is the first record
         // with its separator. The duplicate rows build their second record from it.
         const qsizetype end = b.indexOf("\n--------\n");
         if (end < 0)
             return false;
         QByteArray copy = b.first(end + 10);
         // The copy keeps the date of the first record. It is appended only after the title was
         // replaced, so a failed replacement leaves the file alone.
         return ReplaceFirst(copy, "TITLE: [^\n]*", u"TITLE: 0"_s) && (b.append(copy), true);
     }},
    {"a title differing by a zero-width space", ImportProblem::DuplicateEntry,
     [](QByteArray& b) {
         // The pattern further down wants at least one character in the title, since a zero-width
         // space after an empty title would test something else.
         const qsizetype end = b.indexOf("\n--------\n");
         if (end < 0)
             return false;
         // A copy, so that the original record stays as it was and the appended one arrives
         // second.
         QByteArray copy = b.first(end + 10);
         return ReplaceFirst(copy, "(TITLE: [^\n]+)", u"\\1\u200B"_s) && (b.append(copy), true);
     }},
    {"a line cut inside a character", ImportProblem::InvalidUtf8,
     [](QByteArray& b) { return InsertIntoBody(b, QString(2731, u'あ').toUtf8() + '\n'); }},
    {"no separator after the last record", ImportProblem::LastRecordUnsaved,
     [](QByteArray& b) { return b.endsWith("--------\n") && (b.chop(9), true); }},
    {"lone CR line ends", ImportProblem::LoneCrLineEnds,
     [](QByteArray& b) { return b.contains('\n') && (b.replace('\n', '\r'), true); }},
    {"an unknown status", ImportProblem::UnknownStatus,
     [](QByteArray& b) { return ReplaceFirst(b, "STATUS: Publish", u"STATUS: Published"_s); }},
    {"a <pre> block with a blank line", ImportProblem::PreformattedChanged,
     [](QByteArray& b) { return InsertIntoBody(b, "<pre>\n  x = 1;\n\ny\n</pre>\n"); }},
    {"<!--more--> in the body", ImportProblem::MoreInBody,
     [](QByteArray& b) { return InsertIntoBody(b, "<!--more-->\n"); }},
    {"hour 00 with AM", ImportProblem::Date1970,
     [](QByteArray& b) { return ReplaceFirst(b, "(DATE: \\S+) \\d\\d:", u"\\1 00:"_s); }},
    {"the same record twice", ImportProblem::DuplicateEntry,
     [](QByteArray& b) {
         // QByteArray::first returns an array of its own, so append does not read from the buffer
         // it may be moving.
         const qsizetype end = b.indexOf("\n--------\n");
         return end >= 0 && (b.append(b.first(end + 10)), true);
     }},
    {"an undated record of a title already there", ImportProblem::DuplicateEntry,
     [](QByteArray& b) {
         // Removing the date must not hide the duplicate: an undated record is matched by its
         // title alone.
         const qsizetype end = b.indexOf("\n--------\n");
         if (end < 0)
             return false;
         QByteArray copy = b.first(end + 10);
         // The result can be ignored. If there were no DATE line to empty, the appended copy would
         // still be an undated repeat of the same title.
         ReplaceFirst(copy, "DATE: [^\n]*", u""_s);
         b.append(copy);
         return true;
     }},
    {"a line too long", ImportProblem::LongLine,
     [](QByteArray& b) { return InsertIntoBody(b, QString(2731, u'あ').toUtf8() + '\n'); }},
};

// Changes to a file of ours that its importer reads the same: the verifier must not call them damage.
const std::vector<Mutation> MovableTypeHarmless{
    {"a final separator without a line feed", ImportProblem::ByteOrderMark,
     [](QByteArray& b) { return b.endsWith("--------\n") && (b.chop(1), true); }},
    {"an ideographic space before a key", ImportProblem::ByteOrderMark,
     [](QByteArray& b) { return ReplaceFirst(b, "\nTITLE:", u"\n\u3000TITLE:"_s); }},
    {"hour 13 with PM", ImportProblem::ByteOrderMark,
     [](QByteArray& b) { return ReplaceFirst(b, "(DATE: \\S+) 01:(\\d\\d:\\d\\d) PM", u"\\1 13:\\2 PM"_s); }},
};

// Differences that WordPress's reading rules allow, among them two, the one-digit year and CR LF
// line ends, whose like counts as damage for Movable Type.
const std::vector<Mutation> WordPressHarmless{
    {"a one-digit year", ImportProblem::ByteOrderMark, OneDigitYear},
    {"an ISO date", ImportProblem::ByteOrderMark,
     [](QByteArray& b) {
         // Takes AM times from 00 to 11 only, whose digits mean the same without AM: 07/04/2008
         // 09:05:00 AM becomes 2008-07-04 09:05:00. 12 AM is left out because 12 on a 24-hour
         // clock is noon.
         return ReplaceFirst(b, "DATE: (\\d\\d)/(\\d\\d)/(\\d{4}) (0\\d|1[01]):(\\d\\d):(\\d\\d) AM",
                             u"DATE: \\3-\\1-\\2 \\4:\\5:\\6"_s);
     }},
    {"an empty status", ImportProblem::ByteOrderMark,
     [](QByteArray& b) { return ReplaceFirst(b, "STATUS: Publish", u"STATUS:"_s); }},
    {"CR LF line ends", ImportProblem::ByteOrderMark,
     [](QByteArray& b) { return b.contains('\n') && (b.replace("\n", "\r\n"), true); }},
};

// Each round writes one random export in both forms, verifies it, compares the check with the
// conversion, and then tries every damage and every harmless change on a fresh copy of the output.
TEST(ImportRules, OurOwnFilesImportWholeAndEveryDamageIsCaught)
{
    // A fixed seed, so a failing round fails again on the next run.
    std::mt19937 random(20261216);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Six to fifteen entries.
        const QString path = testsupport::WriteTempFile(RandomExport(random, 6 + int(random() % 10)), u"random.xml"_s);
        for (RecordForm form : {RecordForm::MovableType, RecordForm::WordPress}) {
            const bool wordPress = form == RecordForm::WordPress;
            SCOPED_TRACE(wordPress ? "WordPress form" : "Movable Type form");
            const ImportTarget target = wordPress ? ImportTarget::WordPress : ImportTarget::MovableType;
            const Converted converted = Convert(path, form);
            // Everything below reads the converted bytes, so a failed conversion ends the test
            // here.
            ASSERT_FALSE(converted.Result.Error.IsError()) << converted.Result.Error.Message.toStdString();
            const convert::ImportVerification verification = VerifyImportBytes(converted.Bytes, target);
            EXPECT_TRUE(verification.ImportsWhole()) << Report(verification);
            // The verifier counts records by reading the bytes, the converter by writing them. A
            // body line taken for a separator would make the two differ.
            EXPECT_EQ(verification.RecordCount, converted.Result.Counts.ConvertedCount);
            // Splitting takes the LF off each line, and the + 1 puts it back into the count, so a
            // line may hold 8,190 bytes of its own.
            if (wordPress) {
                // no line WordPress would cut
                for (const QByteArray& line : converted.Bytes.split('\n'))
                    ASSERT_LE(line.size() + 1, 8191);
            }

            // the check before the conversion says what the conversion did
            const convert::ExportCheck check = convert::CheckExportFile(path, form, ConversionTime);
            const convert::RunCounts& counts = converted.Result.Counts;
            EXPECT_EQ(check.EntryCount, counts.EntryCount);
            EXPECT_EQ(check.RecordCount, counts.ConvertedCount);
            // Entries without a title are the ones the conversion skips, so the check's list of
            // them must be as long as the skipped count.
            EXPECT_EQ(check.EmptyTitles.Count, counts.SkippedCount);
            EXPECT_EQ(check.Undated.Count, counts.UndatedCount);
            EXPECT_EQ(check.TimeGiven.Count, counts.TimeGivenCount);
            EXPECT_EQ(check.TimeMoved.Count, counts.MovedCount);
            // Every entry names one picture, and skipped entries do not count, so there are as
            // many references as records.
            EXPECT_EQ(check.PictureReferences, counts.ConvertedCount);
            // The WordPress form gives every undated entry a time, so none stays undated. The
            // Movable Type form leaves them undated and neither gives nor moves a time.
            if (wordPress)
                EXPECT_EQ(counts.UndatedCount, 0);
            else
                EXPECT_EQ(counts.TimeGivenCount + counts.MovedCount, 0);

            // A copy, because the damage particular to the form is appended to it.
            std::vector<Mutation> mutations = BothMutations;
            const auto& own = wordPress ? WordPressMutations : MovableTypeMutations;
            mutations.insert(mutations.end(), own.begin(), own.end());
            for (const Mutation& mutation : mutations) {
                SCOPED_TRACE(mutation.Name);
                // Each change starts from the undamaged bytes, so the changes do not add up.
                QByteArray damaged = converted.Bytes;
                // Chance decides what a file holds; without a second record, for example, there is
                // no separator between two records to spoil.
                if (!mutation.Apply(damaged))
                    continue;
                const convert::ImportVerification found = VerifyImportBytes(damaged, target);
                EXPECT_FALSE(found.ImportsWhole()) << Report(found);
                // Damage may cause further findings, so only the expected kind has to be among
                // them. Counts is indexed by the value of the problem.
                EXPECT_GT(found.Counts[size_t(mutation.Expected)], 0) << Report(found);
            }
            for (const Mutation& harmless : wordPress ? WordPressHarmless : MovableTypeHarmless) {
                SCOPED_TRACE(harmless.Name);
                QByteArray changed = converted.Bytes;
                if (harmless.Apply(changed)) {
                    const convert::ImportVerification found = VerifyImportBytes(changed, target);
                    // A finding here would be a false alarm: a file called damaged that its
                    // importer reads whole.
                    EXPECT_TRUE(found.ImportsWhole()) << Report(found);
                }
            }
        }
    }
}

TEST(ImportRules, TheWordPressFormKeepsEveryPostApart)
{
    // Two undated 日記, a ニッキ with the same time as an earlier にっき, ハハの日 after パパの日.
    const QByteArray xml = testsupport::MakeExport({
        testsupport::MakeEntry({{"title", "日記"}, {"relese_dtime", ""}}),
        testsupport::MakeEntry({{"title", "日記"}, {"relese_dtime", "soon"}}),
        testsupport::MakeEntry({{"title", "にっき"}, {"relese_dtime", "2008-07-04 13:30:00"}}),
        testsupport::MakeEntry({{"title", "ニッキ"}, {"relese_dtime", "2008-07-04 13:30:00"}}),
        testsupport::MakeEntry({{"title", "ﾆｯｷ"}, {"relese_dtime", "2008-07-04 13:30:00"}}),
        testsupport::MakeEntry({{"title", "パパの日"}, {"relese_dtime", "2008-07-04 23:59:59"}}),
        testsupport::MakeEntry({{"title", "ハハの日"}, {"relese_dtime", "2008-07-04 23:59:59"}}),
        testsupport::MakeEntry({{"title", "別の日"}, {"relese_dtime", "2008-07-04 23:59:59"}}),
    });
    // The same file serves both forms and the check, so their answers can be compared.
    const QString path = testsupport::WriteTempFile(xml, u"repeated.xml"_s);
    const Converted converted = Convert(path, RecordForm::WordPress);
    // にっき, ニッキ and ﾆｯｷ are one title, so at 13:30:00 the second moves to 13:30:01 and the third to
    // 13:30:02. ハハの日 collides with パパの日 at 23:59:59 and moves over midnight into July 5. 別の日 has
    // the same time but another title, and stays.
    QStringList dates;
    for (const QByteArray& line : converted.Bytes.split('\n')) {
        if (line.startsWith("DATE: "))
            dates << QString::fromUtf8(line.sliced(6));
    }
    // the undated ones before any dated entry: a day before the latest time past everywhere
    EXPECT_EQ(dates, (QStringList{u"12/14/2026 09:30:00 PM"_s, u"12/14/2026 09:30:01 PM"_s, u"07/04/2008 01:30:00 PM"_s,
                                  u"07/04/2008 01:30:01 PM"_s, u"07/04/2008 01:30:02 PM"_s, u"07/04/2008 11:59:59 PM"_s,
                                  u"07/05/2008 12:00:00 AM"_s, u"07/04/2008 11:59:59 PM"_s}));
    // The two undated 日記 are counted as given a time. The second is a second later than the first,
    // yet it does not count as moved.
    EXPECT_EQ(converted.Result.Counts.TimeGivenCount, 2);
    // ニッキ, ﾆｯｷ and ハハの日.
    EXPECT_EQ(converted.Result.Counts.MovedCount, 3);
    EXPECT_EQ(convert::RunSummary(converted.Result.Counts),
              u"8 件の記事を書き出しました。\n"
              u"日時が読めない 2 件は、前の記事の 1 秒後から 1 秒ずつずらし、どの時間帯のサイトでも予約投稿にならない"
              u"日時で書き出しました (2026-12-14 21:30:00 から 2026-12-14 21:30:01 まで)。\n"
              u"前の記事とタイトルも日時も同じ 3 件は、重複とされないよう日時を秒単位でずらしました。\n"_s);
    // The dates were moved so that no record passes for a repeat of another; the verifier applies
    // WordPress's own comparison to confirm it.
    const convert::ImportVerification verification = VerifyImportBytes(converted.Bytes, ImportTarget::WordPress);
    EXPECT_TRUE(verification.ImportsWhole()) << Report(verification);

    // The check is made with the same form and clock, so it can name the very times that the
    // conversion wrote.
    const convert::ExportCheck check = convert::CheckExportFile(path, RecordForm::WordPress, ConversionTime);
    const QString text = convert::ExportCheckText(check);
    // Entries are numbered by their place in the file, starting from 1, and shown with the time
    // they will get.
    EXPECT_TRUE(text.contains(u"日時が読めず、前の記事の後など予約投稿にならない日時で書き出す記事: 2 件\n"
                              u"  1 件め「日記」 「2026-12-14 21:30:00」\n"
                              u"  2 件め「日記」 「2026-12-14 21:30:01」\n"_s))
        << text.toStdString();
    // The report names the new time, one second after the time that ニッキ has in the export.
    EXPECT_TRUE(text.contains(u"前の記事とタイトルも日時も同じため、日時をずらす記事: 3 件\n"
                              u"  4 件め「ニッキ」 → 2008-07-04 13:30:01\n"_s))
        << text.toStdString();

    // the Movable Type form is as it was
    const Converted plain = Convert(path, RecordForm::MovableType);
    // The same two entries simply stay undated in this form.
    EXPECT_EQ(plain.Result.Counts.UndatedCount, 2);
    EXPECT_EQ(plain.Result.Counts.MovedCount, 0);
    // The text runs across the border of two records and shows にっき and ニッキ with the same time,
    // which this form does not change.
    EXPECT_TRUE(plain.Bytes.contains(
        "DATE: 07/04/2008 01:30:00 PM\n-----\nBODY:\n\n-----\nEXTENDED "
        "BODY:\n\n-----\nEXCERPT:\n\n-----\nKEYWORDS:\n\n-----\n\n\n--------\nAUTHOR: \nTITLE: ニッキ\nSTATUS: "
        "Publish\nALLOW COMMENTS: 1\nCONVERT BREAKS: 0\nALLOW PINGS: 1\n\nDATE: 07/04/2008 01:30:00 PM\n"));
}

// The DATE lines of WordPress-form bytes, as the times they stand for.
std::vector<QDateTime> WrittenDates(const QByteArray& bytes)
{
    // The lines carry no time zone, so the results are plain wall-clock times and can be compared
    // only with times built the same way. A body line that starts with DATE: would be taken for a
    // date as well.
    std::vector<QDateTime> dates;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith("DATE: "))
            dates.push_back(QDateTime::fromString(QString::fromUtf8(line.sliced(6)), u"MM/dd/yyyy hh:mm:ss AP"_s));
    }
    return dates;
}

TEST(ImportRules, UndatedPostsArriveInTheBlogsOrderAndNeverScheduled)
{
    // Issue: undated entries got the converting computer's clock: converted in Japan and imported
    // into a site on UTC, they were nine hours in the future and arrived scheduled.
    const QByteArray xml = testsupport::MakeExport({
        testsupport::MakeEntry({{"title", "前"}, {"relese_dtime", ""}}),
        testsupport::MakeEntry({{"title", "日記"}, {"relese_dtime", "2026-12-10 10:00:00"}}),
        testsupport::MakeEntry({{"title", "日記"}, {"relese_dtime", "soon"}}),
        testsupport::MakeEntry({{"title", "別"}, {"relese_dtime", ""}}),
        testsupport::MakeEntry({{"title", " 0 "}, {"relese_dtime", "2026-12-10 10:00:02"}}),
        testsupport::MakeEntry({{"title", "最近"}, {"relese_dtime", "2026-12-16 18:00:00"}}),
        testsupport::MakeEntry({{"title", "後"}, {"relese_dtime", ""}}),
        testsupport::MakeEntry({{"title", "後"}, {"relese_dtime", ""}}),
    });
    // Five of the eight entries are undated: the first, third, fourth and the last two.
    const QString path = testsupport::WriteTempFile(xml, u"undated.xml"_s);
    // converted in Japan at 18:30, 09:30 in UTC, 21:30 the day before in UTC-12
    const QDateTime moment(QDate(2026, 12, 16), QTime(18, 30, 0), QTimeZone(9 * 3600));
    // Runs the same entries twice: with times chosen by the converter, and with a starting time
    // told to it.
    const struct
    {
        const char* Name;
        // Left invalid, the converter chooses the times. A valid one goes to the first undated
        // entry, and each further undated entry gets one second more.
        QDateTime UndatedTime;
        // One time for each entry, in file order, dated entries included.
        QStringList Expected;
    } cases[] = {
        {"chosen",
         {},
         {u"2026-12-14 21:30:00"_s, // before any dated entry: a day before the latest time past everywhere
          u"2026-12-10 10:00:00"_s, u"2026-12-10 10:00:01"_s, u"2026-12-10 10:00:02"_s,
          u"2026-12-10 10:00:03"_s, // titled "0": matched on its time alone, so kept apart from every other
          u"2026-12-16 18:00:00"_s,
          u"2026-12-15 21:30:00"_s,   // a second after it would be scheduled somewhere: the latest time instead
          u"2026-12-15 21:29:59"_s}}, // and the same title once more: a second before
        {"given",
         QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0), QTimeZone::utc()),
         {u"2020-01-01 00:00:00"_s, u"2026-12-10 10:00:00"_s, u"2020-01-01 00:00:01"_s, u"2020-01-01 00:00:02"_s,
          u"2026-12-10 10:00:02"_s, u"2026-12-16 18:00:00"_s, u"2020-01-01 00:00:03"_s, u"2020-01-01 00:00:04"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray streamed;
        convert::StreamHooks hooks;
        // The moment is in Japanese time while the limit is the clock of UTC-12, so the zone given
        // with the moment has to be respected.
        hooks.ConversionTime = moment;
        hooks.UndatedTime = c.UndatedTime;
        hooks.WriteRecords = [&](QByteArrayView bytes) {
            streamed += bytes;
            return convert::ConvertError();
        };
        const convert::StreamResult result = convert::ConvertExportFile(path, hooks, RecordForm::WordPress);
        ASSERT_FALSE(result.Error.IsError());
        QStringList written;
        for (const QDateTime& date : WrittenDates(streamed))
            written << date.toString(u"yyyy-MM-dd HH:mm:ss"_s);
        EXPECT_EQ(written, c.Expected);
        // Also confirms that the times given do not make two posts of one title meet.
        EXPECT_TRUE(VerifyImportBytes(streamed, ImportTarget::WordPress).ImportsWhole());

        // the window's run writes the same
        convert::RunHooks runHooks;
        runHooks.ConversionTime = moment;
        runHooks.UndatedTime = c.UndatedTime;
        // This path loads the whole document and returns text, where the one above streams bytes.
        // Both must decide on the same times.
        const convert::LoadResult loaded = convert::ExportDocument::Load(path);
        ASSERT_TRUE(loaded.Document);
        const convert::RunResult run = convert::ConvertDocument(*loaded.Document, runHooks, RecordForm::WordPress);
        // The text becomes bytes before the comparison, since a run returns text and the stream
        // hands over the saved form.
        EXPECT_EQ(convert::ToExportBytes(run.Text), streamed);
        // The entry titled 0 is not among these: it has a time of its own, moved at most by a
        // second.
        EXPECT_EQ(run.Counts.TimeGivenCount, 5);
        // "First" means the earliest time given, not the first in the file. With chosen times the
        // first entry gets December 14, but the third gets December 10 at 10:00:01, which is
        // earlier.
        EXPECT_EQ(run.Counts.FirstTimeGiven, c.UndatedTime.isValid() ? c.Expected[0] : c.Expected[2]);
        // Tells a starting time that was given from one that the converter chose.
        EXPECT_EQ(run.Counts.UndatedTimeTold, c.UndatedTime.isValid());
    }

    // chosen: no undated post is later than the wall clock of any site, UTC-12 to UTC+14, at the
    // moment of the conversion (and so at any later import)
    convert::StreamHooks hooks;
    // UndatedTime is left unset, so the converter chooses the times.
    hooks.ConversionTime = moment;
    QByteArray bytes;
    hooks.WriteRecords = [&](QByteArrayView written) {
        bytes += written;
        return convert::ConvertError();
    };
    const convert::StreamResult result = convert::ConvertExportFile(path, hooks, RecordForm::WordPress);
    const std::vector<QDateTime> dates = WrittenDates(bytes);
    // UTC-12 is the strictest: its clock shows 2026-12-15 21:30:00, exactly the time of the
    // seventh entry, so one second more would fail here.
    for (int offset = -12; offset <= 14; ++offset) {
        const QDateTime siteNow = moment.toOffsetFromUtc(offset * 3600);
        // Rebuilt from date and time to drop the offset. Otherwise the comparison would be between
        // moments, and not between what the two clocks show.
        const QDateTime wallClock(siteNow.date(), siteNow.time());
        // The places of the five undated entries. The dated ones keep the blog's times, even one
        // that is still ahead in some zone.
        for (size_t i : {size_t(0), size_t(2), size_t(3), size_t(6), size_t(7)})
            EXPECT_LE(dates[i], wallClock) << offset;
    }
    // The range runs from the earliest to the latest time given. The one moved post is the entry
    // titled 0, from 10:00:02 to 10:00:03, because 別 had already been given 10:00:02.
    EXPECT_EQ(convert::RunSummary(result.Counts),
              u"8 件の記事を書き出しました。\n"
              u"日時が読めない 5 件は、前の記事の 1 秒後から 1 秒ずつずらし、どの時間帯のサイトでも予約投稿にならない"
              u"日時で書き出しました (2026-12-10 10:00:01 から 2026-12-15 21:30:00 まで)。\n"
              u"前の記事とタイトルも日時も同じ 1 件は、重複とされないよう日時を秒単位でずらしました。\n"_s);
}

// Two titles with the same key are one title to the importer, and at the same time of posting the
// second post would be lost as a duplicate.
TEST(ImportRules, ComparesTitlesAsWordPresssDatabaseDoes)
{
    // Case, width, kana kind, small kana, voicing marks and accents make no difference. Blanks
    // depend on their place: a trailing one is ignored, even with a weightless character behind
    // it, while a leading one or a TAB counts.
    const struct
    {
        QString A;
        QString B;
        // Whether the two keys must be equal.
        bool Same;
    } cases[] = {
        {u"ABC"_s, u"abc"_s, true},
        {u"ハハの日"_s, u"パパの日"_s, true},
        {u"はは"_s, u"ハハ"_s, true},
        {u"ｶ"_s, u"カ"_s, true},
        {u"ｶﾞ"_s, u"ガ"_s, true},
        {u"Ａｂｃ"_s, u"abc"_s, true},
        {u"ッ"_s, u"ツ"_s, true},
        {u"日記 "_s, u"日記"_s, true},
        {u"日記"_s, u"日誌"_s, false},
        {u"café"_s, u"cafe"_s, true},
        {u" 日記"_s, u"日記"_s, false},
        // characters the collation gives no weight
        {u"日記\u200B"_s, u"日記"_s, true},
        {u"葛\U000E0100城"_s, u"葛城"_s, true},
        {u"日\u00AD記"_s, u"日記"_s, false}, // the soft hyphen weighs (only the cautious key drops it)
        {u"日記\t"_s, u"日記"_s, false},
        {u"日\u0085記"_s, u"日記"_s, false},
        {u"\u200D日記\uFEFF"_s, u"日記"_s, true},
        {u"日記\uFE0F"_s, u"日記"_s, true},
        {u"日\u2060記\u200E"_s, u"日記"_s, true},
        {u"日記 \u200B"_s, u"日記"_s, true},
        {u"ゝ"_s, u"ヽ"_s, true},
        {u"ㇰ"_s, u"ク"_s, true},
        {u"Straße"_s, u"STRASSE"_s, true},
        {u"日記\U0001F600"_s, u"日記"_s, false},
        {u"葛城\U00020BB7"_s, u"葛城"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.A + u" / "_s + c.B).toStdString());
        // No width is passed, and the soft hyphen row shows that the answer is then the measured
        // one: the cautious key would call those titles the same.
        EXPECT_EQ(convert::WordPressTitleKey(c.A) == convert::WordPressTitleKey(c.B), c.Same);
    }
}

// The converter's key also drops every mark, control and format character, which other versions of
// the collation may ignore: a needless move of a date rather than a lost post.
TEST(ImportRules, TheConvertersTitleKeyTakesDoubtfulCharactersForNothing)
{
    using convert::TitleKeyWidth;
    // In the first three rows the two widths disagree. The last row shows that the cautious key
    // still keeps titles apart that differ in a real character.
    const struct
    {
        QString A;
        QString B;
        // Whether the keys match by the weights that the collation itself gives.
        bool Measured;
        // Whether the keys match when doubtful characters are dropped too. No row has this false
        // where Measured is true: the cautious key joins more titles and separates no more.
        bool Cautious;
    } cases[] = {
        {u"日\u00AD記"_s, u"日記"_s, false, true}, {u"日記\u0085"_s, u"日記"_s, false, true},
        {u"日\u2065記"_s, u"日記"_s, false, true}, {u"日\u200B記"_s, u"日記"_s, true, true},
        {u"日記"_s, u"日誌"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.A + u" / "_s + c.B).toStdString());
        EXPECT_EQ(convert::WordPressTitleKey(c.A, TitleKeyWidth::Measured) ==
                      convert::WordPressTitleKey(c.B, TitleKeyWidth::Measured),
                  c.Measured);
        EXPECT_EQ(convert::WordPressTitleKey(c.A, TitleKeyWidth::Cautious) ==
                      convert::WordPressTitleKey(c.B, TitleKeyWidth::Cautious),
                  c.Cautious);
    }
}

// One record as a hand-made file would hold it.
QByteArray Record(const QByteArray& meta, const QByteArray& body)
{
    // Neither meta nor body may end in a line feed, since one is added here. The closing separator
    // is the last 9 bytes, which one case below chops off to leave its record unfinished.
    return "AUTHOR: ゆみ\n" + meta + "\n-----\nBODY:\n" + body + "\n-----\nEXTENDED BODY:\n\n--------\n";
}

// Each case is a small file for one importer, with the complete list of findings it must give.
TEST(ImportRules, ReadsEachRuleOfEachImporter)
{
    constexpr ImportTarget MT = ImportTarget::MovableType;
    constexpr ImportTarget WP = ImportTarget::WordPress;
    // Several rows come in pairs that differ in one point. A blanked separator before EXTENDED
    // BODY: is a finding, but it is text when a proper section of that name follows in the same
    // record. 02:30:00PM is unreadable to Movable Type and fine for WordPress.
    const struct
    {
        const char* Name;
        ImportTarget Target;
        QByteArray File;
        // Of two undated 日記, the first is told as undated and the second as a duplicate alone.
        // 7/4/2008 14:30:00 and 07/04/2008 02:30:00 PM are one time, so ハハの日 repeats パパの日.
        std::vector<ImportProblem> Expected; // every finding, in file order
    } cases[] = {
        // Movable Type: a separator with blanks is text, unless it stands where a separator belongs
        {"body line of five dashes and a blank", MT, Record("TITLE: t", "-----   \n後"), {}},
        {"body line of five dashes and two TABs", MT, Record("TITLE: t", "-----\t\t\n後"), {}},
        {"body line of eight dashes and a CR", MT, Record("TITLE: t", "--------\r\n後"), {}},
        {"blanked separator before a section",
         MT,
         "AUTHOR: a\nTITLE: t\n-----\nBODY:\nx\n-----  \nEXTENDED BODY:\ny\n--------\n",
         {ImportProblem::SeparatorWithBlanks}},
        {"the same line where the record has that section",
         MT,
         "AUTHOR: a\nTITLE: t\n-----\nBODY:\nx\n-----  \nEXTENDED BODY:\ny\n-----\nEXTENDED BODY:\nz\n--------\n",
         {}},
        {"blanked record separator before a record",
         MT,
         "AUTHOR: a\nTITLE: t\n-----\nBODY:\nx\n-------- \nAUTHOR: b\nTITLE: u\n-----\nBODY:\ny\n--------\n",
         {ImportProblem::SeparatorWithBlanks}},
        {"the same line before body text with keys",
         MT,
         "AUTHOR: a\nTITLE: t\n-----\nBODY:\nx\n-------- \nTITLE: u\nmore text\n--------\n",
         {}},
        {"DATE 02:30:00PM", MT, Record("TITLE: t\nDATE: 07/04/2008 02:30:00PM", "x"), {ImportProblem::UnreadableDate}},
        {"DATE 02:30:00PM to WordPress", WP, Record("TITLE: t\nDATE: 07/04/2008 02:30:00PM", "x"), {}},
        {"DATE with a one-digit year",
         MT,
         Record("TITLE: t\nDATE: 07/04/8 02:30:00", "x"),
         {ImportProblem::UnreadableDate}},
        {"DATE with a five-digit year",
         MT,
         Record("TITLE: t\nDATE: 07/04/20080 02:30:00", "x"),
         {ImportProblem::UnreadableDate}},
        {"DATE with two blanks before PM",
         MT,
         Record("TITLE: t\nDATE: 07/04/2008 02:30:00  PM", "x"),
         {ImportProblem::UnreadableDate}},
        {"DATE 02/29/2009", MT, Record("TITLE: t\nDATE: 02/29/2009 10:00:00", "x"), {ImportProblem::DateOutOfRange}},
        {"DATE 02/29/2008", MT, Record("TITLE: t\nDATE: 02/29/2008 10:00:00", "x"), {}},
        {"DATE with a suffix XX", MT, Record("TITLE: t\nDATE: 07/04/2008 13:00:00 XX", "x"), {}},
        {"a stray Latin-1 byte", MT, Record("TITLE: t", "caf\xE9"), {ImportProblem::InvalidUtf8}},
        {"an overlong form", MT, Record("TITLE: t", "\xC0\xAF"), {ImportProblem::InvalidUtf8}},
        {"lone CR line ends",
         MT,
         QByteArray(Record("TITLE: t", "x")).replace('\n', '\r'),
         {ImportProblem::NoSections, ImportProblem::LoneCrLineEnds}},
        // WordPress
        {"no separator after the last record",
         WP,
         Record("TITLE: t\nDATE: 07/04/2008 02:30:00 PM", "x").chopped(9),
         {ImportProblem::LastRecordUnsaved}},
        {"STATUS Published",
         WP,
         Record("TITLE: t\nSTATUS: Published\nDATE: 07/04/2008 02:30:00 PM", "x"),
         {ImportProblem::UnknownStatus}},
        {"STATUS draft", WP, Record("TITLE: t\nSTATUS: Draft\nDATE: 07/04/2008 02:30:00 PM", "x"), {}},
        {"a <pre> block with indentation",
         WP,
         Record("TITLE: t\nDATE: 07/04/2008 02:30:00 PM", "<pre>\n  x = 1;\n</pre>"),
         {ImportProblem::PreformattedChanged}},
        {"a <pre> block kept by references",
         WP,
         Record("TITLE: t\nDATE: 07/04/2008 02:30:00 PM", "<pre>\n&#32; x = 1;\n&#32;\ny\n</pre>"),
         {}},
        {"<!--more--> in BODY",
         WP,
         Record("TITLE: t\nDATE: 07/04/2008 02:30:00 PM", "a\n<!--more-->\nb"),
         {ImportProblem::MoreInBody}},
        {"DATE 02/29/2009", WP, Record("TITLE: t\nDATE: 02/29/2009 10:00:00 AM", "x"), {ImportProblem::DateOutOfRange}},
        {"two undated 日記",
         WP,
         Record("TITLE: 日記", "x") + Record("TITLE: 日記", "y"),
         {ImportProblem::UndatedTitle, ImportProblem::DuplicateEntry}},
        {"an undated title of a dated post",
         WP,
         Record("TITLE: ABC\nDATE: 07/04/2008 02:30:00 PM", "x") + Record("TITLE: abc", "y"),
         {ImportProblem::DuplicateEntry}},
        {"ハハの日 after パパの日 at the same time",
         WP,
         Record("TITLE: パパの日\nDATE: 07/04/2008 02:30:00 PM", "x") +
             Record("TITLE: ハハの日\nDATE: 7/4/2008 14:30:00", "y"),
         {ImportProblem::DuplicateEntry}},
        {"Shift_JIS",
         WP,
         Record("TITLE: t\nDATE: 07/04/2008 02:30:00 PM", "\x93\xfa\x8b\x4c"),
         {ImportProblem::InvalidUtf8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const convert::ImportVerification result = VerifyImportBytes(c.File, c.Target);
        // Just the kinds are compared, and a case that fails prints the whole report.
        std::vector<ImportProblem> found;
        for (const convert::ImportFinding& finding : result.Findings)
            found.push_back(finding.Kind);
        // The lists must be equal, so a finding too many fails as well as one missing. The random
        // test above asks only that the expected problem is among those found.
        EXPECT_EQ(found, c.Expected) << Report(result);
    }
}

TEST(ImportRules, ShowsControlCharactersEscaped)
{
    // The date cannot be read, so the line is quoted in a finding, and with it the escape
    // character and the bell that it holds.
    const convert::ImportVerification result =
        VerifyImportBytes(Record("TITLE: t\nDATE: \x1b[31msoon\x07", "x"), ImportTarget::MovableType);
    ASSERT_EQ(result.Findings.size(), size_t(1));
    EXPECT_EQ(result.Findings[0].Text, u"DATE: \\u{1b}[31msoon\\u{7}"_s);
    // The report must not hold the raw character either, since a terminal would obey it and change
    // its colours.
    EXPECT_FALSE(convert::ImportVerificationText(result).contains(QChar(0x1b)));
}

TEST(ImportRules, ReadsADeviceAsAStreamWithALimit)
{
    // A record that never ends is refused at the limit, not read whole.
    QByteArray endless(4 << 20, 'x');
    // The data comes from this buffer. The path given below is just the name for the message, and
    // /dev/zero is not opened.
    QBuffer buffer(&endless);
    buffer.open(QIODevice::ReadOnly);
    // The limit is 1,048,576 bytes and the buffer holds four times that without any separator, so
    // the record is still open when the limit is passed.
    const convert::ImportVerification result =
        convert::VerifyImportDevice(buffer, u"/dev/zero"_s, ImportTarget::MovableType, 1 << 20);
    EXPECT_EQ(result.ReadError.Kind, convert::ErrorKind::LimitExceeded);
    // The message names the limit in bytes, with the digits grouped in threes.
    EXPECT_EQ(result.ReadError.Message,
              u"「/dev/zero」を読めません: 一つの記事が上限の 1,048,576 バイトを超えたため、読むのをやめました"
              u"（ブログの記事ではありえない大きさです）"_s);

    // records read a piece at a time give the findings of the whole file
    QByteArray file;
    // Together these records come to more than 1.5 million bytes, though each is small. The limit
    // applies to a single record and must not stop a long file.
    for (int i = 0; i < 3000; ++i)
        file += Record("TITLE: t" + QByteArray::number(i) + "\nDATE: 07/04/2008 02:30:00 PM", QByteArray(500, 'y'));
    // The one bad date stands in the last record, so its place is right only if lines and records
    // are counted on across the pieces.
    file += Record("TITLE: last\nDATE: soon", "x");
    QBuffer records(&file);
    records.open(QIODevice::ReadOnly);
    const convert::ImportVerification streamed =
        convert::VerifyImportDevice(records, u"in.txt"_s, ImportTarget::MovableType);
    // The same bytes read in one go, to compare the place of the finding with.
    const convert::ImportVerification whole = VerifyImportBytes(file, ImportTarget::MovableType);
    EXPECT_EQ(streamed.RecordCount, 3001);
    ASSERT_EQ(streamed.Findings.size(), size_t(1));
    EXPECT_EQ(streamed.Findings[0].Line, whole.Findings[0].Line);
    // Records are numbered from 1, so the one after 3,000 good records is 3001.
    EXPECT_EQ(streamed.Findings[0].Record, 3001);
}

TEST(ImportRules, SaysAFolderInJapanese)
{
    // A path that cannot be read as a file gives a ReadError with a reason of its own, not a
    // finding about the content.
    const convert::ImportVerification result =
        convert::VerifyImportFile(testsupport::TempDir(), ImportTarget::MovableType);
    EXPECT_EQ(result.ReadError.Message, u"「"_s + testsupport::TempDir() + u"」を読めません: フォルダです"_s);
}

} // namespace
