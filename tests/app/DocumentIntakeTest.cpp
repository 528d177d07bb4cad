// Bringing an export into the window: command line, drop and Open, and what each refuses.
#include "WindowTestSupport.h"

#include "ExportDocument.h"
#include "OutputView.h"
#include "PreviewPane.h"

#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The lookup goes by type and object name, so the status label must stay a QLabel called
// MessagePanel; under another name findChild gives null and the tests that read the status break.
QString Status(QWidget& window)
{
    return window.findChild<QLabel*>(u"MessagePanel"_s)->text();
}

bool PreviewBlank(QWidget& window)
{
    return window.findChild<PreviewPane*>(u"WebBrowser1"_s)->IsBlank();
}

// Content for the loadable exports below. refused_saysWhy writes it too, into files the window
// turns down, so there the refusal cannot come from what a file holds.
const QList<TestEntry> TwoEntries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                     {.Title = u"二つめ"_s, .Body = u"本文2"_s}};

} // namespace

// Each test opens a window through ui_, which comes from the base class, brings a path in by one
// of the ways in, and waits on LoadFinished, whose first argument tells success. Afterwards it
// compares title, status, preview and enabled command groups. Dialog answers are scripted on
// ui_->Dialogs before the step that raises the dialog.
class DocumentIntakeTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void load_showsTheDocument_data();
    void load_showsTheDocument();
    void refused_saysWhy_data();
    void refused_saysWhy();
    void failedLoad_leavesNoDocument();
    void unreadableKind_isRefusedAtOnce_data();
    void unreadableKind_isRefusedAtOnce();
    void droppingSeveralFiles_loadsTheFirst();
    void droppedLongPath_isTakenWhole();
    void cancelledOpen_changesNothing();

private:
    // Qt Test runs all functions and rows on one object, so this folder and its files outlast a
    // single test. Names used by several rows, such as opened.xml, are written again each time.
    QTemporaryDir dir_;
};

// The way strings are compared literally in the test. A misspelt one would match no branch,
// nothing would be loaded, and the row would fail by running out of time.
void DocumentIntakeTest::load_showsTheDocument_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("command line") << u"command line"_s << u"export.xml"_s;
    QTest::newRow("command line, upper-case extension") << u"command line"_s << u"EXPORT.XML"_s;
    QTest::newRow("drop") << u"drop"_s << u"dropped.xml"_s;
    QTest::newRow("drop, upper-case extension") << u"drop"_s << u"Dropped.Xml"_s;
    QTest::newRow("Open command") << u"open"_s << u"opened.xml"_s;
    QTest::newRow("Open tool button") << u"tool button"_s << u"opened.xml"_s;
}

void DocumentIntakeTest::load_showsTheDocument()
{
    QFETCH(QString, way);
    QFETCH(QString, fileName);
    const QString path = WriteFile(dir_, fileName, ExportXml(TwoEntries));
    // Only the command line hands the path to Open; the other ways start with an empty window and
    // bring the file in afterwards.
    TForm1& window = ui_->Open(way == u"command line"_s ? QStringList{path} : QStringList{});
    // The spy can be attached only after Open has returned, so this relies on a command-line load
    // reporting its end later, from the event loop that QTRY_COMPARE runs.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (way == u"drop"_s) {
        DropFiles(window, {path});
    } else if (way == u"open"_s || way == u"tool button"_s) {
        // The answer has to be queued first, because the command below asks for a file name as it
        // runs.
        ui_->Dialogs.ExpectOpenFile(path);
        if (way == u"open"_s)
            Trigger(window, u"Open1"_s);
        else
            Click(window, u"TbOpen1"_s);
        QCOMPARE(ui_->Dialogs.LastFileDialog().Filter, u"xmlファイル(*.xml)"_s);
        QCOMPARE(ui_->Dialogs.LastFileDialog().DefaultSuffix, u"xml"_s);
    }
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    // The title carries the file name as it was given: EXPORT.XML stays in capitals even though
    // the extension is accepted in either case.
    QCOMPARE(window.windowTitle(), fileName + u" - ペルノア"_s);
    QCOMPARE(Status(window), fileName + u"を読込んで展開しました。"_s);
    QVERIFY(!PreviewBlank(window));
    QVERIFY(GroupsAgree(window));
    // With a document the second group is enabled as well; the tests that end without one expect
    // {true, false, false}.
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
    QCOMPARE(window.ExitRequested(), false);
}

void DocumentIntakeTest::refused_saysWhy_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("fileNames");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("exits");
    // A refused drop leaves the window open, so its message lacks the closing sentence about
    // ending that both command-line rows have, and no exit is requested.
    QTest::newRow("text file dropped") << u"drop"_s << QStringList{u"notes.txt"_s}
                                       << u"notes.txt\n受け取れるのはXMLファイルだけです。"_s << false;
    QTest::newRow("text file named") << u"command line"_s << QStringList{u"notes.txt"_s}
                                     << u"notes.txt\n受け取れるのはXMLファイルだけです。終了します。"_s << true;
    // The message names just the first of the three files. Several files are refused on the
    // command line, whereas a drop of several loads the first.
    QTest::newRow("three files named") << u"command line"_s << QStringList{u"a.xml"_s, u"b.xml"_s, u"c.xml"_s}
                                       << u"a.xml\n複数のファイルは受け取れません。終了します。"_s << true;
}

void DocumentIntakeTest::refused_saysWhy()
{
    QFETCH(QString, way);
    QFETCH(QStringList, fileNames);
    QFETCH(QString, message);
    QFETCH(bool, exits);
    QStringList paths;
    // Even notes.txt gets a valid export inside, so it is the extension that gets it refused.
    for (const QString& name : fileNames)
        paths << WriteFile(dir_, name, ExportXml(TwoEntries));
    ui_->Dialogs.ExpectMessage(message);
    TForm1& window = ui_->Open(way == u"command line"_s ? paths : QStringList{});
    if (way == u"drop"_s) {
        DropFiles(window, paths);
        // A command-line refusal is over when Open returns, but a drop may be handled later, so
        // wait until the scripted message has been used up before checking the state.
        QTRY_VERIFY(ui_->Dialogs.Unanswered().isEmpty());
    }
    QCOMPARE(window.ExitRequested(), exits);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, false, false}));
    QVERIFY(PreviewBlank(window));
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
}

// A file that is not XML leaves nothing loaded, even when another document was shown before.
void DocumentIntakeTest::failedLoad_leavesNoDocument()
{
    const QString good = WriteFile(dir_, u"good.xml"_s, ExportXml(TwoEntries));
    const QString bad = WriteFile(dir_, u"bad.xml"_s, "this is not XML\n");
    TForm1& window = ui_->Open({good});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    // The good document must be fully loaded before the bad one is dropped, or the test would not
    // show that an earlier document is cleared.
    QTRY_COMPARE(loaded.count(), 1);

    // The expected text comes from the loader itself, so this checks that the window passes the
    // reason on, not how it is worded.
    ui_->Dialogs.ExpectMessage(convert::ExportDocument::Load(bad).Error.Message);
    DropFiles(window, {bad});
    QTRY_COMPARE(loaded.count(), 2);
    QCOMPARE(loaded.at(1).at(0).toBool(), false);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, false, false}));
    QVERIFY(PreviewBlank(window));
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
    // As the expected text was not spelled out, an empty reason would have matched too; this rules
    // that out.
    QVERIFY(!ui_->Dialogs.Asked().constLast().isEmpty());
}

void DocumentIntakeTest::unreadableKind_isRefusedAtOnce_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("kind");
    // Four ways times two kinds give eight rows.
    for (const QString& way : {u"command line"_s, u"drop"_s, u"open"_s, u"later copy"_s}) {
        QTest::newRow(qPrintable(way + u", FIFO"_s)) << way << u"fifo"_s;
        QTest::newRow(qPrintable(way + u", UTF-7"_s)) << way << u"utf-7"_s;
    }
}

// broke: a FIFO named like an export held the load for good (中止 did nothing, and closing left the
// program running); an export declared UTF-7 loaded with its entries' rows empty. Either is refused
// at once with its reason, however it comes, and nothing is loaded.
void DocumentIntakeTest::unreadableKind_isRefusedAtOnce()
{
    QFETCH(QString, way);
    QFETCH(QString, kind);
    const QString path = dir_.filePath(u"blog.xml"_s);
    // mkfifo fails if the path already exists, so anything left there must go first.
    QFile::remove(path);
    QString reason;
    if (kind == u"fifo"_s) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        reason = u"名前付きパイプ（FIFO）です（読み込めるのは普通のファイルだけです）"_s;
    } else {
        // The bytes are all ASCII and the markup is ordinary; the declared encoding is what the
        // refusal rests on.
        WriteFile(dir_, u"blog.xml"_s,
                  "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<export><entries><entry><title>"
                  "+MEIwRDBG-</title></entry></entries></export>\n");
        reason = u"文字コード UTF-7 には対応していません（読む位置によって読み方の変わる文字コードです）"_s;
    }
    // A failed check returns from the function early, so the removal is tied to the scope. A FIFO
    // left behind would block whoever next opened it for writing.
    const auto removeFile = qScopeGuard([&path] { QFile::remove(path); });
    if (way == u"open"_s)
        ui_->Dialogs.ExpectOpenFile(path);
    // Set before Open, since on the command line the load starts from there.
    ui_->Dialogs.ExpectMessage(u"「"_s + path + u"」を読み込めません: "_s + reason);
    TForm1& window = ui_->Open(way == u"command line"_s ? QStringList{path} : QStringList{});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (way == u"drop"_s) {
        DropFiles(window, {path});
    } else if (way == u"open"_s) {
        Trigger(window, u"Open1"_s);
    } else if (way == u"later copy"_s) {
        // Calls the window directly, as if another copy had handed the path over; no second
        // process is started.
        window.OpenFromOtherCopy(path);
    }
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), false);
    QCOMPARE(Status(window), u"blog.xmlを読込めませんでした。"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, false, false}));
    QVERIFY(PreviewBlank(window));
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    VerifyDialogs(ui_->Dialogs);
}

void DocumentIntakeTest::droppingSeveralFiles_loadsTheFirst()
{
    const QString first = WriteFile(dir_, u"first.xml"_s, ExportXml(TwoEntries));
    const QString second = WriteFile(dir_, u"second.xml"_s, ExportXml(TwoEntries));
    // No message is scripted for this text file: files after the first are dropped without a word,
    // whatever their kind.
    const QString third = WriteFile(dir_, u"third.txt"_s, "not looked at");
    TForm1& window = ui_->Open();
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    DropFiles(window, {first, second, third});
    QTRY_COMPARE(loaded.count(), 1);
    // A second file taken would be loading now: a waiting load starts as the one before it ends.
    QCOMPARE(window.CurrentActivity(), Activity::Idle);
    QCOMPARE(window.windowTitle(), u"first.xml - ペルノア"_s);
}

void DocumentIntakeTest::droppedLongPath_isTakenWhole()
{
    // Folders deep enough that the whole path is far beyond 255 characters.
    QString relative;
    // Each round adds 50 characters: "folder-", a digit, a hyphen, 40 times x and a slash. Six
    // rounds make 300, and long.xml with the temporary folder in front takes the path past the 300
    // checked below, while each single folder name stays at 49.
    for (int level = 0; level < 6; ++level)
        relative += u"folder-%1-%2/"_s.arg(level).arg(QString(40, u'x'));
    const QString path = WriteFile(dir_, relative + u"long.xml"_s, ExportXml(TwoEntries));
    QVERIFY(path.size() > 300);
    TForm1& window = ui_->Open();
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    DropFiles(window, {path});
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QCOMPARE(window.windowTitle(), u"long.xml - ペルノア"_s);
}

void DocumentIntakeTest::cancelledOpen_changesNothing()
{
    TForm1& window = ui_->Open();
    // An empty optional plays the user closing the file dialog without choosing.
    ui_->Dialogs.ExpectOpenFile(std::nullopt);
    Trigger(window, u"Open1"_s);
    // Checked at once, without a spy, because no load is expected to start.
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, false, false}));
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
    QCOMPARE(Status(window), QString());
}

QTEST_MAIN(DocumentIntakeTest)
#include "DocumentIntakeTest.moc"
