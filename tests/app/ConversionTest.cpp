// Converting the loaded export and saving the result, through the window's commands.
#include "WindowTestSupport.h"

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportWriter.h"
#include "OutputView.h"
#include "QuietEdit.h"
#include "RunLogWindow.h"
#include "SameFile.h"

#include <QAction>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <chrono>
#include <new>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Status(QWidget& window)
{
    return window.findChild<QLabel*>(u"MessagePanel"_s)->text();
}

OutputView& Memo2(QWidget& window)
{
    return *window.findChild<OutputView*>(u"Memo2"_s);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// An export large enough to be converted in several parts.
QList<TestEntry> ManyEntries()
{
    QList<TestEntry> entries;
    for (int index = 0; index < 3000; ++index)
        entries << TestEntry{.Title = u"記事%1"_s.arg(index), .Body = QString(200, u'あ')};
    return entries;
}

// Entries enough for a run to hand its records over in many pieces: titles repeat, as a diary's do,
// and the bodies hold a separator line.
QList<TestEntry> DiaryEntries(int count = 2000)
{
    const QString titles[] = {u"今日の晩ごはん"_s, u"散歩"_s, u"今日の晩ごはん"_s, u"読書メモ"_s};
    QList<TestEntry> entries;
    for (int index = 0; index < count; ++index)
        entries << TestEntry{.Title = titles[index % 4],
                             .Body = u"%1日め\n-----\n"_s.arg(index + 1) + QString(300, u'い'),
                             .ReleaseTime = u"2009-01-%1 21:00:00"_s.arg(index % 28 + 1, 2, 10, QChar(u'0'))};
    return entries;
}

const QList<TestEntry> TwoEntries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                     {.Title = u"二つめ"_s, .Body = u"本文2"_s}};

} // namespace

Q_DECLARE_METATYPE(Activity)
Q_DECLARE_METATYPE(CommandGroups)

// What the window says first when a run stops through no fault of the entries.
const QString StoppedRun =
    u"変換を途中で止めました。それまでに変換した記事は下の欄で読めますが、保存はできません。\n\n"_s;

class ConversionTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    // Enough threads that a large export is converted in several parts, whatever the machine.
    void initTestCase() { convert::WorkPool().SetThreadCount(4); }

    void convert_showsEveryRecord_data();
    void convert_showsEveryRecord();
    void runStoppedByError_keepsRecordsSoFar();
    void records_appearInTheViewAsTheyAreWritten();
    void recordsAsWritten_endAsTheOneStepTextDoes_data();
    void recordsAsWritten_endAsTheOneStepTextDoes();
    void fileChangedAfterLoad_isRefused_data();
    void fileChangedAfterLoad_isRefused();
    void fileDroppedDuringWork_isLoadedWhenItEnds_data();
    void fileDroppedDuringWork_isLoadedWhenItEnds();
    void closingDuringRun_cancelsItWithoutWaiting();
    void closingWhileTheWorkDoesNotLetGo_closesAllTheSame();
    void convert_writesTheFormTheOptionsMenuSays_data();
    void convert_writesTheFormTheOptionsMenuSays();
    void closingDuringLoad_closesWhenTheLoadReportsBack();
    void closingDuringALongLoad_stopsReadingTheFile();
    void closingDuringSave_keepsTheEarlierFile();
    void closingJustBeforeTheSaveCommits_keepsTheEarlierFile();
    void jobThatThrows_endsInItsError_data();
    void jobThatThrows_endsInItsError();
    void closingDuringWork_answeredNo_keepsWorking();
    void progress_neverStepsBackwards();
    void saveAs_writesUtf8WithLineFeeds();
    void saveAs_splitsAtTheSizeTheOptionsMenuSays();
    void splitSave_refusesAPartOverTheExportOrAnEarlierSaves_data();
    void splitSave_refusesAPartOverTheExportOrAnEarlierSaves();
    void convert_givesUndatedEntriesTheTimeTheOptionsMenuSays();
    void failedSave_keepsTheEarlierFile();
    void cancelledSave_changesNothing();

private:
    // Opens the window on an export with entries and waits until it is loaded.
    TForm1& OpenLoaded(const QList<TestEntry>& entries, const QString& name = u"export.xml"_s);
    // Converts with the Convert command and waits for the end of the run.
    void Convert(TForm1& window);

    QTemporaryDir dir_;
};

TForm1& ConversionTest::OpenLoaded(const QList<TestEntry>& entries, const QString& name)
{
    TForm1& window = ui_->Open({WriteFile(dir_, name, ExportXml(entries))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (!QTest::qWaitFor([&] { return loaded.count() == 1; }, 20000))
        qWarning("the export was not loaded");
    return window;
}

void ConversionTest::Convert(TForm1& window)
{
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE(finished.count(), 1);
}

void ConversionTest::convert_showsEveryRecord_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("suppressView");
    QTest::newRow("menu command") << u"Convert1"_s << false;
    QTest::newRow("push button") << u"Button1"_s << false;
    QTest::newRow("tool button") << u"TbConvert1"_s << false;
    QTest::newRow("progress not shown") << u"Convert1"_s << true;
}

void ConversionTest::convert_showsEveryRecord()
{
    QFETCH(QString, command);
    QFETCH(bool, suppressView);
    TForm1& window = OpenLoaded(TwoEntries);
    window.findChild<QAction*>(u"ViewSuppress1"_s)->setChecked(suppressView);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    if (command == u"Convert1"_s)
        Trigger(window, command);
    else
        Click(window, command);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    QTRY_COMPARE(finished.count(), 1);

    QCOMPARE(Memo2(window).LineCount(), 48);
    QCOMPARE(Memo2(window).Line(0), u"AUTHOR: ゆみ"_s);
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 一つめ"_s);
    QCOMPARE(Memo2(window).Line(25), u"TITLE: 二つめ"_s);
    QCOMPARE(Memo2(window).Line(47), u"--------"_s);
    QCOMPARE(Memo2(window).CaretPosition(), 0);
    QVERIFY(Memo2(window).updatesEnabled());
    QCOMPARE(Status(window), u"2記事の変換が完了しました。"_s);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

void ConversionTest::convert_writesTheFormTheOptionsMenuSays_data()
{
    QTest::addColumn<bool>("wordPress");
    QTest::addColumn<QString>("dateLine");
    QTest::addColumn<QString>("separatorLine");
    QTest::newRow("default form") << false << u"DATE: 07/04/2008 00:05:09 AM"_s << u"-----\t"_s;
    QTest::newRow("WordPress form") << true << u"DATE: 07/04/2008 12:05:09 AM"_s << u"&#45;----"_s;
}

void ConversionTest::convert_writesTheFormTheOptionsMenuSays()
{
    QFETCH(bool, wordPress);
    QFETCH(QString, dateLine);
    QFETCH(QString, separatorLine);
    TForm1& window =
        OpenLoaded({{.Title = u"深夜"_s, .Body = u"本文\n-----\n続き"_s, .ReleaseTime = u"2008-07-04 00:05:09"_s}});
    window.findChild<QAction*>(u"WordPress1"_s)->setChecked(wordPress);
    Convert(window);

    QCOMPARE(Memo2(window).LineCount(), 26);
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 深夜"_s);
    QCOMPARE(Memo2(window).Line(7), dateLine);
    QCOMPARE(Memo2(window).Line(9), u"BODY:"_s);
    QCOMPARE(Memo2(window).Line(10), u"本文"_s);
    QCOMPARE(Memo2(window).Line(11), separatorLine);
    QCOMPARE(Memo2(window).Line(12), u"続き"_s);
    QCOMPARE(Memo2(window).Line(13), u"-----"_s);
    QCOMPARE(Status(window), u"1記事の変換が完了しました。"_s);
}

void ConversionTest::runStoppedByError_keepsRecordsSoFar()
{
    QList<TestEntry> entries = TwoEntries;
    entries[1].RawSummary = u"<summary><b>太字</b>の本文</summary>"_s;
    TForm1& window = OpenLoaded(entries);
    const convert::LoadResult loaded = convert::ExportDocument::Load(dir_.filePath(u"export.xml"_s));
    const convert::RunResult expected = convert::ConvertDocument(*loaded.Document);
    QVERIFY(expected.Error.IsError());
    ui_->Dialogs.ExpectMessage(u"変換できない記事があったため、変換を途中で止めました。"
                               u"それまでに変換した記事は下の欄で読めますが、保存はできません。\n\n"_s +
                               expected.Error.Message);

    Convert(window);
    QCOMPARE(Memo2(window).LineCount(), 24);
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 一つめ"_s);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
}

// The run is held after its thousandth entry: the records written before it are in the view, in
// whole records, and the rest follow; at the end the caret is at the start as after any run.
void ConversionTest::records_appearInTheViewAsTheyAreWritten()
{
    TForm1& window = OpenLoaded(DiaryEntries());
    JobGate gate(Activity::Converting, 1000);
    window.SetJobObserver(gate.Observer());
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY2(gate.WaitUntilHeld(1, std::chrono::seconds(45)), "the run did not reach its thousandth entry");

    QTRY_VERIFY(Memo2(window).LineCount() > 0);
    const QString soFar = Memo2(window).Text();
    QVERIFY(soFar.startsWith(u"AUTHOR: ゆみ\r\nTITLE: 今日の晩ごはん\r\n"_s));
    QVERIFY(soFar.endsWith(u"\r\n--------\r\n"_s));
    QVERIFY(!soFar.contains(u"1000日め"_s)); // the held entry's record is not handed over yet
    QCOMPARE(window.CurrentActivity(), Activity::Converting);
    QCOMPARE(finished.count(), 0);

    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(Memo2(window).Text().startsWith(soFar));
    QVERIFY(Memo2(window).Text().size() > soFar.size());
    QCOMPARE(Memo2(window).Line(Memo2(window).LineCount() - 1), u"--------"_s);
    QCOMPARE(Memo2(window).CaretPosition(), 0);
    QCOMPARE(Memo2(window).FirstVisibleLine(), 0);
    QCOMPARE(Status(window), u"2000記事の変換が完了しました。"_s);
}

void ConversionTest::recordsAsWritten_endAsTheOneStepTextDoes_data()
{
    QTest::addColumn<bool>("wordPress");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("default form") << false << false;
    QTest::newRow("WordPress form") << true << false;
    QTest::newRow("default form, stopped by an entry") << false << true;
    QTest::newRow("WordPress form, stopped by an entry") << true << true;
}

// The same export converted with the records shown at the end (経過表示しない) and as they are
// written: the view ends with the same text, character for character.
void ConversionTest::recordsAsWritten_endAsTheOneStepTextDoes()
{
    QFETCH(bool, wordPress);
    QFETCH(bool, stopped);
    QList<TestEntry> entries = DiaryEntries();
    if (stopped)
        entries[1500].RawSummary = u"<summary><b>太字</b>の本文</summary>"_s;
    TForm1& window = OpenLoaded(entries);
    window.findChild<QAction*>(u"WordPress1"_s)->setChecked(wordPress);
    QString stopMessage;
    if (stopped) {
        const convert::LoadResult loaded = convert::ExportDocument::Load(dir_.filePath(u"export.xml"_s));
        const convert::RunResult expected = convert::ConvertDocument(
            *loaded.Document, {}, wordPress ? convert::RecordForm::WordPress : convert::RecordForm::MovableType);
        QVERIFY(expected.Error.IsError());
        stopMessage = u"変換できない記事があったため、変換を途中で止めました。"
                      u"それまでに変換した記事は下の欄で読めますが、保存はできません。\n\n"_s +
                      expected.Error.Message;
        ui_->Dialogs.ExpectMessage(stopMessage);
        ui_->Dialogs.ExpectMessage(stopMessage);
    }

    window.findChild<QAction*>(u"ViewSuppress1"_s)->setChecked(true);
    Convert(window);
    const QString oneStep = Memo2(window).Text();
    const QString status = Status(window);
    window.findChild<QAction*>(u"ViewSuppress1"_s)->setChecked(false);
    QSignalSpy pieces(&window.Work(), &WindowWork::RecordsWritten);
    Convert(window);

    QVERIFY(pieces.count() > 0);
    QVERIFY(!oneStep.isEmpty());
    QCOMPARE(Memo2(window).Text(), oneStep);
    QCOMPARE(Memo2(window).LineCount(), int(oneStep.count(u'\n')));
    QCOMPARE(Memo2(window).CaretPosition(), 0);
    QVERIFY(Memo2(window).updatesEnabled());
    QCOMPARE(Status(window), status);
    QCOMPARE(status, stopped ? u"変換できませんでした（1500記事まで変換）。"_s : u"2000記事の変換が完了しました。"_s);
}

// The window reads the entries from the file again when it converts: a file that changed after it
// was loaded is not converted, and the user is told to load it again.
void ConversionTest::fileChangedAfterLoad_isRefused_data()
{
    QTest::addColumn<bool>("quietly");
    QTest::newRow("rewritten, with an earlier time") << false;
    // broke: the same size and the modification time put back (touch -r) kept the old records
    QTest::newRow("edited in place, its size and time put back") << true;
}

void ConversionTest::fileChangedAfterLoad_isRefused()
{
    QFETCH(bool, quietly);
    TForm1& window = OpenLoaded(TwoEntries);
    const QString path = dir_.filePath(u"export.xml"_s);
    QList<TestEntry> changed = TwoEntries;
    changed[0].Title = u"三つめ"_s; // as long as 一つめ
    if (quietly) {
        QVERIFY(EditQuietly(path, ExportXml(changed)));
    } else {
        WriteFile(dir_, u"export.xml"_s, ExportXml(changed));
        QFile file(path); // an earlier time: the change is seen even where the clock is coarse
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ui_->Dialogs.ExpectMessage(StoppedRun + u"「"_s + QDir::toNativeSeparators(path) +
                               u"」は読込んだ後に変更されています。もう一度読込んでください。"_s);

    Convert(window);
    QCOMPARE(Memo2(window).LineCount(), 0);
    QCOMPARE(Status(window), u"変換できませんでした（0記事まで変換）。"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
    VerifyDialogs(ui_->Dialogs);
}

void ConversionTest::fileDroppedDuringWork_isLoadedWhenItEnds_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::newRow("during a load") << Activity::Loading;
    QTest::newRow("during a run") << Activity::Converting;
    QTest::newRow("during a save") << Activity::Saving;
}

// Files dropped during work wait for it; the last one dropped is loaded once the work is over.
void ConversionTest::fileDroppedDuringWork_isLoadedWhenItEnds()
{
    QFETCH(Activity, activity);
    JobGate gate(activity, 0);
    TForm1& window = ui_->Open();
    window.SetJobObserver(gate.Observer());
    const QString first = WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries));
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (activity != Activity::Loading) {
        window.LoadDocument(first);
        QTRY_COMPARE(loaded.count(), 1);
        loaded.clear();
    }
    if (activity == Activity::Saving)
        Convert(window);
    const QString title = window.windowTitle();

    switch (activity) {
    case Activity::Loading:
        window.LoadDocument(first);
        break;
    case Activity::Converting:
        Trigger(window, u"Convert1"_s);
        break;
    case Activity::Saving:
        ui_->Dialogs.ExpectSaveFile(dir_.filePath(u"saved.txt"_s));
        Trigger(window, u"SaveAs1"_s);
        break;
    case Activity::Idle:
    case Activity::Retrieving: // pictures: see PictureOptionsTest
    case Activity::Checking:   // see PreCheckTest
    case Activity::Publishing: // see PublishCommandTest
        break;
    }
    QVERIFY(gate.WaitUntilHeld());
    QCOMPARE(window.CurrentActivity(), activity);
    const QString next = WriteFile(dir_, u"next.xml"_s, ExportXml({{.Title = u"次"_s}}));
    const QString earlier = WriteFile(dir_, u"earlier.xml"_s, ExportXml({{.Title = u"前"_s}}));
    DropFiles(window, {earlier});
    DropFiles(window, {next});
    // Nothing of the dropped files shows until the work is over.
    QCOMPARE(window.windowTitle(), title);
    QVERIFY2(!Status(window).contains(u"next.xml"_s), qPrintable(Status(window)));
    QCOMPARE(window.CurrentActivity(), activity);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));

    gate.Open();
    QTRY_COMPARE(loaded.count(), activity == Activity::Loading ? 2 : 1);
    QTRY_COMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(window.windowTitle(), u"next.xml - ペルノア"_s);
    QCOMPARE(Status(window), u"next.xmlを読込んで展開しました。"_s);
    QCOMPARE(Memo2(window).Text(), QString());
    QCOMPARE(window.State(), CommandState::DocumentLoaded);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));

    Convert(window);
    QCOMPARE(Memo2(window).LineCount(), 24);
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 次"_s);
    QCOMPARE(Status(window), u"1記事の変換が完了しました。"_s);
}

// The run is held part-way on several threads while the window closes: the close returns at once
// with the window hidden, and once let go the run stops without starting another entry.
void ConversionTest::closingDuringRun_cancelsItWithoutWaiting()
{
    TForm1& window = OpenLoaded(ManyEntries());
    JobGate gate(Activity::Converting, 100);
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    window.findChild<QAction*>(u"CloseQuery1"_s)->setChecked(true);
    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, true);
    // The run reads the export as a stream and is held at its hundredth entry.
    Trigger(window, u"Convert1"_s);
    QVERIFY2(gate.WaitUntilHeld(1, std::chrono::seconds(45)), "the run did not reach its hundredth entry");

    QCOMPARE(window.close(), false); // not yet: the run has to stop first
    QVERIFY(!window.isVisible());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(window.CurrentActivity(), Activity::Converting);

    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000);
    QVERIFY2(!gate.TimedOut(), "the window waited for the run");
    QCOMPARE(gate.StepsAfterOpening(), 0);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!window.isVisible());
}

void ConversionTest::closingDuringLoad_closesWhenTheLoadReportsBack()
{
    JobGate gate(Activity::Loading, 0);
    TForm1& window = ui_->Open();
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries)));
    QVERIFY(gate.WaitUntilHeld());

    QCOMPARE(window.close(), false);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.CurrentActivity(), Activity::Loading);
    gate.Open();
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY2(!gate.TimedOut(), "the window waited for the load");
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
}

// broke: a load held up in the system (a FIFO named like an export, before they were refused) kept
// the closed window's program alive for good, holding the guard. The load here is held for longer
// than the window waits: the window closes all the same, and the load ends later on its own.
void ConversionTest::closingWhileTheWorkDoesNotLetGo_closesAllTheSame()
{
    JobGate gate(Activity::Loading, 0);
    TForm1& window = ui_->Open();
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries)));
    QVERIFY(gate.WaitUntilHeld());

    QCOMPARE(window.close(), false);
    QVERIFY(!window.isVisible());
    QVERIFY(closed.wait(int(TForm1::StuckWorkGrace.count()) + 20000));
    QCOMPARE(window.CurrentActivity(), Activity::Loading); // still held
    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentActivity(), Activity::Idle, 20000);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(loaded.count(), 0);
}

// broke: closing while a large export loaded left the parser reading to the end of the file (and a
// new copy met the running one). The load is held before its second piece of the file; after the
// close it reads no further piece, and the only step left is the one after the load.
void ConversionTest::closingDuringALongLoad_stopsReadingTheFile()
{
    QList<TestEntry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.append(TestEntry{u"記事 %1"_s.arg(i), u"本文です。"_s.repeated(20)});
    const QString path = WriteFile(dir_, u"large.xml"_s, ExportXml(entries));
    JobGate gate(Activity::Loading, 2);
    TForm1& window = ui_->Open();
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(path);
    QVERIFY(gate.WaitUntilHeld());

    QCOMPARE(window.close(), false);
    QCOMPARE(window.CurrentActivity(), Activity::Loading);
    gate.Open();
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY2(!gate.TimedOut(), "the window waited for the load");
    QCOMPARE(gate.StepsAfterOpening(), 1);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
}

// The save is held before its first piece; closing cancels it, so the earlier file is untouched
// and no temporary file is left beside it.
void ConversionTest::closingDuringSave_keepsTheEarlierFile()
{
    TForm1& window = OpenLoaded(TwoEntries);
    Convert(window);
    const QString target = WriteFile(dir_, u"saved.txt"_s, "earlier file\n");
    const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    JobGate gate(Activity::Saving, 0);
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    ui_->Dialogs.ExpectSaveFile(target);
    Trigger(window, u"SaveAs1"_s);
    QVERIFY(gate.WaitUntilHeld());

    QCOMPARE(window.close(), false);
    QVERIFY(!window.isVisible());
    gate.Open();
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY2(!gate.TimedOut(), "the window waited for the save");
    QCOMPARE(saved.count(), 0);
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

// The save has written every piece and is held just before it replaces the file: closing then
// still keeps the earlier file, and leaves no temporary file beside it.
void ConversionTest::closingJustBeforeTheSaveCommits_keepsTheEarlierFile()
{
    TForm1& window = OpenLoaded(TwoEntries);
    Convert(window);
    const QString target = WriteFile(dir_, u"saved.txt"_s, "earlier file\n");
    const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    // The text is one piece: step 0 comes before it, step 1 before the commit.
    JobGate gate(Activity::Saving, 1);
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    ui_->Dialogs.ExpectSaveFile(target);
    Trigger(window, u"SaveAs1"_s);
    QVERIFY(gate.WaitUntilHeld());

    QCOMPARE(window.close(), false);
    gate.Open();
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY2(!gate.TimedOut(), "the window waited for the save");
    QCOMPARE(saved.count(), 0);
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

void ConversionTest::jobThatThrows_endsInItsError_data()
{
    QTest::addColumn<Activity>("activity");
    QTest::addColumn<bool>("outOfMemory");
    QTest::addColumn<QString>("status");
    QTest::addColumn<CommandGroups>("groups");
    const CommandGroups loaded{true, true, false};
    QTest::newRow("load") << Activity::Loading << false << u"export.xmlを読込めませんでした。"_s
                          << CommandGroups{true, false, false};
    QTest::newRow("run") << Activity::Converting << false << u"変換できませんでした（0記事まで変換）。"_s << loaded;
    QTest::newRow("run out of memory") << Activity::Converting << true << u"変換できませんでした（0記事まで変換）。"_s
                                       << loaded;
    QTest::newRow("save") << Activity::Saving << false << u"saved.txtに保存できませんでした。"_s
                          << CommandGroups{true, true, true};
    QTest::newRow("check") << Activity::Checking << false << u"export.xmlを読込んで展開しました。"_s << loaded;
}

// A failure inside a job (here the observer throws on the worker's thread) ends the job with its
// one error: the window says so and never reports the work as done.
void ConversionTest::jobThatThrows_endsInItsError()
{
    QFETCH(Activity, activity);
    QFETCH(bool, outOfMemory);
    QFETCH(QString, status);
    QFETCH(CommandGroups, groups);
    TForm1& window = ui_->Open();
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (activity != Activity::Loading) {
        window.LoadDocument(WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries)));
        QTRY_COMPARE(loaded.count(), 1);
    }
    if (activity == Activity::Saving)
        Convert(window);
    const QString target = WriteFile(dir_, u"saved.txt"_s, "earlier file\n");
    window.SetJobObserver([activity, outOfMemory](Activity under, int) {
        if (under != activity)
            return;
        if (outOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error("thrown inside the job");
    });
    if (activity == Activity::Saving)
        ui_->Dialogs.ExpectSaveFile(target);
    const QString reason = outOfMemory ? u"メモリが足りないため、処理を続けられませんでした。"_s
                                       : u"思わぬ誤りのため、処理を続けられませんでした。"_s;
    ui_->Dialogs.ExpectMessage(activity == Activity::Converting ? StoppedRun + reason : reason);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    QSignalSpy checked(&window, &TForm1::CheckFinished);
    switch (activity) {
    case Activity::Loading:
        window.LoadDocument(WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries)));
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(0).toBool(), false);
        QCOMPARE(window.windowTitle(), u"ペルノア"_s);
        break;
    case Activity::Converting:
        Trigger(window, u"Convert1"_s);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(Memo2(window).Text(), QString());
        break;
    case Activity::Saving:
        Trigger(window, u"SaveAs1"_s);
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toBool(), false);
        QVERIFY(Memo2(window).isEnabled());
        break;
    case Activity::Checking:
        Trigger(window, u"PreCheck1"_s);
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(ui_->Dialogs.Reports(), QStringList());
        break;
    case Activity::Idle:
    case Activity::Retrieving:
    case Activity::Publishing:
        QFAIL("no such job");
    }
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(Status(window), status);
    QCOMPARE(EnabledGroups(window), groups);
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
}

// Answering No to the question leaves the window open and its work going on to the end.
void ConversionTest::closingDuringWork_answeredNo_keepsWorking()
{
    TForm1& window = OpenLoaded(TwoEntries);
    JobGate gate(Activity::Converting, 0);
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    window.findChild<QAction*>(u"CloseQuery1"_s)->setChecked(true);
    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, false);
    Trigger(window, u"Convert1"_s);
    QVERIFY(gate.WaitUntilHeld());
    QCOMPARE(window.close(), false);
    QVERIFY(window.isVisible());
    gate.Open();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(closed.count(), 0);
    QVERIFY(window.isVisible());
    QCOMPARE(Status(window), u"2記事の変換が完了しました。"_s);
    QCOMPARE(window.State(), CommandState::Converted);
}

// The status shows the record under way; with several parts reporting at once it only ever grows.
void ConversionTest::progress_neverStepsBackwards()
{
    TForm1& window = OpenLoaded(ManyEntries());
    auto* panel = window.findChild<QLabel*>(u"MessagePanel"_s);
    QList<int> shown;
    // A little time for every entry, so the run lasts long enough to show its progress a few times.
    window.SetJobObserver([](Activity, int) { QThread::usleep(500); });
    static const QRegularExpression progress(u"^(\\d+)件めを変換中です。$"_s);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    // The run takes a second or two; a run that never ends fails here rather than at the test's time-out.
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (finished.isEmpty()) {
        QVERIFY2(!deadline.hasExpired(),
                 qPrintable(u"the run did not end within 60 s; the status reads 「%1」"_s.arg(panel->text())));
        const QRegularExpressionMatch match = progress.match(panel->text());
        if (match.hasMatch() && (shown.isEmpty() || shown.constLast() != match.captured(1).toInt()))
            shown << match.captured(1).toInt();
        QTest::qWait(5);
    }
    QVERIFY2(shown.size() > 1, "no progress was shown");
    for (qsizetype index = 1; index < shown.size(); ++index)
        QVERIFY2(shown.at(index) > shown.at(index - 1),
                 qPrintable(u"%1 after %2"_s.arg(shown.at(index)).arg(shown.at(index - 1))));
    QVERIFY(shown.constLast() <= 3000);
    QCOMPARE(Status(window), u"3000記事の変換が完了しました。"_s);
}

void ConversionTest::saveAs_writesUtf8WithLineFeeds()
{
    TForm1& window = OpenLoaded({{.Title = u"題"_s, .Body = u"\u3042"_s, .Author = u"著者"_s}});
    Convert(window);
    const QString target = dir_.filePath(u"saved.txt"_s);
    ui_->Dialogs.ExpectSaveFile(target);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QCOMPARE(Status(window), u"UTF8+改行LFに変換しています。"_s);
    QVERIFY(!Memo2(window).isEnabled());
    QTRY_COMPARE(saved.count(), 1);

    QCOMPARE(ui_->Dialogs.LastFileDialog().Filter, u"UTF8テキストファイル(*.txt)"_s);
    QCOMPARE(ui_->Dialogs.LastFileDialog().DefaultSuffix, u"txt"_s);
    QCOMPARE(ui_->Dialogs.LastFileDialog().ConfirmOverwrite, true);
    const QByteArray expected = "AUTHOR: \xe8\x91\x97\xe8\x80\x85\nTITLE: \xe9\xa1\x8c\nSTATUS: Publish\n"
                                "ALLOW COMMENTS: 1\nCONVERT BREAKS: 0\nALLOW PINGS: 1\n\n"
                                "DATE: 07/04/2008 01:30:00 PM\n-----\nBODY:\n\xe3\x81\x82\n-----\n"
                                "EXTENDED BODY:\n\n-----\nEXCERPT:\n\n-----\nKEYWORDS:\n\n-----\n\n\n--------\n";
    QCOMPARE(ReadFile(target), expected);
    QCOMPARE(Status(window), u"saved.txtに保存しました。"_s);
    QVERIFY(Memo2(window).isEnabled());
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
}

void ConversionTest::convert_givesUndatedEntriesTheTimeTheOptionsMenuSays()
{
    TForm1& window =
        OpenLoaded({{.Title = u"一"_s, .ReleaseTime = QString()}, {.Title = u"二"_s, .ReleaseTime = u"soon"_s}});
    window.findChild<QAction*>(u"WordPress1"_s)->setChecked(true);
    const QString prompt = u"WordPress 向けの形式で、日時が読めない記事に入れる日時 (例 2008-07-20 14:30:00)。"
                           u"空にすると、前の記事の 1 秒後など予約投稿にならない日時を入れます。"_s;
    ui_->Dialogs.ExpectInputBox(prompt, u"2008-07-20"_s);
    ui_->Dialogs.ExpectMessage(u"日時は 2008-07-20 14:30:00 のように指定してください。"_s);
    Trigger(window, u"UndatedTime1"_s);
    QCOMPARE(window.UndatedTime, QString());
    ui_->Dialogs.ExpectInputBox(prompt, u" 2008-07-20 23:59:59 "_s);
    Trigger(window, u"UndatedTime1"_s);
    QCOMPARE(window.UndatedTime, u"2008-07-20 23:59:59"_s);
    QCOMPARE(Status(window), u"日時が読めない記事には、2008-07-20 23:59:59 から 1 秒ずつずらした日時を入れます。"_s);

    Convert(window);
    QCOMPARE(Memo2(window).Line(7), u"DATE: 07/20/2008 11:59:59 PM"_s);
    QCOMPARE(Memo2(window).Line(31), u"DATE: 07/21/2008 12:00:00 AM"_s);
    QVERIFY(
        window.findChild<QLabel*>(u"MessagePanel"_s)
            ->toolTip()
            .contains(
                u"日時が読めない 2 件は、指定の日時から 1 秒ずつずらして書き出しました (2008-07-20 23:59:59 から 2008-07-21 00:00:00 まで)。"_s));

    // emptied: each run chooses again
    ui_->Dialogs.ExpectInputBox(prompt, QString());
    Trigger(window, u"UndatedTime1"_s);
    QCOMPARE(window.UndatedTime, QString());
    QCOMPARE(Status(window), u"日時が読めない記事には、予約投稿にならない日時を入れます。"_s);
}

void ConversionTest::saveAs_splitsAtTheSizeTheOptionsMenuSays()
{
    const QString body(600, u'x');
    TForm1& window = OpenLoaded(
        {{.Title = u"一"_s, .Body = body}, {.Title = u"二"_s, .Body = body}, {.Title = u"三"_s, .Body = body}});
    const QString prompt = u"一つのファイルの大きさの上限 (例 2M)。空にすると一つのファイルに保存します。"_s;
    ui_->Dialogs.ExpectInputBox(prompt, u"2X"_s);
    ui_->Dialogs.ExpectMessage(u"大きさは 2M、500K のように指定してください。"_s);
    Trigger(window, u"SplitSize1"_s);
    QCOMPARE(window.SplitSize, QString());
    ui_->Dialogs.ExpectInputBox(prompt, u"1K"_s); // one record of 600 characters of body each
    Trigger(window, u"SplitSize1"_s);
    QCOMPARE(window.SplitSize, u"1K"_s);
    QCOMPARE(Status(window), u"1K ごとのファイルに分けて保存します。"_s);

    Convert(window);
    const QString target = dir_.filePath(u"split.txt"_s); // a name no other test of the class saves to
    ui_->Dialogs.ExpectSaveFile(target);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(!QFile::exists(target));
    QByteArray joined;
    for (const QString& name : {u"split-001.txt"_s, u"split-002.txt"_s, u"split-003.txt"_s}) {
        const QByteArray part = ReadFile(dir_.filePath(name));
        QVERIFY2(part.startsWith("AUTHOR: ") && part.endsWith("\n--------\n") && part.count("\n--------\n") == 1,
                 qPrintable(name));
        joined += part;
    }
    QVERIFY(!QFile::exists(dir_.filePath(u"split-004.txt"_s)));
    QCOMPARE(joined, convert::ToExportBytes(Memo2(window).Text()));
    // broke: the status said 「split.txtに保存しました。」, a file that was never written, and neither
    // the log nor the tooltip named the parts.
    QCOMPARE(Status(window), u"split-001.txt から split-003.txt までの 3 個のファイルに保存しました。"_s);
    QString summary = u"3 個のファイルに分けて書き出しました:\n"_s;
    for (const QString& name : {u"split-001.txt"_s, u"split-002.txt"_s, u"split-003.txt"_s})
        summary +=
            u"  %1 (記事 1 件、%L2 バイト)\n"_s.arg(dir_.filePath(name)).arg(QFileInfo(dir_.filePath(name)).size());
    const QString tooltip = window.findChild<QLabel*>(u"MessagePanel"_s)->toolTip();
    QVERIFY2(tooltip.endsWith(summary.trimmed()), qPrintable(tooltip));
    auto* runLog = window.findChild<QAction*>(u"RunLog1"_s);
    QVERIFY(runLog->isEnabled());
    runLog->trigger();
    auto* shown = window.findChild<RunLogWindow*>(u"RunLogWindow"_s);
    QVERIFY(shown);
    QVERIFY2(shown->Log().endsWith(summary), qPrintable(shown->Log()));
}

// broke: Save As "blog.xml" with a split size wrote its first part over the export blog-001.xml.
// An earlier save's later parts would be taken for this one's: refused too, naming them.
void ConversionTest::splitSave_refusesAPartOverTheExportOrAnEarlierSaves_data()
{
    QTest::addColumn<QString>("exportName");
    QTest::addColumn<QString>("saveName");
    QTest::addColumn<QString>("earlierPart"); // a file there before the save
    QTest::addColumn<QString>("message");     // %1: the folder
    QTest::addColumn<QString>("status");
    const QString refusal = convert::SameFileRefusal(u"%1/blog-001.xml"_s);
    QTest::newRow("the first part is the export")
        << u"blog-001.xml"_s << u"blog.xml"_s << QString() << refusal << u"blog-001.xml などに保存できませんでした。"_s;
    QTest::newRow("an earlier save's fourth part")
        << u"export.xml"_s << u"parts.txt"_s << u"parts-004.txt"_s
        << u"前に分けて書き出したらしいファイルが残っています: 「%1/parts-004.txt」\n今回は 3 "
           u"個のファイルに分けるので、"
           "このままでは前の記事が混ざります。消すか別の名前を指定してから、もう一度書き出してください"
           " (どのファイルも書き換えていません)。"_s
        << u"parts-001.txt などに保存できませんでした。"_s;
}

void ConversionTest::splitSave_refusesAPartOverTheExportOrAnEarlierSaves()
{
    QFETCH(QString, exportName);
    QFETCH(QString, saveName);
    QFETCH(QString, earlierPart);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QTemporaryDir folder;
    const QString body(600, u'x');
    const QByteArray exportBytes = ExportXml(
        {{.Title = u"一"_s, .Body = body}, {.Title = u"二"_s, .Body = body}, {.Title = u"三"_s, .Body = body}});
    const QString exportPath = WriteFile(folder, exportName, exportBytes);
    if (!earlierPart.isEmpty())
        WriteFile(folder, earlierPart, "earlier part");
    TForm1& window = ui_->Open({exportPath});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }, 20000));
    window.SplitSize = u"1K"_s;
    Convert(window);
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    ui_->Dialogs.ExpectSaveFile(folder.filePath(saveName));
    ui_->Dialogs.ExpectMessage(message.arg(folder.path()));
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QTRY_COMPARE(saved.count(), 1);

    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QCOMPARE(Status(window), status);
    QCOMPARE(ReadFile(exportPath), exportBytes);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

// A name one step too long for the temporary file beside it: the new file cannot be made, while a
// file of that name already exists.
void ConversionTest::failedSave_keepsTheEarlierFile()
{
    TForm1& window = OpenLoaded(TwoEntries);
    Convert(window);
    const QString target = WriteFile(dir_, QString(246, u'a') + u".txt"_s, "earlier file\n");
    const QString expectedMessage = convert::WriteExportFile(target, Memo2(window).Text()).Message;
    QVERIFY(!expectedMessage.isEmpty());
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
    ui_->Dialogs.ExpectSaveFile(target);
    ui_->Dialogs.ExpectMessage(expectedMessage);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
    QVERIFY(Memo2(window).isEnabled());
    QCOMPARE(Memo2(window).LineCount(), 48);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

void ConversionTest::cancelledSave_changesNothing()
{
    TForm1& window = OpenLoaded(TwoEntries);
    Convert(window);
    ui_->Dialogs.ExpectSaveFile(std::nullopt);
    Trigger(window, u"SaveAs1"_s);
    QCOMPARE(Status(window), u"2記事の変換が完了しました。"_s);
    QVERIFY(Memo2(window).isEnabled());
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

QTEST_MAIN(ConversionTest)
#include "ConversionTest.moc"
