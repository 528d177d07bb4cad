// The report before a conversion, from the File menu of the window.
#include "WindowTestSupport.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the check with the File menu's command and waits until its report is shown.
void CheckAndWait(TForm1& window)
{
    // The spy has to exist before the command is triggered, or a CheckFinished sent during the
    // trigger would go uncounted.
    QSignalSpy checked(&window, &TForm1::CheckFinished);
    Trigger(window, u"PreCheck1"_s);
    // The macro runs the event loop while it polls, which lets the finished check reach the
    // window. After a timeout it returns from this helper, not from the test that called it, so
    // the caller goes on to its own comparisons of the reports.
    QTRY_COMPARE(checked.count(), 1);
}

} // namespace

// The tests open their windows through ui_, which comes from the base class, and announce a report
// to ui_->Dialogs before the command that brings it up. The two tests that look at a running check
// hold it with a JobGate, so that they do not depend on how fast it is.
class PreCheckTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void preCheck_showsTheReportOfTheLoadedExport();
    void preCheck_isOffWithoutADocument();
    void preCheck_readsTheExportOffTheWindowsThread();
    void closingDuringCheck_closesWithoutAReport();
    void preCheck_checksTheFormTheOptionsMenuSays_data();
    void preCheck_checksTheFormTheOptionsMenuSays();

private:
    // One directory serves the whole run. The tests that need an export write it again under the
    // name export.xml, so none of them may rely on what an earlier one left there.
    QTemporaryDir dir_;
};

// Of the three entries one has no title and one a release time that is no date. The report must
// say that 2 of 3 are written out, name the third entry together with its value, and still end by
// saying that the conversion runs through.
void PreCheckTest::preCheck_showsTheReportOfTheLoadedExport()
{
    const QString path = WriteFile(dir_, u"export.xml"_s,
                                   ExportXml({{.Title = u"一つめ"_s, .Body = u"本文"_s},
                                              {.Title = QString(), .Body = u"空"_s},
                                              {.Title = u"日時なし"_s, .Body = u"x"_s, .ReleaseTime = u"unknown"_s}}));
    TForm1& window = ui_->Open({path});
    // The spy is made after Open has returned, so this counts on the load finishing later, out of
    // the event loop.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));

    ui_->Dialogs.ExpectReport(u"変換前チェック"_s);
    CheckAndWait(window);
    QCOMPARE(ui_->Dialogs.Reports().size(), 1);
    const QString report = ui_->Dialogs.Reports().first();
    QVERIFY2(report.startsWith(u"変換前チェック: "_s + path + u"\n記事 3 件のうち 2 件を書き出します。\n"_s),
             qPrintable(report));
    QVERIFY2(report.contains(u"  3 件め「日時なし」 公開日時「unknown」\n"_s), qPrintable(report));
    QVERIFY(report.endsWith(u"最後まで変換できます。\n"_s));
    // the document stays loaded and nothing was converted
    QVERIFY(window.findChild<QAction*>(u"Convert1"_s)->isEnabled());
    QVERIFY(!window.findChild<QAction*>(u"SaveAs1"_s)->isEnabled());
}

void PreCheckTest::preCheck_isOffWithoutADocument()
{
    TForm1& window = ui_->Open();
    QAction* preCheck = window.findChild<QAction*>(u"PreCheck1"_s);
    // findChild gives null for an unknown name; this ends the test before the pointer is used.
    QVERIFY(preCheck);
    QCOMPARE(preCheck->text(), u"変換前チェック(&K)"_s); // it had no access key
    QVERIFY(!preCheck->isEnabled());
}

// While the check is held on its worker, the window answers: its commands are off, a wait cursor
// shows, and a file dropped meanwhile is loaded once the report has been shown.
void PreCheckTest::preCheck_readsTheExportOffTheWindowsThread()
{
    const QString path = WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"一つめ"_s, .Body = u"本文"_s}}));
    TForm1& window = ui_->Open({path});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    JobGate gate(Activity::Checking, 0);
    // The observer must be in place before the command is triggered, because the gate can hold the
    // check only through it.
    window.SetJobObserver(gate.Observer());
    QSignalSpy checked(&window, &TForm1::CheckFinished);
    ui_->Dialogs.ExpectReport(u"変換前チェック"_s);
    Trigger(window, u"PreCheck1"_s);
    // From here the check has begun and stands still, so the states compared below cannot change
    // under the test.
    QVERIFY(gate.WaitUntilHeld());

    QCOMPARE(window.CurrentActivity(), Activity::Checking);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    QVERIFY(!window.findChild<QAction*>(u"PreCheck1"_s)->isEnabled());
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
    DropFiles(window, {WriteFile(dir_, u"next.xml"_s, ExportXml({{.Title = u"次"_s}}))});
    QCOMPARE(window.windowTitle(), u"export.xml - ペルノア"_s);
    // The dropped file has changed neither the title nor the list of reports; it waits for the
    // check.
    QCOMPARE(ui_->Dialogs.Reports().size(), 0);

    gate.Open();
    QTRY_COMPARE(checked.count(), 1);
    // A window that ran the check on its own thread would sit at the gate and never get to Open()
    // above. The gate would then have ended by its time limit, which this line tells apart from a
    // proper release.
    QVERIFY2(!gate.TimedOut(), "the window waited for the check");
    QCOMPARE(ui_->Dialogs.Reports().size(), 1);
    QVERIFY(ui_->Dialogs.Reports().first().startsWith(u"変換前チェック: "_s + path + u'\n'));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    // The spy has counted since the first load, so the dropped file makes it 2.
    QTRY_COMPARE(loaded.count(), 2);
    QCOMPARE(window.windowTitle(), u"next.xml - ペルノア"_s);
}

// No report is announced to Dialogs here, and the check is held so that the close surely falls
// into it.
void PreCheckTest::closingDuringCheck_closesWithoutAReport()
{
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"一つめ"_s}}))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    JobGate gate(Activity::Checking, 0);
    window.SetJobObserver(gate.Observer());
    QSignalSpy closed(&window, &TForm1::Closed);
    QSignalSpy checked(&window, &TForm1::CheckFinished);
    Trigger(window, u"PreCheck1"_s);
    QVERIFY(gate.WaitUntilHeld());

    // The close is put off while the check runs: close() returns false, yet the window is already
    // hidden. Closed follows once the gate lets the check end.
    QCOMPARE(window.close(), false);
    QVERIFY(!window.isVisible());
    gate.Open();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(checked.count(), 0);
    QCOMPARE(ui_->Dialogs.Reports().size(), 0);
}

// Both rows check the same export, whose body has a line of five hyphens, and differ in the form
// that is ticked. The finding is a passage that the report must contain.
void PreCheckTest::preCheck_checksTheFormTheOptionsMenuSays_data()
{
    QTest::addColumn<bool>("wordPress");
    QTest::addColumn<QString>("finding");
    QTest::newRow("default form") << false << u"\n本文の区切り線と同じ行に TAB を付ける記事: 1 件\n"_s;
    // The passage covers four lines in a row, from the form down to the finding, with the exact
    // size of 237 bytes. A change to what the WordPress form writes for this entry changes that
    // figure.
    QTest::newRow("WordPress form") << true
                                    << u"\n形式: WordPress 向け\n記事 1 件のうち 1 件を書き出します。\n"
                                       "書き出すファイルの大きさ: 237 バイト\n"
                                       "区切り線・見出し・項目名と読まれる行の先頭を文字参照にする記事: 1 件\n"_s;
}

void PreCheckTest::preCheck_checksTheFormTheOptionsMenuSays()
{
    QFETCH(bool, wordPress);
    QFETCH(QString, finding);
    const QString path =
        WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"区切り"_s, .Body = u"本文\n-----\n続き"_s}}));
    TForm1& window = ui_->Open({path});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    // The option is set after the load and before the check, so the check has to take the form as
    // it stands when it starts.
    window.findChild<QAction*>(u"WordPress1"_s)->setChecked(wordPress);

    ui_->Dialogs.ExpectReport(u"変換前チェック"_s);
    CheckAndWait(window);
    QCOMPARE(ui_->Dialogs.Reports().size(), 1);
    const QString report = ui_->Dialogs.Reports().first();
    QVERIFY2(report.contains(finding), qPrintable(report));
    // This works both ways: the default form must not mention WordPress at all.
    QCOMPARE(report.contains(u"WordPress"_s), wordPress);
}

QTEST_MAIN(PreCheckTest)
#include "PreCheckTest.moc"
