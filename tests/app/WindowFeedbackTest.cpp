// What the window tells the user while it works: the total during a run, a load that clears the old
// document at once, a stopped run explained, and a file dropped while the save dialog is open.
#include "WindowTestSupport.h"

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "OutputView.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Scripted dialogs that also note which messages came as errors, and can act while the save dialog
// is open (as a user dropping a file on the window then).
class FeedbackDialogs : public ScriptedDialogs
{
public:
    std::function<void()> WhileSaveDialogOpen;
    QStringList Errors;

    void ShowError(const QString& text) override
    {
        Errors.append(text);
        ShowMessage(text);
    }
    std::optional<QString> GetSaveFileName(const FileDialogOptions& options) override
    {
        if (WhileSaveDialogOpen)
            std::exchange(WhileSaveDialogOpen, {})();
        return ScriptedDialogs::GetSaveFileName(options);
    }
};

QLabel& MessagePanel(QWidget& window)
{
    return *window.findChild<QLabel*>(u"MessagePanel"_s);
}

OutputView& Memo2(QWidget& window)
{
    return *window.findChild<OutputView*>(u"Memo2"_s);
}

const QList<TestEntry> ThreeEntries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                       {.Title = u"二つめ"_s, .Body = u"本文2"_s},
                                       {.Title = u"三つめ"_s, .Body = u"本文3"_s}};

// An export of several megabytes, so its load is read in many pieces.
QByteArray LargeExport()
{
    QList<TestEntry> entries;
    for (int i = 0; i < 8000; ++i)
        entries.append(TestEntry{u"日記 %1"_s.arg(i % 50), u"本文です。"_s.repeated(40)});
    return ExportXml(entries);
}

} // namespace

class WindowFeedbackTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { dialogs_ = std::make_unique<FeedbackDialogs>(); }
    void cleanup();

    void run_tellsTheTotalBesideTheCount();
    void load_clearsTheOldDocumentAtOnce();
    void load_tellsThePartOfTheFileRead_data();
    void load_tellsThePartOfTheFileRead();
    void stoppedRun_saysSoPlainlyAsAnError();
    void dropWhileSaveDialogOpen_savesThenLoads();

private:
    // A window on export (written as name), loaded.
    TForm1& OpenLoaded(const QList<TestEntry>& entries, const QString& name = u"export.xml"_s);
    void Convert(TForm1& window);

    std::unique_ptr<FeedbackDialogs> dialogs_;
    QTemporaryDir dir_;
    std::unique_ptr<TForm1> window_;
};

void WindowFeedbackTest::cleanup()
{
    VerifyDialogs(*dialogs_);
    window_.reset();
    dialogs_.reset();
}

TForm1& WindowFeedbackTest::OpenLoaded(const QList<TestEntry>& entries, const QString& name)
{
    window_ = std::make_unique<TForm1>(*dialogs_, QStringList{WriteFile(dir_, name, ExportXml(entries))},
                                       dir_.filePath(u"perunoa.ini"_s));
    window_->show();
    QSignalSpy loaded(window_.get(), &TForm1::LoadFinished);
    if (!QTest::qWaitFor([&] { return loaded.count() == 1; }, 20000))
        qWarning("the export was not loaded");
    return *window_;
}

void WindowFeedbackTest::Convert(TForm1& window)
{
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE(finished.count(), 1);
}

// The status counted up with no end in sight: a long run gave no idea how long it would take.
void WindowFeedbackTest::run_tellsTheTotalBesideTheCount()
{
    TForm1& window = OpenLoaded(ThreeEntries);
    JobGate gate(Activity::Converting, 1); // held before the second entry
    window.SetJobObserver(gate.Observer());
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QVERIFY(gate.WaitUntilHeld());
    // The status keeps its words; the total is in its tooltip.
    QTRY_COMPARE(MessagePanel(window).text(), u"1件めを変換中です。"_s);
    QCOMPARE(MessagePanel(window).toolTip(), u"全3件中1件めを変換中です。"_s);
    gate.Open();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(MessagePanel(window).text(), u"3記事の変換が完了しました。"_s);
    QCOMPARE(MessagePanel(window).toolTip(), u"3 件の記事を書き出しました。"_s); // the run's log again
}

// While a large export loaded, the records and the caption of the one before stayed as if current.
void WindowFeedbackTest::load_clearsTheOldDocumentAtOnce()
{
    TForm1& window = OpenLoaded(ThreeEntries);
    Convert(window);
    QVERIFY(Memo2(window).LineCount() > 0);
    QCOMPARE(window.windowTitle(), u"export.xml - ペルノア"_s);

    const QString next = WriteFile(dir_, u"次のブログ.xml"_s, ExportXml(ThreeEntries));
    JobGate gate(Activity::Loading, 0);
    window.SetJobObserver(gate.Observer());
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    DropFiles(window, {next});
    QVERIFY(gate.WaitUntilHeld());
    QCOMPARE(Memo2(window).Text(), QString());
    QCOMPARE(window.windowTitle(), u"ペルノア"_s);
    QCOMPARE(MessagePanel(window).text(), u"次のブログ.xmlを読込んでいます。"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    gate.Open();
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(window.windowTitle(), u"次のブログ.xml - ペルノア"_s);
}

void WindowFeedbackTest::load_tellsThePartOfTheFileRead_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("read whole") << u"read"_s;
    QTest::newRow("broken near its end") << u"broken"_s;
    QTest::newRow("stopped with 中止") << u"stopped"_s;
}

// A large export said only that it was being read, for a long while: the status tells how much of
// the file is read, and the end of the load says how it ended.
void WindowFeedbackTest::load_tellsThePartOfTheFileRead()
{
    QFETCH(QString, ending);
    const bool broken = ending == u"broken"_s;
    QByteArray bytes = LargeExport();
    if (broken)
        bytes.chop(40); // the last entries' closing tags
    const QString path = WriteFile(dir_, u"大きなブログ.xml"_s, bytes);
    if (broken) {
        const convert::IndexResult expected = convert::ExportIndex::Build(path);
        QVERIFY(expected.Error.IsError());
        dialogs_->ExpectMessage(expected.Error.Message);
    }
    window_ = std::make_unique<TForm1>(*dialogs_, QStringList(), dir_.filePath(u"perunoa.ini"_s));
    window_->show();
    JobGate gate(Activity::Loading, 600); // held part-way through the file
    window_->SetJobObserver(gate.Observer());
    QSignalSpy percents(&window_->Work(), &WindowWork::LoadProgress);
    QSignalSpy loaded(window_.get(), &TForm1::LoadFinished);
    window_->LoadDocument(path);
    QVERIFY(gate.WaitUntilHeld());

    QTRY_VERIFY(percents.count() > 0);
    const int shown = percents.constLast().at(1).toInt();
    QVERIFY2(shown > 0 && shown < 100, qPrintable(QString::number(shown)));
    QCOMPARE(MessagePanel(*window_).text(), u"大きなブログ.xmlを読込んでいます（%1%）。"_s.arg(shown));
    if (ending == u"stopped"_s)
        Trigger(*window_, u"Stop1"_s);
    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 60000);
    int last = 0;
    for (const QList<QVariant>& percent : percents) {
        QCOMPARE(percent.at(0).toString(), path);
        QVERIFY2(percent.at(1).toInt() > last, "the percentage stepped back or repeated itself");
        last = percent.at(1).toInt();
    }
    QVERIFY(last <= 100);
    const QString endStatus = ending == u"read"_s     ? u"大きなブログ.xmlを読込んで展開しました。"_s
                              : ending == u"broken"_s ? u"大きなブログ.xmlを読込めませんでした。"_s
                                                      : u"読込みを中止しました。"_s;
    QCOMPARE(MessagePanel(*window_).text(), endStatus);
}

// The box showed only the technical reason, without an icon, and did not say the records stay unsaved.
void WindowFeedbackTest::stoppedRun_saysSoPlainlyAsAnError()
{
    QList<TestEntry> entries = ThreeEntries;
    entries[1].RawSummary = u"<summary><b>太字</b>の本文</summary>"_s;
    TForm1& window = OpenLoaded(entries);
    const convert::RunResult expected =
        convert::ConvertDocument(*convert::ExportDocument::Load(dir_.filePath(u"export.xml"_s)).Document);
    QVERIFY(expected.Error.IsError());
    const QString message = u"変換できない記事があったため、変換を途中で止めました。"
                            u"それまでに変換した記事は下の欄で読めますが、保存はできません。\n\n"_s +
                            expected.Error.Message;
    dialogs_->ExpectMessage(message);
    Convert(window);
    QCOMPARE(dialogs_->Errors, QStringList{message});
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 一つめ"_s);
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
}

// A file dropped while the save dialog was open was loaded, and the save the user then chose was
// skipped without a word.
void WindowFeedbackTest::dropWhileSaveDialogOpen_savesThenLoads()
{
    TForm1& window = OpenLoaded(ThreeEntries);
    Convert(window);
    const QString expectedText = QString(Memo2(window).Text()).replace(u"\r\n"_s, u"\n"_s);
    const QString next = WriteFile(dir_, u"次のブログ.xml"_s, ExportXml({ThreeEntries.constFirst()}));
    const QString target = dir_.filePath(u"保存先.txt"_s);
    QStringList events;
    connect(&window, &TForm1::SaveFinished, this, [&](bool saved) { events << u"saved %1"_s.arg(saved); });
    connect(&window, &TForm1::LoadFinished, this, [&](bool loaded) { events << u"loaded %1"_s.arg(loaded); });
    dialogs_->WhileSaveDialogOpen = [&] { DropFiles(window, {next}); };
    dialogs_->ExpectSaveFile(target);
    Trigger(window, u"SaveAs1"_s);
    QTRY_COMPARE(events, (QStringList{u"saved 1"_s, u"loaded 1"_s}));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), expectedText);
    QCOMPARE(window.windowTitle(), u"次のブログ.xml - ペルノア"_s);
}

QTEST_MAIN(WindowFeedbackTest)
#include "WindowFeedbackTest.moc"
