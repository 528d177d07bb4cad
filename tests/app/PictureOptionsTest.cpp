// The picture options of the window and a conversion run that fetches pictures from a local server.
#include "WindowTestSupport.h"

#include "LocalHttpServer.h"
#include "OutputView.h"
#include "RunLogWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Status(QWidget& window)
{
    return window.findChild<QLabel*>(u"MessagePanel"_s)->text();
}

QAction& Action(QWidget& window, const QString& name)
{
    return *window.findChild<QAction*>(name);
}

testsupport::HttpRoute Picture(const QByteArray& body, int delayMs = 0, int status = 200)
{
    testsupport::HttpRoute route;
    route.Body = body;
    route.DelayMs = delayMs;
    route.Status = status;
    return route;
}

// The text of the run's log, as the window shows it (変換の記録を表示).
QString RunLogText(QWidget& window)
{
    auto* action = window.findChild<QAction*>(u"RunLog1"_s);
    if (!action || !action->isEnabled())
        return {};
    action->trigger();
    auto* shown = window.findChild<RunLogWindow*>(u"RunLogWindow"_s);
    return shown ? shown->Log() : QString();
}

QString FolderText(const QString& current)
{
    return u"画像保存用フォルダを設定\n\n現在の設定は "_s + current;
}

// Two entries naming four pictures: a.jpg and b.jpg, then c.jpg in img_file3 and a refused name.
const QByteArray PictureExport = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
                                 "<entry><title>一</title><relese_dtime>2008-07-04 13:30:00</relese_dtime>"
                                 "<img_file1>a.jpg</img_file1><img_file2>b.jpg</img_file2></entry>\n"
                                 "<entry><title>二</title><relese_dtime>2008-07-04 13:30:00</relese_dtime>"
                                 "<img_file1>../x.jpg</img_file1><img_file3>c.jpg</img_file3></entry>\n"
                                 "</entries></export>\n";

} // namespace

class PictureOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ui_ = std::make_unique<WindowUnderTest>();
        server_ = std::make_unique<testsupport::LocalHttpServer>();
        pictures_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_.isValid());
        QVERIFY(pictures_->isValid());
    }
    void cleanup()
    {
        VerifyDialogs(ui_->Dialogs);
        ui_.reset();
        server_.reset();
    }

    void savePicture_switchesTheSettingCommandsAndAsksForAnUnsetAddress();
    void setUrl_storesTheAddressAsTyped_data();
    void setUrl_storesTheAddressAsTyped();
    void setFolder_takesAnExistingFolderWithOneSeparator_data();
    void setFolder_takesAnExistingFolderWithOneSeparator();
    void setFolder_forgetsAFolderThatIsGone();
    void run_fetchesThePicturesAndCountsThem();
    void run_withNoPictureArrived_saysOnlyTheRecords();
    void closingDuringRetrieval_cancelsWhatIsLeft();
    void saveDuringRetrieval_writesTheWholeTextAndThePicturesGoOn();
    void stopDuringRetrieval_keepsWhatArrivedAndNoPartialFile();
    void pictureSettings_followThePictureOption();
    void setRewriteBase_takesAnAddress_data();
    void setRewriteBase_takesAnAddress();
    void setMaxPictureSize_takesASize_data();
    void setMaxPictureSize_takesASize();
    void setProxy_takesAProxyAddress_data();
    void setProxy_takesAProxyAddress();
    void run_withBodyPicturesAndANewBase_rewritesWhatArrived();
    void run_withAMaxPictureSize_refusesLargerPictures();
    void dropDuringRetrieval_isLoadedWhenThePicturesHaveArrived();
    void run_withAnAddressWithoutItsSlash_fetchesBelowIt();
    void run_withHostileBodyAddresses_writesNothingOutsideTheFolder();
    void run_withBodiesOnAnotherAddress_saysSoAndRewritesNothing();
    void setUrl_offersTheAddressTheExportNames();

private:
    // Opens the window on the picture export with pictures on, fetched from the server into a folder.
    TForm1& OpenForPictures();
    // Converts and waits until the run (pictures included) has ended.
    void ConvertAndWait(TForm1& window);

    std::unique_ptr<WindowUnderTest> ui_;
    QTemporaryDir dir_;
    std::unique_ptr<testsupport::LocalHttpServer> server_;
    std::unique_ptr<QTemporaryDir> pictures_; // the picture folder of one test
};

void PictureOptionsTest::savePicture_switchesTheSettingCommandsAndAsksForAnUnsetAddress()
{
    TForm1& window = ui_->Open(); // nothing is asked while the window is made
    QVERIFY(!Action(window, u"SetURL1"_s).isEnabled());
    QVERIFY(!Action(window, u"SetFolder1"_s).isEnabled());

    // The first check with the address unset asks for it; cancelling keeps it unset and says nothing.
    ui_->Dialogs.ExpectInputBox(u"対象maglogのURLを設定"_s, DefaultBlogURL);
    Trigger(window, u"SavePicture1"_s);
    QVERIFY(Action(window, u"SetURL1"_s).isEnabled());
    QVERIFY(Action(window, u"SetFolder1"_s).isEnabled());
    QCOMPARE(window.maglogURL, DefaultBlogURL);

    Trigger(window, u"SavePicture1"_s);
    QVERIFY(!Action(window, u"SetURL1"_s).isEnabled());
    QVERIFY(!Action(window, u"SetFolder1"_s).isEnabled());

    // With an address set, checking asks nothing, and unchecking keeps the values.
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    Trigger(window, u"SavePicture1"_s);
    QVERIFY(Action(window, u"SetURL1"_s).isEnabled());
    Trigger(window, u"SavePicture1"_s);
    QCOMPARE(window.maglogURL, u"http://maglog.example.jp/taro/"_s);
    QCOMPARE(ui_->Dialogs.Asked(), QStringList{u"対象maglogのURLを設定"_s});
}

void PictureOptionsTest::setUrl_storesTheAddressAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("changes");
    QTest::newRow("a new address") << u"http://maglog.example.jp/hanako/"_s << true;
    QTest::newRow("the same address") << u"http://maglog.example.jp/taro/"_s << false;
    QTest::newRow("blanks are kept") << u" http://maglog.example.jp/jiro/ "_s << true;
    QTest::newRow("empty") << QString() << true;
}

void PictureOptionsTest::setUrl_storesTheAddressAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, changes);
    TForm1& window = ui_->Open();
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    window.SetStatus(u"前の表示"_s);
    Action(window, u"SavePicture1"_s).setChecked(true);
    window.SavePicture1Click();

    ui_->Dialogs.ExpectInputBox(u"対象maglogのURLを設定"_s, typed);
    if (changes)
        ui_->Dialogs.ExpectMessage(u"対象maglogのURLを設定しました\n"_s + typed);
    Trigger(window, u"SetURL1"_s);

    QCOMPARE(window.maglogURL, typed);
    QCOMPARE(Status(window), changes ? u"対象: "_s + typed : u"前の表示"_s);
}

void PictureOptionsTest::setFolder_takesAnExistingFolderWithOneSeparator_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("stored");
    const QString folder = dir_.path();
    QTest::newRow("a folder gets a separator") << folder << folder + u'/';
    QTest::newRow("the root keeps its one separator") << u"/"_s << u"/"_s;
    QTest::newRow("a name ending in a double-byte character") << folder + u"/表"_s << folder + u"/表/"_s;
    QTest::newRow("the folder already set") << folder + u'/' << folder + u'/';
}

void PictureOptionsTest::setFolder_takesAnExistingFolderWithOneSeparator()
{
    QFETCH(QString, chosen);
    QFETCH(QString, stored);
    QDir(dir_.path()).mkdir(u"表"_s);
    TForm1& window = ui_->Open();
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    window.PictureFolder = dir_.path() + u'/';
    Action(window, u"SavePicture1"_s).setChecked(true);
    window.SavePicture1Click();

    ui_->Dialogs.ExpectFolder(chosen);
    ui_->Dialogs.ExpectMessage(u"画像保存用フォルダに設定しました\n"_s + stored);
    Trigger(window, u"SetFolder1"_s);

    QCOMPARE(ui_->Dialogs.Asked().constFirst(), FolderText(dir_.path() + u'/'));
    QCOMPARE(ui_->Dialogs.LastFolderStart(), dir_.path() + u'/');
    QCOMPARE(window.PictureFolder, stored);
    QCOMPARE(Status(window), u"画像保存先: "_s + stored);
}

void PictureOptionsTest::setFolder_forgetsAFolderThatIsGone()
{
    TForm1& window = ui_->Open();
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    const QString gone = dir_.filePath(u"gone/"_s);
    window.PictureFolder = gone;
    Action(window, u"SavePicture1"_s).setChecked(true);
    window.SavePicture1Click();

    ui_->Dialogs.ExpectFolder(std::nullopt);
    Trigger(window, u"SetFolder1"_s);

    QCOMPARE(ui_->Dialogs.Asked().constFirst(), FolderText(gone)); // still names the folder that was set
    QCOMPARE(ui_->Dialogs.LastFolderStart(), QString());
    QCOMPARE(window.PictureFolder, QString());
}

TForm1& PictureOptionsTest::OpenForPictures()
{
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, PictureExport)});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (!QTest::qWaitFor([&] { return loaded.count() == 1; }))
        qWarning("the export was not loaded");
    window.maglogURL = server_->BaseUrl() + u"/blog/"_s;
    window.PictureFolder = pictures_->path() + u'/';
    Trigger(window, u"SavePicture1"_s);
    return window;
}

void PictureOptionsTest::ConvertAndWait(TForm1& window)
{
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
}

void PictureOptionsTest::run_fetchesThePicturesAndCountsThem()
{
    server_->SetRoute("/blog/a.jpg", Picture("a", 300));
    server_->SetRoute("/blog/b.jpg", Picture("b", 300));
    server_->SetRoute("/blog/c.jpg", Picture("c", 300));
    TForm1& window = OpenForPictures();
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);

    // The records are shown while the pictures are still arriving; nothing can be started meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return Status(window).startsWith(u"画像を取り戻しています ("_s); }, 10000));
    QVERIFY(Status(window).endsWith(u"/4)"_s));
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, true})); // the text may be saved
    QCOMPARE(window.CurrentActivity(), Activity::Retrieving);
    QCOMPARE(finished.count(), 0);

    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    QCOMPARE(Status(window), u"2記事の変換と3画像の取戻しが完了しました。（1画像は取り戻せませんでした）"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
    for (const char* name : {"a", "b", "c"}) {
        QFile picture(pictures_->filePath(QLatin1StringView(name) + u".jpg"_s));
        QVERIFY(picture.open(QIODevice::ReadOnly));
        QCOMPARE(picture.readAll(), QByteArray(name));
    }
    QVERIFY(!QFile::exists(pictures_->filePath(u"../x.jpg"_s)));
    QVERIFY(RunLogText(window).endsWith(
        u"断った画像名: 1 枚\n"
        "  記事 2: ../x.jpg (画像名「../x.jpg」は画像保存用フォルダの外を指すので取得しませんでした (「..」を含む)。)\n"_s));
}

void PictureOptionsTest::run_withNoPictureArrived_saysOnlyTheRecords()
{
    TForm1& window = OpenForPictures(); // the server knows none of the pictures
    server_->SetRoute("/blog/b.jpg", Picture("broken", 0, 500));
    ConvertAndWait(window);
    // broke: the status said nothing of the pictures that did not arrive.
    QCOMPARE(Status(window), u"2記事の変換が完了しました。（4画像は取り戻せませんでした）"_s);
    // The log (and the status bar's tooltip) tells what happened to each picture, by kind of reason.
    const QString log =
        u"サーバーにない画像: 2 枚\n"
        "  記事 1: a.jpg (サーバーにありません (HTTP 404))\n"
        "  記事 2: c.jpg (サーバーにありません (HTTP 404))\n"
        "サーバーのエラーで届かなかった画像: 1 枚\n"
        "  記事 1: b.jpg (サーバーのエラーです (HTTP 500))\n"
        "断った画像名: 1 枚\n"
        "  記事 2: ../x.jpg (画像名「../x.jpg」は画像保存用フォルダの外を指すので取得しませんでした (「..」を含む)。)\n"_s;
    QVERIFY2(RunLogText(window).endsWith(log), qPrintable(RunLogText(window)));
    QVERIFY(window.findChild<QLabel*>(u"MessagePanel"_s)->toolTip().contains(u"サーバーにない画像: 2 枚"_s));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
    QCOMPARE(QDir(pictures_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void PictureOptionsTest::closingDuringRetrieval_cancelsWhatIsLeft()
{
    server_->SetFallback(Picture("late", 10000));
    TForm1& window = OpenForPictures();
    window.findChild<QAction*>(u"CloseQuery1"_s)->setChecked(true);
    Trigger(window, u"Convert1"_s);
    QVERIFY(QTest::qWaitFor([&] { return server_->RequestedPaths().size() == 3; }, 10000));

    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, true);
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(QDir(pictures_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void PictureOptionsTest::dropDuringRetrieval_isLoadedWhenThePicturesHaveArrived()
{
    server_->SetFallback(Picture("slow", 1000));
    TForm1& window = OpenForPictures();
    QSignalSpy finished(&window, &TForm1::RunFinished);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(QTest::qWaitFor([&] { return window.CurrentActivity() == Activity::Retrieving; }, 10000));

    DropFiles(window, {WriteFile(dir_, u"next.xml"_s, ExportXml({{.Title = u"次"_s}}))});
    QCOMPARE(window.windowTitle(), u"export.xml - ペルノア"_s);
    QCOMPARE(window.CurrentActivity(), Activity::Retrieving);

    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }, 20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(window.windowTitle(), u"next.xml - ペルノア"_s);
    QVERIFY(QFile::exists(pictures_->filePath(u"c.jpg"_s)));
}

// The pictures are held by the server while the text is saved: the file holds the whole text, and
// the pictures arrive afterwards all the same.
void PictureOptionsTest::saveDuringRetrieval_writesTheWholeTextAndThePicturesGoOn()
{
    testsupport::HttpRoute held = Picture("held");
    held.Held = true;
    server_->SetFallback(held);
    TForm1& window = OpenForPictures();
    QSignalSpy finished(&window, &TForm1::RunFinished);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(QTest::qWaitFor([&] { return server_->RequestedPaths().size() == 3; }, 10000));
    QCOMPARE(window.CurrentActivity(), Activity::Retrieving);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, true}));
    QVERIFY(GroupsAgree(window));

    const QString path = dir_.filePath(u"export.txt"_s);
    ui_->Dialogs.ExpectSaveFile(path);
    Trigger(window, u"SaveAs1"_s);
    QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1; }, 20000));
    QCOMPARE(saved.at(0).at(0).toBool(), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString expected = window.findChild<OutputView*>(u"Memo2"_s)->Text();
    expected.replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(file.readAll(), expected.toUtf8());
    QVERIFY(expected.startsWith(u"AUTHOR: \nTITLE: 一\n"_s));
    QVERIFY(expected.endsWith(u"--------\n"_s));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(window.CurrentActivity(), Activity::Retrieving);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false})); // saved: a new run saves again

    server_->ReleaseHeld();
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    QCOMPARE(Status(window), u"2記事の変換と3画像の取戻しが完了しました。（1画像は取り戻せませんでした）"_s);
    for (const QString& name : {u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s})
        QVERIFY2(QFile::exists(pictures_->filePath(name)), qPrintable(name));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
}

// a.jpg arrives, b.jpg stops halfway (an earlier b.jpg is in the folder) and c.jpg is never answered
// when the user stops: a.jpg stays, the earlier b.jpg is as it was, and no temporary file is left.
void PictureOptionsTest::stopDuringRetrieval_keepsWhatArrivedAndNoPartialFile()
{
    server_->SetRoute("/blog/a.jpg", Picture("a"));
    testsupport::HttpRoute half = Picture(QByteArray(4000, 'b'));
    half.StallAfter = 2000;
    server_->SetRoute("/blog/b.jpg", half);
    testsupport::HttpRoute silent;
    silent.Silent = true;
    server_->SetRoute("/blog/c.jpg", silent);
    WriteFile(*pictures_, u"b.jpg"_s, "earlier");
    TForm1& window = OpenForPictures();
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(QTest::qWaitFor([&] { return Status(window) == u"画像を取り戻しています (2/4)"_s; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return server_->StalledCount() == 1; }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return server_->RequestedPaths().size() == 3; }, 10000));
    QVERIFY(window.findChild<QAction*>(u"Stop1"_s)->isEnabled());

    Trigger(window, u"Stop1"_s);
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    QCOMPARE(Status(window), u"画像の取戻しを中止しました（1画像を取り戻しました）。"_s);
    QVERIFY2(RunLogText(window).endsWith(u"中止したので取得していない画像: 2 枚\n"
                                         "  記事 1: b.jpg (中止しました。)\n"
                                         "  記事 2: c.jpg (中止しました。)\n"_s),
             qPrintable(RunLogText(window)));
    QCOMPARE(QDir(pictures_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{u"a.jpg"_s, u"b.jpg"_s}));
    QFile earlier(pictures_->filePath(u"b.jpg"_s));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true})); // the text can still be saved
    QVERIFY(!window.findChild<QAction*>(u"Stop1"_s)->isEnabled());
}

void PictureOptionsTest::pictureSettings_followThePictureOption()
{
    TForm1& window = ui_->Open();
    const QStringList settings = {u"SetURL1"_s,       u"SetRewriteBase1"_s,    u"SetFolder1"_s,
                                  u"BodyPictures1"_s, u"SetMaxPictureSize1"_s, u"SetProxy1"_s};
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    for (const bool on : {true, false}) {
        Trigger(window, u"SavePicture1"_s);
        for (const QString& name : settings)
            QVERIFY2(Action(window, name).isEnabled() == on, qPrintable(name));
    }
    QVERIFY(Action(window, u"BodyPictures1"_s).isCheckable());
    const QList<QAction*> options = window.findChild<QMenu*>(u"Option1"_s)->actions();
    QCOMPARE(options.indexOf(&Action(window, u"SetRewriteBase1"_s)),
             options.indexOf(&Action(window, u"SetURL1"_s)) + 1);
}

void PictureOptionsTest::setRewriteBase_takesAnAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("an address") << u"https://img.example.jp/blog/"_s << u"https://img.example.jp/blog/"_s << QString()
                                << u"取り戻した画像のアドレスを https://img.example.jp/blog/ の下に書き換えます。"_s;
    QTest::newRow("without the final slash")
        << u" https://img.example.jp/blog "_s << u"https://img.example.jp/blog/"_s << QString()
        << u"取り戻した画像のアドレスを https://img.example.jp/blog/ の下に書き換えます。"_s;
    QTest::newRow("empty: no rewriting") << QString() << QString() << QString()
                                         << u"画像のアドレスは書き換えません。"_s;
    QTest::newRow("a folder is no address")
        << u"/var/www/img/"_s << u"http://old.example.jp/"_s
        << u"画像の新しいURLは https://img.example.jp/blog/ のように指定してください。"_s << u"前の表示"_s;
}

void PictureOptionsTest::setRewriteBase_takesAnAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QFETCH(QString, status);
    TForm1& window = ui_->Open();
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    window.PictureRewriteBase = u"http://old.example.jp/"_s;
    Trigger(window, u"SavePicture1"_s);
    window.SetStatus(u"前の表示"_s);

    ui_->Dialogs.ExpectInputBox(u"取り戻した画像を置く新しいURL (例 https://img.example.jp/blog/)。"
                                "本文中のその画像のアドレスを書き換えます。空にすると書き換えません。"_s,
                                typed);
    if (!message.isEmpty())
        ui_->Dialogs.ExpectMessage(message);
    Trigger(window, u"SetRewriteBase1"_s);
    QCOMPARE(window.PictureRewriteBase, stored);
    QCOMPARE(Status(window), status);
}

void PictureOptionsTest::setMaxPictureSize_takesASize_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("a size") << u"50M"_s << u"50M"_s << QString() << u"画像1枚の大きさの上限は 50M です。"_s;
    QTest::newRow("empty: the usual limit")
        << u" "_s << QString() << QString() << u"画像1枚の大きさの上限は 100M です。"_s;
    QTest::newRow("no size") << u"大きめ"_s << u"2M"_s << u"大きさは 50M、500K のように指定してください。"_s
                             << u"前の表示"_s;
    QTest::newRow("nothing at all") << u"0K"_s << u"2M"_s << u"大きさは 50M、500K のように指定してください。"_s
                                    << u"前の表示"_s;
}

void PictureOptionsTest::setMaxPictureSize_takesASize()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QFETCH(QString, status);
    TForm1& window = ui_->Open();
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    window.MaxPictureSize = u"2M"_s;
    Trigger(window, u"SavePicture1"_s);
    window.SetStatus(u"前の表示"_s);

    ui_->Dialogs.ExpectInputBox(u"取り戻す画像1枚の大きさの上限 (例 50M)。空にすると 100M までにします。"_s, typed);
    if (!message.isEmpty())
        ui_->Dialogs.ExpectMessage(message);
    Trigger(window, u"SetMaxPictureSize1"_s);
    QCOMPARE(window.MaxPictureSize, stored);
    QCOMPARE(Status(window), status);
}

void PictureOptionsTest::setProxy_takesAProxyAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("host and port") << u" proxy.example.jp:8080 "_s << u"proxy.example.jp:8080"_s << QString()
                                   << u"画像はプロキシ proxy.example.jp:8080 を通して取り戻します。"_s;
    QTest::newRow("the password is not shown")
        << u"http://jiro:kagi@proxy.example.jp:8080"_s << u"http://jiro:kagi@proxy.example.jp:8080"_s << QString()
        << u"画像はプロキシ http://jiro@proxy.example.jp:8080 を通して取り戻します。"_s;
    QTest::newRow("empty: the environment's")
        << QString() << QString() << QString() << u"画像を取り戻すプロキシは環境変数に従います。"_s;
    QTest::newRow("no proxy") << u"ftp://proxy.example.jp/"_s << u"old.example.jp:3128"_s
                              << u"プロキシは proxy.example.jp:8080 のように指定してください。"_s << u"前の表示"_s;
}

void PictureOptionsTest::setProxy_takesAProxyAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QFETCH(QString, status);
    TForm1& window = ui_->Open();
    window.maglogURL = u"http://maglog.example.jp/taro/"_s;
    window.PictureProxy = u"old.example.jp:3128"_s;
    Trigger(window, u"SavePicture1"_s);
    window.SetStatus(u"前の表示"_s);

    ui_->Dialogs.ExpectInputBox(u"画像を取り戻すときに通すプロキシ (例 proxy.example.jp:8080)。"
                                "空にすると環境変数 (http_proxy など) に従います。"_s,
                                typed);
    if (!message.isEmpty())
        ui_->Dialogs.ExpectMessage(message);
    Trigger(window, u"SetProxy1"_s);
    QCOMPARE(window.PictureProxy, stored);
    QCOMPARE(Status(window), status);
}

// A body names two pictures on the blog's address and one elsewhere; one of the two is on the server.
// The text is final only once the pictures are in, so it cannot be saved while they arrive.
void PictureOptionsTest::run_withBodyPicturesAndANewBase_rewritesWhatArrived()
{
    testsupport::HttpRoute held = Picture("here");
    held.Held = true;
    server_->SetRoute("/blog/img/here.png", held);
    const QString blog = server_->BaseUrl() + u"/blog/"_s;
    const QString body =
        u"<img src=\"%1img/here.png\"><img src=\"%1gone.png\"><img src=\"http://other.example.jp/x.png\">"_s.arg(blog);
    TForm1& window = ui_->Open({WriteFile(dir_, u"body.xml"_s, ExportXml({{.Title = u"本文の画像"_s, .Body = body}}))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    window.maglogURL = blog;
    window.PictureFolder = pictures_->path() + u'/';
    window.PictureRewriteBase = u"https://img.example.jp/new/"_s;
    Trigger(window, u"SavePicture1"_s);
    Trigger(window, u"BodyPictures1"_s);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(QTest::qWaitFor([&] { return server_->RequestedPaths().size() == 2; }, 10000));
    QCOMPARE(window.CurrentActivity(), Activity::Retrieving);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));

    // broke: the rewrite ran on the window's thread (frozen for seconds on a large export). Held on
    // the worker, it leaves the window running, with nothing to save before it ends.
    JobGate gate(Activity::Retrieving, 0);
    window.SetJobObserver(gate.Observer());
    server_->ReleaseHeld();
    QVERIFY(gate.WaitUntilHeld());
    QCOMPARE(window.CurrentActivity(), Activity::Retrieving);
    QCOMPARE(Status(window), u"本文中の画像のアドレスを書き換えています。"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    QVERIFY(!window.findChild<OutputView*>(u"Memo2"_s)->Text().contains(u"https://img.example.jp/new/"_s));
    QCOMPARE(finished.count(), 0);
    gate.Open();
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    QCOMPARE(Status(window), u"1記事の変換と1画像の取戻しが完了しました。（1画像は取り戻せませんでした）"_s);
    const QString text = window.findChild<OutputView*>(u"Memo2"_s)->Text();
    const QString rewritten = u"<img src=\"https://img.example.jp/new/img/here.png\"><img src=\"%1gone.png\">"
                              "<img src=\"http://other.example.jp/x.png\">"_s.arg(blog);
    QVERIFY2(text.contains(u"BODY:\r\n"_s + rewritten + u"\r\n"_s), qPrintable(text));
    QVERIFY(QFile::exists(pictures_->filePath(u"img/here.png"_s)));
    QVERIFY2(RunLogText(window).endsWith(u"サーバーにない画像: 1 枚\n"
                                         "  記事 1: gone.png (サーバーにありません (HTTP 404))\n"
                                         "本文中の画像のアドレスを https://img.example.jp/new/ の下に書き換えました。\n"
                                         "取り戻せなかった 1 枚の参照は元のアドレスのままです:\n"
                                         "  gone.png\n"_s),
             qPrintable(RunLogText(window)));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

void PictureOptionsTest::run_withAMaxPictureSize_refusesLargerPictures()
{
    server_->SetRoute("/blog/a.jpg", Picture(QByteArray(2048, 'a')));
    server_->SetRoute("/blog/b.jpg", Picture(QByteArray(1024, 'b')));
    TForm1& window = OpenForPictures();
    window.MaxPictureSize = u"1K"_s;
    ConvertAndWait(window);
    QVERIFY(QFile::exists(pictures_->filePath(u"b.jpg"_s)));
    QVERIFY(!QFile::exists(pictures_->filePath(u"a.jpg"_s)));
    QVERIFY2(RunLogText(window).contains(
                 u"  記事 1: a.jpg (画像の大きさ 2048 バイトが上限の 1024 バイトを超えるので取得しませんでした。)\n"_s),
             qPrintable(RunLogText(window)));
}

// The window joined "…/blog" and "a.jpg" into "…/bloga.jpg"; the command line asked for "…/blog/a.jpg".
void PictureOptionsTest::run_withAnAddressWithoutItsSlash_fetchesBelowIt()
{
    server_->SetFallback(Picture("x"));
    TForm1& window = OpenForPictures();
    window.maglogURL = server_->BaseUrl() + u"/blog"_s;
    ConvertAndWait(window);
    // Several connections at once: the order the server sees them in is not the list's.
    QList<QByteArray> requested = server_->RequestedPaths();
    std::sort(requested.begin(), requested.end());
    QCOMPARE(requested, (QList<QByteArray>{"/blog/a.jpg", "/blog/b.jpg", "/blog/c.jpg"}));
    QCOMPARE(window.maglogURL, server_->BaseUrl() + u"/blog"_s); // the setting stays as typed
}

// "..%00" passed the ".." check and the NUL cut the name: a file one folder up was replaced. The blog's
// path was matched ignoring case, and an address on another host that held the blog's was taken.
void PictureOptionsTest::run_withHostileBodyAddresses_writesNothingOutsideTheFolder()
{
    server_->SetFallback(Picture("server's bytes"));
    const QString blog = server_->BaseUrl() + u"/blog/"_s;
    const QString upper = server_->BaseUrl() + u"/BLOG/"_s;
    // Joined, not formatted: "%00" would read as a placeholder.
    const QString body = u"<img src=\""_s + blog + u"..%00/victim.rc%00.jpg\"><img src=\""_s + blog +
                         u"x%00.jpg\"><img src=\""_s + upper + u"z.jpg\"><a href=\"http://evil/=//"_s + blog.mid(7) +
                         u"a.jpg\">a</a><img src=\""_s + blog + u"ok.jpg\">"_s;
    QFile victim(dir_.filePath(u"victim.rc"_s));
    QVERIFY(victim.open(QIODevice::WriteOnly) && victim.write("keep") == 4);
    victim.close();
    QVERIFY(QDir(dir_.path()).mkpath(u"pics"_s));
    TForm1& window = ui_->Open({WriteFile(dir_, u"hostile.xml"_s, ExportXml({{.Title = u"t"_s, .Body = body}}))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    window.maglogURL = blog;
    window.PictureFolder = dir_.filePath(u"pics/"_s);
    window.PictureRewriteBase = u"https://new.example/"_s;
    Trigger(window, u"SavePicture1"_s);
    Trigger(window, u"BodyPictures1"_s);
    ConvertAndWait(window);

    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep"));
    QCOMPARE(server_->RequestedPaths(), QList<QByteArray>{"/blog/ok.jpg"});
    QCOMPARE(QDir(dir_.filePath(u"pics"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"ok.jpg"_s});
    const QString log = RunLogText(window);
    QVERIFY2(
        log.contains(u"  記事 1: ..%00/victim.rc%00.jpg (本文の画像のアドレス「"_s + blog +
                     u"..%00/victim.rc%00.jpg」は使えないので取得しませんでした (制御文字 (U+0000) を含む)。)\n"_s),
        qPrintable(log));
    const QString text = window.findChild<OutputView*>(u"Memo2"_s)->Text();
    QVERIFY2(text.contains(u"<img src=\"%1z.jpg\"><a href=\"http://evil/=//%2a.jpg\">a</a>"
                           "<img src=\"https://new.example/ok.jpg\">"_s.arg(upper, blog.mid(7))),
             qPrintable(text));
}

// A mirror as the address while the bodies name the blog itself: the log said the addresses were
// rewritten though the text was unchanged.
void PictureOptionsTest::run_withBodiesOnAnotherAddress_saysSoAndRewritesNothing()
{
    server_->SetFallback(Picture("x"));
    const QString body = u"<img src=\"http://blog.example.jp/yumi/a.jpg\">"_s;
    TForm1& window = ui_->Open({WriteFile(dir_, u"mirror.xml"_s, ExportXml({{.Title = u"t"_s, .Body = body}}))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    const QString mirror = server_->BaseUrl() + u"/yumi/"_s;
    window.maglogURL = mirror;
    window.PictureFolder = pictures_->path() + u'/';
    window.PictureRewriteBase = u"https://new.example/"_s;
    Trigger(window, u"SavePicture1"_s);
    Trigger(window, u"BodyPictures1"_s);
    ConvertAndWait(window);

    const QString text = window.findChild<OutputView*>(u"Memo2"_s)->Text();
    QVERIFY2(text.contains(u"BODY:\r\n"_s + body + u"\r\n"_s), qPrintable(text));
    QVERIFY(server_->RequestedPaths().isEmpty());
    const QString log = RunLogText(window);
    QVERIFY2(
        log.endsWith(
            u"本文の画像のアドレス 1 件は http://blog.example.jp/yumi/ の下にあり、対象maglogのURL の %1 "
            "とはホスト名とポート番号が違います。本文中のその画像は取り戻さず、アドレスも書き換えません。"
            "ブログ自身から取り戻すには 対象maglogのURL に http://blog.example.jp/yumi/ を指定してください。\n"
            "本文中の画像のアドレスは書き換えていません (取り戻した画像をブログのアドレスで参照している本文がありませんでした)。\n"_s
                .arg(mirror)),
        qPrintable(log));
}

// The prompt offered the placeholder address, not the one the export names.
void PictureOptionsTest::setUrl_offersTheAddressTheExportNames()
{
    const QByteArray xml =
        ExportXml({{.Title = u"t"_s}})
            .replace("</export>", "<blog_info><blog_url>http://blog.example.jp/yumi/</blog_url></blog_info></export>");
    TForm1& window = ui_->Open({WriteFile(dir_, u"named.xml"_s, xml)});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    QCOMPARE(window.maglogURL, DefaultBlogURL);

    ui_->Dialogs.ExpectInputBox(u"対象maglogのURLを設定"_s, u"http://blog.example.jp/yumi/"_s);
    ui_->Dialogs.ExpectMessage(u"対象maglogのURLを設定しました\nhttp://blog.example.jp/yumi/"_s);
    Trigger(window, u"SavePicture1"_s);
    QCOMPARE(ui_->Dialogs.LastInputInitial(), u"http://blog.example.jp/yumi/"_s);
    QCOMPARE(window.maglogURL, u"http://blog.example.jp/yumi/"_s);

    // An address already set is offered as it is.
    ui_->Dialogs.ExpectInputBox(u"対象maglogのURLを設定"_s, u"http://blog.example.jp/yumi/"_s);
    Trigger(window, u"SetURL1"_s);
    QCOMPARE(ui_->Dialogs.LastInputInitial(), u"http://blog.example.jp/yumi/"_s);
}

QTEST_MAIN(PictureOptionsTest)
#include "PictureOptionsTest.moc"
