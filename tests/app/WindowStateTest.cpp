// What the window works on, without a window: the document and its save name, the run's records,
// count and log, the file held while the save dialog is open, and when the records may be saved.
#include "WindowTestSupport.h"

#include "WindowState.h"
#include "WorkPool.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

using namespace Qt::Literals::StringLiterals;

// Checks the window's state object with no window open. Each test builds a fresh WindowState, sets
// its fields or calls its steps in the order it needs, and reads the result back. Load supplies
// real documents from files in dir_ where a test needs one. The last test takes the ways of
// dropping records from a table of StateStep functions and waits for convert::WorkPool before it
// looks at which thread freed them.
class WindowStateTest : public QObject
{
    Q_OBJECT

private slots:
    void canSave_onlyWhenTheRecordsAreFinal_data();
    void canSave_onlyWhenTheRecordsAreFinal();
    void addToRunLog_putsEachAdditionOnItsOwnLine_data();
    void addToRunLog_putsEachAdditionOnItsOwnLine();
    void proposeSaveName_onceForEachDocument();
    void holdWhileAsking_keepsTheLastPathUntilTaken();
    void runs_keepTheirRecordsUntilTheNextRunOrDocument();
    void droppedRecords_areFreedOffTheWindowsThread_data();
    void droppedRecords_areFreedOffTheWindowsThread();

private:
    std::shared_ptr<const convert::ExportIndex> Load(const QString& name);

    QTemporaryDir dir_;
};

// One entry is enough: the tests use only the document's path and whether there is a document.
std::shared_ptr<const convert::ExportIndex> WindowStateTest::Load(const QString& name)
{
    return convert::ExportIndex::Build(WriteFile(dir_, name, ExportXml({{.Title = u"一"_s}}))).Index;
}

void WindowStateTest::canSave_onlyWhenTheRecordsAreFinal_data()
{
    QTest::addColumn<CommandState>("commands");
    QTest::addColumn<Activity>("now");
    QTest::addColumn<bool>("canSave");
    QTest::newRow("idle") << CommandState::Converted << Activity::Idle << true;
    // Retrieving is in the table with both answers, so the activity alone can't decide; the
    // command state tells whether the records will still change.
    QTest::newRow("pictures of a complete run") << CommandState::Converted << Activity::Retrieving << true;
    // The pictures' addresses are still to be written into the records.
    QTest::newRow("pictures before a rewrite") << CommandState::Converting << Activity::Retrieving << false;
    QTest::newRow("converting") << CommandState::Converting << Activity::Converting << false;
    // Converted alone is not enough either: other work under way, here a save, rules out a new
    // one.
    QTest::newRow("saving") << CommandState::Converted << Activity::Saving << false;
    QTest::newRow("loading") << CommandState::NoDocument << Activity::Loading << false;
    QTest::newRow("checking") << CommandState::Converted << Activity::Checking << false;
}

void WindowStateTest::canSave_onlyWhenTheRecordsAreFinal()
{
    QFETCH(CommandState, commands);
    QFETCH(Activity, now);
    QFETCH(bool, canSave);
    WindowState state;
    // Set directly, so a pair can be tried without the work that would lead to it.
    state.Commands = commands;
    QCOMPARE(state.CanSave(now), canSave);
}

void WindowStateTest::addToRunLog_putsEachAdditionOnItsOwnLine_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("more");
    QTest::addColumn<QString>("joined");
    // An empty log gets no line end in front of the first addition.
    QTest::newRow("empty log") << QString() << u"一\n"_s << u"一\n"_s;
    QTest::newRow("log ending in a line end") << u"一\n"_s << u"二"_s << u"一\n二"_s;
    QTest::newRow("log without a final line end") << u"一"_s << u"二"_s << u"一\n二"_s;
    // Adding nothing must not leave a line end behind: the log stays as it was.
    QTest::newRow("nothing more") << u"一"_s << QString() << u"一"_s;
}

void WindowStateTest::addToRunLog_putsEachAdditionOnItsOwnLine()
{
    QFETCH(QString, log);
    QFETCH(QString, more);
    QFETCH(QString, joined);
    WindowState state;
    state.RunLog = log;
    // The return value is the whole log after the addition, not just the added part, and equals
    // what is stored.
    QCOMPARE(state.AddToRunLog(more), joined);
    QCOMPARE(state.RunLog, joined);
}

void WindowStateTest::proposeSaveName_onceForEachDocument()
{
    WindowState state;
    QCOMPARE(state.ProposeSaveName(), std::nullopt); // no document
    state.SetDocument(Load(u"export.xml"_s));
    QCOMPARE(state.ProposeSaveName(), std::optional<QString>(dir_.filePath(u"export.txt"_s)));
    // Nothing to propose the second time, so a name chosen since then is not replaced.
    QCOMPARE(state.ProposeSaveName(), std::nullopt);
    state.SetDocument(Load(u"blog.2008.xml"_s)); // the last suffix alone goes
    QCOMPARE(state.ProposeSaveName(), std::optional<QString>(dir_.filePath(u"blog.2008.txt"_s)));
}

void WindowStateTest::holdWhileAsking_keepsTheLastPathUntilTaken()
{
    WindowState state;
    QVERIFY(!state.HoldWhileAsking(u"/a.xml"_s)); // no dialog open: loaded at once
    // A path that was not held must not turn up here, or it would be loaded a second time.
    QCOMPARE(state.TakeHeldPath(), QString());
    state.AskingSavePath = true;
    QVERIFY(state.HoldWhileAsking(u"/a.xml"_s));
    // There is one place for a held path: /b.xml replaces /a.xml, which is never loaded.
    QVERIFY(state.HoldWhileAsking(u"/b.xml"_s));
    QCOMPARE(state.TakeHeldPath(), u"/b.xml"_s);
    // Taking the path also clears it, so one request leads to one load.
    QCOMPARE(state.TakeHeldPath(), QString());
}

void WindowStateTest::runs_keepTheirRecordsUntilTheNextRunOrDocument()
{
    WindowState state;
    state.SetDocument(Load(u"export.xml"_s));
    state.StartRun(u"http://blog.example.jp/a/"_s, u"https://img.example.jp/"_s);
    QCOMPARE(state.RunBlogUrl, u"http://blog.example.jp/a/"_s);
    QCOMPARE(state.RunRewriteBase, u"https://img.example.jp/"_s);

    ConvertedRun run;
    run.Records = RecordsFile::Create();
    run.Run.Counts.ConvertedCount = 3;
    // Given some text so that the check for an empty log after the next StartRun proves something.
    state.RunLog = u"日付のない記事があります。\n"_s;
    state.FinishRun(run);
    QCOMPARE(state.Records, run.Records);
    QCOMPARE(state.ConvertedCount, 3);

    const std::shared_ptr<RecordsFile> rewritten = RecordsFile::Create();
    // Only the records are exchanged, as after a rewrite of picture addresses; the run is not
    // started anew.
    state.ReplaceRecords(rewritten);
    QCOMPARE(state.Records, rewritten);

    // A new run drops the records and the log of the last one.
    state.StartRun(u"http://blog.example.jp/a/"_s, QString());
    QVERIFY(!state.Records);
    QCOMPARE(state.RunLog, QString());
    QCOMPARE(state.ConvertedCount, 0);

    // run still shares its records file, so finishing it again gives the state records for
    // ReleaseDocument to drop.
    state.FinishRun(run);
    state.ReleaseDocument();
    QVERIFY(!state.Document);
    QVERIFY(!state.Records);
}

using StateStep = std::function<void(WindowState&)>;

void WindowStateTest::droppedRecords_areFreedOffTheWindowsThread_data()
{
    QTest::addColumn<StateStep>("drop");
    QTest::newRow("a new run") << StateStep([](WindowState& state) { state.StartRun(QString(), QString()); });
    // No StartRun comes first, so FinishRun itself has to let go of the older records.
    QTest::newRow("the next run's records") << StateStep([](WindowState& state) {
        ConvertedRun next;
        next.Records = RecordsFile::Create();
        state.FinishRun(next);
    });
    QTest::newRow("rewritten records") << StateStep(
        [](WindowState& state) { state.ReplaceRecords(RecordsFile::Create()); });
    QTest::newRow("the document let go of") << StateStep([](WindowState& state) { state.ReleaseDocument(); });
}

// The records of a run of millions of entries fill a file of gigabytes, whose pages take the system
// a second to free: the window's thread must not be the one that lets go of them last.
void WindowStateTest::droppedRecords_areFreedOffTheWindowsThread()
{
    QFETCH(StateStep, drop);
    // Atomic because the deleter writes it on another thread. Null means not freed yet. Declared
    // before state, it outlives any records the state still holds when destroyed.
    std::atomic<QThread*> freedOn{nullptr};
    WindowState state;
    {
        // The inner scope ends the test's own reference; otherwise the file would outlive the
        // drop.
        std::shared_ptr<RecordsFile> file = RecordsFile::Create();
        QVERIFY(file);
        RecordsFile* raw = file.get();
        // A second owner with a count of its own: when its last reference goes, the deleter notes
        // the thread and only then releases the real file, which its captured copy kept alive. It
        // is mutable because reset changes that copy.
        state.Records = std::shared_ptr<RecordsFile>(raw, [file, &freedOn](RecordsFile*) mutable {
            freedOn = QThread::currentThread();
            file.reset();
        });
    }
    drop(state);
    // The freeing may still be queued when drop returns; without this wait freedOn could be read
    // too early.
    QVERIFY(convert::WorkPool().WaitForDone(std::chrono::seconds(10)));
    // Checked first because null also differs from the current thread and would pass the next
    // line.
    QVERIFY(freedOn.load() != nullptr);
    QVERIFY(freedOn.load() != QThread::currentThread());
}

QTEST_MAIN(WindowStateTest)
#include "WindowStateTest.moc"
