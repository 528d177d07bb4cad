// What the window tells after its work: the name Save As proposes, the export it will not write
// over, which entries a run left out or wrote without a date, and what failed.
#include "WindowTestSupport.h"

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "OutputView.h"
#include "RunLogWindow.h"
#include "RunReport.h"
#include "SameFile.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the real window through load, convert and save, then compares what it shows: the status
// text, its tooltip, the log window and the name a save dialog proposes. Load, Convert and Save
// each start one step and wait for its finished signal, so the next step can't race the work. A
// dialog must be announced to ui_->Dialogs before the action that raises it. Where a message or
// log comes from the convert functions, the test calls the same functions on the same file and
// checks that the window passes their text on.
QLabel& MessagePanel(QWidget& window)
{
    return *window.findChild<QLabel*>(u"MessagePanel"_s);
}

// A file that can't be opened gives "(unreadable)" instead of empty bytes, so a failed comparison
// shows why and an empty expectation can't pass by accident.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Both entries convert without a refusal or a note, which cleanRun_hasAShortLog relies on.
// failedRun_saysSoInTheStatusBar changes a copy.
const QList<TestEntry> TwoEntries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                     {.Title = u"二つめ"_s, .Body = u"本文2"_s}};

} // namespace

class WindowReportTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void saveAs_proposesTheExportsOwnNameOncePerExport();
    void saveAs_refusesToWriteOverTheLoadedExport_data();
    void saveAs_refusesToWriteOverTheLoadedExport();
    void run_tellsWhichEntriesWereSkippedOrUndated();
    void cleanRun_hasAShortLog();
    void longLog_showsItsFirstLinesInTheTooltip_data();
    void longLog_showsItsFirstLinesInTheTooltip();
    void failedLoad_saysSoInTheStatusBar();
    void failedRun_saysSoInTheStatusBar();
    void failedSave_saysSoInTheStatusBar();

private:
    void Load(TForm1& window, const QString& path);
    void Convert(TForm1& window);
    void Save(TForm1& window, const QString& path);

    // One folder serves every test and data row, so files of an earlier row, such as export.xml
    // and link.xml, are still there when the next one starts.
    QTemporaryDir dir_;
};

// The spy exists before the load is asked for, so even a signal sent at once is counted.
void WindowReportTest::Load(TForm1& window, const QString& path)
{
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(path);
    QTRY_COMPARE(loaded.count(), 1);
}

// RunFinished comes for a run that fails as well, so the failing test uses this too.
void WindowReportTest::Convert(TForm1& window)
{
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE(finished.count(), 1);
}

// Only for a save that really starts: a refused one sends no SaveFinished and the wait would time
// out, so the refusal test triggers the action itself.
void WindowReportTest::Save(TForm1& window, const QString& path)
{
    ui_->Dialogs.ExpectSaveFile(path);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QTRY_COMPARE(saved.count(), 1);
}

// The dialog offered the last name saved for another export: one Enter and one Yes overwrote it.
void WindowReportTest::saveAs_proposesTheExportsOwnNameOncePerExport()
{
    const QString first = WriteFile(dir_, u"first.xml"_s, ExportXml(TwoEntries));
    // The subfolder and the second dot show two things at once: the proposal lies beside its own
    // export, and only the last suffix is replaced.
    const QString second = WriteFile(dir_, u"sub/second.export.xml"_s, ExportXml(TwoEntries));
    TForm1& window = ui_->Open();
    Load(window, first);
    Convert(window);
    const QString elsewhere = dir_.filePath(u"elsewhere.txt"_s);
    Save(window, elsewhere);
    // What is read back is the window's proposal, not the answer given: first.txt was offered
    // although elsewhere.txt was chosen.
    QCOMPARE(ui_->Dialogs.LastFileDialog().FileName, dir_.filePath(u"first.txt"_s));

    // The same export again: the name saved last.
    Convert(window);
    Save(window, dir_.filePath(u"again.txt"_s));
    QCOMPARE(ui_->Dialogs.LastFileDialog().FileName, elsewhere);

    // Another export makes its own name due again; again.txt, the name saved last, must not be
    // offered for it.
    Load(window, second);
    Convert(window);
    Save(window, dir_.filePath(u"third.txt"_s));
    QCOMPARE(ui_->Dialogs.LastFileDialog().FileName, dir_.filePath(u"sub/second.export.txt"_s));
}

void WindowReportTest::saveAs_refusesToWriteOverTheLoadedExport_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::newRow("the same path") << u"export.xml"_s;
    // As text this differs from the loaded path, yet it names the same file: comparing strings
    // would let it through.
    QTest::newRow("another spelling") << u"sub/../export.xml"_s;
    QTest::newRow("a symbolic link") << u"link.xml"_s;
}

void WindowReportTest::saveAs_refusesToWriteOverTheLoadedExport()
{
    QFETCH(QString, target);
    const QByteArray exportBytes = ExportXml(TwoEntries);
    const QString exportPath = WriteFile(dir_, u"export.xml"_s, exportBytes);
    // Written for its folder: without sub, the spelling sub/../export.xml would not resolve.
    WriteFile(dir_, u"sub/other.txt"_s, "");
    // QFile::link does not replace an existing name, and the row before left its link here. On the
    // first row there is nothing to remove, so the result is ignored.
    QFile::remove(dir_.filePath(u"link.xml"_s));
    QVERIFY(QFile::link(exportPath, dir_.filePath(u"link.xml"_s)));
    TForm1& window = ui_->Open({exportPath});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    Convert(window);

    const QString path = dir_.path() + u'/' + target;
    ui_->Dialogs.ExpectSaveFile(path);
    // The refusal is built from the path as chosen in the dialog, not from the export's own.
    ui_->Dialogs.ExpectMessage(convert::SameFileRefusal(path));
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    // Refused before any save started: nothing is under way that could still report.
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(ReadFile(exportPath), exportBytes);
    // A save that put a plain file in place of the link would leave the export's bytes intact, so
    // the link is checked on its own.
    QVERIFY(QFileInfo(dir_.filePath(u"link.xml"_s)).isSymLink());
    QCOMPARE(MessagePanel(window).text(), QFileInfo(path).fileName() + u"に保存できませんでした。"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

// The command line said which entries were skipped or undated; the window said nothing.
void WindowReportTest::run_tellsWhichEntriesWereSkippedOrUndated()
{
    // Four entries: a plain one, one without a title (skipped), one with month 13 and hour 25
    // (written undated), and one whose good date stands among line ends and spaces and must still
    // be read. That makes 4 - 1 = 3 converted; the undated one counts.
    const QString path = WriteFile(dir_, u"export.xml"_s,
                                   ExportXml({{.Title = u"一つめ"_s},
                                              {.Title = QString()},
                                              {.Title = u"日付が変"_s, .ReleaseTime = u"2008-13-45 25:61:61"_s},
                                              {.Title = u"四つめ"_s, .ReleaseTime = u"\n  2008-07-04 12:00:00\n"_s}}));
    TForm1& window = ui_->Open({path});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    auto* runLog = window.findChild<QAction*>(u"RunLog1"_s);
    QVERIFY(runLog != nullptr);
    QCOMPARE(runLog->text(), u"変換の記録を表示"_s);
    QVERIFY(!runLog->isEnabled());
    Convert(window);

    // The final status stays as it always was.
    QCOMPARE(MessagePanel(window).text(), u"3記事の変換が完了しました。"_s);
    // The log is worked out again without the window. The contains checks that follow keep the two
    // from merely agreeing on a log that lacks the notes.
    const convert::RunResult expected = convert::ConvertDocument(*convert::ExportDocument::Load(path).Document);
    const QString log = convert::RunLog(expected.Counts, expected.Notes);
    QVERIFY(log.contains(u"タイトルが空の 1 件は飛ばしました。"_s));
    QVERIFY(log.contains(u"日時が読めない 1 件は日時なしで書き出しました"_s));
    // The position counts skipped entries too: this is the third entry of the export but the
    // second one written.
    QVERIFY(log.contains(u"3 件め（"_s));
    QVERIFY(log.contains(u"「日付が変」"_s));
    // The tooltip drops the white space around the log; the log window keeps the text as it is.
    QCOMPARE(MessagePanel(window).toolTip(), log.trimmed());

    QVERIFY(runLog->isEnabled());
    runLog->trigger();
    auto* shown = window.findChild<RunLogWindow*>(u"RunLogWindow"_s);
    QVERIFY(shown != nullptr);
    QVERIFY(shown->isVisible());
    QVERIFY(!shown->isModal());
    QCOMPARE(shown->windowTitle(), u"変換の記録"_s);
    QCOMPARE(shown->Log(), log);
    QVERIFY(shown->findChild<QPlainTextEdit*>(u"RunLogText"_s)->isReadOnly());

    // A new export starts without a log.
    Load(window, WriteFile(dir_, u"next.xml"_s, ExportXml(TwoEntries)));
    QVERIFY(!runLog->isEnabled());
    QCOMPARE(MessagePanel(window).toolTip(), QString());
    // The log window is still there from before the load, so it has to be emptied, or it would
    // tell of the previous export.
    QCOMPARE(shown->Log(), QString());
}

// With nothing skipped or undated, only the summary line is left.
void WindowReportTest::cleanRun_hasAShortLog()
{
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    Convert(window);
    QCOMPARE(MessagePanel(window).toolTip(), u"2 件の記事を書き出しました。"_s);
}

void WindowReportTest::longLog_showsItsFirstLinesInTheTooltip_data()
{
    QTest::addColumn<int>("undated");
    QTest::addColumn<bool>("cut");
    // The log: a summary, a blank line, a heading, then one line an entry.
    QTest::newRow("fits") << 16 << false;
    // 3 + 17 = 21 lines, one over the 20 the tooltip shows; the row above, with 3 + 16 = 20, is
    // the last that fits.
    QTest::newRow("one line too many") << 17 << true;
    QTest::newRow("many") << 300 << true;
}

// The tooltip shows the first lines of a long log and says where the rest is; the log window has it whole.
void WindowReportTest::longLog_showsItsFirstLinesInTheTooltip()
{
    QFETCH(int, undated);
    QFETCH(bool, cut);
    QList<TestEntry> entries;
    // Without a release time each entry adds one line to the log, so the count sets its length
    // exactly.
    for (int i = 0; i < undated; ++i)
        entries.append({.Title = u"日記"_s, .ReleaseTime = QString()});
    const QString path = WriteFile(dir_, u"export.xml"_s, ExportXml(entries));
    TForm1& window = ui_->Open({path});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    Convert(window);

    const convert::RunResult expected = convert::ConvertDocument(*convert::ExportDocument::Load(path).Document);
    const QString log = convert::RunLog(expected.Counts, expected.Notes);
    const QStringList lines = log.trimmed().split(u'\n');
    // Checks the data itself: if the log gained or lost a heading line, the rows would no longer
    // sit on either side of the limit.
    QCOMPARE(lines.size() > 20, cut);
    // A cut tooltip has 21 lines: the first 20 and the one pointing to the rest.
    QCOMPARE(MessagePanel(window).toolTip(),
             cut ? lines.first(20).join(u'\n') + u"\n…（続きは「変換の記録を表示」で）"_s : log.trimmed());
    window.findChild<QAction*>(u"RunLog1"_s)->trigger();
    QCOMPARE(window.findChild<RunLogWindow*>(u"RunLogWindow"_s)->Log(), log);
}

// After the message box had gone, the status bar was blank: nothing said what had happened.
void WindowReportTest::failedLoad_saysSoInTheStatusBar()
{
    const QString bad = WriteFile(dir_, u"bad.xml"_s, "this is not XML\n");
    TForm1& window = ui_->Open();
    // The same file is loaded directly first, only to learn the message the box must show.
    ui_->Dialogs.ExpectMessage(convert::ExportDocument::Load(bad).Error.Message);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(bad);
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(MessagePanel(window).text(), u"bad.xmlを読込めませんでした。"_s);
}

void WindowReportTest::failedRun_saysSoInTheStatusBar()
{
    QList<TestEntry> entries = TwoEntries;
    // The file still loads, but an element inside the summary is refused when converting. As it is
    // in the second entry, the run ends with one entry converted.
    entries[1].RawSummary = u"<summary><b>太字</b>の本文</summary>"_s;
    const QString path = WriteFile(dir_, u"export.xml"_s, ExportXml(entries));
    TForm1& window = ui_->Open({path});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    // The box shows the fixed text followed by the conversion's own reason, and it must be
    // expected before Convert, which raises it.
    ui_->Dialogs.ExpectMessage(u"変換できない記事があったため、変換を途中で止めました。"
                               u"それまでに変換した記事は下の欄で読めますが、保存はできません。\n\n"_s +
                               convert::ConvertDocument(*convert::ExportDocument::Load(path).Document).Error.Message);
    Convert(window);
    QCOMPARE(MessagePanel(window).text(), u"変換できませんでした（1記事まで変換）。"_s);
}

void WindowReportTest::failedSave_saysSoInTheStatusBar()
{
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(TwoEntries))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    Convert(window);
    // The folder does not exist and saving does not make it, so the write fails.
    const QString target = dir_.filePath(u"missing/out.txt"_s);
    ui_->Dialogs.ExpectSaveFile(target);
    // The same write is tried here for its error text; the content plays no part in it.
    ui_->Dialogs.ExpectMessage(convert::WriteExportFile(target, u"x"_s).Message);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    // Unlike a refused save, this one starts, so it does report its end.
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(MessagePanel(window).text(), u"out.txtに保存できませんでした。"_s);
}

QTEST_MAIN(WindowReportTest)
#include "WindowReportTest.moc"
