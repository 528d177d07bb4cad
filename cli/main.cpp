// perunoa-convert: converts a blog export into Movable Type import text from the command line.

#include "CheckModes.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "ProgressBar.h"
#include "PublishStep.h"

#include "ExportWriter.h"
#include "NativePath.h"
#include "RunReport.h"
#include "SameFile.h"
#include "SplitExport.h"
#include "StreamConversion.h"
#include "SystemReason.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace cli;

void PrintTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void PrintError(const QString& message)
{
    PrintTo(stderr, u"perunoa-convert: "_s + message + u'\n');
}

// Whether the records would go over the export being read: through -o, or through standard output
// redirected into it (">>"), whether the export is named or comes on standard input ("< blog.xml").
bool WritesOverInput(const QString& inputPath, const QString& outputPath)
{
    const bool fromStandardInput = inputPath == u"-";
    const bool toStandardOutput = outputPath == u"-";
    if (fromStandardInput && toStandardOutput)
        return convert::IsSameFile(STDIN_FILENO, STDOUT_FILENO);
    if (fromStandardInput)
        return convert::IsSameFile(STDIN_FILENO, outputPath);
    if (toStandardOutput)
        return convert::IsSameFile(STDOUT_FILENO, inputPath);
    return convert::IsSameFile(inputPath, outputPath);
}

// The name the refusal gives the file that would be overwritten.
QString OverwrittenName(const QString& inputPath, const QString& outputPath)
{
    if (outputPath != u"-")
        return outputPath;
    return inputPath == u"-" ? u"標準出力"_s : inputPath;
}

int Convert(const cli::CommandLine& line)
{
    const QString outputPath = line.OutputPath.isEmpty() ? u"-"_s : line.OutputPath;
    if (WritesOverInput(line.InputPath, outputPath)) {
        PrintError(convert::SameFileRefusal(OverwrittenName(line.InputPath, outputPath)));
        return UsageError;
    }
    // The parts are checked as -o is: an export named as any of them would be written over, or left
    // among them as a part of this run.
    const convert::InputCheck isInput = [&line](const QString& path) { return WritesOverInput(line.InputPath, path); };
    if (line.Split.Active()) {
        if (const QString over = convert::SplitPartOverInput(outputPath, isInput); !over.isEmpty()) {
            PrintError(convert::SameFileRefusal(over));
            return UsageError;
        }
    }
    if (line.Pictures.Enabled) {
        if (const QString problem = cli::PreparePictureFolder(line.Pictures); !problem.isEmpty()) {
            PrintError(problem);
            return OutputError;
        }
    }
    // The output is opened only once the input has given its first records or ended well, so a
    // missing or broken export never opens (nor waits on) the output.
    convert::ExportDestination output;
    bool outputOpened = false;
    const auto openOutput = [&]() -> convert::ConvertError {
        if (std::exchange(outputOpened, true))
            return {};
        return output.Open(outputPath);
    };

    std::optional<convert::SplitExportWriter> split; // --split-entries, --split-size: OUT-001.txt, ...
    if (line.Split.Active())
        split.emplace(outputPath, line.Split, isInput);

    cli::ProgressBar progress(!line.Quiet);
    convert::StreamHooks hooks;
    // Converting beside the parse only hands work over: it costs processor time in all and gains
    // nothing when the other core is busy.
    hooks.ConvertBesideParse = false;
    hooks.WriteRecords = [&](QByteArrayView bytes) {
        if (split)
            return split->Write(bytes);
        convert::ConvertError error = openOutput();
        return error.IsError() ? error : output.Write(bytes);
    };
    hooks.Progress = [&](qint64 done, qint64 total) {
        if (progress.Showing() && total > 0)
            progress.Show(u"変換中"_s, done, total, u"%1%"_s.arg(int(done * 100 / total), 3));
    };
    hooks.UndatedTime = line.UndatedTime;
    std::vector<convert::EntryNote> notes; // for the entries the summary names
    hooks.Notes = &notes;
    std::optional<cli::PictureRun> pictures; // the pictures of written entries are fetched as they come
    if (line.Pictures.Enabled) {
        pictures.emplace(line.Pictures, line.Quiet);
        pictures->Watch(hooks);
    }
    hooks.WrittenPictureBodies = line.Pictures.BodyPictures || !line.Pictures.RewriteBase.isEmpty();
    convert::StreamResult result;
    if (line.InputPath == u"-") {
        QFile standardInput;
        if (!standardInput.open(STDIN_FILENO, QIODevice::ReadOnly)) {
            PrintError(u"「標準入力」を読み込めません: "_s +
                       convert::DeviceReason(standardInput, convert::FileAccess::Read));
            return InputError;
        }
        result = convert::ConvertExportStream(standardInput, u"標準入力"_s, hooks, line.Form);
    } else {
        result = convert::ConvertExportFile(line.InputPath, hooks, line.Form);
    }
    progress.Finish();

    if (result.Error.IsError()) {
        PrintError(result.Error.Message);
        return result.Error.Kind == convert::ErrorKind::OutputFailed ? OutputError : InputError;
    }
    convert::ConvertError written = split ? split->Commit() : openOutput();
    if (!written.IsError() && !split)
        written = output.Commit();
    if (written.IsError()) {
        PrintError(written.Message);
        return OutputError;
    }
    if (!line.Quiet)
        PrintTo(stderr, convert::RunSummary(result.Counts) + convert::ForcedBreakList(result.Counts, notes) +
                            (split ? convert::SplitSummary(split->Parts()) : QString()));
    if (line.Pictures.Enabled) {
        const cli::WrittenRecords written{outputPath, line.Split, split ? split->PartPaths() : QStringList(), isInput};
        return pictures->Finish(written);
    }
    return Done;
}

// A standard descriptor the program was started without (">&-") is taken by /dev/null opened the
// wrong way round: no file the program opens lands on it (the export would be written into), and
// every use of it fails as closed ("閉じられています").
void HoldClosedStandardDescriptors()
{
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != descriptor) {
            ::dup2(held, descriptor);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    HoldClosedStandardDescriptors();
    QCoreApplication application(argc, argv);
    // Names are taken as the bytes they are: a Shift_JIS file name is opened and written as such.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(convert::DecodeNativePath(argv[i]));
    const cli::CommandLine line = cli::ParseCommandLine(arguments);
    switch (line.Request) {
    case cli::CommandLine::Action::ShowHelp:
        PrintTo(stdout, cli::UsageText());
        return Done;
    case cli::CommandLine::Action::ShowVersion:
        PrintTo(stdout, u"perunoa-convert "_s + QLatin1String(PERUNOA_VERSION) + u'\n');
        return Done;
    case cli::CommandLine::Action::UsageError:
        PrintError(line.Problem);
        PrintTo(stderr, u"使い方は perunoa-convert --help で表示できます。\n"_s);
        return UsageError;
    case cli::CommandLine::Action::Check:
        return line.Publish.Enabled ? cli::RunPublishCheck(line) : cli::RunCheck(line);
    case cli::CommandLine::Action::Verify:
        return cli::RunVerify(line);
    case cli::CommandLine::Action::Convert:
        break;
    }
    return line.Publish.Enabled ? cli::RunPublish(line) : Convert(line);
}
