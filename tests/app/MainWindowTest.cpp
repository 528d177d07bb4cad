// The window as it opens and as it closes.
#include "WindowTestSupport.h"

#include "OutputView.h"
#include "PreviewPane.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

// Drives the main window from outside, finding its actions and widgets by object name, and checks
// its captions, start states, layout, clock, closing and keyboard access. Each test opens its own
// window, either bare through ui_->Open or through OpenConverted, which also loads and converts a
// small export. Where a slot has a partner ending in _data, Qt Test runs it once for each row that
// partner adds. Answers to questions and file dialogs are handed to ui_->Dialogs before the
// command that brings them up.
class MainWindowTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void commands_haveTheirCaptionsAndStartStates_data();
    void commands_haveTheirCaptionsAndStartStates();
    void atStart_nothingCanBeConvertedOrSaved();
    void layout_sharesTheHeightAndShowsTheClock();
    void closing_asksOnlyWhenWanted_data();
    void closing_asksOnlyWhenWanted();
    void ctrlOAndCtrlS_openTheFileDialogs();
    void shiftF10_opensTheContextMenuOfTheFocus_data();
    void shiftF10_opensTheContextMenuOfTheFocus();

private:
    // Loads and converts a two-entry export in the window.
    TForm1& OpenConverted();

    // Lives as long as the test object and is deleted with its contents, so an export written for
    // a window stays on disk while that window is in use.
    QTemporaryDir dir_;
};

// Returns a reference, so the QVERIFY macros, which return nothing on failure, can't be used here.
// A wait that times out only prints a warning, and the caller's own checks then run on the window
// as it stands.
TForm1& MainWindowTest::OpenConverted()
{
    const QList<TestEntry> entries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                      {.Title = u"二つめ"_s, .Body = u"本文2"_s}};
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(entries))});
    // A spy counts only signals sent after it is made, so this relies on the load finishing after
    // Open has returned, in the event loop that qWaitFor runs.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (!QTest::qWaitFor([&] { return loaded.count() == 1; }))
        qWarning("the export was not loaded");
    // Made before the click, so that a run finishing within Button1Click is counted too.
    QSignalSpy finished(&window, &TForm1::RunFinished);
    window.Button1Click();
    if (!QTest::qWaitFor([&] { return finished.count() == 1; }))
        qWarning("the run did not finish");
    return window;
}

void MainWindowTest::commands_haveTheirCaptionsAndStartStates_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("enabled");

    // The row's name is also the object name of the action to look up. The defaults describe a
    // plain command: no shortcut, not checkable, enabled. SavePicture1 passes {} and true, so it
    // is checkable without a shortcut and still enabled by default.
    const auto row = [](const char* name, const QString& caption, const QString& shortcut = {}, bool checkable = false,
                        bool enabled = true) { QTest::newRow(name) << caption << shortcut << checkable << enabled; };
    row("Open1", u"読込み(&R)"_s, u"Ctrl+O"_s);
    row("Convert1", u"変換実行(&V)"_s, {}, false, false);
    row("SaveAs1", u"名前を付けて保存(&A)"_s, u"Ctrl+S"_s, false, false);
    row("DeskTop1", u"デスクトップ登録/削除(&D)"_s);
    row("StartUp1", u"スタートアップ登録/削除(&S)"_s);
    row("StartMenu1", u"スタートメニュー登録/削除(&M)"_s);
    row("Exit1", u"終了(&X)"_s, u"Alt+F4"_s);
    row("SavePicture1", u"画像を取り戻して保存(&P)"_s, {}, true);
    row("SetURL1", u"対象maglogのURLを設定(&U)..."_s, {}, false, false);
    row("SetFolder1", u"画像保存フォルダを設定(&F)..."_s, {}, false, false);
    row("WordPress1", u"WordPress 向けの形式で書き出す"_s, {}, true);
    row("UndatedTime1", u"日時のない記事の日時を設定(&T)..."_s);
    row("SplitSize1", u"分けて保存する大きさを設定(&Z)..."_s);
    row("ViewSuppress1", u"経過表示しない(&N)"_s, {}, true);
    row("CloseQuery1", u"終了時に確認(&Q)"_s, {}, true);
    row("SaveStatus1", u"終了時の状態を保存(&S)"_s, {}, true);
    row("Help2", u"ヘルプ表示(&H)"_s, u"F1"_s);
    row("About1", u"バージョン情報(&A)"_s);
    row("Site1", u"ホームサイト表示(&S)"_s);
}

void MainWindowTest::commands_haveTheirCaptionsAndStartStates()
{
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    QFETCH(bool, checkable);
    QFETCH(bool, enabled);
    TForm1& window = ui_->Open();
    const auto* action = window.findChild<QAction*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    // PortableText gives "Ctrl+O" whatever the platform or language. An action without a shortcut
    // gives an empty string, which equals the default of the row.
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
    QCOMPARE(action->isCheckable(), checkable);
    // Holds for the checkable rows too: every option listed starts switched off.
    QCOMPARE(action->isChecked(), false);
    QCOMPARE(action->isEnabled(), enabled);
}

void MainWindowTest::atStart_nothingCanBeConvertedOrSaved()
{
    TForm1& window = ui_->Open();
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
    QVERIFY(GroupsAgree(window));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, false, false}));
    QCOMPARE(window.findChild<OutputView*>(u"Memo2"_s)->Text(), QString());
    QVERIFY(window.findChild<PreviewPane*>(u"WebBrowser1"_s)->IsBlank());
    QCOMPARE(window.findChild<QLabel*>(u"MessagePanel"_s)->text(), QString());
    QCOMPARE(window.ExitRequested(), false);

    const QStringList menus = {u"ファイル(&F)"_s, u"オプション(&O)"_s, u"ヘルプ(&H)"_s};
    QStringList shown;
    for (const QAction* action : window.menuBar()->actions())
        shown << action->text();
    QCOMPARE(shown, menus);
    QCOMPARE(window.findChild<QMenu*>(u"S1"_s)->title(), u"ショートカット(&S)"_s);

    auto* button = window.findChild<QPushButton*>(u"Button1"_s);
    QCOMPARE(button->text(), u"maglog XML から Movable Type Format に変換(&C)"_s);
    QCOMPARE(button->toolTip(), u"変換"_s);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    const QList<std::pair<QString, QString>> toolHints = {
        {u"TbOpen1"_s, u"読込み"_s}, {u"TbConvert1"_s, u"変換"_s}, {u"TbSaveAs1"_s, u"名前を付けて保存"_s}};
    for (const auto& [name, hint] : toolHints) {
        auto* tool = window.findChild<QToolButton*>(name);
        // The loop shares one check among the buttons, so the message says which one is missing.
        QVERIFY2(tool, qPrintable(name));
        QCOMPARE(tool->toolTip(), hint);
        QVERIFY2(!tool->icon().isNull(), qPrintable(name));
    }
}

void MainWindowTest::layout_sharesTheHeightAndShowsTheClock()
{
    TForm1& window = ui_->Open();
    auto* grid = qobject_cast<QGridLayout*>(window.findChild<QWidget*>(u"GridPanel1"_s)->layout());
    QVERIFY(grid);
    // The three stretches add up to 10000, so they ask for 44.69, 9.56 and 45.75 percent of the
    // height.
    QCOMPARE(grid->rowStretch(0), 4469);
    QCOMPARE(grid->rowStretch(1), 956);
    QCOMPARE(grid->rowStretch(2), 4575);
    QCOMPARE(grid->itemAtPosition(0, 0)->widget()->objectName(), u"WebBrowser1"_s);
    QCOMPARE(grid->itemAtPosition(1, 0)->widget()->objectName(), u"Button1"_s);
    QCOMPARE(grid->itemAtPosition(2, 0)->widget()->objectName(), u"Memo2"_s);

    auto* clock = window.findChild<QLabel*>(u"ClockPanel"_s);
    QCOMPARE(clock->width(), 160);
    // Only the shape can be checked before the clock is set: a date, two spaces and a time. The
    // label must already be filled here, before Timer1Timer is called below.
    static const QRegularExpression clockText(uR"(^\d{4}/\d{2}/\d{2}  \d{2}:\d{2}:\d{2}$)"_s);
    QVERIFY2(clockText.match(clock->text()).hasMatch(), qPrintable(clock->text()));
    // Each tick shows the clock's time; the clock is set here, so no test waits for a second to pass.
    auto* timer = window.findChild<QTimer*>(u"Timer1"_s);
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    // Month, day, hour, minute and second are all single digits, so the expected text also proves
    // the padding with zeros.
    window.SetClock([] { return QDateTime(QDate(2008, 7, 4), QTime(9, 5, 3)); });
    window.Timer1Timer();
    QCOMPARE(clock->text(), u"2008/07/04  09:05:03"_s);
}

void MainWindowTest::closing_asksOnlyWhenWanted_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closed");
    // The answer has no effect in this row, because no question is expected when confirm is false.
    QTest::newRow("not asked") << false << false << true;
    QTest::newRow("asked, yes") << true << true << true;
    QTest::newRow("asked, no keeps the window") << true << false << false;
}

void MainWindowTest::closing_asksOnlyWhenWanted()
{
    QFETCH(bool, confirm);
    QFETCH(bool, answer);
    QFETCH(bool, closed);
    TForm1& window = ui_->Open();
    window.findChild<QAction*>(u"CloseQuery1"_s)->setChecked(confirm);
    if (confirm)
        ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, answer);
    Trigger(window, u"Exit1"_s);
    // The window object must outlast its closing, since it is read here; a closed window is merely
    // hidden.
    QCOMPARE(window.isVisible(), !closed);
}

// Only the menus' Alt letters reached Open and Save As: the keys every other program uses did nothing.
void MainWindowTest::ctrlOAndCtrlS_openTheFileDialogs()
{
    // Save As starts disabled, and a disabled action ignores its shortcut, so a converted export
    // is needed first.
    TForm1& window = OpenConverted();
    // The shortcuts belong to the window and act only while it is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui_->Dialogs.ExpectSaveFile(std::nullopt);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    ui_->Dialogs.ExpectOpenFile(std::nullopt);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    // Ctrl+O is pressed last, so the last file dialog should be the one for opening.
    QCOMPARE(ui_->Dialogs.LastFileDialog().Filter, u"xmlファイル(*.xml)"_s);
}

void MainWindowTest::shiftF10_opensTheContextMenuOfTheFocus_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QStringList>("items");
    // The empty string stands for the separator, which is an action without text.
    QTest::newRow("converted text") << u"Memo2"_s
                                    << QStringList{u"コピー(&C)"_s, u"すべて選択(&A)"_s, QString(),
                                                   u"変換の記録を表示"_s};
    QTest::newRow("preview") << u"tree_"_s << QStringList{u"コピー(&C)"_s};
}

// Without a Menu key on the keyboard, no context menu could be reached from the keyboard.
void MainWindowTest::shiftF10_opensTheContextMenuOfTheFocus()
{
    QFETCH(QString, widget);
    QFETCH(QStringList, items);
    TForm1& window = OpenConverted();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* focus = window.findChild<QWidget*>(widget);
    QVERIFY(focus);
    focus->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focus);

    // Empty until the timer has run. A list without items means that it ran and found no menu,
    // which then fails the comparison instead of hanging the test.
    std::optional<QStringList> shown;
    // The menu runs modally; it is read and closed once it is up.
    QTimer::singleShot(0, this, [&shown] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        shown = QStringList();
        if (!menu)
            return;
        for (const QAction* action : menu->actions())
            shown->append(action->text());
        // Ends the menu's own event loop; while that runs, the key click below can't return.
        menu->close();
    });
    // The timer has to be queued before this, as it fires inside the menu's loop. If the key opens
    // nothing, the wait below lets it fire.
    QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(shown.has_value());
    QCOMPARE(*shown, items);
}

// Creates the QApplication that widgets need; the moc file is included because the Q_OBJECT class
// is declared in this source file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
