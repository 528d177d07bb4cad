// The taskbar progress of a conversion in the real window: under a private session bus the
// launcher-entry signals are recorded as a dock would see them; without a bus the run is the same.
#include "LauncherEntryListener.h"
#include "WindowTestSupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

bool WithBus()
{
    return qEnvironmentVariable("PERUNOA_TEST_BUS") == u"private"_s;
}

QList<TestEntry> Entries(int count, int emptyTitleEvery = 0)
{
    QList<TestEntry> entries;
    for (int i = 0; i < count; ++i) {
        const bool empty = emptyTitleEvery > 0 && i % emptyTitleEvery == 1;
        entries << TestEntry{.Title = empty ? QString() : u"記事%1"_s.arg(i + 1), .Body = u"本文"_s};
    }
    return entries;
}

} // namespace

class ConversionProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void conversion_endsFullAndNeverStepsBack_data();
    void conversion_endsFullAndNeverStepsBack();

private:
    std::unique_ptr<WindowUnderTest> ui_;
    QTemporaryDir dir_;
};

void ConversionProgressTest::init()
{
    const QString mode = qEnvironmentVariable("PERUNOA_TEST_BUS");
    if (mode != u"private"_s && mode != u"none"_s)
        QSKIP("set PERUNOA_TEST_BUS to private (under dbus-run-session) or none");
    ui_ = std::make_unique<WindowUnderTest>();
}

void ConversionProgressTest::cleanup()
{
    if (ui_)
        VerifyDialogs(ui_->Dialogs);
    ui_.reset();
}

void ConversionProgressTest::conversion_endsFullAndNeverStepsBack_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("emptyTitleEvery");
    QTest::addColumn<int>("converted");
    QTest::addColumn<bool>("slow");
    QTest::newRow("no entries: normal state, no value") << 0 << 0 << 0 << false;
    QTest::newRow("one entry: 0 of 0") << 1 << 0 << 1 << false;
    QTest::newRow("two entries") << 2 << 0 << 2 << false;
    QTest::newRow("untitled entries still count") << 6 << 3 << 4 << false;
    QTest::newRow("a slow run shows values on the way") << 60 << 0 << 60 << true;
    QTest::newRow("many entries on several threads") << 5000 << 0 << 5000 << false;
}

void ConversionProgressTest::conversion_endsFullAndNeverStepsBack()
{
    QFETCH(int, entries);
    QFETCH(int, emptyTitleEvery);
    QFETCH(int, converted);
    QFETCH(bool, slow);
    std::unique_ptr<LauncherEntryListener> listener;
    if (WithBus()) {
        listener = std::make_unique<LauncherEntryListener>();
        QVERIFY(listener->IsListening());
    }
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(Entries(entries, emptyTitleEvery)))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1; }));
    if (slow) {
        // Holds every entry a little, so the window sees the run under way several times.
        window.SetJobObserver([](Activity activity, int) {
            if (activity == Activity::Converting)
                QThread::msleep(8);
        });
    }
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(window.MessagePanel->text(), QString::number(converted) + u"記事の変換が完了しました。"_s);
    if (!listener)
        return;

    QVERIFY(listener->Settle());
    const QList<LauncherEntryListener::Update>& updates = listener->Updates();
    QVERIFY(!updates.isEmpty());
    // The run first switches to the normal state, before it knows how many entries there are.
    QCOMPARE(updates.constFirst().Properties, (QVariantMap{{u"progress-visible"_s, true}}));
    double last = -1;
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
    QVERIFY(values <= entries);
    QCOMPARE(last, 1.0);
    if (slow)
        QVERIFY2(values >= 3, qPrintable(u"only %1 values on the way"_s.arg(values)));
}

QTEST_MAIN(ConversionProgressTest)
#include "ConversionProgressTest.moc"
