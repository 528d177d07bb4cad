/*
 * Runs a program through QProcess and gathers its exit code and output, or runs a function in a
 * forked child that has given up root and passes its result back through a pipe.
 */
#include "ProcessRun.h"

#include <QProcess>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ProcessRun RunProgram(const QString& program, const QStringList& arguments, const ProcessSetting& setting,
                      int timeoutMs)
{
    QProcess process;
    if (!setting.WorkingFolder.isEmpty())
        process.setWorkingDirectory(setting.WorkingFolder);
    if (!setting.InputFile.isEmpty())
        process.setStandardInputFile(setting.InputFile);
    if (!setting.AppendOutputTo.isEmpty())
        process.setStandardOutputFile(setting.AppendOutputTo, QIODevice::Append);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    if (setting.Input) {
        process.write(*setting.Input);
        // A program that reads its input to the end would otherwise keep waiting until the
        // timeout.
        process.closeWriteChannel();
    }
    ProcessRun run;
    // ExitCode keeps its -1 unless the program ended by itself; what it had written until then is
    // still collected below.
    if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit)
        run.ExitCode = process.exitCode();
    else
        process.kill();
    run.Out = process.readAllStandardOutput();
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

namespace {

// Writes all of bytes to fd; false when it could not.
bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    // A pipe may take just part of the bytes, so writing goes on behind what was taken.
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

std::optional<QByteArray> RunUnprivileged(const std::function<QByteArray()>& work)
{
    if (::geteuid() != 0)
        return work();
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        // Groups first: once the user id is given up, they can no longer be changed.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedUser) == 0 &&
                             ::setuid(UnprivilegedUser) == 0 && ::geteuid() != 0;
        // work runs only once the privileges are gone. The child leaves by _exit, which skips the
        // exit handlers and unflushed buffers it copied from the parent.
        const bool sent = dropped && WriteAll(fds[1], work());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    // Read to the end before waitpid: a child with more to send than the pipe holds would block,
    // and the two would wait for each other. The parent's write end is closed first, or the end
    // would not be seen.
    QByteArray result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

} // namespace testsupport
