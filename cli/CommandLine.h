#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// What the user asked for on the command line.
struct CommandLine
{
    enum class Action
    {
        Convert,
        ShowHelp,
        ShowVersion,
        UsageError,
    };

    Action Request = Action::UsageError;
    QString InputPath;  // "-": standard input
    QString OutputPath; // empty or "-": standard output
    QString Problem;    // for UsageError: what is wrong, in Japanese
    bool Quiet = false; // no summary and no progress bar
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const QStringList& arguments);

// The text of --help.
QString UsageText();

} // namespace cli
