#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace testsupport {

// What a program run by a test left behind.
struct ProcessRun
{
    int ExitCode = -1; // -1 when it did not start, did not end in time, or crashed
    QByteArray Out;
    QString Err; // standard error, UTF-8
};

// How the program is started besides its arguments.
struct ProcessSetting
{
    QString WorkingFolder;
    std::optional<QByteArray> Input; // written to standard input, which is then closed
    QString InputFile;               // standard input read from this file
    QString AppendOutputTo;          // standard output appended to this file (">>")
};

// Runs program with arguments and waits until it has ended (or timeoutMs passed: it is then
// killed). A run that did not start, ran over its time or crashed has ExitCode -1.
ProcessRun RunProgram(const QString& program, const QStringList& arguments, const ProcessSetting& setting = {},
                      int timeoutMs = 120000);

// Runs work in a child process as the unprivileged user nobody (65534) when the test runs as root,
// so file permissions stop it as they stop a user; otherwise in this process. Returns what work
// returned, or nothing when the child could not give up its privileges or did not end normally.
std::optional<QByteArray> RunUnprivileged(const std::function<QByteArray()>& work);

// The user id RunUnprivileged works as, for files the work must own.
inline constexpr unsigned UnprivilegedUser = 65534;

} // namespace testsupport
