#pragma once

#include "PictureStep.h"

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
    QString InputPath;
    QString OutputPath; // empty or "-": standard output
    QString Problem;    // for UsageError: what is wrong, in Japanese
    PictureOptions Pictures;
};

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const QStringList& arguments);

// The text of --help.
QString UsageText();

} // namespace cli
