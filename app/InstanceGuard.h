#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// The executable's file name without its folder and extension: what names the running copy, so
// that copies under other names do not see each other and copies of one name in other folders do.
QString InstanceNameOf(const QString& executablePath);

// The user's own folder for the lock and the socket of running copies: the runtime folder, or the
// temporary folder when there is none.
QString DefaultInstanceFolder();

// Keeps a second copy of the program from running for the same user. The first copy holds a lock
// file and listens on a local socket, both named from the instance name in the user's folder; a
// later copy finds the lock taken and asks the first, through the socket, to come forward. A lock
// or socket left by a copy that crashed does not count.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    explicit InstanceGuard(const QString& instanceName, const QString& folder = DefaultInstanceFolder(),
                           QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when no other copy runs: this one then holds the lock and listens until destroyed.
    bool Acquire();
    // Asks the running copy to come forward, waiting up to timeoutMs for it to be reachable; false
    // when it could not be reached.
    bool AskRunningCopyToComeForward(int timeoutMs = 3000);

    QString LockPath() const;
    QString SocketPath() const;

signals:
    // A later copy asked this one to come to the front.
    void ComeForwardRequested();

private:
    void TakeConnection();

    QString basePath_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
};
