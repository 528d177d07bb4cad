// What a picture name and the blog's address may be: the one judgement every front end uses, and
// how addresses written in bodies are compared with the blog's.
#include "BlogAddress.h"
#include "BodyPictures.h"
#include "ExportCheck.h"
#include "ExportIndex.h"
#include "NativePath.h"
#include "PictureFile.h"
#include "PictureName.h"
#include "PictureRetrieval.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;
using Kind = convert::PictureNameVerdict::Kind;

namespace {

TEST(JudgePictureName, RefusesControlCharactersAndChecksTheNameThatIsWritten)
{
    const struct
    {
        const char* Label;
        QString Name;
        bool NeedsExtension;
        Kind What;
        QString Path;   // when usable
        QString Reason; // when not
    } cases[] = {
        {"plain", u"a.jpg"_s, true, Kind::Usable, u"a.jpg"_s, {}},
        {"empty and dot segments are left out", u"./img//a.jpg"_s, true, Kind::Usable, u"img/a.jpg"_s, {}},
        {"a final slash names the same file", u"img/a.jpg/"_s, true, Kind::Usable, u"img/a.jpg"_s, {}},
        {"no extension asked for", u"photo"_s, false, Kind::Usable, u"photo"_s, {}},
        {"astral characters are whole", u"😀.png"_s, true, Kind::Usable, u"😀.png"_s, {}},
        // A NUL cuts the name where the file is opened: ".." + NUL passed the ".." check and wrote one
        // folder up, and "x" + NUL + ".jpg" passed the extension check.
        {"NUL after a parent folder",
         u"..\0/victim.rc\0.jpg"_s,
         true,
         Kind::BadCharacter,
         {},
         u"制御文字 (U+0000) を含む"_s},
        {"NUL before the extension", u"x\0.jpg"_s, true, Kind::BadCharacter, {}, u"制御文字 (U+0000) を含む"_s},
        {"line break", u"a\nb.jpg"_s, false, Kind::BadCharacter, {}, u"制御文字 (U+000A) を含む"_s},
        {"TAB", u"a\tb.jpg"_s, false, Kind::BadCharacter, {}, u"制御文字 (U+0009) を含む"_s},
        {"DEL", u"a\x7f.jpg"_s, false, Kind::BadCharacter, {}, u"制御文字 (U+007F) を含む"_s},
        {"a C1 control", u"a\u0085.jpg"_s, false, Kind::BadCharacter, {}, u"制御文字 (U+0085) を含む"_s},
        {"a lone surrogate",
         u"a"_s + QChar(0xD800) + u".jpg"_s,
         false,
         Kind::BadCharacter,
         {},
         u"文字として読めない部分 (U+D800) を含む"_s},
        {"parent folder", u"a/../../b.jpg"_s, true, Kind::LeavesFolder, {}, u"「..」を含む"_s},
        {"absolute", u"/etc/a.jpg"_s, true, Kind::LeavesFolder, {}, u"絶対パス"_s},
        {"only separators", u"/"_s, false, Kind::LeavesFolder, {}, u"絶対パス"_s},
        // Found by PictureNameFuzzer: the body reference was taken, and its path refused afterwards.
        {"a drive letter once the dot folder is left out",
         u".//b:c.jpe"_s,
         true,
         Kind::LeavesFolder,
         {},
         u"ドライブ名付き"_s},
        {"only dots", u"./."_s, false, Kind::Empty, {}, u"ファイル名がない"_s},
        {"the extension is on a folder", u"a.jpg/x"_s, true, Kind::NotPicture, {}, u"画像の拡張子で終わらない"_s},
        {"an extension alone is no file name", u".jpg"_s, true, Kind::NotPicture, {}, u"画像の拡張子で終わらない"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        const convert::PictureNameVerdict verdict = convert::JudgePictureName(c.Name, c.NeedsExtension);
        EXPECT_EQ(int(verdict.What), int(c.What));
        EXPECT_EQ(verdict.Path, c.Path);
        EXPECT_EQ(verdict.Reason, c.Reason);
    }
}

TEST(DisplayPictureName, ShowsControlCharactersAsEscapes)
{
    EXPECT_EQ(convert::DisplayPictureName(u"..\0/victim.rc\0.jpg"_s), u"..%00/victim.rc%00.jpg"_s);
    EXPECT_EQ(convert::DisplayPictureName(u"写真\n.jpg"_s), u"写真%0A.jpg"_s);
    EXPECT_EQ(convert::DisplayPictureName(u"a"_s + QChar(0xDC80)), u"a\uFFFD"_s);
}

// The server is asked for the path the file is written to, not for the name as the export has it.
TEST(PlacePicture, AsksForThePathItWrites)
{
    const convert::PicturePlace place =
        convert::PlacePicture(u"http://blog.example.jp/b/"_s, u"/p/"_s, u"./img//a b.jpg"_s, true);
    ASSERT_TRUE(place.IsSafe()) << place.Problem.toStdString();
    EXPECT_EQ(place.Name, u"img/a b.jpg"_s);
    EXPECT_EQ(place.Address.toEncoded(), "http://blog.example.jp/b/img/a%20b.jpg");
    EXPECT_EQ(place.Destination, u"/p/img/a b.jpg"_s);

    const convert::PicturePlace nul = convert::PlacePicture(u"http://blog.example.jp/b/"_s, u"/p/"_s, u"x\0.jpg"_s);
    EXPECT_EQ(nul.Problem, u"画像名「x%00.jpg」は使えない名前なので取得しませんでした (制御文字 (U+0000) を含む)。"_s);
    EXPECT_TRUE(nul.Destination.isEmpty());
}

// The file of an emoji whose low half looks like a carried byte (U+1F4F7 ends in U+DCF7) was written
// under other bytes than the ones asked for.
TEST(PlacePicture, WritesTheBytesItAsksFor)
{
    const convert::PicturePlace place =
        convert::PlacePicture(u"http://blog.example.jp/b/"_s, u"/p/"_s, u"\U0001F4F7.jpg"_s, true);
    ASSERT_TRUE(place.IsSafe());
    EXPECT_EQ(place.Address.toEncoded(), "http://blog.example.jp/b/%F0%9F%93%B7.jpg");
    const convert::PictureWalk walk = convert::WalkOfPicture(u"/p/"_s, place.Name);
    ASSERT_EQ(walk.Segments.size(), 1);
    EXPECT_EQ(convert::EncodeNativePath(walk.Segments[0]), "\xF0\x9F\x93\xB7.jpg");
}

TEST(ReadBlogAddress, EndsEveryAddressWithASlash)
{
    const struct
    {
        QString Text;
        QString Address;
    } cases[] = {
        // The window joined "…/b" and "x.jpg" into "…/bx.jpg" while the command line asked for "…/b/x.jpg".
        {u"http://blog.example.jp/b"_s, u"http://blog.example.jp/b/"_s},
        {u"http://blog.example.jp/b/"_s, u"http://blog.example.jp/b/"_s},
        {u"  https://blog.example.jp  "_s, u"https://blog.example.jp/"_s},
        {u"http://127.0.0.1:18091/yumi"_s, u"http://127.0.0.1:18091/yumi/"_s},
        {u"ftp://blog.example.jp/b/"_s, QString()},
        {u"blog.example.jp/b/"_s, QString()},
        {u"http://blog.example.jp/b/?p=1"_s, QString()},
        {u"http://user@blog.example.jp/b/"_s, QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(convert::ReadBlogAddress(c.Text), c.Address);
    }
}

TEST(FindBodyReferences, TakesOnlyWholeAddressesOnTheBlogAsUrlsAreCompared)
{
    const QString blog = u"http://blog.example.jp/b/"_s;
    const struct
    {
        const char* Label;
        QString Body;
        QString Name;    // empty: no reference
        QString Refusal; // for a refused reference
    } cases[] = {
        {"plain", u"<img src=\"http://blog.example.jp/b/x.jpg\">"_s, u"x.jpg"_s, {}},
        {"scheme and host in any case", u"<img src='HTTP://Blog.Example.JP/b/x.jpg'>"_s, u"x.jpg"_s, {}},
        {"without a scheme", u"<a href=//blog.example.jp/b/x.jpg>"_s, u"x.jpg"_s, {}},
        {"the port the scheme has anyway", u"<img src=\"http://blog.example.jp:80/b/x.jpg\">"_s, u"x.jpg"_s, {}},
        {"decoded as UTF-8", u"<img src=\"http://blog.example.jp/b/%E5%86%99.jpg\">"_s, u"写.jpg"_s, {}},
        // The path is compared exactly: "/B/" is another folder than "/b/".
        {"path in another case", u"<img src=\"http://blog.example.jp/B/x.jpg\">"_s, {}, {}},
        {"another host inside the value", u"<a href=\"http://evil/=//blog.example.jp/b/a.jpg\">"_s, {}, {}},
        {"user information", u"<img src=\"http://evil@blog.example.jp/b/x.jpg\">"_s, {}, {}},
        {"another port", u"<img src=\"http://blog.example.jp:8080/b/x.jpg\">"_s, {}, {}},
        {"https is another address", u"<img src=\"https://blog.example.jp/b/x.jpg\">"_s, {}, {}},
        {"a longer host", u"<img src=\"http://xblog.example.jp/b/x.jpg\">"_s, {}, {}},
        {"not in an attribute", u"<p>http://blog.example.jp/b/x.jpg</p>"_s, {}, {}},
        {"another attribute", u"<img alt=\"http://blog.example.jp/b/x.jpg\">"_s, {}, {}},
        {"with a query", u"<img src=\"http://blog.example.jp/b/x.jpg?w=1\">"_s, {}, {}},
        {"a page", u"<a href=\"http://blog.example.jp/b/page.html\">"_s, {}, {}},
        {"an overlong dot", u"<img src=\"http://blog.example.jp/b/%C0%AE%C0%AE/x.jpg\">"_s, u"%C0%AE%C0%AE/x.jpg"_s,
         u"UTF-8 として正しくない「%」エスケープを含む"_s},
        {"an escaped separator", u"<img src=\"http://blog.example.jp/b/..%2Fx.jpg\">"_s, u"..%2Fx.jpg"_s,
         u"区切りの「/」か「\\」を「%2F」と書いている"_s},
        {"NUL after a parent folder", u"<img src=\"http://blog.example.jp/b/..%00/victim.rc%00.jpg\">"_s,
         u"..%00/victim.rc%00.jpg"_s, u"制御文字 (U+0000) を含む"_s},
        {"a parent folder", u"<img src=\"http://blog.example.jp/b/%2E%2E/x.jpg\">"_s, u"../x.jpg"_s, u"「..」を含む"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::vector<convert::BodyReference> references = convert::FindBodyReferences(c.Body, blog);
        if (c.Name.isEmpty()) {
            EXPECT_TRUE(references.empty());
            continue;
        }
        ASSERT_EQ(references.size(), 1u);
        EXPECT_EQ(references[0].Name, c.Name);
        EXPECT_EQ(references[0].Refusal, c.Refusal);
    }
}

TEST(BodyPictureRequests, RefusedReferencesComeWithTheirReason)
{
    const std::vector<convert::EntryPictures> entries = {
        {3,
         {},
         {u"<img src=\"http://blog.example.jp/b/%C0%AE.jpg\"><img src=\"http://blog.example.jp/b/ok.jpg\">"_s, {}}},
    };
    const std::vector<convert::PictureRequest> requests =
        convert::BodyPictureRequests(entries, u"http://blog.example.jp/b/"_s, {});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Refusal,
              u"本文の画像のアドレス「http://blog.example.jp/b/%C0%AE.jpg」は使えないので取得しませんでした "
              "(UTF-8 として正しくない「%」エスケープを含む)。"_s);
    EXPECT_EQ(requests[1].Name, u"ok.jpg"_s);
    EXPECT_TRUE(requests[1].Refusal.isEmpty());
}

// A rewrite names only what it changed: nothing, when the bodies use another address.
TEST(RewriteRecordPictures, TellsWhichPicturesItRewrote)
{
    const QString records = u"BODY:\n<img src=\"http://blog.example.jp/yumi/a.jpg\">\n-----\n"_s;
    QSet<QString> rewritten;
    EXPECT_EQ(convert::RewriteRecordPictures(records, u"http://127.0.0.1:18091/yumi/"_s, u"https://new.example/"_s,
                                             {u"a.jpg"_s}, nullptr, &rewritten),
              records);
    EXPECT_TRUE(rewritten.isEmpty());
    EXPECT_EQ(
        convert::PictureRewriteSummary(0, u"https://new.example/"_s),
        u"本文中の画像のアドレスは書き換えていません (取り戻した画像をブログのアドレスで参照している本文がありませんでした)。\n"_s);

    convert::RewriteRecordPictures(records, u"http://blog.example.jp/yumi/"_s, u"https://new.example/"_s, {u"a.jpg"_s},
                                   nullptr, &rewritten);
    EXPECT_EQ(rewritten, QSet<QString>{u"a.jpg"_s});
}

TEST(BlogAddressSurvey, FindsTheAddressTheBodiesUse)
{
    const std::array<QString, 2> bodies = {
        u"<img src=\"http://blog.example.jp/yumi/images/a.jpg\"><img src=\"http://blog.example.jp/yumi/b.png\">"_s,
        u"<a href=\"http://other.example/x.jpg\">"_s};
    const struct
    {
        const char* Label;
        QString Typed;
        std::array<QString, 3> Names;
        QString Bodies;
        int Count;
        QString Mismatch;
    } cases[] = {
        {"a mirror on another host and port",
         u"http://127.0.0.1:18091/yumi"_s,
         {},
         u"http://blog.example.jp/yumi/"_s,
         2,
         u"本文の画像のアドレス 2 件は http://blog.example.jp/yumi/ の下にあり、--blog-url の "
         "http://127.0.0.1:18091/yumi/ "
         "とはホスト名とポート番号が違います。本文中のその画像は取り戻さず、アドレスも書き換えません。"
         "ブログ自身から取り戻すには --blog-url に http://blog.example.jp/yumi/ を指定してください。\n"_s},
        {"https typed",
         u"https://blog.example.jp/yumi/"_s,
         {},
         u"http://blog.example.jp/yumi/"_s,
         2,
         u"本文の画像のアドレス 2 件は http://blog.example.jp/yumi/ の下にあり、--blog-url の "
         "https://blog.example.jp/yumi/ とはプロトコル (http/https) が違います。"
         "本文中のその画像は取り戻さず、アドレスも書き換えません。"
         "ブログ自身から取り戻すには --blog-url に http://blog.example.jp/yumi/ を指定してください。\n"_s},
        {"the same address", u"http://BLOG.example.jp/yumi/"_s, {}, QString(), 0, QString()},
        {"nothing typed: the names tell",
         QString(),
         {u" images/a.jpg "_s, {}, {}},
         u"http://blog.example.jp/yumi/"_s,
         1,
         QString()},
        {"nothing typed and no names", QString(), {}, QString(), 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        convert::BlogAddressSurvey survey(c.Typed);
        survey.Add(bodies, c.Names);
        EXPECT_EQ(survey.BodiesAddress(), c.Bodies);
        EXPECT_EQ(survey.BodiesCount(), c.Count);
        EXPECT_EQ(convert::BlogAddressMismatch(c.Typed, survey, u"--blog-url"_s), c.Mismatch);
    }
}

TEST(ExportBlogAddress, ReadsTheBlogUrlTheExportNames)
{
    const struct
    {
        QByteArray Tail;
        QString Address;
    } cases[] = {
        {"<blog_info><blog_title>t</blog_title><blog_url> http://blog.example.jp/yumi </blog_url></blog_info>",
         u"http://blog.example.jp/yumi/"_s},
        {"<blog_info><blog_url>not an address</blog_url></blog_info>", QString()},
        {"", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tail.toStdString());
        const QString path = testsupport::WriteTempFile(
            "<?xml version=\"1.0\"?><export><entries><entry><title>t</title></entry></entries>" + c.Tail + "</export>");
        const convert::IndexResult built = convert::ExportIndex::Build(path);
        ASSERT_TRUE(built.Index) << built.Error.Message.toStdString();
        EXPECT_EQ(convert::ExportBlogAddress(*built.Index), c.Address);
    }
}

// --check and the run judge the picture folder by the same function.
TEST(JudgePictureFolder, TellsWhatTheRunWillFind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(u"afile"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"dangling"_s)));
    using State = convert::PictureFolderState::Kind;
    const struct
    {
        QString Folder;
        State What;
        QString Message;
    } cases[] = {
        {dir.path() + u'/', State::Ready, QString()},
        {dir.filePath(u"new/deeper/"_s), State::WillMake,
         u"画像保存用フォルダ「%1」はまだありません。変換のときに作ってから保存します。"_s.arg(
             dir.filePath(u"new/deeper/"_s))},
        {dir.filePath(u"afile/"_s), State::CannotMake,
         u"画像の保存先フォルダ「%1」を作れません。"_s.arg(dir.filePath(u"afile/"_s))},
        {dir.filePath(u"afile/sub/"_s), State::CannotMake,
         u"画像の保存先フォルダ「%1」を作れません。"_s.arg(dir.filePath(u"afile/sub/"_s))},
        {dir.filePath(u"dangling/"_s), State::CannotMake,
         u"画像の保存先フォルダ「%1」を作れません。"_s.arg(dir.filePath(u"dangling/"_s))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder.toStdString());
        const convert::PictureFolderState state = convert::JudgePictureFolder(c.Folder);
        EXPECT_EQ(int(state.What), int(c.What));
        EXPECT_EQ(state.Message, c.Message);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"new"_s))); // judging makes nothing
}

} // namespace
