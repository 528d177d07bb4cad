// Runs twice: under a private session bus (PERUNOA_TEST_BUS=private) and with the bus address
// pointing nowhere (PERUNOA_TEST_BUS=none).
#include "LauncherEntryListener.h"
#include "Unit_Win7Taskbar.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString BusMode()
{
    return qEnvironmentVariable("PERUNOA_TEST_BUS");
}

} // namespace

class TaskbarProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void initTaskbarProgress_followsTheBus();
    void withoutBus_everyCallReturnsFalse();
    void state_mapsKindsToVisibility_data();
    void state_mapsKindsToVisibility();
    void value_sendsTheFraction_data();
    void value_sendsTheFraction();
    void value_showsHiddenProgressAgain();

private:
    void RequireBus();
};

// Runs before each test function and each data row. An unset or different mode skips the test, so
// starting the program by hand without a prepared bus does not report failures.
void TaskbarProgressTest::init()
{
    if (BusMode() != u"private"_s && BusMode() != u"none"_s)
        QSKIP("set PERUNOA_TEST_BUS to private (under dbus-run-session) or none");
}

void TaskbarProgressTest::RequireBus()
{
    if (BusMode() != u"private"_s)
        QSKIP("needs a session bus");
    QVERIFY(InitTaskbarProgress());
}

// Meaningful in both modes: the same three checks expect true with the private bus and false
// without one.
void TaskbarProgressTest::initTaskbarProgress_followsTheBus()
{
    const bool expected = BusMode() == u"private"_s;
    QCOMPARE(InitTaskbarProgress(), expected);
    QCOMPARE(TaskbarProgressAvailable(), expected);
    // A second call keeps what the first found.
    QCOMPARE(InitTaskbarProgress(), expected);
}

// The calls must report failure by their return value when nothing can be sent, for each of the
// kinds 0 to 4 and for both an ordinary fraction and 0 of 0.
void TaskbarProgressTest::withoutBus_everyCallReturnsFalse()
{
    if (BusMode() != u"none"_s)
        QSKIP("needs the bus to be unreachable");
    QVERIFY(!InitTaskbarProgress());
    QVERIFY(!TaskbarProgressAvailable());
    for (int kind : {0, 1, 2, 3, 4})
        QVERIFY(!SetTaskbarProgressState(kind));
    QVERIFY(!SetTaskbarProgressValue(0, 0));
    QVERIFY(!SetTaskbarProgressValue(3, 9));
}

// Kinds 1 to 4 show the progress and 0 hides it. The rows 5 and -1 lie just outside that range:
// they must still be sent successfully, but as hidden.
void TaskbarProgressTest::state_mapsKindsToVisibility_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("visible");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("indeterminate") << 1 << true;
    QTest::newRow("normal") << 2 << true;
    QTest::newRow("error") << 3 << true;
    QTest::newRow("paused") << 4 << true;
    QTest::newRow("unknown above") << 5 << false;
    QTest::newRow("unknown below") << -1 << false;
}

void TaskbarProgressTest::state_mapsKindsToVisibility()
{
    RequireBus();
    QFETCH(int, kind);
    QFETCH(bool, visible);
    // Has to exist before the state is set, because a signal sent before the subscription is not
    // recorded. A new listener also starts with an empty list, so earlier rows do not count here.
    LauncherEntryListener listener;
    QVERIFY(listener.IsListening());
    QVERIFY(SetTaskbarProgressState(kind));
    // Settle rather than WaitFor(1), which would return at the first update and could miss a
    // surplus one. After the marker is back, the size check below is exact.
    QVERIFY(listener.Settle());
    QCOMPARE(listener.Updates().size(), 1);
    const LauncherEntryListener::Update& update = listener.Updates().constFirst();
    QCOMPARE(update.Uri, u"application://perunoa.desktop"_s);
    QCOMPARE(update.Path, QString::fromLatin1(TaskbarObjectPath));
    // A state alone carries no value.
    QCOMPARE(update.Properties, (QVariantMap{{u"progress-visible"_s, visible}}));
}

// The edge rows fix the range: 0 of 0 counts as full instead of dividing by zero, and 7 of 4 stops
// at 1.0. With a total of 2^40, narrowing to 32 bits would leave 0, so that row shows that the
// full width is kept.
void TaskbarProgressTest::value_sendsTheFraction_data()
{
    QTest::addColumn<quint64>("completed");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<double>("fraction");
    QTest::newRow("start") << quint64(0) << quint64(4) << 0.0;
    QTest::newRow("a quarter") << quint64(1) << quint64(4) << 0.25;
    QTest::newRow("full") << quint64(4) << quint64(4) << 1.0;
    QTest::newRow("one entry, 0 of 0") << quint64(0) << quint64(0) << 1.0;
    QTest::newRow("beyond the total") << quint64(7) << quint64(4) << 1.0;
    QTest::newRow("beyond 32 bits") << quint64(1) << (quint64(1) << 40) << 1.0 / double(quint64(1) << 40);
}

void TaskbarProgressTest::value_sendsTheFraction()
{
    RequireBus();
    QFETCH(quint64, completed);
    QFETCH(quint64, total);
    QFETCH(double, fraction);
    LauncherEntryListener listener;
    QVERIFY(listener.IsListening());
    QVERIFY(SetTaskbarProgressValue(completed, total));
    QVERIFY(listener.Settle());
    QCOMPARE(listener.Updates().size(), 1);
    const QVariantMap properties = listener.Updates().constFirst().Properties;
    // QCOMPARE takes doubles relative to their size, so the smallest fraction here, about 9.1e-13,
    // is not mistaken for 0.
    QCOMPARE(properties.value(u"progress"_s).toDouble(), fraction);
    QCOMPARE(properties.value(u"progress-visible"_s), QVariant(true));
    // Value and visibility travel together in one signal, with no further property.
    QCOMPARE(properties.size(), 2);
}

// Hides the progress with kind 0, then sends a value without setting a state in between. The value
// alone has to make it visible again, and the two updates must arrive in the order sent: false
// first, then true with 1 / 2 = 0.5.
void TaskbarProgressTest::value_showsHiddenProgressAgain()
{
    RequireBus();
    LauncherEntryListener listener;
    QVERIFY(listener.IsListening());
    QVERIFY(SetTaskbarProgressState(0));
    QVERIFY(SetTaskbarProgressValue(1, 2));
    QVERIFY(listener.Settle());
    QCOMPARE(listener.Updates().size(), 2);
    QCOMPARE(listener.Updates().at(0).Properties.value(u"progress-visible"_s), QVariant(false));
    QCOMPARE(listener.Updates().at(1).Properties.value(u"progress-visible"_s), QVariant(true));
    QCOMPARE(listener.Updates().at(1).Properties.value(u"progress"_s).toDouble(), 0.5);
}

// Supplies an application object and event loop without a display, which the waits in the listener
// rely on.
QTEST_GUILESS_MAIN(TaskbarProgressTest)
#include "TaskbarProgressTest.moc"
