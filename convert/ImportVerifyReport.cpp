// The report on an import file, as text and as JSON. The findings come from ImportVerify.cpp.

#include "ImportVerify.h"

#include "NativePath.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// One row of the table below. Kind repeats the row's index so that InKindOrder can check the order
// while compiling.
struct ProblemText
{
    ImportProblem Kind;
    // Goes into the JSON as the kind of a finding and as a key of counts, so a changed name breaks
    // scripts that look for it.
    const char* Name; // for scripts
    // A %1 in it is replaced by the finding's Detail, so a kind whose message has one must be
    // reported with a Detail.
    const char16_t* Message;
};

// Looked up by kind as the index. A row left out in the middle shifts those after it, and one left
// out at the end leaves a zero-filled row whose Kind is ByteOrderMark; InKindOrder rejects both.
constexpr std::array<ProblemText, ImportProblemCount> ProblemTexts{{
    {ImportProblem::ByteOrderMark, "byteOrderMark",
     u"ファイルの先頭に BOM があります。最初の記事の AUTHOR が読まれません。"},
    {ImportProblem::LongTitle, "longTitle", u"タイトルが %1 文字あり、255 文字を超えます。"},
    {ImportProblem::CrLfLineEnds, "crLfLineEnds",
     u"区切り線の改行が CR LF です。区切りにならず、記事と欄がつながります。"},
    {ImportProblem::SeparatorWithBlanks, "separatorWithBlanks",
     u"区切り線の後ろに空白があります。区切りにならず、前後がつながります。"},
    {ImportProblem::UnreadableDate, "unreadableDate", u"DATE の値を読めません。インポートはここで止まります。"},
    {ImportProblem::UnreadableStatus, "unreadableStatus", u"STATUS の値を読めません。インポートはここで止まります。"},
    {ImportProblem::UnreadablePings, "unreadablePings",
     u"ALLOW PINGS の値が 0 でも 1 でもありません。インポートはここで止まります。"},
    {ImportProblem::LowerCaseMeridiem, "lowerCaseMeridiem", u"DATE の am/pm が小文字です。午前として読まれます。"},
    {ImportProblem::TwoDigitYear, "twoDigitYear", u"DATE の年が 2 桁以下です。1900 年が足されます。"},
    {ImportProblem::DateOutOfRange, "dateOutOfRange", u"DATE が暦にない日時です。そのまま取り込まれます。"},
    {ImportProblem::StrayMetadataLine, "strayMetadataLine",
     u"項目名のない行です。読まれずに捨てられます (前の行の値にあった改行でしょうか)。"},
    {ImportProblem::RepeatedKey, "repeatedKey", u"%1 が二度あります。後の値が使われます。"},
    {ImportProblem::FieldEndedEarly, "fieldEndedEarly",
     u"本文の途中の「-----」行で欄が終わり、その後の文章が失われます。"},
    {ImportProblem::NoKeys, "noKeys",
     u"項目が一つもありません。前の記事の本文の「--------」行で切れた残りが、タイトルのない記事になります。"},
    {ImportProblem::NoSections, "noSections", u"「-----」の行がないため、この記事は黙って読み飛ばされます。"},
    {ImportProblem::Date1970, "date1970", u"WordPress は DATE を読めず、1970 年 1 月 1 日の記事になります。"},
    {ImportProblem::BodyLineIsKey, "bodyLineIsKey",
     u"本文の行が WordPress では %1 の項目として読まれ、本文から消えます。"},
    {ImportProblem::BodyLineIsSection, "bodyLineIsSection",
     u"本文の行が WordPress では欄の名前として読まれ、欄が切り替わります。"},
    {ImportProblem::EscapedSeparator, "escapedSeparator",
     u"TAB を付けた区切り線は WordPress では区切り線として読まれ、本文がここで終わります。"},
    {ImportProblem::LostAfterSeparator, "lostAfterSeparator",
     u"区切り線の後に欄の名前がありません。WordPress ではここからの文章が失われます。"},
    {ImportProblem::LoneZero, "loneZero", u"「0」だけの行は WordPress では次の行とつながります。"},
    {ImportProblem::LongLine, "longLine", u"行が %1 バイトあり、WordPress では 8191 バイトごとに切れます。"},
    {ImportProblem::DuplicateEntry, "duplicateEntry",
     u"前の記事と同じタイトル (大文字小文字・濁点・かなの種類・全角半角は区別されません) "
     u"で、日時も同じか日時がありません。"
     u"WordPress は重複として読み飛ばします。"},
    {ImportProblem::UnknownStatus, "unknownStatus",
     u"STATUS の値を WordPress は知りません。記事はどの一覧にも出ません。"},
    {ImportProblem::LastRecordUnsaved, "lastRecordUnsaved",
     u"最後の記事の後に「--------」の行がありません。WordPress はこの記事を保存しません。"},
    {ImportProblem::InvalidUtf8, "invalidUtf8",
     u"UTF-8 として読めないバイトがあります。Movable Type では文字が化け、WordPress ではこの記事が保存されません。"},
    {ImportProblem::LoneCrLineEnds, "loneCrLineEnds",
     u"改行が CR だけです。インポートでは一つの長い行になり、区切りが見つかりません。"},
    {ImportProblem::PreformattedChanged, "preformattedChanged",
     u"(表示が変わります) <pre> の中の空行と行頭の空白が WordPress では失われます。"},
    {ImportProblem::MoreInBody, "moreInBody",
     u"(表示が変わります) 本文に <!--more があり、WordPress は記事の続きをここで切ります。"},
    {ImportProblem::UndatedTitle, "undatedTitle",
     u"(注意) 日時がないため、WordPress "
     u"はタイトルだけで重複を調べます。ブログに同じタイトルの記事があれば読み飛ばされます。"},
    {ImportProblem::BlankLinesLost, "blankLinesLost",
     u"(注意) 本文の空行と行頭の空白は WordPress では失われます (<pre> の外なので、変わるのは段落の分け方だけです)。"},
}};

constexpr bool InKindOrder()
{
    for (size_t i = 0; i < ProblemTexts.size(); ++i) {
        if (size_t(ProblemTexts[i].Kind) != i)
            return false;
    }
    return true;
}
static_assert(InKindOrder(), "one text for each kind, in the order of the kinds");

const ProblemText& TextOf(ImportProblem kind)
{
    return ProblemTexts[size_t(kind)];
}

QString MessageOf(const ImportFinding& finding)
{
    QString message = QString::fromUtf16(TextOf(finding.Kind).Message);
    // LongTitle with Detail "300" gets 300 in place of %1. SeparatorWithBlanks carries its number
    // of dashes as Detail, but its message has no place for it, and calling arg on such a string
    // makes Qt print a warning.
    if (message.contains(u"%1"))
        message = message.arg(finding.Detail);
    return message;
}

QString TargetName(ImportTarget target)
{
    return target == ImportTarget::WordPress ? u"WordPress"_s : u"Movable Type"_s;
}

} // namespace

QString ImportVerificationText(const ImportVerification& verification)
{
    QString text =
        u"インポート検査 (%1): %2\n"_s.arg(TargetName(verification.Target), DisplayNativePath(verification.Path));
    // A read error ends the text here: findings gathered before the failure are left out, while
    // the JSON report still gives them.
    if (verification.ReadError.IsError())
        return text + verification.ReadError.Message + u'\n';
    text += u"記事 %1 件\n"_s.arg(verification.RecordCount);
    for (const ImportFinding& finding : verification.Findings) {
        // The message goes in last, so a percent sign followed by a digit in its Detail is not
        // taken for a place marker.
        text += u"%1 件めの記事 (%2 行): %3\n"_s.arg(finding.Record).arg(finding.Line).arg(MessageOf(finding));
        if (!finding.Text.isEmpty())
            text += u"    「%1」\n"_s.arg(finding.Text);
    }
    // Findings stops at Listed entries while Counts goes on, so the difference is what the list
    // leaves out. With 250 problems and a list of 190 problems and 10 changes, the text says 60
    // more; unlisted changes and notices are not in that number.
    int listedProblems = 0;
    for (const ImportFinding& finding : verification.Findings)
        listedProblems += IsNotice(finding.Kind) || IsChange(finding.Kind) ? 0 : 1;
    if (verification.ProblemCount() > listedProblems)
        text += u"ほか %1 件\n"_s.arg(verification.ProblemCount() - listedProblems);
    // The list names this notice once, so its full number has to come from Counts.
    if (const int blankLines = verification.Counts[size_t(ImportProblem::BlankLinesLost)]; blankLines > 0)
        text += u"空行と行頭の空白が失われる記事: %1 件\n"_s.arg(blankLines);
    // The strictest verdict is asked first, since a file that imports whole also keeps every
    // entry. A ReadError has already returned above, so the last branch means that ProblemCount is
    // above 0.
    if (verification.ImportsWhole())
        text += u"問題はありません。最後までインポートできます。\n"_s;
    else if (verification.KeepsEveryEntry())
        text += u"表示が変わる所 %1 件: 記事はすべてインポートされますが、見え方が元と変わります。\n"_s.arg(
            verification.ChangeCount());
    else
        text += u"問題 %1 件: このままでは全体をインポートできません。\n"_s.arg(verification.ProblemCount());
    return text;
}

QByteArray ImportVerificationJson(const ImportVerification& verification)
{
    QJsonArray findings;
    for (const ImportFinding& finding : verification.Findings) {
        // Detail has no field of its own and reaches scripts inside message. A finding with both
        // notice and change false is one that ProblemCount counts.
        findings.append(QJsonObject{
            {u"record"_s, finding.Record},
            {u"line"_s, finding.Line},
            {u"kind"_s, QLatin1StringView(TextOf(finding.Kind).Name)},
            {u"aborts"_s, AbortsImport(finding.Kind)},
            {u"notice"_s, IsNotice(finding.Kind)},
            {u"change"_s, IsChange(finding.Kind)},
            {u"message"_s, MessageOf(finding)},
            {u"text"_s, finding.Text},
        });
    }
    QJsonObject counts;
    for (int kind = 0; kind < ImportProblemCount; ++kind) {
        // Kinds without findings are left out, so a script must take an absent key as 0. The
        // numbers include findings beyond the listed ones.
        if (const int count = verification.Counts[size_t(kind)]; count > 0)
            counts.insert(QLatin1StringView(ProblemTexts[size_t(kind)].Name), count);
    }
    // readError is null when no error occurred. The numbers of problems, changes and notices add
    // up to the sum of counts, as each kind falls in exactly one of the three. The path is given
    // as stored, without the DisplayNativePath conversion of the text report.
    const QJsonObject report{
        {u"file"_s, verification.Path},
        {u"target"_s, verification.Target == ImportTarget::WordPress ? u"wordpress"_s : u"movabletype"_s},
        {u"readError"_s, verification.ReadError.IsError() ? QJsonValue(verification.ReadError.Message) : QJsonValue()},
        {u"records"_s, verification.RecordCount},
        {u"problems"_s, verification.ProblemCount()},
        {u"changes"_s, verification.ChangeCount()},
        {u"notices"_s, verification.NoticeCount()},
        {u"counts"_s, counts},
        {u"findings"_s, findings},
        {u"importsWhole"_s, verification.ImportsWhole()},
        {u"keepsEveryEntry"_s, verification.KeepsEveryEntry()},
    };
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

} // namespace convert
