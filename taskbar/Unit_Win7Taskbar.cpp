/*
 * Broadcasts the program's progress to docks and task bars as a signal on the D-Bus session bus.
 * One process-wide record holds whether the bus was reachable, and until InitTaskbarProgress has
 * set that, both setters return false without sending.
 */
#include "Unit_Win7Taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {

struct TaskbarProgress
{
    bool Available = false;
    bool Visible = false;
};

TaskbarProgress& Progress()
{
    static TaskbarProgress progress;
    return progress;
}

bool SendUpdate(const QVariantMap& properties)
{
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(TaskbarObjectPath),
                                                     u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    update << QString::fromLatin1(TaskbarApplicationUri) << properties;
    // True means the message was queued for sending, not that a dock received it.
    return QDBusConnection::sessionBus().send(update);
}

} // namespace

bool InitTaskbarProgress()
{
    TaskbarProgress& progress = Progress();
    // Only success is remembered, so a call after a failure asks the bus again.
    if (!progress.Available)
        progress.Available = QDBusConnection::sessionBus().isConnected();
    return progress.Available;
}

bool TaskbarProgressAvailable()
{
    return Progress().Available;
}

bool SetTaskbarProgressState(int kind)
{
    TaskbarProgress& progress = Progress();
    if (!progress.Available)
        return false;
    progress.Visible = kind >= 1 && kind <= 4;
    return SendUpdate({{u"progress-visible"_s, progress.Visible}});
}

bool SetTaskbarProgressValue(quint64 completed, quint64 total)
{
    TaskbarProgress& progress = Progress();
    if (!progress.Available)
        return false;
    // Like the value of a hidden progress elsewhere, a value shows the progress again.
    progress.Visible = true;
    // Comparing first keeps a total of 0 away from the division: 0 of 0 gives 1.0, 1 of 4 gives
    // 0.25.
    const double fraction = completed >= total ? 1.0 : double(completed) / double(total);
    return SendUpdate({{u"progress"_s, fraction}, {u"progress-visible"_s, true}});
}
