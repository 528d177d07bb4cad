#include "InstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a later copy says to the first.
const QByteArray ComeForward = "come-forward\n";

QString UserName()
{
    for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return name;
    }
    return QDir::home().dirName();
}

} // namespace

QString InstanceNameOf(const QString& executablePath)
{
    return QFileInfo(executablePath).completeBaseName();
}

QString DefaultInstanceFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

InstanceGuard::InstanceGuard(const QString& instanceName, const QString& folder, QObject* parent)
    : QObject(parent),
      // The runtime folder belongs to the user alone; the shared temporary folder needs the user's name.
      basePath_(QDir(folder).filePath(folder == QDir::tempPath() ? instanceName + u'-' + UserName() : instanceName)),
      lock_(LockPath())
{
    // A copy that runs for days must keep its lock: only a dead owner makes it stale.
    lock_.setStaleLockTime(0);
}

InstanceGuard::~InstanceGuard()
{
    if (server_)
        server_->close();
}

QString InstanceGuard::LockPath() const
{
    return basePath_ + u".lock"_s;
}

QString InstanceGuard::SocketPath() const
{
    return basePath_ + u".socket"_s;
}

bool InstanceGuard::Acquire()
{
    if (!lock_.tryLock(0)) {
        // Only a lock we could not take because another copy holds it means that copy runs; a lock
        // that cannot be made at all (no folder, no permission) must not keep the program from starting.
        if (lock_.error() == QLockFile::LockFailedError)
            return false;
        return true;
    }
    // Holding the lock, any socket left there is a crashed copy's.
    QLocalServer::removeServer(SocketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceGuard::TakeConnection);
    server_->listen(SocketPath());
    return true;
}

void InstanceGuard::TakeConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < ComeForward.size())
                return;
            const bool asked = socket->read(ComeForward.size()) == ComeForward;
            socket->disconnectFromServer();
            if (asked)
                emit ComeForwardRequested();
        });
    }
}

bool InstanceGuard::AskRunningCopyToComeForward(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first copy takes its lock a moment before it listens.
    for (;;) {
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(ComeForward);
    if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 0))))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(qMax<qint64>(deadline.remainingTime(), 0)));
    return true;
}
