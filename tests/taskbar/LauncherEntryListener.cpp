/*
 * Subscribes to one D-Bus signal over a separately named session-bus connection and keeps what
 * arrives as plain Qt values. Delivery needs a running event loop, which WaitFor and Settle spin
 * while they wait up to five seconds. Receive fills the shared list, but turns the marker sent by
 * Settle into a flag, so the list holds updates alone.
 */
#include "LauncherEntryListener.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Interface = u"com.canonical.Unity.LauncherEntry"_s;
const QString MarkerUri = u"marker://settle"_s;

} // namespace

LauncherEntryListener::LauncherEntryListener()
    : name_(u"listener-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_))
{
    listening_ = connection_.isConnected() &&
                 connection_.connect(QString(), QString(), Interface, u"Update"_s, this, SLOT(Receive(QDBusMessage)));
}

LauncherEntryListener::~LauncherEntryListener()
{
    QDBusConnection::disconnectFromBus(name_);
}

bool LauncherEntryListener::WaitFor(qsizetype count)
{
    return QTest::qWaitFor([&] { return updates_.size() >= count; }, 5000);
}

bool LauncherEntryListener::Settle()
{
    // Cleared before sending, so a marker from an earlier call cannot end this wait.
    markerSeen_ = false;
    QDBusMessage marker = QDBusMessage::createSignal(u"/marker"_s, Interface, u"Update"_s);
    marker << MarkerUri << QVariantMap();
    // Sent over the program's own connection, so it queues behind the updates sent there.
    if (!QDBusConnection::sessionBus().send(marker))
        return false;
    return QTest::qWaitFor([&] { return markerSeen_; }, 5000);
}

void LauncherEntryListener::Receive(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2)
        return;
    Update update;
    update.Uri = arguments.at(0).toString();
    update.Path = message.path();
    if (update.Uri == MarkerUri) {
        markerSeen_ = true;
        return;
    }
    const QVariant properties = arguments.at(1);
    // A nested map can arrive still marshalled; it then has to be streamed out, as toMap would
    // give an empty map.
    if (properties.canConvert<QDBusArgument>())
        properties.value<QDBusArgument>() >> update.Properties;
    else
        update.Properties = properties.toMap();
    // Unwraps values still held in a D-Bus variant, so tests can compare them with plain bools and
    // doubles.
    for (auto it = update.Properties.begin(); it != update.Properties.end(); ++it) {
        if (it->canConvert<QDBusVariant>() && it->userType() == qMetaTypeId<QDBusVariant>())
            *it = it->value<QDBusVariant>().variant();
    }
    updates_.append(update);
}
