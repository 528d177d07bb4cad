// The report before a conversion, as text and as JSON. The findings come from ExportCheck.cpp.

#include "ExportCheck.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// One finding of the text report: a heading with the count, then the entries listed.
struct TextFinding
{
    // Points into the ExportCheck being reported and owns nothing, so the check must outlive the
    // finding.
    const EntryList* List;
    QString Heading;
    QString DetailFormat; // how an entry's Detail is shown after its title ("%1" stands for it)
};

// Appends one line per listed entry. The list holds the first few entries while Count covers them
// all, so the remainder is given as a number at the end.
void AppendList(QString& text, const EntryList& list, const QString& detailFormat)
{
    for (const EntryRef& entry : list.First) {
        // The number goes in first and the title last, so a title that itself contains "%1" or
        // "%2" is shown as it stands.
        text += u"  %1 件め「%2」"_s.arg(entry.Number).arg(entry.Title);
        // The detail is formatted in a string of its own and then appended; calling arg on the
        // joined text would also replace a place marker in the title.
        if (!detailFormat.isEmpty())
            text += detailFormat.arg(entry.Detail);
        text += u'\n';
    }
    // With Count 25 and 20 entries listed, this line reports 5 more.
    if (list.Count > int(list.First.size()))
        text += u"  ほか %1 件\n"_s.arg(list.Count - int(list.First.size()));
}

// Builds the findings in the order the report prints them, including those with a count of zero,
// which ExportCheckText skips. An empty DetailFormat means the entries show their title only.
std::vector<TextFinding> TextFindings(const ExportCheck& check)
{
    std::vector<TextFinding> findings{
        {&check.EmptyTitles, u"タイトルが空で書き出さない記事"_s, {}},
        {&check.Undated, u"日時なしで書き出す記事 (インポートした日時になります)"_s, u" 公開日時「%1」"_s},
        {&check.JoinedLines, u"改行を空白にするタイトル・著者"_s, u" (%1)"_s},
        {&check.LongTitles, u"255 文字を超えるタイトル"_s, u" (%1 文字)"_s},
    };
    // These findings apply to one form only; ExportCheckJson makes the same division, so a new
    // finding has to be added in both places.
    if (check.Form == RecordForm::WordPress) {
        findings.push_back(
            {&check.TimeGiven, u"日時が読めず、前の記事の後など予約投稿にならない日時で書き出す記事"_s, u" 「%1」"_s});
        findings.push_back({&check.TimeMoved, u"前の記事とタイトルも日時も同じため、日時をずらす記事"_s, u" → %1"_s});
        findings.push_back(
            {&check.MarkupLines, u"区切り線・見出し・項目名と読まれる行の先頭を文字参照にする記事"_s, {}});
        findings.push_back({&check.LongLinesBroken, u"長い行を HTML の区切りで改行する記事"_s, {}});
        findings.push_back({&check.LongLinesForced,
                            u"長い行を害のない所で改行できず、文字の間で改行する記事 (属性の値や <script> などの中)"_s,
                            {}});
    } else {
        findings.push_back({&check.SeparatorLines, u"本文の区切り線と同じ行に TAB を付ける記事"_s, {}});
    }
    findings.push_back({&check.UnsafePictures, u"安全でない名前のため取り戻さない画像"_s, u" 「%1」"_s});
    return findings;
}

// Any form other than WordPress is named movabletype. Scripts read these values from the JSON
// report, so changing them breaks those scripts.
QString FormName(RecordForm form)
{
    return form == RecordForm::WordPress ? u"wordpress"_s : u"movabletype"_s;
}

// "count" covers all entries, while "entries" holds at most EntryList::Listed of them: a count of
// 25 comes with 20 items, and a script can compare the two to see that the list was cut. An empty
// detailKey leaves the detail out.
QJsonObject ListJson(const EntryList& list, const QString& detailKey)
{
    QJsonArray entries;
    for (const EntryRef& entry : list.First) {
        QJsonObject item{{u"number"_s, entry.Number}, {u"title"_s, entry.Title}};
        // Detail is a QString, so a number in it comes out as a JSON string: a length of 300 is
        // written as "300".
        if (!detailKey.isEmpty())
            item.insert(detailKey, entry.Detail);
        entries.append(item);
    }
    return {{u"count"_s, list.Count}, {u"entries"_s, entries}};
}

} // namespace

QString ExportCheckText(const ExportCheck& check)
{
    QString text = u"変換前チェック: %1\n"_s.arg(QDir::toNativeSeparators(check.Path));
    if (check.Form == RecordForm::WordPress)
        text += u"形式: WordPress 向け\n"_s;
    text += u"記事 %1 件のうち %2 件を書き出します。\n"_s.arg(check.EntryCount).arg(check.RecordCount);
    // The L in the place marker groups the digits as the default locale does.
    text += u"書き出すファイルの大きさ: %L1 バイト\n"_s.arg(check.OutputBytes);
    // The limit itself still passes: 2097152 bytes give no notice, 2097153 do.
    if (check.OutputBytes > ExportCheck::UploadLimitBytes)
        text +=
            u"2 MB を超えます。WordPress の標準のアップロード上限を超えるため、--split-size 2M で分けて書き出せます。\n"_s;
    // Either limit alone is enough for the notice. The records written are counted, not the
    // entries read, so entries left out for an empty title don't add to the 5,000.
    if (check.RecordCount > ExportCheck::ServiceEntryLimit || check.OutputBytes > ExportCheck::ServiceLimitBytes)
        text +=
            u"記事 5,000 件か 100 MB を超えます。一つのファイルでは受け付けないサービスがあり、--split-entries 5000 で分けて書き出せます。\n"_s;
    for (const TextFinding& finding : TextFindings(check)) {
        if (finding.List->Count == 0)
            continue;
        text += u"%1: %2 件\n"_s.arg(finding.Heading).arg(finding.List->Count);
        AppendList(text, *finding.List, finding.DetailFormat);
    }
    // The two times are set together, so testing the first one covers both.
    if (!check.FirstReleaseTime.isEmpty())
        text += u"公開日時: %1 から %2 まで\n"_s.arg(check.FirstReleaseTime, check.LastReleaseTime);
    text += u"画像の参照: %1 件 (異なる名前 %2 件)\n"_s.arg(check.PictureReferences).arg(check.DistinctPictures);
    if (check.PictureReferences > 0)
        text += u"画像を取り戻すと %1 件を取得し、%2 件の名前は断ります。\n"_s.arg(check.RequestedPictures)
                    .arg(check.UnsafePictures.Count);
    if (!check.BodiesBlogUrl.isEmpty())
        text += u"本文の画像が参照しているブログのアドレス: %1 (%2 件)\n"_s.arg(check.BodiesBlogUrl)
                    .arg(check.BodiesBlogReferences);
    // This comes last because a stop qualifies everything above it: the counts and lists then
    // cover only the entries before the stop.
    if (check.ConvertsWhole())
        text += u"最後まで変換できます。\n"_s;
    else
        text += u"変換はここで止まります (ここまでの記事について報告しました): %1\n"_s.arg(check.Stop.Message);
    return text;
}

// Gives the same findings as ExportCheckText under fixed keys. Lists that are empty stay in the
// report with a count of 0, where the text drops them, and the path keeps its separators as given.
QByteArray ExportCheckJson(const ExportCheck& check)
{
    QJsonObject report{
        {u"file"_s, check.Path},
        {u"target"_s, FormName(check.Form)},
        {u"entries"_s, check.EntryCount},
        {u"records"_s, check.RecordCount},
        {u"outputBytes"_s, check.OutputBytes},
        {u"overUploadLimit"_s, check.OutputBytes > ExportCheck::UploadLimitBytes},
        {u"overServiceLimit"_s,
         check.RecordCount > ExportCheck::ServiceEntryLimit || check.OutputBytes > ExportCheck::ServiceLimitBytes},
        {u"emptyTitles"_s, ListJson(check.EmptyTitles, {})},
        {u"undated"_s, ListJson(check.Undated, u"releaseTime"_s)},
        {u"joinedLines"_s, ListJson(check.JoinedLines, u"field"_s)},
        {u"longTitles"_s, ListJson(check.LongTitles, u"length"_s)},
        {u"convertsWhole"_s, check.ConvertsWhole()},
    };
    // The keys of the other form are absent rather than empty, so a script must look at "target"
    // before it expects them.
    if (check.Form == RecordForm::WordPress) {
        report.insert(u"timeGiven"_s, ListJson(check.TimeGiven, u"time"_s));
        report.insert(u"timeMoved"_s, ListJson(check.TimeMoved, u"time"_s));
        report.insert(u"markupLines"_s, ListJson(check.MarkupLines, {}));
        report.insert(u"longLinesBroken"_s, ListJson(check.LongLinesBroken, {}));
        report.insert(u"longLinesForced"_s, ListJson(check.LongLinesForced, {}));
    } else {
        report.insert(u"separatorLines"_s, ListJson(check.SeparatorLines, {}));
    }
    // Null when no record has a date, so a script need not test for empty strings. This object is
    // separate from the "releaseTime" string inside the items of "undated".
    report.insert(u"releaseTime"_s, check.FirstReleaseTime.isEmpty() ? QJsonValue()
                                                                     : QJsonObject{{u"first"_s, check.FirstReleaseTime},
                                                                                   {u"last"_s, check.LastReleaseTime}});
    report.insert(u"pictures"_s,
                  QJsonObject{{u"references"_s, check.PictureReferences},
                              {u"distinct"_s, check.DistinctPictures},
                              {u"requested"_s, check.RequestedPictures},
                              {u"unsafe"_s, ListJson(check.UnsafePictures, u"name"_s)},
                              {u"bodiesBlogUrl"_s,
                               check.BodiesBlogUrl.isEmpty() ? QJsonValue() : QJsonValue(check.BodiesBlogUrl)},
                              {u"bodiesBlogReferences"_s, check.BodiesBlogReferences}});
    // Null exactly when "convertsWhole" is true; otherwise it carries the error's message and
    // place.
    report.insert(u"stop"_s, check.ConvertsWhole() ? QJsonValue()
                                                   : QJsonObject{{u"message"_s, check.Stop.Message},
                                                                 {u"line"_s, check.Stop.Line},
                                                                 {u"column"_s, check.Stop.Column}});
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

} // namespace convert
