#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Records the launcher-entry signals on the session bus, as a dock does, over a connection of its
// own.
class LauncherEntryListener : public QObject
{
    Q_OBJECT

public:
    struct Update
    {
        QString Uri;
        QString Path;
        QVariantMap Properties;
    };

    LauncherEntryListener();
    ~LauncherEntryListener() override;

    // False when the bus could not be reached or the signal not subscribed.
    bool IsListening() const { return listening_; }
    const QList<Update>& Updates() const { return updates_; }
    // Waits until count updates have arrived (or a few seconds passed); true when they have.
    bool WaitFor(qsizetype count);
    // Sends a marker through the bus and waits until it comes back, so every update sent before it
    // has arrived; the marker itself is not recorded.
    bool Settle();

private slots:
    void Receive(const QDBusMessage& message);

private:
    QString name_;
    QDBusConnection connection_;
    bool listening_ = false;
    bool markerSeen_ = false;
    QList<Update> updates_;
};
