// The Stop command (中止): it stops a load or a conversion run under way and keeps the window; and
// the rows of the command table for work that runs beside the text.
#include "WindowTestSupport.h"

#include "OutputView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the Stop command by holding a load or a conversion at a chosen point and looking at the
// window meanwhile. A JobGate is set as the window's job observer before the job starts; the test
// waits until the job is held, triggers or inspects Stop1, opens the gate and waits for
// LoadFinished or RunFinished. Status line, state and enabled groups then tell how the job ended.
// The command table is checked apart from this, by calling GroupsFor with a state and an activity.
QString Status(QWidget& window)
{
    return window.findChild<QLabel*>(u"MessagePanel"_s)->text();
}

bool StopEnabled(QWidget& window)
{
    return window.findChild<QAction*>(u"Stop1"_s)->isEnabled();
}

// Three entries leave work to do after a run is held behind the first, and the third title shows
// whether a run reached the end.
const QList<TestEntry> ThreeEntries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                       {.Title = u"二つめ"_s, .Body = u"本文2"_s},
                                       {.Title = u"三つめ"_s, .Body = u"本文3"_s}};

} // namespace

// QTest keeps the values of data columns as QVariant, which needs these types known to Qt. The
// macro specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(CommandState)
Q_DECLARE_METATYPE(Activity)
Q_DECLARE_METATYPE(CommandGroups)

class StopCommandTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void commandTable_data();
    void commandTable();
    void stop1_standsAfterPreCheckAndAnswersEscape();
    void stopDuringLoad_leavesNoDocument();
    void stopDuringRun_keepsTheRecordsSoFarWithoutAWord();

private:
    QTemporaryDir dir_;
};

void StopCommandTest::commandTable_data()
{
    QTest::addColumn<CommandState>("state");
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<CommandGroups>("groups");
    // The groups depend on both values: Converted has all three when idle, the third alone while
    // pictures arrive, and none while saving.
    QTest::newRow("converted, idle") << CommandState::Converted << Activity::Idle << CommandGroups{true, true, true};
    QTest::newRow("converted, pictures arriving")
        << CommandState::Converted << Activity::Retrieving << CommandGroups{false, false, true};
    QTest::newRow("text still to be rewritten, pictures arriving")
        << CommandState::Converting << Activity::Retrieving << CommandGroups{false, false, false};
    QTest::newRow("saved, pictures arriving")
        << CommandState::DocumentLoaded << Activity::Retrieving << CommandGroups{false, false, false};
    QTest::newRow("saving beside the pictures")
        << CommandState::Converted << Activity::Saving << CommandGroups{false, false, false};
    QTest::newRow("loading") << CommandState::NoDocument << Activity::Loading << CommandGroups{false, false, false};
}

void StopCommandTest::commandTable()
{
    QFETCH(CommandState, state);
    QFETCH(Activity, activity);
    QFETCH(CommandGroups, groups);
    QCOMPARE(GroupsFor(state, activity), groups);
}

void StopCommandTest::stop1_standsAfterPreCheckAndAnswersEscape()
{
    TForm1& window = ui_->Open();
    const QList<QAction*> file = window.findChild<QMenu*>(u"F1"_s)->actions();
    // indexOf gives -1 for a missing action, and the +1 below would then point at the menu's first
    // entry, so the position is checked first.
    const qsizetype preCheck = file.indexOf(window.findChild<QAction*>(u"PreCheck1"_s));
    QVERIFY(preCheck >= 0);
    QCOMPARE(file.value(preCheck + 1)->objectName(), u"Stop1"_s);
    QCOMPARE(file.value(preCheck + 1)->text(), u"中止(&T)"_s);
    QCOMPARE(file.value(preCheck + 1)->shortcut(), QKeySequence(Qt::Key_Escape));
    QVERIFY(!StopEnabled(window)); // nothing runs

    // The number is how far the job gets before it is held: 0 holds the load at its start, while 1
    // in the run test lets one entry through.
    JobGate gate(Activity::Loading, 0);
    window.SetJobObserver(gate.Observer());
    // Made before the load starts, so its signal cannot be missed.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(WriteFile(dir_, u"export.xml"_s, ExportXml(ThreeEntries)));
    QVERIFY(gate.WaitUntilHeld());
    QVERIFY(StopEnabled(window));
    gate.Open();
    QTRY_COMPARE(loaded.count(), 1);
    QVERIFY(!StopEnabled(window)); // a loaded document alone has nothing to stop
}

// The load under way is stopped: the document shown before it is gone, and nothing is loaded.
void StopCommandTest::stopDuringLoad_leavesNoDocument()
{
    TForm1& window = ui_->Open();
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    // Loaded to the end first, so that there is a document for the stopped load to take away.
    window.LoadDocument(WriteFile(dir_, u"first.xml"_s, ExportXml(ThreeEntries)));
    QTRY_COMPARE(loaded.count(), 1);
    JobGate gate(Activity::Loading, 0);
    window.SetJobObserver(gate.Observer());
    window.LoadDocument(WriteFile(dir_, u"second.xml"_s, ExportXml(ThreeEntries)));
    QVERIFY(gate.WaitUntilHeld());

    // Stop comes while the load is held; opening the gate afterwards lets the load go on to its
    // end.
    Trigger(window, u"Stop1"_s);
    gate.Open();
    // A stopped load still emits LoadFinished, with false, so whoever waits for the signal is not
    // left waiting.
    QTRY_COMPARE(loaded.count(), 2);
    QCOMPARE(loaded.at(1).at(0).toBool(), false);
    // The gate is opened after Trigger returns. A window that blocked in the Stop command until
    // the load ended would keep the test from getting there, and the gate would run into its time
    // limit.
    QVERIFY2(!gate.TimedOut(), "the window waited for the load");
    QCOMPARE(Status(window), u"読込みを中止しました。"_s);
    QCOMPARE(window.State(), CommandState::NoDocument);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, false, false}));
    QVERIFY(GroupsAgree(window));
    QVERIFY(!StopEnabled(window));
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
}

// The run is held after its first entry and stopped: that record stays to read, nothing is asked,
// and the export can be converted again, whole.
void StopCommandTest::stopDuringRun_keepsTheRecordsSoFarWithoutAWord()
{
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(ThreeEntries))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    JobGate gate(Activity::Converting, 1);
    window.SetJobObserver(gate.Observer());
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(gate.WaitUntilHeld());
    QVERIFY(StopEnabled(window));

    Trigger(window, u"Stop1"_s);
    gate.Open();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(Status(window), u"変換を中止しました。"_s);
    const QString text = window.findChild<OutputView*>(u"Memo2"_s)->Text();
    QVERIFY2(text.startsWith(u"AUTHOR: ゆみ\r\nTITLE: 一つめ\r\n"_s), qPrintable(text));
    // The second entry is not checked, as the run may or may not get to it before the stop takes
    // effect; the third must not appear.
    QVERIFY2(!text.contains(u"TITLE: 三つめ"_s), qPrintable(text));
    // Back to DocumentLoaded and not Converted, so the third group stays off although records can
    // be read.
    QCOMPARE(window.State(), CommandState::DocumentLoaded);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
    QVERIFY(!StopEnabled(window));

    // The gate is already open and does not hold this run, which starts again from the first entry
    // and counts all three.
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(Status(window), u"3記事の変換が完了しました。"_s);
    QVERIFY(window.findChild<OutputView*>(u"Memo2"_s)->Text().contains(u"TITLE: 三つめ"_s));
}

QTEST_MAIN(StopCommandTest)
#include "StopCommandTest.moc"
