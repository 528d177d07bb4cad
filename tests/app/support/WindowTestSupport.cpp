/*
 * Drives a real window from a test: opens it with scripted dialogs, operates its commands by
 * object name, reads back which are enabled, and builds export files as input. The fixture makes a
 * fresh set-up before each test function and checks the dialogs after it. JobGate works across
 * threads: the observer it hands out blocks a worker at a chosen step while the test thread waits
 * for that, acts on the window, and then opens the gate.
 */
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

TForm1& WindowUnderTest::Open(const QStringList& arguments)
{
    // On a second call the new window is built before the earlier one is destroyed, and both are
    // given the same settings path.
    Window = std::make_unique<TForm1>(Dialogs, arguments, SettingsPath);
    Window->show();
    return *Window;
}

void VerifyDialogs(const ScriptedDialogs& dialogs)
{
    // A failing QVERIFY2 by default returns only from the function it stands in. Unanswered
    // questions are therefore reported only when there were no problems, and cleanup still goes on
    // to destroy the window.
    QVERIFY2(dialogs.Problems().isEmpty(), qPrintable(dialogs.Problems().join(u'\n')));
    QVERIFY2(dialogs.Unanswered().isEmpty(), qPrintable(dialogs.Unanswered().join(u'\n')));
}

void WindowTestCase::init()
{
    ui_ = std::make_unique<WindowUnderTest>();
}

void WindowTestCase::cleanup()
{
    VerifyDialogs(ui_->Dialogs);
    ui_.reset();
}

void Trigger(QWidget& window, const QString& name)
{
    QAction* action = window.findChild<QAction*>(name);
    QVERIFY2(action, qPrintable(u"no command named "_s + name));
    QVERIFY2(action->isEnabled(), qPrintable(name + u" is disabled"_s));
    action->trigger();
}

void Click(QWidget& window, const QString& name)
{
    auto* button = window.findChild<QAbstractButton*>(name);
    QVERIFY2(button, qPrintable(u"no button named "_s + name));
    QVERIFY2(button->isEnabled(), qPrintable(name + u" is disabled"_s));
    QTest::mouseClick(button, Qt::LeftButton);
}

void DropFiles(QWidget& window, const QStringList& paths)
{
    // Lives on the stack; this works because sendEvent delivers both events before it returns.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPointF where = QPointF(window.rect().center());
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // A refused drag ends here, so no drop follows, just as on a desktop.
    QVERIFY2(enter.isAccepted(), "the window refused the drag");
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

namespace {

// Looks for an action first and then for a widget, since a QAction is not a QWidget. An unknown
// name counts as disabled.
bool IsEnabled(QWidget& window, const QString& name)
{
    if (auto* action = window.findChild<QAction*>(name))
        return action->isEnabled();
    if (auto* widget = window.findChild<QWidget*>(name))
        return widget->isEnabled();
    return false;
}

// The first name speaks for its group: EnabledGroups reads only that one, and Agrees compares the
// others with it.
const QStringList OpenGroup = {u"Open1"_s, u"TbOpen1"_s};
const QStringList ConvertGroup = {u"Button1"_s, u"Convert1"_s, u"TbConvert1"_s};
const QStringList SaveGroup = {u"SaveAs1"_s, u"TbSaveAs1"_s};

bool Agrees(QWidget& window, const QStringList& group)
{
    for (const QString& name : group) {
        if (IsEnabled(window, name) != IsEnabled(window, group.constFirst()))
            return false;
    }
    return true;
}

} // namespace

CommandGroups EnabledGroups(QWidget& window)
{
    return {IsEnabled(window, OpenGroup.constFirst()), IsEnabled(window, ConvertGroup.constFirst()),
            IsEnabled(window, SaveGroup.constFirst())};
}

bool GroupsAgree(QWidget& window)
{
    return Agrees(window, OpenGroup) && Agrees(window, ConvertGroup) && Agrees(window, SaveGroup);
}

// QtTest calls this to print values when a comparison fails, and frees the result with delete[],
// which is why qstrdup allocates it. Only Open enabled gives "Open on, Convert off, Save off".
char* toString(const CommandGroups& groups)
{
    const QString text = u"Open %1, Convert %2, Save %3"_s.arg(
        groups.Open ? u"on"_s : u"off"_s, groups.Convert ? u"on"_s : u"off"_s, groups.Save ? u"on"_s : u"off"_s);
    return qstrdup(text.toUtf8().constData());
}

QByteArray ExportXml(const QList<TestEntry>& entries)
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n  <entries>\n"_s;
    // Both places marked %1 receive the name. Escaping turns a value such as a<b into a&lt;b, so
    // it stays text.
    const auto field = [&xml](const QString& name, const QString& value) {
        xml += u"      <%1>%2</%1>\n"_s.arg(name, value.toHtmlEscaped());
    };
    for (const TestEntry& entry : entries) {
        xml += u"    <entry>\n"_s;
        field(u"name"_s, entry.Author);
        field(u"title"_s, entry.Title);
        // A raw summary must bring its own summary tags, and Body is then ignored.
        if (entry.RawSummary.isEmpty())
            field(u"summary"_s, entry.Body);
        else
            xml += u"      "_s + entry.RawSummary + u'\n';
        field(u"contents"_s, QString());
        field(u"com_flg"_s, u"1"_s);
        field(u"track_flg"_s, u"1"_s);
        field(u"relese_dtime"_s, entry.ReleaseTime);
        xml += u"    </entry>\n"_s;
    }
    xml += u"  </entries>\n</export>\n"_s;
    return xml.toUtf8();
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // Lets name contain subfolders, as in "a/b.xml".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // qFatal ends the whole test program, so callers need not check the returned path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file %s", qPrintable(path));
    return path;
}

// Shared by the gate and every observer copy, so a worker may still use it after the gate is gone.
// The activity and step are set in the constructor before any observer exists and read without the
// lock; the other fields are guarded by Mutex.
struct JobGate::State
{
    Activity HeldActivity = Activity::Idle;
    int FromStep = 0;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Opened = false;
    bool TimedOut = false;
    int Waiting = 0;
    int StepsAfterOpening = 0;
};

JobGate::JobGate(Activity activity, int step) : state_(std::make_shared<State>())
{
    state_->HeldActivity = activity;
    state_->FromStep = step;
}

JobGate::~JobGate()
{
    Open();
}

JobObserver JobGate::Observer() const
{
    return [state = state_](Activity activity, int step) {
        // For a gate at step 2, steps 0 and 1 of the held activity pass, as does every step of
        // other activities.
        if (activity != state->HeldActivity || step < state->FromStep)
            return;
        std::unique_lock lock(state->Mutex);
        if (state->Opened) {
            ++state->StepsAfterOpening;
            return;
        }
        ++state->Waiting;
        // The wait releases the mutex, so the test can count waiters and open the gate. Giving up
        // leaves the gate closed, so the next step from there on waits up to HoldLimit again.
        if (!state->Changed.wait_for(lock, HoldLimit, [&] { return state->Opened; }))
            state->TimedOut = true;
        --state->Waiting;
    };
}

bool JobGate::WaitUntilHeld(int count, std::chrono::milliseconds timeout)
{
    // Polls while processing events, so work the window has queued on its own thread goes on. The
    // count is of workers held at this moment, not of all that ever arrived.
    return QTest::qWaitFor(
        [&] {
            std::lock_guard lock(state_->Mutex);
            return state_->Waiting >= count;
        },
        int(timeout.count()));
}

void JobGate::Open()
{
    {
        // Setting the flag under the mutex keeps a worker from missing the notification between
        // testing the flag and going to sleep. Opening again is harmless, as happens when the
        // destructor follows an explicit call.
        std::lock_guard lock(state_->Mutex);
        state_->Opened = true;
    }
    state_->Changed.notify_all();
}

int JobGate::StepsAfterOpening() const
{
    std::lock_guard lock(state_->Mutex);
    return state_->StepsAfterOpening;
}

bool JobGate::TimedOut() const
{
    std::lock_guard lock(state_->Mutex);
    return state_->TimedOut;
}
