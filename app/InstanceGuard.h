#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

// The executable's file name without its folder and extension: what names the running copy, so
// that copies under other names do not see each other and copies of one name in other folders do.
// A name that is not UTF-8 (see convert::DecodeNativePath) is spelled with its bytes percent-encoded;
// an empty one becomes "perunoa".
QString InstanceNameOf(const QString& executablePath);

// Whether folder is a folder (not a link to one) of this user that nobody else may enter: what
// keeps another user from planting a lock or a socket in it first.
bool IsPrivateFolder(const QString& folder);

// The user's own folder for the lock and the socket of running copies: the runtime folder when it
// is private, else a folder "perunoa-<user id>" in the temporary folder, else "perunoa-run" in the
// user's cache folder, each made private (mode 0700) when missing. Empty when none of them is
// private: the program then runs without the guard rather than trust a folder others can write.
QString DefaultInstanceFolder();

// Keeps a second copy of the program from running for the same user. The first copy holds a lock
// file and listens on a local socket, both named from the instance name in the user's folder; a
// later copy finds the lock taken and asks the first, through the socket, to come forward (and to
// open a file). The first answers a request once it has taken it; a later copy that gets no answer
// has not handed anything on and tries again. A lock whose copy does not answer on the socket is
// stale, whatever it holds, unless a living copy still holds it.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    explicit InstanceGuard(const QString& instanceName, const QString& folder = DefaultInstanceFolder(),
                           QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when no other copy runs: this one then holds the lock and listens until Release or its end.
    // True as well when there is no folder for the lock or the lock cannot be made there.
    bool Acquire();
    // Stops listening and lets go of the lock, so that a new copy can start at once. Requests held
    // unanswered are dropped: their copies try again, and one of them takes the lock.
    void Release();
    // Requests of later copies are taken and answered (ComeForwardRequested) from Serve on, and held
    // unanswered from Hold on, until Serve or Release. A guard serves from the start.
    void Serve();
    void Hold();
    // Asks the running copy to come forward and, when path is not empty, to open that file; waits
    // up to timeoutMs to reach it and for it to take the request. True once it answered that it
    // took it; false when it could not be reached (not listening yet, or gone), hung up without an
    // answer, or did not answer in time: nothing was handed on then. Blocks the calling thread: the
    // running copy must not be served on it.
    bool AskRunningCopyToComeForward(const QString& path = {}, int timeoutMs = 3000);

    QString LockPath() const;
    QString SocketPath() const;

signals:
    // A later copy asked this one to come to the front and, when path is not empty, to open path.
    void ComeForwardRequested(const QString& path);

private:
    struct HeldRequest
    {
        QLocalSocket* Socket;
        QString Path;
    };

    void TakeConnection();
    void ReadRequest(QLocalSocket* socket);
    void AnswerHeld();
    bool RunningCopyAnswers() const;

    QString basePath_; // empty: no guard
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
    bool serving_ = true;
    std::vector<HeldRequest> held_; // taken, not yet answered
};
