#pragma once

#include "CommandTable.h"
#include "ScriptedDialogs.h"
#include "Unit1.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// One window under test with the dialogs that answer it and a settings file of its own
// (SettingsPath, in a temporary folder; missing until the window writes it).
struct WindowUnderTest
{
    ScriptedDialogs Dialogs;
    QTemporaryDir SettingsFolder;
    QString SettingsPath = SettingsFolder.filePath(QStringLiteral("perunoa.ini"));
    std::unique_ptr<TForm1> Window;

    // Creates the window with these command-line arguments and shows it (offscreen).
    TForm1& Open(const QStringList& arguments = {});
};

// Fails the test unless every scripted question was asked and nothing else was.
void VerifyDialogs(const ScriptedDialogs& dialogs);

// The base of a window test class: before each test function a fresh WindowUnderTest in ui_ (its
// window not yet open), and after each the check that every scripted question was asked and
// nothing else. A test class with more to set up declares init() and cleanup() of its own and
// calls these first.
class WindowTestCase : public QObject
{
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

protected:
    std::unique_ptr<WindowUnderTest> ui_;
};

// Triggers the menu command named name after checking that it exists and is enabled.
void Trigger(QWidget& window, const QString& name);
// Clicks the push button or tool button named name after checking that it exists and is enabled.
void Click(QWidget& window, const QString& name);
// Drops files on the window as a file manager does: a drag entering, then the drop.
void DropFiles(QWidget& window, const QStringList& paths);

// Which command groups the window shows enabled; GroupsAgree says whether the members of each
// group (menu item, tool button, push button) agree with one another.
CommandGroups EnabledGroups(QWidget& window);
bool GroupsAgree(QWidget& window);
char* toString(const CommandGroups& groups);

// One entry of a test export. Values are written as XML-escaped text; RawSummary, when set, stands in
// for the summary element as it is (for a field holding markup).
struct TestEntry
{
    QString Title = {};
    QString Body = {};
    QString Author = QStringLiteral("ゆみ");
    QString ReleaseTime = QStringLiteral("2008-07-04 13:30:00");
    QString RawSummary = {};
};

// An export file with these entries, UTF-8.
QByteArray ExportXml(const QList<TestEntry>& entries);
// Writes bytes to name inside dir and returns the full path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// Holds the window's work at a chosen point: a job of activity waits at every step from step on
// until the gate opens. The gate opens itself when it goes out of scope, and a worker gives up
// waiting after a while (TimedOut() then says so), so a window that waited for its worker fails
// the test rather than hanging it.
class JobGate
{
public:
    static constexpr std::chrono::seconds HoldLimit{60};

    JobGate(Activity activity, int step);
    ~JobGate();
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // For TForm1::SetJobObserver.
    JobObserver Observer() const;
    // Waits (running the event loop) until count workers wait at the gate; false if they did not all
    // come within timeout (a held worker gives up after HoldLimit, which is longer).
    bool WaitUntilHeld(int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void Open();
    // Steps the held activity took after the gate opened, held ones not counted.
    int StepsAfterOpening() const;
    bool TimedOut() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
