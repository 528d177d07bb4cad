// The report before a conversion: each finding on a small export that shows it.

#include "ExportCheck.h"
#include "PictureName.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using convert::CheckExportFile;
using convert::EntryList;
using convert::ExportCheck;
using convert::RecordForm;
using testsupport::MakeEntry;
using testsupport::MakeExport;
using testsupport::WriteTempFile;
using testsupport::XmlText;

namespace {

// The defaults describe an ordinary dated entry with a title and an author, so each test passes
// just the arguments that cause its finding. The fields are positional: reaching the pictures
// means spelling out the time, body and author first.
QByteArray Entry(const QString& title, const QString& releaseTime = u"2008-07-04 13:30:00"_s,
                 const QString& summary = u"本文"_s, const QString& author = u"ゆみ"_s, const QString& picture1 = {},
                 const QString& picture2 = {})
{
    // The keys are element names as the converter reads them, relese_dtime included; with that
    // spelling corrected here, the entries would count as undated.
    return MakeEntry({{"name", XmlText(author)},
                      {"title", XmlText(title)},
                      {"summary", XmlText(summary)},
                      {"relese_dtime", XmlText(releaseTime)},
                      {"img_file1", XmlText(picture1)},
                      {"img_file2", XmlText(picture2)}});
}

// The numbers and details of the entries a finding lists.
std::vector<std::pair<int, QString>> Listed(const EntryList& list)
{
    std::vector<std::pair<int, QString>> listed;
    // First stops at EntryList::Listed entries, so a test with a longer list has to check Count as
    // well.
    for (const convert::EntryRef& entry : list.First)
        listed.emplace_back(entry.Number, entry.Detail);
    return listed;
}

using Numbers = std::vector<std::pair<int, QString>>;

TEST(CheckExport, FindsWhatTheConversionWillDoToEachEntry)
{
    const QString longTitle(256, u'長');
    // An entry's place in this list, counted from 1, is the number the findings below give it.
    // Entry 1 is the ordinary one, and entry 9 is there for the latest release time.
    const QString path = WriteTempFile(MakeExport({
        Entry(u"普通"_s, u"2008-07-04 13:30:00"_s, u"本文"_s, u"ゆみ"_s, u"a.jpg"_s),
        Entry(QString()),
        Entry(u"日付なし"_s, u"2008-13-45 25:61:61"_s),
        Entry(u"区切り線"_s, u"2008-07-04 13:30:00"_s, u"前\n-----\n後"_s),
        Entry(u"前\n後"_s, u"2008-07-04 13:30:00"_s, u"本文"_s, u"ゆ\nみ"_s),
        Entry(u"著者だけ"_s, u"2008-07-04 13:30:00"_s, u"本文"_s, u"ゆ\r\nみ"_s),
        Entry(longTitle),
        Entry(u"画像"_s, u"\n 2007-01-02 03:04:05 \n"_s, u"本文"_s, u"ゆみ"_s, u"../etc/passwd"_s, u"a.jpg"_s),
        Entry(u"最後"_s, u"2009-12-31 23:59:59"_s),
    }));
    const ExportCheck check = CheckExportFile(path);

    // Findings alone do not stop a conversion; ConvertsWhole turns false when an error would end
    // it early.
    EXPECT_TRUE(check.ConvertsWhole());
    EXPECT_EQ(check.EntryCount, 9);
    // Just the entry with the empty title gives no record: 9 - 1 = 8. Entry 3 has an impossible
    // date but is still written, without one.
    EXPECT_EQ(check.RecordCount, 8);
    EXPECT_EQ(Listed(check.EmptyTitles), (Numbers{{2, {}}}));
    EXPECT_EQ(Listed(check.Undated), (Numbers{{3, u"2008-13-45 25:61:61"_s}}));
    EXPECT_EQ(Listed(check.SeparatorLines), (Numbers{{4, {}}}));
    // An entry is listed once however many of its fields lose line breaks, with the field names
    // joined in Detail. Entry 5 breaks both title and author; entry 6 breaks the author alone,
    // with CR LF.
    EXPECT_EQ(Listed(check.JoinedLines), (Numbers{{5, u"タイトルと著者"_s}, {6, u"著者"_s}}));
    // The title is kept as one line, its line break already turned into a space, so a report line
    // cannot be split by it.
    EXPECT_EQ(check.JoinedLines.First[0].Title, u"前 後"_s);
    EXPECT_EQ(Listed(check.LongTitles), (Numbers{{7, u"256"_s}}));
    // The earliest time comes from entry 8, which wraps it in line breaks and spaces; the expected
    // value has them trimmed.
    EXPECT_EQ(check.FirstReleaseTime, u"2007-01-02 03:04:05"_s);
    EXPECT_EQ(check.LastReleaseTime, u"2009-12-31 23:59:59"_s);
    // Entry 1 names a.jpg, entry 8 names ../etc/passwd and a.jpg again: three references, two
    // different names. The refused name counts in both numbers.
    EXPECT_EQ(check.PictureReferences, 3);
    EXPECT_EQ(check.DistinctPictures, 2);
    EXPECT_EQ(Listed(check.UnsafePictures), (Numbers{{8, u"../etc/passwd"_s}}));
    EXPECT_EQ(check.MarkupLines.Count, 0);
}

TEST(CheckExport, ListsTheFirstTwentyEntriesAndCountsTheRest)
{
    std::vector<QByteArray> list;
    for (int i = 1; i <= 25; ++i)
        list.push_back(Entry(u"記事%1"_s.arg(i), u"unknown"_s));
    QByteArray file = MakeExport({});
    QByteArray all;
    for (const QByteArray& entry : list)
        all += entry + '\n';
    // Splices the 25 entries in right after the opening tag. This relies on MakeExport ending that
    // tag's line with a line feed; otherwise nothing is replaced and the count below fails.
    file.replace("<entries>\n", "<entries>\n" + all);
    const ExportCheck check = CheckExportFile(WriteTempFile(file));
    ASSERT_TRUE(check.ConvertsWhole()) << check.Stop.Message.toStdString();
    EXPECT_EQ(check.Undated.Count, 25);
    // Has to be an ASSERT, since back() on an empty vector below would be undefined.
    ASSERT_EQ(check.Undated.First.size(), size_t(EntryList::Listed));
    EXPECT_EQ(check.Undated.First.back().Number, 20);
    EXPECT_EQ(check.Undated.First.back().Title, u"記事20"_s);
    const QString text = convert::ExportCheckText(check);
    // The closing line counts what the list leaves out: 25 - 20 = 5.
    EXPECT_TRUE(text.contains(u"  20 件め「記事20」 公開日時「unknown」\n  ほか 5 件\n"_s)) << text.toStdString();
}

TEST(CheckExport, ReportsTheErrorThatWouldStopTheConversionWithItsPlace)
{
    // The third entry has an element inside its title, which is the error. The fourth lies beyond
    // it and must not reach any count.
    const QString path = WriteTempFile(MakeExport({
        Entry(u"一つめ"_s),
        Entry(u"二つめ"_s, u"unknown"_s),
        MakeEntry({{"title", "<b>太字</b>"}}),
        Entry(u"届かない"_s),
    }));
    const ExportCheck check = CheckExportFile(path);
    EXPECT_FALSE(check.ConvertsWhole());
    EXPECT_EQ(check.Stop.Kind, convert::ErrorKind::FieldNotText);
    // The number depends on how many lines MakeExport writes before the first entry, so a change
    // to its layout moves it.
    EXPECT_EQ(check.Stop.Line, 6);
    EXPECT_EQ(check.RecordCount, 2); // the findings cover the entries before it
    EXPECT_EQ(check.Undated.Count, 1);
    EXPECT_TRUE(convert::ExportCheckText(check).endsWith(
        u"変換はここで止まります (ここまでの記事について報告しました): "_s + check.Stop.Message + u'\n'));

    const QJsonObject json = QJsonDocument::fromJson(convert::ExportCheckJson(check)).object();
    // The fallback is true, so a missing or mistyped key fails the test instead of passing as
    // false.
    EXPECT_EQ(json[u"convertsWhole"_s].toBool(true), false);
    EXPECT_EQ(json[u"stop"_s][u"line"_s].toInt(), 6);
    EXPECT_EQ(json[u"stop"_s][u"message"_s].toString(), check.Stop.Message);
}

TEST(CheckExport, ReportsAnExportItCannotRead)
{
    const ExportCheck unreadable = CheckExportFile(testsupport::TempDir() + u"/missing.xml"_s);
    EXPECT_EQ(unreadable.Stop.Kind, convert::ErrorKind::Unreadable);
    // The text ends with three elements still open. Where the parser notices that is its own
    // affair, so the test asks just for some line above 0.
    const ExportCheck malformed = CheckExportFile(WriteTempFile("<export><entries><entry>"));
    EXPECT_EQ(malformed.Stop.Kind, convert::ErrorKind::NotWellFormed);
    EXPECT_GT(malformed.Stop.Line, 0);
}

TEST(CheckExport, FindsWhatTheWordPressFormChanges)
{
    // Entry 1 has a body line that reads like a field of the record. Entry 2 has 9,000 characters
    // without a space to break at, after a textarea tag. Entry 3 has 5,000 + 1 + 5,000 characters
    // with a space in the middle, so its line can be broken there.
    const QString path = WriteTempFile(MakeExport({
        Entry(u"項目名"_s, u"2008-07-04 00:30:00"_s, u"前\nSTATUS: Draft\n後"_s),
        Entry(u"長い行"_s, u"2008-07-04 13:30:00"_s, u"<textarea>\n"_s + QString(9000, u'x')),
        Entry(u"折れる行"_s, u"2008-07-04 13:30:00"_s, QString(5000, u'x') + u' ' + QString(5000, u'y')),
    }));
    const ExportCheck check = CheckExportFile(path, RecordForm::WordPress);
    EXPECT_EQ(Listed(check.MarkupLines), (Numbers{{1, {}}}));
    EXPECT_EQ(Listed(check.LongLinesForced), (Numbers{{2, {}}}));
    EXPECT_EQ(Listed(check.LongLinesBroken), (Numbers{{3, {}}}));
    EXPECT_EQ(check.SeparatorLines.Count, 0);
    const QJsonObject json = QJsonDocument::fromJson(convert::ExportCheckJson(check)).object();
    EXPECT_EQ(json[u"target"_s].toString(), u"wordpress"_s);
    EXPECT_EQ(json[u"longLinesForced"_s][u"entries"_s][0][u"title"_s].toString(), u"長い行"_s);
}

TEST(CheckExport, WritesTheReportAsText)
{
    // One entry with everything, one left out for its empty title, and one with an empty time.
    // With a single dated entry, the range of release times starts and ends on the same value.
    const QString path = WriteTempFile(MakeExport({
        Entry(u"一つめ"_s, u"2008-07-04 13:30:00"_s, u"本文"_s, u"ゆみ"_s, u"a.jpg"_s),
        Entry(QString()),
        Entry(u"二つめ"_s, u""_s),
    }));
    const ExportCheck check = CheckExportFile(path);
    // The adjacent literals join into one before .arg applies, and .arg binds tighter than +. So
    // the size fills %1 in the report lines, while a percent sign in the path stays untouched.
    EXPECT_EQ(convert::ExportCheckText(check), u"変換前チェック: "_s + path +
                                                   u"\n"
                                                   "記事 3 件のうち 2 件を書き出します。\n"
                                                   "書き出すファイルの大きさ: %1 バイト\n"
                                                   "タイトルが空で書き出さない記事: 1 件\n"
                                                   "  2 件め「」\n"
                                                   "日時なしで書き出す記事 (インポートした日時になります): 1 件\n"
                                                   "  3 件め「二つめ」 公開日時「」\n"
                                                   "公開日時: 2008-07-04 13:30:00 から 2008-07-04 13:30:00 まで\n"
                                                   "画像の参照: 1 件 (異なる名前 1 件)\n"
                                                   "画像を取り戻すと 1 件を取得し、0 件の名前は断ります。\n"
                                                   "最後まで変換できます。\n"_s.arg(check.OutputBytes));
    // The size foretold by the check must equal, byte for byte, what the streaming conversion of
    // the same file gives.
    EXPECT_EQ(check.OutputBytes, testsupport::StreamFile(path).Bytes.size());
}

TEST(CheckExport, SaysWhenTheFileIsOverWhatServicesTake)
{
    // 2,100 entries of 1,000 bytes of body each: over 2 MB, under 5,000 entries
    const QString body(1000, u'x');
    QByteArray xml = "<export><entries>";
    for (int i = 0; i < 2100; ++i)
        xml += Entry(u"日記"_s, u"2008-07-04 13:30:00"_s, body);
    xml += "</entries></export>";
    const ExportCheck check = CheckExportFile(WriteTempFile(xml));
    // The bodies alone come to 2,100 x 1,000 = 2,100,000 bytes, already past 2 x 1,024 x 1,024 =
    // 2,097,152.
    EXPECT_GT(check.OutputBytes, ExportCheck::UploadLimitBytes);
    const QString text = convert::ExportCheckText(check);
    EXPECT_TRUE(text.contains(
        u"2 MB を超えます。WordPress の標準のアップロード上限を超えるため、--split-size 2M で分けて書き出せます。\n"_s));
    // The limit on entries is reported separately from the one on size, and 2,100 entries stay
    // under it.
    EXPECT_FALSE(text.contains(u"5,000"_s));
    const QJsonObject json = QJsonDocument::fromJson(convert::ExportCheckJson(check)).object();
    EXPECT_EQ(json[u"overUploadLimit"_s].toBool(), true);
    EXPECT_EQ(json[u"overServiceLimit"_s].toBool(), false);
}

TEST(CheckExport, CountsThePicturesTheRetrievalWillAskForAndRefuse)
{
    // Names are compared after trimming, so the first entry's padded name equals the second's. The
    // img_file2 of blanks alone is no reference.
    const QString path = WriteTempFile(MakeExport({
        MakeEntry({{"title", "一"}, {"img_file1", "\n  images/200801/a.jpg\n"}, {"img_file2", " \n "}}),
        MakeEntry({{"title", "二"}, {"img_file1", "images/200801/a.jpg"}, {"img_file3", "../evil.jpg"}}),
    }));
    const ExportCheck check = CheckExportFile(path);
    EXPECT_EQ(check.PictureReferences, 3);
    EXPECT_EQ(check.DistinctPictures, 2);
    // Requests follow references, not distinct names: 3 references less the refused ../evil.jpg
    // leave 2, both for the same picture.
    EXPECT_EQ(check.RequestedPictures, 2);
    EXPECT_EQ(check.UnsafePictures.Count, 1);
    EXPECT_TRUE(convert::ExportCheckText(check).contains(u"画像を取り戻すと 2 件を取得し、1 件の名前は断ります。\n"_s));
}

TEST(IsSafePictureName, RefusesNamesThatLeaveThePictureFolder)
{
    // A ".." is refused as a whole path segment, so a..b.jpg passes. Backslashes separate segments
    // just as slashes do. A letter and colon at the start count as a drive, whereas 1:a.jpg passes
    // because a digit is no drive letter.
    const struct
    {
        QString Name;
        bool Safe;
    } cases[] = {
        {u"a.jpg"_s, true},
        {u"images/200801/a.jpg"_s, true},
        {u"a..b.jpg"_s, true},
        {u"./a.jpg"_s, true},
        {u"画像.jpg"_s, true},
        {QString(), false},
        {u"/etc/passwd"_s, false},
        {u"../a.jpg"_s, false},
        {u"images/../../a.jpg"_s, false},
        {u"images/.."_s, false},
        {u"..\\a.jpg"_s, false},
        {u"images\\..\\..\\a.jpg"_s, false},
        {u"\\\\server\\a.jpg"_s, false},
        {u"images\\a.jpg"_s, true},
        {u"C:a.jpg"_s, false},
        {u"c:/a.jpg"_s, false},
        {u"1:a.jpg"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(convert::IsSafePictureName(c.Name), c.Safe);
    }
}

} // namespace
