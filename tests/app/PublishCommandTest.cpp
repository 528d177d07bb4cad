// ファイル → WordPressに投稿 in the window without a WordPress: the command's states, what the
// dialog is offered, an address refused before anything is asked of a server, a site that does not
// answer.
#include "WindowTestSupport.h"

#include "PublishJob.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// None of the tests needs a real site. They stop at the dialog, are refused before a request, or
// talk to a port of this machine that is closed or stays silent.
class PublishCommandTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void command_sitsAfterTheFileCommandsAndFollowsTheDocument();
    void dialog_offersTheSettingsSiteAndUser_withoutKeyring();
    void address_refusedBeforeAnythingIsSent_data();
    void address_refusedBeforeAnythingIsSent();
    void siteNotAnswering_saysSoAndCreatesNothing();
    void stop_duringTheSiteCheck_endsItAtOnce();

private:
    TForm1& OpenSample();
};

// This must come before the first window is opened, since a connection to the session bus made
// earlier would outlast the change.
void PublishCommandTest::initTestCase()
{
    // No keyring of the machine running the tests: the passwords stay in memory.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without the address the bus can still be found through its socket in the runtime directory,
    // so this variable has to go as well.
    qunsetenv("XDG_RUNTIME_DIR");
}

TForm1& PublishCommandTest::OpenSample()
{
    TForm1& window = ui_->Open({QStringLiteral(PERUNOA_SAMPLE)});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    // The spy is made after Open. If the load were already over, no further signal would come and
    // the wait would use up its full 30 seconds.
    if (window.State() == CommandState::NoDocument)
        loaded.wait(30000);
    return window;
}

void PublishCommandTest::command_sitsAfterTheFileCommandsAndFollowsTheDocument()
{
    TForm1& window = ui_->Open();
    QCOMPARE(window.Publish1->text(), u"WordPressに投稿(&W)..."_s);
    // The places are compared relative to each other: check, stop, publish, with nothing between
    // them. Items may be added elsewhere in the menu without breaking this.
    const QList<QAction*> items = window.F1->actions();
    // After the save and check items and 中止, which stays beside the check.
    QCOMPARE(items.indexOf(window.Publish1), items.indexOf(window.Stop1) + 1);
    QCOMPARE(items.indexOf(window.Stop1), items.indexOf(window.PreCheck1) + 1);
    QVERIFY(!window.Publish1->isEnabled()); // no export yet
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(QStringLiteral(PERUNOA_SAMPLE));
    QVERIFY(loaded.wait(30000));
    QVERIFY(window.Publish1->isEnabled());
}

void PublishCommandTest::dialog_offersTheSettingsSiteAndUser_withoutKeyring()
{
    // The settings have to be on disk before the window opens, which is why the file is written
    // and closed ahead of OpenSample.
    QFile settings(ui_->SettingsPath);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[OPTION]\r\nSaveStatus=1\r\nWordPressSite=https://blog.example.jp/\r\nWordPressUser=yumi\r\n"
                   "WordPressDraft=1\r\nWordPressFeaturedImage=0\r\n");
    settings.close();
    TForm1& window = OpenSample();
    // No answers means that the dialog is cancelled; what it was offered is recorded all the same
    // and read below.
    ui_->Dialogs.ExpectPublish(std::nullopt);
    Trigger(window, u"Publish1"_s);
    const PublishQuestion& asked = ui_->Dialogs.LastPublishQuestion();
    // Site and user come from the settings above. The password is empty, since the settings hold
    // none and there is no keyring to ask.
    QCOMPARE(asked.Offered, (PublishAnswers{u"https://blog.example.jp/"_s, u"yumi"_s, QString(), true, false, false}));
    QVERIFY(!asked.KeyringAvailable);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
}

// Each row has one thing wrong. The two bad addresses come with user and password, and the two
// missing credentials with a good address, so the message shows which check refused.
void PublishCommandTest::address_refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("ftp") << u"ftp://blog.example.jp/"_s << u"yumi"_s << u"x"_s << SiteAddressAdvice();
    QTest::newRow("empty address") << QString() << u"yumi"_s << u"x"_s << SiteAddressAdvice();
    QTest::newRow("no user") << u"https://blog.example.jp/"_s << QString() << u"x"_s
                             << u"ユーザー名とアプリケーションパスワードを入れてください。"_s;
    QTest::newRow("no password") << u"https://blog.example.jp/"_s << u"yumi"_s << QString()
                                 << u"ユーザー名とアプリケーションパスワードを入れてください。"_s;
}

void PublishCommandTest::address_refusedBeforeAnythingIsSent()
{
    QFETCH(QString, site);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    TForm1& window = OpenSample();
    ui_->Dialogs.ExpectPublish(PublishAnswers{site, user, password});
    ui_->Dialogs.ExpectMessage(message);
    Trigger(window, u"Publish1"_s);
    // Compared right after the trigger, without running the event loop: the refusal comes within
    // the command and no job is left behind. The command stays on for another try.
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QVERIFY(window.Publish1->isEnabled());
}

void PublishCommandTest::siteNotAnswering_saysSoAndCreatesNothing()
{
    // A port nobody listens on: taken and let go again.
    QTcpServer server;
    // Listening without naming a port lets the system choose a free one; closing the server leaves
    // a number that refuses connections.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    TForm1& window = OpenSample();
    QSignalSpy finished(&window, &TForm1::PublishFinished);
    ui_->Dialogs.ExpectPublish(PublishAnswers{u"http://127.0.0.1:%1/"_s.arg(port), u"yumi"_s, u"secret words"_s});
    // The end of the message depends on the network error, so any text is accepted here and its
    // fixed beginning is compared below.
    ui_->Dialogs.ExpectAnyMessage();
    Trigger(window, u"Publish1"_s);
    // The failure can arrive only while the event loop runs, so these three lines still see the
    // job under way.
    QCOMPARE(window.CurrentActivity(), Activity::Publishing);
    QVERIFY(window.Stop1->isEnabled());
    QVERIFY(!window.Publish1->isEnabled());
    QVERIFY(finished.wait(60000));
    const QString message = ui_->Dialogs.Asked().last();
    QVERIFY2(message.startsWith(u"WordPressに投稿できません。サイトには何も作っていません。\n\n"_s),
             qPrintable(message));
    // The password is given blanks and plain words so that it would be easy to find if it slipped
    // into the message.
    QVERIFY(!message.contains(u"secret words"_s));
    QCOMPARE(window.MessagePanel->text(), u"WordPressに投稿できませんでした。"_s);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    // No state file may appear beside the work when nothing was created on the site.
    QVERIFY(!QFile::exists(publish::StatePathFor(QStringLiteral(PERUNOA_SAMPLE))));
}

void PublishCommandTest::stop_duringTheSiteCheck_endsItAtOnce()
{
    // A site that takes the connection and never answers: the check waits until 中止.
    QTcpServer server;
    // The system accepts the connection for the listening server, but the test sends nothing back,
    // so the request stays open.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QSignalSpy connected(&server, &QTcpServer::newConnection);
    TForm1& window = OpenSample();
    QSignalSpy finished(&window, &TForm1::PublishFinished);
    ui_->Dialogs.ExpectPublish(PublishAnswers{u"http://127.0.0.1:%1/"_s.arg(server.serverPort()), u"yumi"_s, u"x"_s});
    Trigger(window, u"Publish1"_s);
    QCOMPARE(window.MessagePanel->text(), u"WordPressのサイトを確認しています。"_s);
    // Waiting for the connection makes sure that the stop falls into a request that is under way
    // and not before it.
    QVERIFY(connected.wait(30000));
    QCOMPARE(window.CurrentActivity(), Activity::Publishing);
    Trigger(window, u"Stop1"_s);
    // There is no wait before this line: the job must have finished by the time the stop command
    // returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(window.MessagePanel->text(), u"WordPressへの投稿を中止しました（0記事を投稿しました）。"_s);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QVERIFY(window.Publish1->isEnabled());
    QVERIFY(!window.Stop1->isEnabled());
    // Whatever the stopped check still reports is not taken for a new one.
    QTest::qWait(500);
    // The pause above ran the event loop for half a second, time for late signals to be delivered,
    // and the count must still be 1.
    QCOMPARE(finished.size(), 1);
}

QTEST_MAIN(PublishCommandTest)
#include "PublishCommandTest.moc"
