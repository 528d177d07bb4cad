#pragma once

#include "ExportRecord.h"
#include "PictureStep.h"
#include "PublishStep.h"
#include "SplitExport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace cli {

// What the user asked for on the command line.
struct CommandLine
{
    enum class Action
    {
        Convert,
        Check,  // report what converting the export would do
        Verify, // report what importing an import file would do
        ShowHelp,
        ShowVersion,
        UsageError,
    };

    Action Request = Action::UsageError;
    QString InputPath;                                           // "-": standard input
    QString OutputPath;                                          // empty or "-": standard output
    QString Problem;                                             // for UsageError: what is wrong, in Japanese
    convert::RecordForm Form = convert::RecordForm::MovableType; // --target
    bool TargetGiven = false;                                    // --target given
    bool Json = false;                                           // --format json
    bool Quiet = false;                                          // no summary and no progress bar
    convert::SplitLimits Split;                                  // --split-entries, --split-size
    QDateTime UndatedTime;                                       // --undated-time; invalid: not given
    PictureOptions Pictures;
    PublishLine Publish; // --publish and what goes with it
};

// Takes the option at arguments[i] if it is one of --check, --verify, --target, --format,
// --split-entries, --split-size or --undated-time (and its
// value, advancing i). Returns false for any other argument. Sets line.Problem for a bad value.
bool TakeCheckOption(const QStringList& arguments, qsizetype& i, CommandLine& line);

// Settles what the check options ask for once all arguments are read; sets line.Problem when they
// do not go together.
void FinishCheckOptions(CommandLine& line, bool outputGiven);

// Reads the arguments after the program name.
CommandLine ParseCommandLine(const QStringList& arguments);

// The text of --help.
QString UsageText();

} // namespace cli
