// What the window says and decides around publishing into WordPress, without the window, and the
// publishing dialog on its own.
#include "PublishDialog.h"
#include "PublishJob.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(publish::SiteCheck)
Q_DECLARE_METATYPE(publish::PublishPlan)
Q_DECLARE_METATYPE(publish::PublishProgress)
Q_DECLARE_METATYPE(publish::PublishSummary)
Q_DECLARE_METATYPE(PublishAnswers)

class PublishJobTest : public QObject
{
    Q_OBJECT

private slots:
    void readSiteAddress_data();
    void readSiteAddress();
    void answersProblem_data();
    void answersProblem();
    void optionsFor_keepThePasswordOnlyInTheAccess();
    void optionsFor_withoutPictures_leaveTheFolderEmpty();
    void siteRefusedMessage_saysNothingWasCreated();
    void siteCheckQuestion_data();
    void siteCheckQuestion();
    void progressText_data();
    void progressText();
    void endStatus_data();
    void endStatus();
    void dialog_masksThePasswordAndOffersTheStart();
    void dialog_okOnlyWhenEverythingIsFilledIn();
    void dialog_withoutKeyring_saysSoAndCannotSave();
    void dialog_notesWhereTheApplicationPasswordIsMade();
};

void PublishJobTest::readSiteAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read"); // empty: refused

    QTest::newRow("https with a slash") << u"https://blog.example.jp/"_s << u"https://blog.example.jp/"_s;
    QTest::newRow("no slash at the end") << u"https://blog.example.jp"_s << u"https://blog.example.jp/"_s;
    QTest::newRow("a folder") << u"https://example.jp/blog"_s << u"https://example.jp/blog/"_s;
    QTest::newRow("blanks around") << u"  http://127.0.0.1:8080/ \t"_s << u"http://127.0.0.1:8080/"_s;
    QTest::newRow("no scheme: https") << u"blog.example.jp"_s << u"https://blog.example.jp/"_s;
    QTest::newRow("scheme in capitals") << u"HTTPS://blog.example.jp/"_s << u"https://blog.example.jp/"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only blanks") << u"   "_s << QString();
    QTest::newRow("ftp") << u"ftp://blog.example.jp/"_s << QString();
    QTest::newRow("no host") << u"https:///wp/"_s << QString();
    QTest::newRow("a password in it") << u"https://me:secret@blog.example.jp/"_s << QString();
    QTest::newRow("a query") << u"https://blog.example.jp/?p=1"_s << QString();
}

void PublishJobTest::readSiteAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, read);
    const std::optional<QUrl> site = ReadSiteAddress(typed);
    QCOMPARE(site ? site->toString() : QString(), read);
}

void PublishJobTest::answersProblem_data()
{
    QTest::addColumn<PublishAnswers>("answers");
    QTest::addColumn<QString>("problem");
    const QString missing = u"ユーザー名とアプリケーションパスワードを入れてください。"_s;
    QTest::newRow("all there") << PublishAnswers{u"blog.example.jp"_s, u"yumi"_s, u"p"_s} << QString();
    QTest::newRow("no site") << PublishAnswers{QString(), u"yumi"_s, u"p"_s} << SiteAddressAdvice();
    QTest::newRow("not a site") << PublishAnswers{u"mailto:yumi@example.jp"_s, u"yumi"_s, u"p"_s}
                                << SiteAddressAdvice();
    QTest::newRow("no user") << PublishAnswers{u"blog.example.jp"_s, u"  "_s, u"p"_s} << missing;
    QTest::newRow("no password") << PublishAnswers{u"blog.example.jp"_s, u"yumi"_s, QString()} << missing;
    QTest::newRow("a password of blanks is one")
        << PublishAnswers{u"blog.example.jp"_s, u"yumi"_s, u" "_s} << QString();
}

void PublishJobTest::answersProblem()
{
    QFETCH(PublishAnswers, answers);
    QFETCH(QString, problem);
    QCOMPARE(PublishAnswersProblem(answers), problem);
}

void PublishJobTest::optionsFor_keepThePasswordOnlyInTheAccess()
{
    PublishAnswers answers{u"blog.example.jp"_s, u"yumi"_s, u"abcd efgh ijkl mnop qrst uvwx"_s, true, false, true};
    convert::RetrievalOptions pictures;
    pictures.Folder = u"/tmp/写真/"_s;
    pictures.BlogUrl = u"http://maglog.example.jp/yumi/"_s;
    pictures.BodyPictures = true;
    pictures.Proxy = u"proxy.example.jp:8080"_s;
    const QDateTime now(QDate(2026, 12, 18), QTime(3, 0));
    const QDateTime undated(QDate(2008, 7, 20), QTime(14, 30));
    const publish::PublishOptions options =
        PublishOptionsFor(answers, QUrl(u"https://blog.example.jp/"_s), u"/tmp/export.xml"_s, pictures, now, undated);
    QCOMPARE(options.Access.Site, QUrl(u"https://blog.example.jp/"_s));
    QCOMPARE(options.Access.User, u"yumi"_s);
    QCOMPARE(options.Access.Password, u"abcd efgh ijkl mnop qrst uvwx"_s);
    QCOMPARE(options.Access.Proxy, u"proxy.example.jp:8080"_s);
    QCOMPARE(options.ExportPath, u"/tmp/export.xml"_s);
    QVERIFY(options.StatePath.isEmpty()); // beside the export
    QVERIFY(options.Draft);
    QVERIFY(!options.FeaturedImage);
    QCOMPARE(options.Pictures.Folder, u"/tmp/写真/"_s);
    QCOMPARE(options.Pictures.BlogUrl, u"http://maglog.example.jp/yumi/"_s);
    QVERIFY(options.Pictures.BodyPictures);
    QCOMPARE(options.ConversionTime, now);
    QCOMPARE(options.UndatedTime, undated);
}

void PublishJobTest::optionsFor_withoutPictures_leaveTheFolderEmpty()
{
    const publish::PublishOptions options =
        PublishOptionsFor({u"s"_s, u"u"_s, u"p"_s}, QUrl(u"https://s/"_s), u"/e.xml"_s, std::nullopt, {}, {});
    QVERIFY(options.Pictures.Folder.isEmpty());
    QVERIFY(options.Access.Proxy.isEmpty());
    QVERIFY(options.FeaturedImage);
    QVERIFY(!options.Draft);
}

void PublishJobTest::siteRefusedMessage_saysNothingWasCreated()
{
    publish::SiteCheck site;
    site.Problem = u"ユーザー名かアプリケーションパスワードが違います。"_s;
    QCOMPARE(SiteRefusedMessage(site), u"WordPressに投稿できません。サイトには何も作っていません。\n\n"
                                       u"ユーザー名かアプリケーションパスワードが違います。"_s);
}

void PublishJobTest::siteCheckQuestion_data()
{
    QTest::addColumn<publish::SiteCheck>("site");
    QTest::addColumn<publish::PublishPlan>("plan");
    QTest::addColumn<bool>("draft");
    QTest::addColumn<QString>("question");

    publish::SiteCheck site;
    site.RestAnswers = site.SignedIn = site.CanPublish = site.CanUpload = true;
    site.UserName = u"ゆみ"_s;
    site.MaxUploadBytes = 2 * 1024 * 1024;
    site.TimeZone = u"Asia/Tokyo"_s;
    publish::PublishPlan first{12, 12, 0, 5, 0, 3};
    QTest::newRow("a first run with pictures")
        << site << first << false
        << u"サイトを確認しました。\n\nユーザー: ゆみ\n投稿できる: はい　画像をアップロードできる: はい\n"
           u"アップロードできる大きさ: 2 MB まで\nサイトのタイムゾーン: Asia/Tokyo\n\n"
           u"12記事のうち 12 件を公開の投稿として作ります。\n"
           u"画像を 5 枚アップロードします (うち 3 枚は元のブログから取り戻してから)。\n\n投稿を始めますか？"_s;

    publish::PublishPlan again{12, 4, 8, 0, 5, 0};
    QTest::newRow("a run going on, as drafts")
        << site << again << true
        << u"サイトを確認しました。\n\nユーザー: ゆみ\n投稿できる: はい　画像をアップロードできる: はい\n"
           u"アップロードできる大きさ: 2 MB まで\nサイトのタイムゾーン: Asia/Tokyo\n\n"
           u"12記事のうち 4 件を下書きとして作ります (8 件は前回までに投稿済み)。\n"
           u"画像を 0 枚アップロードします。5 枚はアップロード済みです。\n\n投稿を始めますか？"_s;

    publish::SiteCheck plain = site;
    plain.CanUpload = false;
    plain.MaxUploadBytes = 0;
    plain.TimeZone.clear();
    plain.PlainHttp = true;
    QTest::newRow("plain http, no upload, nothing told")
        << plain << publish::PublishPlan{3, 3, 0, 0, 0, 0} << false
        << u"サイトを確認しました。\n\nユーザー: ゆみ\n投稿できる: はい　画像をアップロードできる: いいえ\n\n"
           u"3記事のうち 3 件を公開の投稿として作ります。\n\n"
           u"注意: このサイトは https ではないため、パスワードが暗号化されずに送られます。\n\n投稿を始めますか？"_s;
}

void PublishJobTest::siteCheckQuestion()
{
    QFETCH(publish::SiteCheck, site);
    QFETCH(publish::PublishPlan, plan);
    QFETCH(bool, draft);
    QFETCH(QString, question);
    QCOMPARE(SiteCheckQuestion(site, plan, draft), question);
}

void PublishJobTest::progressText_data()
{
    QTest::addColumn<publish::PublishProgress>("progress");
    QTest::addColumn<QString>("text");

    QTest::newRow("at the start") << publish::PublishProgress{0, 300, 0, 0, 0, -1}
                                  << u"WordPressに投稿しています (記事 0/300)"_s;
    QTest::newRow("pictures, seconds left") << publish::PublishProgress{12, 300, 4, 40, 5000, 41000}
                                            << u"WordPressに投稿しています (記事 12/300、画像 4/40、残り約41秒)"_s;
    QTest::newRow("minutes left") << publish::PublishProgress{100, 300, 0, 0, 60000, 150000}
                                  << u"WordPressに投稿しています (記事 100/300、残り約3分)"_s;
    publish::PublishProgress fetching{0, 300, 0, 40, 2000, -1};
    fetching.Fetching = true;
    fetching.PicturesFetched = 7;
    fetching.PicturesToFetch = 36;
    QTest::newRow("fetching from the old blog") << fetching << u"WordPressに載せる画像を取得しています (7/36)"_s;
    QTest::newRow("hours left") << publish::PublishProgress{1, 9000, 0, 0, 1000, 3 * 3600000 + 600000}
                                << u"WordPressに投稿しています (記事 1/9000、残り約3時間10分)"_s;
}

void PublishJobTest::progressText()
{
    QFETCH(publish::PublishProgress, progress);
    QFETCH(QString, text);
    QCOMPARE(PublishProgressText(progress), text);
}

void PublishJobTest::endStatus_data()
{
    QTest::addColumn<publish::PublishSummary>("summary");
    QTest::addColumn<QString>("status");

    publish::PublishSummary complete;
    complete.PostsCreated = 12;
    complete.MediaCreated = 5;
    QTest::newRow("complete") << complete << u"WordPressへ12記事と5画像を投稿しました。"_s;
    publish::PublishSummary postsOnly;
    postsOnly.PostsCreated = 3;
    QTest::newRow("posts only") << postsOnly << u"WordPressへ3記事を投稿しました。"_s;
    publish::PublishSummary missing = complete;
    missing.PostsFailed = 1;
    missing.MediaFailed = 2;
    QTest::newRow("some did not arrive")
        << missing
        << u"WordPressへ12記事と5画像を投稿しました。（届かなかったもの: 記事1、画像2。変換の記録を見てください）"_s;
    publish::PublishSummary stopped;
    stopped.PostsCreated = 4;
    stopped.Cancelled = true;
    QTest::newRow("stopped") << stopped << u"WordPressへの投稿を中止しました（4記事を投稿しました）。"_s;
    publish::PublishSummary problem;
    problem.Problem = u"状態ファイルを書けません。"_s;
    QTest::newRow("could not go on") << problem << u"WordPressへの投稿を続けられませんでした。"_s;
}

void PublishJobTest::endStatus()
{
    QFETCH(publish::PublishSummary, summary);
    QFETCH(QString, status);
    QCOMPARE(PublishEndStatus(summary), status);
}

void PublishJobTest::dialog_masksThePasswordAndOffersTheStart()
{
    PublishQuestion question{{u"https://blog.example.jp/"_s, u"yumi"_s, u"kept"_s, true, false, true}, true};
    PublishDialog dialog(question);
    QCOMPARE(dialog.windowTitle(), u"WordPressに投稿"_s);
    QCOMPARE(dialog.PasswordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.SiteEdit->text(), u"https://blog.example.jp/"_s);
    QCOMPARE(dialog.UserEdit->text(), u"yumi"_s);
    QCOMPARE(dialog.PasswordEdit->text(), u"kept"_s);
    QCOMPARE(dialog.DraftCheck->text(), u"下書きとして投稿(&D)"_s);
    QCOMPARE(dialog.FeaturedImageCheck->text(), u"1枚目の画像をアイキャッチにする(&I)"_s);
    QCOMPARE(dialog.SavePasswordCheck->text(), u"パスワードを保存する(&S)"_s);
    QVERIFY(dialog.SavePasswordCheck->isEnabled());
    QCOMPARE(dialog.Answers(), question.Offered);

    dialog.SiteEdit->setText(u"  https://other.example.jp/ "_s);
    dialog.UserEdit->setText(u" hanako "_s);
    dialog.PasswordEdit->setText(u" with blanks "_s); // a password is taken as it is
    dialog.DraftCheck->setChecked(false);
    dialog.FeaturedImageCheck->setChecked(true);
    dialog.SavePasswordCheck->setChecked(false);
    QCOMPARE(dialog.Answers(),
             (PublishAnswers{u"https://other.example.jp/"_s, u"hanako"_s, u" with blanks "_s, false, true, false}));
}

void PublishJobTest::dialog_okOnlyWhenEverythingIsFilledIn()
{
    PublishDialog dialog(PublishQuestion{});
    QPushButton* ok = dialog.Buttons->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->text(), u"サイトを確認(&C)"_s);
    QVERIFY(!ok->isEnabled());
    dialog.SiteEdit->setText(u"blog.example.jp"_s);
    dialog.UserEdit->setText(u"yumi"_s);
    QVERIFY(!ok->isEnabled());
    dialog.PasswordEdit->setText(u"x"_s);
    QVERIFY(ok->isEnabled());
    dialog.UserEdit->setText(u"   "_s);
    QVERIFY(!ok->isEnabled());
}

void PublishJobTest::dialog_withoutKeyring_saysSoAndCannotSave()
{
    PublishQuestion question;
    question.Offered.SavePassword = true;
    question.KeyringAvailable = false;
    PublishDialog dialog(question);
    QVERIFY(!dialog.SavePasswordCheck->isEnabled());
    QVERIFY(!dialog.SavePasswordCheck->isChecked());
    QCOMPARE(dialog.SavePasswordCheck->text(),
             u"パスワードを保存する (キーリングが使えないため、終了するまで覚えます)"_s);
    QVERIFY(!dialog.Answers().SavePassword);
}

void PublishJobTest::dialog_notesWhereTheApplicationPasswordIsMade()
{
    PublishDialog dialog(PublishQuestion{});
    QVERIFY(dialog.PasswordNote->text().contains(u"ユーザー → プロフィール → アプリケーションパスワード"_s));
    QCOMPARE(dialog.PasswordEdit->accessibleName(), u"アプリケーションパスワード"_s);
}

QTEST_MAIN(PublishJobTest)
#include "PublishJobTest.moc"
