// The window and its settings file: the first start, what closing writes and the next start reads,
// and the closes that write nothing.
#include "WindowTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so tests that need the
// difference ask QFile::exists.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file and writes the bytes as they are, without translating line ends. The
// file is closed on return, so a window opened afterwards reads all of it.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The name is the action's object name and must exist in the window, since the pointer found is
// used directly.
bool Checked(QWidget& window, const QString& name)
{
    return window.findChild<QAction*>(name)->isChecked();
}

// setChecked emits toggled but not triggered, so this sets the state without running what is
// connected to triggered only.
void Check(QWidget& window, const QString& name, bool on)
{
    window.findChild<QAction*>(name)->setChecked(on);
}

// The check items that a first start leaves off and a saved state brings back on. An item added
// here must also be checked in closeAndStartAgain, which expects all of them on after the restart.
const QStringList CheckItems = {u"SavePicture1"_s,  u"BodyPictures1"_s, u"WordPress1"_s,
                                u"ViewSuppress1"_s, u"CloseQuery1"_s,   u"SaveStatus1"_s};

} // namespace

// Each test prepares the file at ui_->SettingsPath or leaves it absent, opens the window through
// ui_, closes it and compares the file's bytes. Expected questions and messages are registered
// before the step that raises them, because that step runs the dialog before it returns.
class SettingsWindowTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void firstStart_halfWideTwoThirdsHighCentred();
    void closeAndStartAgain_data();
    void closeAndStartAgain();
    void closing_keepsTheRestOfTheFile();
    void closing_fileCannotBeWritten_saysSoAndCloses();
    void closing_answeredNo_writesNothing();
    void commandLineEndsTheRun_writesNothing();
    void sessionEnding_asksOnceAndWrites_data();
    void sessionEnding_asksOnceAndWrites();

private:
    // Closes the window with the Exit command; it must then be gone.
    void CloseWindow();
    // Starts the window again on the same settings file.
    TForm1& Reopen();
};

// A question the close will raise has to be expected before this call. A failed check returns only
// from this helper, so the calling test goes on. The closed window object stays in ui_ until
// Reopen destroys it.
void SettingsWindowTest::CloseWindow()
{
    Trigger(*ui_->Window, u"Exit1"_s);
    QVERIFY(!ui_->Window->isVisible());
}

TForm1& SettingsWindowTest::Reopen()
{
    // The old window is destroyed before the next is made, so two windows never share the settings
    // file.
    ui_->Window.reset();
    return ui_->Open();
}

void SettingsWindowTest::firstStart_halfWideTwoThirdsHighCentred()
{
    TForm1& window = ui_->Open();
    const QRect screen = window.screen()->availableGeometry();
    // On a free area of 1920 by 1080 at 0,0 this gives 960 by 720 at 480,180. The area may start
    // elsewhere when a panel takes an edge, hence left and top are added. The rounded size is
    // subtracted before halving, so odd sizes must round in the same order as in the window.
    const QRect expected(screen.left() + (screen.width() - screen.width() / 2) / 2,
                         screen.top() + (screen.height() - screen.height() * 2 / 3) / 2, screen.width() / 2,
                         screen.height() * 2 / 3);
    QCOMPARE(window.geometry(), expected);
    QCOMPARE(window.windowState(), Qt::WindowNoState);
    for (const QString& name : CheckItems)
        QVERIFY2(!Checked(window, name), qPrintable(name));
    QCOMPARE(window.maglogURL, u"http://maglog.example.jp/********/"_s);
    // The comparison above pins the text itself, this one ties the window to the constant that
    // later tests compare with.
    QCOMPARE(window.maglogURL, DefaultBlogURL);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The folder carries a slash at its end, added only where the system's path has none.
    QCOMPARE(window.PictureFolder, pictures.endsWith(u'/') ? pictures : pictures + u'/');
    // Opening alone writes nothing; the file first appears on closing.
    QVERIFY(!QFile::exists(ui_->SettingsPath));
}

// Each row runs closeAndStartAgain once. The row without saving is maximised as well, so that a
// size or state carried over by mistake would show.
void SettingsWindowTest::closeAndStartAgain_data()
{
    QTest::addColumn<bool>("saveStatus");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << true << false;
    QTest::newRow("maximised: stored as 2 with the restored rectangle") << true << true;
    QTest::newRow("state not saved: only PROGRAM, then a first start") << false << true;
}

void SettingsWindowTest::closeAndStartAgain()
{
    QFETCH(bool, saveStatus);
    QFETCH(bool, maximized);
    TForm1& window = ui_->Open();
    // Kept for the row that saves no state, where the next window must come up in this place
    // again.
    const QRect firstStart = window.geometry();
    const QRect restored(30, 40, 320, 240);
    window.setGeometry(restored);
    if (maximized)
        window.showMaximized();
    // The window system may maximise later than the call returns, so the check retries while
    // events are handled.
    QTRY_COMPARE(window.isMaximized(), maximized);
    Check(window, u"SavePicture1"_s, true);
    Check(window, u"BodyPictures1"_s, true);
    Check(window, u"WordPress1"_s, true);
    Check(window, u"ViewSuppress1"_s, true);
    Check(window, u"CloseQuery1"_s, true);
    Check(window, u"SaveStatus1"_s, saveStatus);
    window.maglogURL = u"http://maglog.example.jp/yumi/"_s;
    window.PictureFolder = u"/tmp/ゆみの写真/"_s;
    window.PictureRewriteBase = u"https://img.example.jp/yumi/"_s;
    window.MaxPictureSize = u"50M"_s;
    window.UndatedTime = u"2008-07-20 14:30:00"_s;
    // Taken while the window is still maximised: this corner is what MaxX and MaxY must hold in
    // the file.
    const QPoint maximizedAt = window.geometry().topLeft();
    // CloseQuery1 was switched on above, so the question comes in every row, also where the option
    // itself will not be saved.
    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, true);
    CloseWindow();

    const QByteArray written = ReadAll(ui_->SettingsPath);
    // For a program /opt/t/demo the section reads Name=demo and Path=/opt/t/, the slash being
    // added after the folder. Lines end in CR LF, and an empty line closes the section.
    const QByteArray program =
        "[PROGRAM]\r\nName=" + QCoreApplication::applicationFilePath().section(u'/', -1).toUtf8() +
        "\r\nPath=" + QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toUtf8() +
        "/\r\nVersion=" + ProgramVersion.toUtf8() + "\r\n\r\n";
    // With SaveStatus1 off the file holds the PROGRAM section and nothing else, so the next window
    // falls back to first-start values for everything changed above.
    if (!saveStatus) {
        QCOMPARE(written, program);
        TForm1& next = Reopen();
        QCOMPARE(next.geometry(), firstStart);
        QVERIFY(!next.isMaximized());
        for (const QString& name : CheckItems)
            QVERIFY2(!Checked(next, name), qPrintable(name));
        QCOMPARE(next.maglogURL, DefaultBlogURL);
        return;
    }
    // A maximised window is stored with ShowCmd 3 and its corner, a normal one with ShowCmd 1 and
    // -1 for both.
    const QByteArray position =
        maximized ? "[POSITION]\r\nFlags=0\r\nShowCmd=3\r\nMaxX=" + QByteArray::number(maximizedAt.x()) +
                        "\r\nMaxY=" + QByteArray::number(maximizedAt.y()) + "\r\n"
                  : "[POSITION]\r\nFlags=0\r\nShowCmd=1\r\nMaxX=-1\r\nMaxY=-1\r\n";
    // The rectangle is the restored one even when maximised. Right and Bottom are position plus
    // size, 30 + 320 = 350 and 40 + 240 = 280, one more than QRect::right() and bottom() give. The
    // whole file is compared, so a new key or a changed order must be entered here too; a value
    // that is not set, as SplitSize, still gets its line.
    QCOMPARE(written, program + position +
                          "Left=30\r\nTop=40\r\nRight=350\r\nBottom=280\r\nState=" + (maximized ? "2" : "0") +
                          "\r\n\r\n[OPTION]\r\nSavePicture=1\r\nmaglogURL=http://maglog.example.jp/yumi/\r\n"
                          "PictureFolder=/tmp/ゆみの写真/\r\nViewSuppress=1\r\nCloseQuery=1\r\nSaveStatus=1\r\n"
                          "WordPressForm=1\r\nSplitSize=\r\nBodyPictures=1\r\n"
                          "PictureRewriteBase=https://img.example.jp/yumi/\r\nMaxPictureSize=50M\r\n"
                          "UndatedTime=2008-07-20 14:30:00\r\n\r\n");

    TForm1& next = Reopen();
    QCOMPARE(next.isMaximized(), maximized);
    // normalGeometry is the rectangle a maximised window returns to, so one check serves both
    // rows.
    QCOMPARE(next.normalGeometry(), restored);
    for (const QString& name : CheckItems)
        QVERIFY2(Checked(next, name), qPrintable(name));
    QCOMPARE(next.maglogURL, u"http://maglog.example.jp/yumi/"_s);
    QCOMPARE(next.PictureFolder, u"/tmp/ゆみの写真/"_s);
    QCOMPARE(next.PictureRewriteBase, u"https://img.example.jp/yumi/"_s);
    QCOMPARE(next.MaxPictureSize, u"50M"_s);
    QCOMPARE(next.UndatedTime, u"2008-07-20 14:30:00"_s);
    QVERIFY(next.findChild<QAction*>(u"SetMaxPictureSize1"_s)->isEnabled()); // follows the restored picture option
    // Leaving the maximised state must really bring the stored rectangle back, again only once the
    // window system has answered.
    next.showNormal();
    QTRY_COMPARE(next.geometry(), restored);
}

void SettingsWindowTest::closing_keepsTheRestOfTheFile()
{
    // The input has bare line feeds, spaces around an equals sign, a section name in small letters
    // and a key the program does not know. The unknown section and key survive, and [option] is
    // used under its own spelling instead of a second [OPTION] being added.
    WriteAll(ui_->SettingsPath, "; written by hand\n[MINE]\nkey = value\n[option]\nSaveStatus=1\nExtra=1\n");
    TForm1& window = ui_->Open();
    QVERIFY(Checked(window, u"SaveStatus1"_s));
    window.setGeometry(10, 20, 500, 400);
    CloseWindow();
    const QByteArray written = ReadAll(ui_->SettingsPath);
    // The comment line is gone, the spaces are dropped and line ends become CR LF. Keys the file
    // already had keep their order, and missing ones such as SavePicture follow them.
    QVERIFY2(written.startsWith("[MINE]\r\nkey=value\r\n\r\n[option]\r\nSaveStatus=1\r\nExtra=1\r\nSavePicture=0\r\n"),
             written.constData());
    QVERIFY2(written.endsWith("[POSITION]\r\nFlags=0\r\nShowCmd=1\r\nMaxX=-1\r\nMaxY=-1\r\nLeft=10\r\nTop=20\r\n"
                              "Right=510\r\nBottom=420\r\nState=0\r\n\r\n"),
             written.constData());
}

void SettingsWindowTest::closing_fileCannotBeWritten_saysSoAndCloses()
{
    // A folder of the settings file's name stands where the file should go.
    QVERIFY(QDir().mkpath(ui_->SettingsPath));
    ui_->Open();
    // The message must name the path and the reason, and the failed save must not hold the window
    // open, which CloseWindow checks.
    ui_->Dialogs.ExpectMessage(
        u"設定を保存できませんでした。\n「%1」に書き込めません: 同じ名前のフォルダがあります"_s.arg(
            QDir::toNativeSeparators(ui_->SettingsPath)));
    CloseWindow();
}

void SettingsWindowTest::closing_answeredNo_writesNothing()
{
    const QByteArray before = "[OPTION]\r\nCloseQuery=1\r\nSaveStatus=1\r\n";
    WriteAll(ui_->SettingsPath, before);
    TForm1& window = ui_->Open();
    window.setGeometry(50, 60, 300, 300);
    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, false);
    Trigger(window, u"Exit1"_s);
    QVERIFY(window.isVisible());
    // The file was prepared without a PROGRAM section or a position, so any save would have
    // changed its bytes.
    QCOMPARE(ReadAll(ui_->SettingsPath), before);
    // The refusal holds for one attempt only: the next Exit asks again, and a yes closes and
    // writes.
    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, true);
    CloseWindow();
    QVERIFY(ReadAll(ui_->SettingsPath).contains("Left=50\r\nTop=60\r\n"));
}

void SettingsWindowTest::commandLineEndsTheRun_writesNothing()
{
    const QByteArray before = "[OPTION]\r\nSaveStatus=1\r\n";
    WriteAll(ui_->SettingsPath, before);
    // Expected before Open, since the argument is already handled while the window opens.
    ui_->Dialogs.ExpectMessage(u"notes.txt\n受け取れるのはXMLファイルだけです。終了します。"_s);
    TForm1& window = ui_->Open({u"notes.txt"_s});
    // SaveStatus=1 would make an ordinary close write the file. A run ended by its arguments must
    // leave it alone even when the window is closed afterwards.
    QVERIFY(window.ExitRequested());
    window.close();
    QCOMPARE(ReadAll(ui_->SettingsPath), before);
}

// The answer counts only where confirm and mayAsk are both true; in the other rows no question is
// expected.
void SettingsWindowTest::sessionEnding_asksOnceAndWrites_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("not wanted: written without a question") << false << true << false << true;
    QTest::newRow("asked, yes") << true << true << true << true;
    QTest::newRow("asked, no refuses and writes nothing") << true << true << false << false;
    QTest::newRow("the session lets nobody ask: written") << true << false << false << true;
}

void SettingsWindowTest::sessionEnding_asksOnceAndWrites()
{
    QFETCH(bool, confirm);
    QFETCH(bool, mayAsk);
    QFETCH(bool, answer);
    QFETCH(bool, allowed);
    const QByteArray before = confirm ? "[OPTION]\r\nCloseQuery=1\r\nSaveStatus=1\r\n" : "[OPTION]\r\nSaveStatus=1\r\n";
    WriteAll(ui_->SettingsPath, before);
    TForm1& window = ui_->Open();
    window.setGeometry(70, 80, 500, 400);
    if (confirm && mayAsk)
        ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, answer);
    // The result tells whether the session may end: false only after a no, and then the window
    // stays open and the file as it was.
    QCOMPARE(window.CommitData(mayAsk), allowed);
    if (!allowed) {
        QCOMPARE(ReadAll(ui_->SettingsPath), before);
        QVERIFY(window.isVisible());
        return;
    }
    // CommitData itself has written the file, while the window is still open.
    QVERIFY(ReadAll(ui_->SettingsPath).contains("Left=70\r\nTop=80\r\n"));
    // The close that ends the session neither asks again nor writes again.
    QVERIFY(QFile::remove(ui_->SettingsPath));
    // No question is expected this time, and with the file removed, a second save would show by
    // creating it again.
    CloseWindow();
    QVERIFY(!QFile::exists(ui_->SettingsPath));
}

// Widgets need a QApplication, which this macro sets up; the guiless variant makes only a
// QCoreApplication.
QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
