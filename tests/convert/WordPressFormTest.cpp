// The WordPress form of a record: what differs from the default form, and that both importers read
// the result whole.

#include "ExportRecord.h"
#include "ExportWriter.h"
#include "ImportVerify.h"

#include "TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using convert::AppendExportRecord;
using convert::EntryFields;
using convert::FormatReleaseTime;
using convert::ImportTarget;
using convert::RecordForm;
using convert::RecordNotes;
using testsupport::SplitRecordLines;

namespace {

EntryFields FieldsWithBody(const QString& body)
{
    EntryFields fields;
    fields.Author = u"ゆみ"_s;
    fields.Title = u"タイトル"_s;
    fields.Body = body;
    fields.ReleaseTime = u"2008-07-04 13:30:00"_s;
    return fields;
}

// The record of fields in the WordPress form, and what writing it noted.
QString WordPressRecord(const EntryFields& fields, RecordNotes* notes = nullptr)
{
    QString out;
    AppendExportRecord(out, fields, RecordForm::WordPress, notes);
    return out;
}

// Expects both importers to read the saved bytes of records whole.
void ExpectImportsWhole(const QString& records)
{
    const QByteArray bytes = convert::ToExportBytes(records);
    for (ImportTarget target : {ImportTarget::MovableType, ImportTarget::WordPress}) {
        const convert::ImportVerification verification = convert::VerifyImportBytes(bytes, target);
        EXPECT_TRUE(verification.ImportsWhole()) << convert::ImportVerificationText(verification).toStdString();
    }
}

TEST(WordPressForm, WritesHourZeroAndNoonAsTwelve)
{
    const struct
    {
        QString ReleaseTime;
        QString Expected;
    } cases[] = {
        {u"2008-07-04 00:05:09"_s, u"07/04/2008 12:05:09 AM"_s}, // WordPress dates "00:05:09 AM" 1970
        {u"2008-07-04 12:00:00"_s, u"07/04/2008 12:00:00 PM"_s}, // and "00:00:00 PM" too
        {u"2008-07-04 12:59:59"_s, u"07/04/2008 12:59:59 PM"_s},
        {u"2008-07-04 01:00:00"_s, u"07/04/2008 01:00:00 AM"_s},
        {u"2008-07-04 11:59:59"_s, u"07/04/2008 11:59:59 AM"_s},
        {u"2008-07-04 13:30:00"_s, u"07/04/2008 01:30:00 PM"_s},
        {u"2008-07-04 23:15:00"_s, u"07/04/2008 11:15:00 PM"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ReleaseTime.toStdString());
        EXPECT_EQ(FormatReleaseTime(c.ReleaseTime, RecordForm::WordPress), c.Expected);
        EntryFields fields = FieldsWithBody(u"本文"_s);
        fields.ReleaseTime = c.ReleaseTime;
        const QString record = WordPressRecord(fields);
        EXPECT_EQ(SplitRecordLines(record)[7], u"DATE: "_s + c.Expected);
        ExpectImportsWhole(record);
    }
    EXPECT_EQ(FormatReleaseTime(u"2008-07-04 12:00:00"_s, RecordForm::MovableType), u"07/04/2008 00:00:00 PM"_s);
    EXPECT_EQ(FormatReleaseTime(u"2008-07-04 24:00:00"_s, RecordForm::WordPress), std::nullopt);
}

TEST(WordPressForm, WritesTheFirstCharacterOfMarkupLinesAsAReference)
{
    const struct
    {
        QString Line;
        QString Written;
    } cases[] = {
        {u"-----"_s, u"&#45;----"_s},         // ends the field
        {u"--------"_s, u"&#45;-------"_s},   // ends the record
        {u"-----\t"_s, u"&#45;----\t"_s},     // the TAB escape does not work: WordPress trims it
        {u"  -----  "_s, u"  &#45;----  "_s}, // nor do blanks around it
        {u"STATUS: Draft"_s, u"&#83;TATUS: Draft"_s},
        {u"DATE: soon"_s, u"&#68;ATE: soon"_s},
        {u"PRIMARY CATEGORY: 猫"_s, u"&#80;RIMARY CATEGORY: 猫"_s},
        {u"ALLOW COMMENTS:0"_s, u"&#65;LLOW COMMENTS:0"_s},
        {u"\tAUTHOR: x"_s, u"\t&#65;UTHOR: x"_s},
        {u"BODY:"_s, u"&#66;ODY:"_s}, // switches the section
        {u"EXTENDED BODY:"_s, u"&#69;XTENDED BODY:"_s},
        {u"COMMENT:"_s, u"&#67;OMMENT:"_s},
        {u"0"_s, u"&#48;"_s}, // glued to the next line
        // left alone
        {u"Status: draft"_s, u"Status: draft"_s},
        {u"<p>STATUS: Draft</p>"_s, u"<p>STATUS: Draft</p>"_s},
        {u"------"_s, u"------"_s},
        {u"BODY: text"_s, u"BODY: text"_s},
        {u"00"_s, u"00"_s},
        {u"STATUS"_s, u"STATUS"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        RecordNotes notes;
        const QString record = WordPressRecord(FieldsWithBody(u"前\r\n"_s + c.Line + u"\r\n後"_s), &notes);
        EXPECT_EQ(SplitRecordLines(record).mid(10, 3), (QStringList{u"前"_s, c.Written, u"後"_s}));
        EXPECT_EQ(notes.MarkupEscaped, c.Line != c.Written);
        EXPECT_FALSE(notes.SeparatorEscaped);
        ExpectImportsWhole(record);
    }
}

TEST(WordPressForm, EscapesTheExtendedBodyToo)
{
    EntryFields fields = FieldsWithBody(u"本文"_s);
    fields.ExtendedBody = u"-----\nTITLE: x"_s;
    const QString record = WordPressRecord(fields);
    EXPECT_TRUE(record.contains(u"EXTENDED BODY:\r\n&#45;----\n&#84;ITLE: x\r\n"_s));
    ExpectImportsWhole(record);
}

// A line of text in paragraphs, longer than WordPress reads at once.
QString LongParagraphs(int paragraphs)
{
    QString line;
    for (int i = 0; i < paragraphs; ++i)
        line += u"<p class=\"a\">これは長い行です word%1 続きの文章。</p>"_s.arg(i);
    return line;
}

TEST(WordPressForm, BreaksALongLineInsideATagOrAtABlank)
{
    const QString line = LongParagraphs(400);
    ASSERT_GT(line.toUtf8().size(), 8191);
    RecordNotes notes;
    const QString record = WordPressRecord(FieldsWithBody(line), &notes);
    EXPECT_TRUE(notes.LongLineBroken);
    EXPECT_FALSE(notes.LongLineForced);

    const QString body = record.section(u"BODY:\r\n"_s, 1).section(u"\r\n-----\r\n"_s, 0, 0);
    const QStringList pieces = body.split(u"\r\n"_s);
    ASSERT_GT(pieces.size(), 1);
    QString joined;
    for (const QString& piece : pieces) {
        EXPECT_LE(piece.toUtf8().size() + 1, 8191);
        // a piece ends inside a tag (before its '>') or where a blank was
        EXPECT_TRUE(joined.isEmpty() || piece.startsWith(u'>') || !piece.startsWith(u' '))
            << piece.left(20).toStdString();
        joined += joined.isEmpty() || piece.startsWith(u'>') ? piece : u' ' + piece;
    }
    // only the place of a blank or a break inside a tag differs from the original line
    QString original = line;
    EXPECT_EQ(joined.remove(u' '), original.remove(u' '));
    ExpectImportsWhole(record);
}

TEST(WordPressForm, KeepsTheBlanksOfPreformattedText)
{
    // Inside <pre> a blank that became a line break would change the text; only tags are broken.
    QString line = u"<pre>"_s + QString(9000, u'x').replace(1000, 1, u' ') + u"<b>y</b>"_s + u"</pre>"_s;
    line.replace(5000, 1, u"<i>i</i>"_s);
    RecordNotes notes;
    const QString record = WordPressRecord(FieldsWithBody(line), &notes);
    EXPECT_TRUE(notes.LongLineBroken);
    QString body = record.section(u"BODY:\r\n"_s, 1).section(u"\r\n-----\r\n"_s, 0, 0);
    // the last place within the limit: "</i" + line break + ">"
    EXPECT_EQ(body.count(u"\r\n"_s), 1);
    EXPECT_EQ(body.indexOf(u"\r\n"_s), line.indexOf(u"</i>"_s) + 3);
    EXPECT_TRUE(body.remove(u"\r\n"_s) == line); // compared quietly: 9000 characters
}

TEST(WordPressForm, BreaksALongLineBetweenCharactersWhereNothingHarmlessIs)
{
    // Issue: such lines were left whole; WordPress cut them every 8,191 bytes, inside a character too,
    // and the database refused the post.
    QString script;
    for (int i = 0; i < 2000; ++i)
        script += u"a%1=b;"_s.arg(i % 10);
    const struct
    {
        const char* Name;
        QString Before; // the part of the line before the long run
        QString Run;    // the long run, where the cuts fall
        QString After;
        QChar PieceEnd; // what each piece but the last ends in, or 0 for anything
    } cases[] = {
        {"the text of a <textarea>", u"<textarea>"_s, QString(9000, u'x'), u"</textarea>"_s, {}},
        {"an attribute value", u"<a href=\"http://example.jp/"_s, QString(9000, u'a'), u"\">リンク</a>"_s, {}},
        {"Japanese in an attribute value", u"<img alt=\""_s, QString(5000, u'あ'), u"\">"_s, {}},
        {"a script", u"<script>"_s, script, u"</script>"_s, u';'},
        {"surrogates in a <style>",
         u"<style>"_s,
         QString(5000, QChar(0xD83D)).replace(u"\U0001F600"_s.front(), u"\U0001F600"_s),
         u"</style>"_s,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString line = c.Before + c.Run + c.After;
        ASSERT_GT(line.toUtf8().size(), 8191);
        RecordNotes notes;
        const QString record = WordPressRecord(FieldsWithBody(line), &notes);
        EXPECT_TRUE(notes.LongLineForced);
        EXPECT_FALSE(notes.LongLineBroken);
        const QString body = record.section(u"BODY:\r\n"_s, 1).section(u"\r\n-----\r\n"_s, 0, 0);
        const QStringList pieces = body.split(u"\r\n"_s);
        ASSERT_GT(pieces.size(), 1);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_LE(pieces[i].toUtf8().size(), 8191);
            EXPECT_FALSE(pieces[i].back().isHighSurrogate()); // never inside a character
            // (the first piece may end inside the start tag, before its '>')
            if (!c.PieceEnd.isNull() && i > 0 && i + 1 < pieces.size()) {
                EXPECT_EQ(pieces[i].back(), c.PieceEnd);
            }
        }
        // only a blank the line break took the place of is missing (compared quietly: thousands of characters)
        EXPECT_TRUE(pieces.join(QString()).remove(u' ') == QString(line).remove(u' '));
        ExpectImportsWhole(record);

        // the saved bytes of the command line say the same, entry by entry
        const QString path = testsupport::WriteTempFile(
            testsupport::MakeExport({testsupport::MakeEntry({{"title", "長い行"},
                                                             {"contents", testsupport::XmlText(line)},
                                                             {"relese_dtime", "2008-07-04 13:30:00"}})}),
            u"forced.xml"_s);
        const testsupport::StreamOutput streamed = testsupport::StreamFile(path, RecordForm::WordPress);
        ASSERT_FALSE(streamed.Result.Error.IsError());
        EXPECT_EQ(streamed.Result.Counts.ForcedBreakCount, 1);
        for (const QByteArray& saved : streamed.Bytes.split('\n'))
            EXPECT_LE(saved.size(), 8191);
        EXPECT_TRUE(QString::fromUtf8(streamed.Bytes).toUtf8() == streamed.Bytes); // valid UTF-8
        const convert::ImportVerification verification =
            convert::VerifyImportBytes(streamed.Bytes, ImportTarget::WordPress);
        EXPECT_TRUE(verification.ImportsWhole()) << convert::ImportVerificationText(verification).toStdString();
    }
}

TEST(WordPressForm, NeverBreaksAnEndTagOrACharacterReference)
{
    // References and an end tag right where a piece would end.
    QString line = u"<textarea>"_s + QString(8168, u'x') + u"&amp;&amp;&amp;"_s + QString(100, u'y') + u"</textarea>"_s;
    RecordNotes notes;
    QString body =
        WordPressRecord(FieldsWithBody(line), &notes).section(u"BODY:\r\n"_s, 1).section(u"\r\n-----"_s, 0, 0);
    EXPECT_TRUE(notes.LongLineForced);
    for (const QString& piece : body.split(u"\r\n"_s)) {
        static const QRegularExpression cutReference(u"&[a-z]*$"_s);
        EXPECT_FALSE(cutReference.match(piece).hasMatch()) << piece.right(20).toStdString();
    }
    line = u"<script>"_s + QString(8170, u'x') + u"</script>"_s + QString(100, u'y');
    body = WordPressRecord(FieldsWithBody(line), &notes).section(u"BODY:\r\n"_s, 1).section(u"\r\n-----"_s, 0, 0);
    EXPECT_TRUE(body.contains(u"</script>"_s));
}

// What WordPress stores of a body in the WordPress form: every line trimmed, empty ones dropped,
// joined with LF; then what a reader sees of it: comments gone, the references we write decoded.
QString ShownText(const QString& record)
{
    const QString body = record.section(u"BODY:\r\n"_s, 1).section(u"\r\n-----\r\n"_s, 0, 0);
    QStringList stored;
    for (const QString& line : body.split(QRegularExpression(u"\r?\n"_s))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            stored << trimmed;
    }
    QString shown = stored.join(u'\n').replace(u"\n>"_s, u">"_s); // a line break inside a tag shows nothing
    shown.remove(QRegularExpression(u"<!--.*?-->"_s, QRegularExpression::DotMatchesEverythingOption));
    return shown.replace(u"&#32;"_s, u" "_s).replace(u"&#9;"_s, u"\t"_s);
}

TEST(WordPressForm, BreaksTextWithoutBlanksInsideAComment)
{
    const struct
    {
        const char* Name;
        QString Body;
    } cases[] = {
        {"a Japanese run", QString(3000, u'あ')},
        {"a <pre> line", u"<pre>"_s + QString(9000, u'x') + u"</pre>"_s},
        {"references and surrogates",
         QString(1500, u'&') + u"amp;"_s +
             QString(2000, QChar(0xD83D)).replace(QString(QChar(0xD83D)), u"\U0001F600"_s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordNotes notes;
        const QString record = WordPressRecord(FieldsWithBody(c.Body), &notes);
        EXPECT_TRUE(notes.LongLineBroken);
        EXPECT_FALSE(notes.LongLineForced);
        for (const QString& line : record.split(u"\r\n"_s))
            EXPECT_LE(line.toUtf8().size() + 1, 8191);
        EXPECT_TRUE(record.contains(u"<!--\r\n-->"_s));
        EXPECT_TRUE(ShownText(record) == c.Body); // compared quietly: thousands of characters
        ExpectImportsWhole(record);
    }
}

TEST(WordPressForm, KeepsBlankLinesAndIndentationOfPreformattedText)
{
    const QString body = u"<p>前</p>\n<pre class=\"code\">\n  int x;\n\n\treturn x;\n</pre>\n  後"_s;
    RecordNotes notes;
    const QString record = WordPressRecord(FieldsWithBody(body), &notes);
    EXPECT_TRUE(notes.PreformattedKept);
    EXPECT_TRUE(record.contains(
        u"BODY:\r\n<p>前</p>\n<pre class=\"code\">\n&#32; int x;\n&#32;\n&#9;return x;\n</pre>\n  後\r\n"_s));
    // inside <pre> every line shows as it was (the empty one holds a blank: it shows empty); outside it
    // the indentation did not show anyway
    EXPECT_EQ(ShownText(record), QString(body).replace(u"\n  後"_s, u"\n後"_s).replace(u"\n\n"_s, u"\n \n"_s));
    ExpectImportsWhole(record);
}

TEST(WordPressForm, KeepsWordPressFromCuttingAtAMoreCommentInTheBody)
{
    EntryFields fields = FieldsWithBody(u"前<!--more-->後"_s);
    fields.ExtendedBody = u"続き<!--more-->"_s;
    RecordNotes notes;
    const QString record = WordPressRecord(fields, &notes);
    EXPECT_TRUE(notes.MoreCommentKept);
    EXPECT_TRUE(record.contains(u"BODY:\r\n前<!-- more-->後\r\n"_s));
    EXPECT_TRUE(record.contains(u"EXTENDED BODY:\r\n続き<!--more-->\r\n"_s)); // after WordPress's own cut
    ExpectImportsWhole(record);
}

TEST(WordPressForm, LeavesTheDefaultFormAsItWas)
{
    const EntryFields fields = FieldsWithBody(u"-----\r\nSTATUS: Draft\r\n"_s + QString(9000, u'x'));
    QString plain;
    AppendExportRecord(plain, fields);
    QString movableType;
    RecordNotes notes;
    AppendExportRecord(movableType, fields, RecordForm::MovableType, &notes);
    EXPECT_EQ(movableType, plain);
    EXPECT_TRUE(notes.SeparatorEscaped);
    EXPECT_TRUE(notes.Dated);
    EXPECT_TRUE(plain.contains(u"BODY:\r\n-----\t\r\nSTATUS: Draft\r\n"_s));
}

} // namespace
