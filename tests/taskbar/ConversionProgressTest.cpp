// The taskbar progress of a conversion in the real window: under a private session bus the
// launcher-entry signals are recorded as a dock would see them; without a bus the run is the same.
#include "LauncherEntryListener.h"
#include "LocalHttpServer.h"
#include "WindowTestSupport.h"

#include "ExportIndex.h"

#include <QAction>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Without the private bus there is no listener: the conversions still run and have their message
// checked, while the retrieval and load tests skip.
bool WithBus()
{
    return qEnvironmentVariable("PERUNOA_TEST_BUS") == u"private"_s;
}

QList<TestEntry> Entries(int count, int emptyTitleEvery = 0)
{
    QList<TestEntry> entries;
    for (int i = 0; i < count; ++i) {
        // With emptyTitleEvery 3 and six entries, those at index 1 and 4 get no title; 0 gives a
        // title to all of them.
        const bool empty = emptyTitleEvery > 0 && i % emptyTitleEvery == 1;
        entries << TestEntry{.Title = empty ? QString() : u"記事%1"_s.arg(i + 1), .Body = u"本文"_s};
    }
    return entries;
}

} // namespace

// Drives the real window through conversions, picture retrieval and loads, and compares the
// launcher-entry updates recorded meanwhile with the expected course.
class ConversionProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void conversion_endsFullAndNeverStepsBack_data();
    void conversion_endsFullAndNeverStepsBack();
    void retrieval_showsThePicturesThenHidesTheProgress();
    void load_showsThePartReadThenHidesIt_data();
    void load_showsThePartReadThenHidesIt();

private:
    // Made anew by init for each data row; empty when init skipped before making it.
    std::unique_ptr<WindowUnderTest> ui_;
    QTemporaryDir dir_;
};

void ConversionProgressTest::init()
{
    // An unset or unknown mode skips, so that it does not pass for a deliberate run without a bus.
    const QString mode = qEnvironmentVariable("PERUNOA_TEST_BUS");
    if (mode != u"private"_s && mode != u"none"_s)
        QSKIP("set PERUNOA_TEST_BUS to private (under dbus-run-session) or none");
    ui_ = std::make_unique<WindowUnderTest>();
}

void ConversionProgressTest::cleanup()
{
    // The check needs the window's Dialogs, so it comes before the reset.
    if (ui_)
        VerifyDialogs(ui_->Dialogs);
    ui_.reset();
}

void ConversionProgressTest::conversion_endsFullAndNeverStepsBack_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("emptyTitleEvery");
    // The number the closing message must show. Entries without a title are not in it: six entries
    // with two untitled give 4.
    QTest::addColumn<int>("converted");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("ticks"); // whether the window looks at the run while it goes
    // With nothing to convert, no value may follow the switch to the normal state.
    QTest::newRow("no entries: normal state, no value") << 0 << 0 << 0 << false << true;
    // A single entry leaves room for one value, and that has to be 1.0.
    QTest::newRow("one entry: 0 of 0") << 1 << 0 << 1 << false << true;
    QTest::newRow("two entries") << 2 << 0 << 2 << false << true;
    QTest::newRow("untitled entries still count") << 6 << 3 << 4 << false << true;
    QTest::newRow("a slow run shows values on the way") << 60 << 0 << 60 << true << true;
    QTest::newRow("many entries on several threads") << 5000 << 0 << 5000 << false << true;
    QTest::newRow("no look on the way: the end still shows full") << 60 << 0 << 60 << true << false;
}

void ConversionProgressTest::conversion_endsFullAndNeverStepsBack()
{
    QFETCH(int, entries);
    QFETCH(int, emptyTitleEvery);
    QFETCH(int, converted);
    QFETCH(bool, slow);
    QFETCH(bool, ticks);
    std::unique_ptr<LauncherEntryListener> listener;
    if (WithBus()) {
        // Made before the window opens, so the load's updates are recorded too; they are counted
        // in fromLoad and left out further down.
        listener = std::make_unique<LauncherEntryListener>();
        QVERIFY(listener->IsListening());
    }
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(Entries(entries, emptyTitleEvery)))});
    // The spy is connected after Open has returned, so this relies on the load ending later, in
    // the event loop.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    // What the load showed, if anything, is not the run's.
    const qsizetype fromLoad = listener && listener->Settle() ? listener->Updates().size() : 0;
    if (slow) {
        // Holds every entry a little, so the window sees the run under way several times.
        window.SetJobObserver([](Activity activity, int) {
            // Only converting is slowed. For 60 entries this makes 480 ms of sleep in total,
            // spread over the threads at work, which gives the window time to show values on the
            // way.
            if (activity == Activity::Converting)
                QThread::msleep(8);
        });
    }
    // A day in milliseconds, far more than the 60 seconds the run is given, so no look falls
    // within the run.
    if (!ticks)
        window.Work().SetProgressInterval(24 * 60 * 60 * 1000);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(window.MessagePanel->text(), QString::number(converted) + u"記事の変換が完了しました。"_s);
    if (!listener)
        return;

    QVERIFY(listener->Settle());
    const QList<LauncherEntryListener::Update> updates = listener->Updates().mid(fromLoad);
    QVERIFY(!updates.isEmpty());
    // The run first switches to the normal state, before it knows how many entries there are.
    QCOMPARE(updates.constFirst().Properties, (QVariantMap{{u"progress-visible"_s, true}}));
    // Starts below zero so that a first value of 0 counts as a step forward.
    double last = -1;
    // The first update only switches the state and carries no value, so it is left out here and in
    // the count below.
    for (const LauncherEntryListener::Update& update : updates.mid(1)) {
        QCOMPARE(update.Uri, u"application://perunoa.desktop"_s);
        QVERIFY(update.Properties.contains(u"progress"_s));
        const double value = update.Properties.value(u"progress"_s).toDouble();
        QVERIFY2(value > last, "the progress stepped back or repeated itself");
        last = value;
    }
    const qsizetype values = updates.size() - 1;
    if (entries == 0) {
        QCOMPARE(values, 0);
        return;
    }
    QVERIFY(values >= 1);
    // Holds however often the window looks: at most one value for each entry in the file.
    QVERIFY(values <= entries);
    QCOMPARE(last, 1.0);
    // Without looks on the way, the single value is the 1.0 of the end.
    if (!ticks)
        QCOMPARE(values, 1);
    if (slow && ticks)
        QVERIFY2(values >= 3, qPrintable(u"only %1 values on the way"_s.arg(values)));
}

// After the records, the button counts the pictures done; when the last has arrived the run's work
// is over and the button shows no progress any more.
void ConversionProgressTest::retrieval_showsThePicturesThenHidesTheProgress()
{
    if (!WithBus())
        QSKIP("needs the private session bus");
    LauncherEntryListener listener;
    QVERIFY(listener.IsListening());
    testsupport::LocalHttpServer server;
    QTemporaryDir pictures;
    // The export names the pictures without a folder. With maglogURL ending in /blog/, a.jpg is
    // asked for as /blog/a.jpg, which is why the routes carry that path.
    for (const char* name : {"/blog/a.jpg", "/blog/b.jpg", "/blog/c.jpg"}) {
        testsupport::HttpRoute route;
        route.Body = "picture";
        server.SetRoute(name, route);
    }
    // Two entries with three pictures between them, in different fields: the 2 and the 3 of the
    // message checked below.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
                           "<entry><title>一</title><img_file1>a.jpg</img_file1><img_file2>b.jpg</img_file2></entry>\n"
                           "<entry><title>二</title><img_file3>c.jpg</img_file3></entry>\n"
                           "</entries></export>\n";
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, xml)});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QTRY_COMPARE(loaded.count(), 1);
    window.maglogURL = server.BaseUrl() + u"/blog/"_s;
    window.PictureFolder = pictures.path() + u'/';
    window.findChild<QAction*>(u"SavePicture1"_s)->setChecked(true);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(window.MessagePanel->text(), u"2記事の変換と3画像の取戻しが完了しました。"_s);

    QVERIFY(listener.Settle());
    QList<QVariantMap> updates;
    for (const LauncherEntryListener::Update& update : listener.Updates())
        updates << update.Properties;
    QVERIFY(updates.size() >= 4);
    // The load's updates are not cut off here, so this also expects a file this small to load
    // without showing any.
    QCOMPARE(updates.constFirst(), (QVariantMap{{u"progress-visible"_s, true}}));
    // The run ends full; the pictures then count from none to all of the three.
    const qsizetype runEnd = updates.indexOf(QVariantMap{{u"progress"_s, 1.0}, {u"progress-visible"_s, true}});
    // indexOf finds the first full value, which ends the run; the pictures reach 1.0 once more
    // later. Index 0 is ruled out because the switch to the normal state comes first.
    QVERIFY(runEnd > 0);
    const QList<QVariantMap> afterRun = updates.mid(runEnd + 1);
    QVERIFY2(afterRun.size() >= 2, "no picture progress");
    QCOMPARE(afterRun.constFirst().value(u"progress"_s).toDouble(), 0.0);
    // The last update only hides the progress, so the final picture value is the one before it.
    QCOMPARE(afterRun.at(afterRun.size() - 2).value(u"progress"_s).toDouble(), 1.0);
    QCOMPARE(afterRun.constLast(), (QVariantMap{{u"progress-visible"_s, false}}));
}

QTEST_MAIN(ConversionProgressTest)
void ConversionProgressTest::load_showsThePartReadThenHidesIt_data()
{
    // Picks what happens to the load: nothing, a file cut short, or Stop1 while the load is held.
    QTest::addColumn<QString>("ending");
    QTest::newRow("read whole") << u"read"_s;
    QTest::newRow("broken near its end") << u"broken"_s;
    QTest::newRow("stopped with 中止") << u"stopped"_s;
}

// A load of several megabytes held part-way: the button shows the part of the file read, growing,
// and no progress once the load has ended, whether it was read, failed or was stopped.
void ConversionProgressTest::load_showsThePartReadThenHidesIt()
{
    if (!WithBus())
        QSKIP("needs the private session bus");
    QFETCH(QString, ending);
    const bool broken = ending == u"broken"_s;
    QList<TestEntry> entries;
    // Each body has 200 characters, 600 bytes in UTF-8, so the 8000 entries hold about 4.8 MB of
    // text before tags and titles.
    for (int i = 0; i < 8000; ++i)
        entries.append(TestEntry{u"日記 %1"_s.arg(i % 50), u"本文です。"_s.repeated(40)});
    QByteArray bytes = ExportXml(entries);
    // Losing just the last 40 bytes means that the error is met after nearly the whole file has
    // been read.
    if (broken)
        bytes.chop(40);
    const QString path = WriteFile(dir_, u"export.xml"_s, bytes);
    // The expected text is taken from building the index of the same file here, so the test does
    // not repeat the wording.
    if (broken)
        ui_->Dialogs.ExpectMessage(convert::ExportIndex::Build(path).Error.Message);
    LauncherEntryListener listener;
    QVERIFY(listener.IsListening());
    // Opened without a file, so that the gate and the spy are in place before LoadDocument starts
    // the load.
    TForm1& window = ui_->Open();
    JobGate gate(Activity::Loading, 600);
    window.SetJobObserver(gate.Observer());
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(path);
    QVERIFY(gate.WaitUntilHeld());
    // While the gate holds the load, a first update has to reach the listener; otherwise the load
    // could end before any was shown. Stop1 is triggered under the same hold, so the load cannot
    // finish ahead of it.
    QVERIFY(listener.WaitFor(1));
    if (ending == u"stopped"_s)
        Trigger(window, u"Stop1"_s);
    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 60000);

    QVERIFY(listener.Settle());
    const QList<LauncherEntryListener::Update>& updates = listener.Updates();
    QVERIFY(updates.size() >= 2);
    // Unlike in the conversion test, a first value of 0 fails here: some of the file must have
    // been read before anything is shown.
    double last = 0;
    // Leaves out the last update, which hides the progress and is checked by itself below.
    for (const LauncherEntryListener::Update& update : updates.first(updates.size() - 1)) {
        QCOMPARE(update.Properties.value(u"progress-visible"_s), QVariant(true));
        const double value = update.Properties.value(u"progress"_s).toDouble();
        QVERIFY2(value > last && value <= 1.0, "the part read stepped back or repeated itself");
        last = value;
    }
    QCOMPARE(updates.constLast().Properties, (QVariantMap{{u"progress-visible"_s, false}}));
}

#include "ConversionProgressTest.moc"
