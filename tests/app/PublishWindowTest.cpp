// ファイル → WordPressに投稿 against a real local WordPress (scripts/wordpress-local): the export
// published through the menu with scripted dialogs, a wrong password, 中止 and a run that goes on.
#include "WindowTestSupport.h"

#include "LocalHttpServer.h"
#include "Publish.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Publishes exports from the window's menu and compares what the window reports with the posts the
// site then holds. initTestCase starts a site through a script and reads its address and login
// into site_; the dialog answers and the REST queries both take them from there. A test loads its
// export, queues the dialog answers, triggers the menu item and, unless the dialog is cancelled,
// waits for PublishFinished before it looks at the site. The site and the folder are shared by the
// whole run, so each test has its own title prefix and file name, and its posts are found by that
// prefix.
struct ProgramRun
{
    // Stays -1 when the program did not start, ran out of time or crashed, so a comparison with 0
    // or 3 fails in those cases.
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Blocks until the program ends. timeoutMs covers the run alone, as starting has its own limit of
// 30 seconds. A program that runs out of time gives the default result, without the output it had
// written so far.
ProgramRun RunProgram(const QString& program, const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {};
    // A program that reads its standard input gets the end of it at once instead of waiting for
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QString Script()
{
    return QString::fromUtf8(PERUNOA_SOURCE_DIR) + u"/scripts/wordpress-local"_s;
}

// Gives the same entries for the same arguments, so a test can call it again to get the titles it
// expects.
QList<TestEntry> Entries(const QString& prefix, int count)
{
    QList<TestEntry> entries;
    // The day is number % 28 + 1, which stays within 1 to 28: entry 1 gets 2008-07-02, entry 27
    // gets 07-28 and entry 28 gets 07-01. From entry 29 on the dates repeat, so the title is what
    // tells entries apart.
    for (int number = 1; number <= count; ++number)
        entries.append({u"%1 %2"_s.arg(prefix).arg(number), u"<p>%1 の本文 %2</p>"_s.arg(prefix).arg(number), u"ゆみ"_s,
                        u"2008-07-%1 13:30:00"_s.arg(number % 28 + 1, 2, 10, QChar(u'0'))});
    return entries;
}

} // namespace

class PublishWindowTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests, and none of them runs if it fails or skips.
    // cleanupTestCase is called even then.
    void initTestCase();
    void cleanupTestCase();
    void publishesTheExportThroughTheMenu_andASecondRunCreatesNothing();
    void wrongPassword_saysSoInJapaneseAndCreatesNothing();
    void stop_stopsAndTheNextRunGoesOnWhereItStopped();
    void cancelledDialog_asksNothingMore();
    void pictureSettings_bringThePicturesAsMediaAndFeaturedImage();

private:
    // The posts on the site whose titles start with prefix, any status, by title.
    QStringList PostTitles(const QString& prefix);
    // The posts on the site whose titles start with prefix, as the REST API gives them for editing.
    QList<QJsonObject> Posts(const QString& prefix);
    // Opens the window with an export of entries loaded, settings kept.
    TForm1& OpenWith(const QList<TestEntry>& entries, const QString& name);
    PublishAnswers Answers(const QString& password) const;
    // Publishes through the menu, answering the dialog and the question after the site check.
    void Publish(TForm1& window, const PublishAnswers& answers, bool goOn);

    // Holds the site and the exports. It is removed with the test object, which is after
    // cleanupTestCase has stopped the site.
    QTemporaryDir folder_;
    // Empty until the site has started; cleanupTestCase stops a site only when this is set.
    QString siteDir_;
    // The names and values of site.env.
    QMap<QString, QString> site_;
};

void PublishWindowTest::initTestCase()
{
    // The keyring of the machine running the tests is left alone: the passwords stay in memory.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The session bus can also be found through its socket in the runtime folder, so clearing the
    // bus address alone would not be enough.
    qunsetenv("XDG_RUNTIME_DIR");
    const ProgramRun check = RunProgram(Script(), {u"check"_s});
    // Only 3 is taken as a missing WordPress. Any other result goes on to the start below, where a
    // failure fails the run instead of skipping it.
    if (check.ExitCode == 3) {
        const QString why = u"no local WordPress: "_s + QString::fromUtf8(check.Err).trimmed();
        if (qgetenv("CI") == "true") // CI installs the packages: a missing one is a fault there
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    QVERIFY(folder_.isValid());
    // The database runs as the user mysql when the tests run as root: it must reach the site.
    QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) | QFile::ReadOther | QFile::ExeOther |
                                              QFile::ReadGroup | QFile::ExeGroup);
    const QString dir = folder_.filePath(u"site"_s);
    const ProgramRun start = RunProgram(Script(), {u"start"_s, dir}, 300000);
    QVERIFY2(start.ExitCode == 0, start.Err.constData());
    siteDir_ = dir;
    QFile env(dir + u"/site.env"_s);
    QVERIFY(env.open(QIODevice::ReadOnly));
    // Each line is cut at its first '=', so a value may contain more of them: A=b=c gives A the
    // value b=c. Empty lines and lines that begin with '=' are passed over.
    for (const QByteArray& line : env.readAll().split('\n')) {
        if (const qsizetype at = line.indexOf('='); at > 0)
            site_[QString::fromUtf8(line.left(at))] = QString::fromUtf8(line.mid(at + 1));
    }
    // The tests create posts, so they go on only with a site on this machine. A site.env without
    // an address fails here too.
    QVERIFY(site_.value(u"WORDPRESS_URL"_s).startsWith(u"http://127.0.0.1:"_s));
}

void PublishWindowTest::cleanupTestCase()
{
    if (!siteDir_.isEmpty())
        RunProgram(Script(), {u"stop"_s, siteDir_});
}

// Sorted, because the API has an order of its own; a list compared with this one must be sorted as
// text too.
QStringList PublishWindowTest::PostTitles(const QString& prefix)
{
    QStringList titles;
    for (const QJsonObject& post : Posts(prefix))
        titles << post.value(u"title"_s).toObject().value(u"raw"_s).toString();
    titles.sort();
    return titles;
}

// Asks through curl, not through the program's own publishing code, so the result is an
// independent check of it.
QList<QJsonObject> PublishWindowTest::Posts(const QString& prefix)
{
    QList<QJsonObject> found;
    // A page holds at most 100 posts, the most the API gives. After exactly 100 posts a second
    // page is asked for; WordPress answers that with an error object, which reads as an empty
    // array and ends the loop.
    for (int page = 1;; ++page) {
        // Raw titles and posts that are not public are given only to a logged-in user, hence the
        // password. The encoded prefix is filled in last: it contains sequences such as %8F, which
        // a later arg() could take for a place marker.
        const ProgramRun list = RunProgram(
            u"curl"_s,
            {u"-s"_s, u"-u"_s, site_.value(u"WORDPRESS_USER"_s) + u':' + site_.value(u"WORDPRESS_APP_PASSWORD"_s),
             site_.value(u"WORDPRESS_URL"_s) +
                 u"/wp-json/wp/v2/posts?context=edit&status=publish,draft,future&per_page=100&page=%1&search=%2"_s
                     .arg(page)
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(prefix)))});
        const QJsonArray posts = QJsonDocument::fromJson(list.Out).array();
        for (const QJsonValue& post : posts) {
            // The search also finds the prefix inside a post's text, so only titles that start
            // with it are kept.
            if (post.toObject().value(u"title"_s).toObject().value(u"raw"_s).toString().startsWith(prefix))
                found << post.toObject();
        }
        // Counts the posts the page brought, not those kept, since only a short page shows that
        // there are no more.
        if (posts.size() < 100)
            break;
    }
    return found;
}

TForm1& PublishWindowTest::OpenWith(const QList<TestEntry>& entries, const QString& name)
{
    const QString path = WriteFile(folder_, name, ExportXml(entries));
    TForm1& window = ui_->Open({path});
    // The spy is made after Open, so loading may already be over. Waiting only while there is no
    // document avoids waiting for a signal that has already been sent.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (window.State() == CommandState::NoDocument)
        loaded.wait(30000);
    window.SaveStatus1->setChecked(true); // so that the settings file is written
    return window;
}

// The password is a parameter so that a test can give a wrong one; the address and the user come
// from site_.
PublishAnswers PublishWindowTest::Answers(const QString& password) const
{
    return {site_.value(u"WORDPRESS_URL"_s), site_.value(u"WORDPRESS_USER"_s), password, false, true, false};
}

// Both answers are queued before the menu item is triggered, because the dialog comes up during
// the trigger. The run is still going when this returns: the caller makes its PublishFinished spy
// beforehand and waits on it afterwards.
void PublishWindowTest::Publish(TForm1& window, const PublishAnswers& answers, bool goOn)
{
    ui_->Dialogs.ExpectPublish(answers);
    ui_->Dialogs.ExpectAnyYesNo(goOn);
    Trigger(window, u"Publish1"_s);
}

void PublishWindowTest::publishesTheExportThroughTheMenu_andASecondRunCreatesNothing()
{
    TForm1& window = OpenWith(Entries(u"夏の日記"_s, 3), u"summer.xml"_s);
    QCOMPARE(window.Publish1->text(), u"WordPressに投稿(&W)..."_s);
    const QString password = site_.value(u"WORDPRESS_APP_PASSWORD"_s);
    QSignalSpy finished(&window, &TForm1::PublishFinished);
    Publish(window, Answers(password), true);
    // Checked before the wait, while the run is still on: only 中止 may be used then.
    QCOMPARE(window.CurrentActivity(), Activity::Publishing);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    QVERIFY(!window.Publish1->isEnabled());
    QVERIFY(window.Stop1->isEnabled());
    QVERIFY(finished.wait(120000));

    // The publish dialog is entry 0 of what was asked, and the question after the site check is
    // entry 1.
    const QString question = ui_->Dialogs.Asked().at(1);
    QVERIFY2(question.startsWith(u"サイトを確認しました。"_s), qPrintable(question));
    QVERIFY2(question.contains(u"3記事のうち 3 件を公開の投稿として作ります。"_s), qPrintable(question));
    QVERIFY2(question.endsWith(u"投稿を始めますか？"_s), qPrintable(question));
    QCOMPARE(PostTitles(u"夏の日記"_s), (QStringList{u"夏の日記 1"_s, u"夏の日記 2"_s, u"夏の日記 3"_s}));
    QCOMPARE(window.MessagePanel->text(), u"WordPressへ3記事を投稿しました。"_s);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QVERIFY(window.Publish1->isEnabled());
    QVERIFY(!window.Stop1->isEnabled());
    QVERIFY(!window.RunLog().contains(password));

    // The dialog offers what was given, the password from memory; the state file makes it a no-op.
    Publish(window, Answers(password), true);
    QVERIFY(finished.wait(120000));
    const PublishQuestion& offered = ui_->Dialogs.LastPublishQuestion();
    // The address was given without a slash at its end and is offered with one.
    QCOMPARE(offered.Offered.Site, site_.value(u"WORDPRESS_URL"_s) + u'/');
    QCOMPARE(offered.Offered.User, site_.value(u"WORDPRESS_USER"_s));
    QCOMPARE(offered.Offered.Password, password);
    // Follows from the variables cleared in initTestCase.
    QVERIFY(!offered.KeyringAvailable);
    // A run with nothing to create still asks its question and still ends with PublishFinished.
    QVERIFY2(ui_->Dialogs.Asked().last().contains(u"3記事のうち 0 件"_s), qPrintable(ui_->Dialogs.Asked().last()));
    QCOMPARE(PostTitles(u"夏の日記"_s).size(), 3);

    // The settings remember the site and the user, never the password; nor does the state file.
    window.close();
    QFile settings(ui_->SettingsPath);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    QVERIFY(written.contains("WordPressSite=" + site_.value(u"WORDPRESS_URL"_s).toUtf8() + '/'));
    QVERIFY(written.contains("WordPressUser=" + site_.value(u"WORDPRESS_USER"_s).toUtf8()));
    QVERIFY(!written.contains(password.toUtf8()));
    QFile state(publish::StatePathFor(folder_.filePath(u"summer.xml"_s)));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QVERIFY(!state.readAll().contains(password.toUtf8()));
}

void PublishWindowTest::wrongPassword_saysSoInJapaneseAndCreatesNothing()
{
    TForm1& window = OpenWith(Entries(u"冬の日記"_s, 2), u"winter.xml"_s);
    QSignalSpy finished(&window, &TForm1::PublishFinished);
    // Publish() is not used here: the site check fails, so a message is queued in place of the yes
    // or no question.
    ui_->Dialogs.ExpectPublish(Answers(u"wrong wrong wrong wrong"_s));
    ui_->Dialogs.ExpectAnyMessage();
    Trigger(window, u"Publish1"_s);
    QVERIFY(finished.wait(120000));
    const QString message = ui_->Dialogs.Asked().last();
    QVERIFY2(message.startsWith(u"WordPressに投稿できません。サイトには何も作っていません。\n\n"_s),
             qPrintable(message));
    QVERIFY2(message.contains(u"パスワード"_s), qPrintable(message));
    // The message must not repeat the password that was typed.
    QVERIFY(!message.contains(u"wrong wrong"_s));
    QCOMPARE(window.MessagePanel->text(), u"WordPressに投稿できませんでした。"_s);
    QCOMPARE(PostTitles(u"冬の日記"_s), QStringList());
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QVERIFY(window.Publish1->isEnabled());
}

void PublishWindowTest::stop_stopsAndTheNextRunGoesOnWhereItStopped()
{
    // Enough posts for 中止 to take effect before the last one.
    constexpr int Count = 40;
    TForm1& window = OpenWith(Entries(u"秋の日記"_s, Count), u"autumn.xml"_s);
    const QString password = site_.value(u"WORDPRESS_APP_PASSWORD"_s);
    QSignalSpy finished(&window, &TForm1::PublishFinished);
    // 中止 as soon as the first post is in.
    QMetaObject::Connection stopper =
        connect(&window.Work(), &WindowWork::PublishProgress, &window, [&window](const publish::PublishProgress& p) {
            // Waiting for one finished entry makes sure that something is on the site. Progress
            // can still arrive after 中止, and the item is then no longer triggered.
            if (p.EntriesDone > 0 && window.Stop1->isEnabled())
                Trigger(window, u"Stop1"_s);
        });
    Publish(window, Answers(password), true);
    QVERIFY(finished.wait(120000));
    // Left connected, this would stop the second run as well.
    disconnect(stopper);
    // Only the start is compared, as what follows the bracket depends on when the stop took
    // effect.
    QVERIFY2(window.MessagePanel->text().startsWith(u"WordPressへの投稿を中止しました（"_s),
             qPrintable(window.MessagePanel->text()));
    const int arrived = PostTitles(u"秋の日記"_s).size();
    // With none or all 40 on the site, the second run would not show that it goes on from the
    // middle.
    QVERIFY2(arrived > 0 && arrived < Count, qPrintable(QString::number(arrived)));
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QVERIFY(!window.Stop1->isEnabled());

    // Started again, it creates the rest and nothing twice.
    Publish(window, Answers(password), true);
    QVERIFY(finished.wait(120000));
    QStringList expected;
    for (const TestEntry& entry : Entries(u"秋の日記"_s, Count))
        expected << entry.Title;
    // Sorted as text, like PostTitles, so number 10 comes before number 2. Comparing whole lists
    // finds a post created twice as well as a missing one.
    expected.sort();
    QCOMPARE(PostTitles(u"秋の日記"_s), expected);
}

void PublishWindowTest::cancelledDialog_asksNothingMore()
{
    TForm1& window = OpenWith(Entries(u"春の日記"_s, 1), u"spring.xml"_s);
    // No value stands for a cancelled dialog. No yes or no answer is queued, since that question
    // must not come.
    ui_->Dialogs.ExpectPublish(std::nullopt);
    Trigger(window, u"Publish1"_s);
    // Checked without any wait: the window must be idle as soon as the menu item returns.
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(PostTitles(u"春の日記"_s), QStringList());
}

// The window's picture settings apply as in a picture run: the picture is fetched from the old blog
// into the folder, uploaded once, and is the post's featured image.
void PublishWindowTest::pictureSettings_bringThePicturesAsMediaAndFeaturedImage()
{
    testsupport::LocalHttpServer blog;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    testsupport::HttpRoute picture;
    picture.Body = png;
    // The route is the blog address set below, ending in /blog/, followed by the entry's
    // img_file1, photos/kotatsu.png.
    blog.SetRoute("/blog/photos/kotatsu.png", picture);
    // Written out by hand because Entries gives no pictures.
    const QString path =
        WriteFile(folder_, u"pictures.xml"_s,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
                  "<entry><title>\xe7\x94\xbb\xe5\x83\x8f\xe3\x81\xae\xe6\x97\xa5\xe8\xa8\x98</title>" // 画像の日記
                  "<relese_dtime>2008-07-04 13:30:00</relese_dtime><img_file1>photos/kotatsu.png</img_file1></entry>\n"
                  "</entries></export>\n");
    // A new, empty folder, so the picture can only come from the blog.
    QTemporaryDir pictures;
    TForm1& window = ui_->Open({path});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (window.State() == CommandState::NoDocument)
        QVERIFY(loaded.wait(30000));
    window.maglogURL = blog.BaseUrl() + u"/blog/"_s;
    window.PictureFolder = pictures.path() + u'/';
    window.SavePicture1->setChecked(true);
    QSignalSpy finished(&window, &TForm1::PublishFinished);
    Publish(window, Answers(site_.value(u"WORDPRESS_APP_PASSWORD"_s)), true);
    QVERIFY(finished.wait(120000));
    QVERIFY2(ui_->Dialogs.Asked().last().contains(
                 u"画像を 1 枚アップロードします (うち 1 枚は元のブログから取り戻してから)。"_s),
             qPrintable(ui_->Dialogs.Asked().last()));
    QCOMPARE(window.MessagePanel->text(), u"WordPressへ1記事と1画像を投稿しました。"_s);
    // The picture keeps its relative path, photos/kotatsu.png, inside the folder.
    QVERIFY(QFile::exists(pictures.filePath(u"photos/kotatsu.png"_s)));
    const QList<QJsonObject> posts = Posts(u"画像の日記"_s);
    QCOMPARE(posts.size(), 1);
    // WordPress gives 0 here for a post without a featured image.
    QVERIFY(posts.at(0).value(u"featured_media"_s).toInteger() > 0);
}

QTEST_MAIN(PublishWindowTest)
#include "PublishWindowTest.moc"
