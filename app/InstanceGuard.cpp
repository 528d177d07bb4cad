#include "InstanceGuard.h"

#include "NativePath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a later copy says to the first, followed by the bytes of the file to open, if any, and a NUL
// (which no path holds); the first answers Taken once it has the request.
const QByteArray ComeForward = "come-forward\n";
const QByteArray Taken = "taken\n";
// Longer than any path the system takes: a request past this is no request of ours.
constexpr qsizetype MaximumRequest = 64 * 1024;

// The folder made private when it is missing; whatever stands there already must be private by itself.
QString PrivateFolder(const QString& folder)
{
    if (folder.isEmpty() || convert::HasRawBytes(folder))
        return {};
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder : QString();
}

} // namespace

QString InstanceNameOf(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).completeBaseName();
    if (name.isEmpty())
        return u"perunoa"_s;
    if (convert::HasRawBytes(name))
        return QString::fromLatin1(convert::EncodeNativePath(name).toPercentEncoding());
    return name;
}

bool IsPrivateFolder(const QString& folder)
{
    struct stat info;
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString DefaultInstanceFolder()
{
    const QString runtime = convert::DecodeNativePath(qgetenv("XDG_RUNTIME_DIR"));
    if (!convert::HasRawBytes(runtime) && IsPrivateFolder(runtime))
        return runtime;
    const QString user = QString::number(::geteuid());
    QString folder = PrivateFolder(QDir(QDir::tempPath()).filePath(u"perunoa-"_s + user));
    if (folder.isEmpty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (!cache.isEmpty() && QDir().mkpath(cache))
            folder = PrivateFolder(QDir(cache).filePath(u"perunoa-run"_s));
    }
    return folder;
}

InstanceGuard::InstanceGuard(const QString& instanceName, const QString& folder, QObject* parent)
    : QObject(parent), basePath_(folder.isEmpty() ? QString() : QDir(folder).filePath(instanceName)), lock_(LockPath())
{
    // A copy that runs for days must keep its lock: only a copy that no longer answers makes it stale.
    lock_.setStaleLockTime(0);
}

InstanceGuard::~InstanceGuard()
{
    Release();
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
    if (basePath_.isEmpty())
        return true;
    if (!lock_.tryLock(0)) {
        // Only a lock we could not take because another copy holds it means that copy runs; a lock
        // that cannot be made at all (no folder, no permission) must not keep the program from starting.
        if (lock_.error() != QLockFile::LockFailedError)
            return true;
        // A lock nobody answers for is a crashed copy's, or not a lock at all (empty, garbage). The
        // removal fails while a living copy holds the lock (one that has not begun to listen yet).
        if (RunningCopyAnswers() || !lock_.removeStaleLockFile() || !lock_.tryLock(0))
            return false;
    }
    // Holding the lock, any socket left there is a crashed copy's.
    QLocalServer::removeServer(SocketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceGuard::TakeConnection);
    server_->listen(SocketPath());
    return true;
}

void InstanceGuard::Release()
{
    for (const HeldRequest& request : std::exchange(held_, {}))
        request.Socket->abort();
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_.isLocked())
        lock_.unlock();
}

void InstanceGuard::Serve()
{
    serving_ = true;
    AnswerHeld();
}

void InstanceGuard::Hold()
{
    serving_ = false;
}

bool InstanceGuard::RunningCopyAnswers() const
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    const bool answered = socket.waitForConnected(1000);
    socket.abort();
    return answered;
}

void InstanceGuard::TakeConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // A copy that hung up unanswered has handed nothing on.
            std::erase_if(held_, [socket](const HeldRequest& request) { return request.Socket == socket; });
            socket->deleteLater();
        });
        ReadRequest(socket); // what came before the connection was taken
    }
}

void InstanceGuard::ReadRequest(QLocalSocket* socket)
{
    const QByteArray request = socket->peek(MaximumRequest + 1);
    const qsizetype end = request.indexOf('\0');
    if (end < 0) {
        if (request.size() > MaximumRequest)
            socket->abort();
        return;
    }
    socket->skip(end + 1);
    if (!request.startsWith(ComeForward)) {
        socket->abort();
        return;
    }
    held_.push_back(
        {socket, convert::DecodeNativePath(QByteArrayView(request).sliced(0, end).sliced(ComeForward.size()))});
    AnswerHeld();
}

// Each request is answered before it is passed on: what a slot does with it (a question to the
// user, say) never keeps the later copy waiting.
void InstanceGuard::AnswerHeld()
{
    if (!serving_)
        return;
    for (const HeldRequest& request : std::exchange(held_, {})) {
        request.Socket->write(Taken);
        request.Socket->disconnectFromServer();
        emit ComeForwardRequested(request.Path);
    }
}

bool InstanceGuard::AskRunningCopyToComeForward(const QString& path, int timeoutMs)
{
    if (basePath_.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] { return int(qMax<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(remaining()))
        return false;
    socket.write(ComeForward + convert::EncodeNativePath(path) + '\0');
    socket.waitForBytesWritten(remaining());
    // A running copy that ends meanwhile hangs up without an answer: nothing was handed on.
    QByteArray answer = socket.readAll();
    while (answer.size() < Taken.size() && socket.waitForReadyRead(remaining()))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer.startsWith(Taken);
}
