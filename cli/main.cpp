// perunoa-convert: converts a blog export into Movable Type import text from the command line.

#include "CheckModes.h"
#include "CommandLine.h"

#include "ExportWriter.h"
#include "NativePath.h"
#include "RunReport.h"
#include "SameFile.h"
#include "StreamConversion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

enum ExitCode
{
    Done = 0,
    UsageError = 1,
    InputError = 2,
    OutputError = 3,
};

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

// A bar on standard error, shown only on a terminal and only once the work has taken a moment.
class ProgressBar
{
public:
    explicit ProgressBar(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO) == 1) { clock_.start(); }

    void Show(qint64 done, qint64 total)
    {
        if (!enabled_ || total <= 0 || clock_.elapsed() < 500)
            return;
        const int percent = int(done * 100 / total);
        if (percent == shownPercent_)
            return;
        shownPercent_ = percent;
        const int filled = percent * Width / 100;
        PrintTo(stderr,
                u"\r変換中 ["_s + QString(filled, u'#') + QString(Width - filled, u'.') + u"] %1%"_s.arg(percent, 3));
    }

    void Finish()
    {
        if (shownPercent_ >= 0)
            PrintTo(stderr, u"\r"_s + QString(Width + 16, u' ') + u'\r');
    }

private:
    static constexpr int Width = 40;
    bool enabled_;
    int shownPercent_ = -1;
    QElapsedTimer clock_;
};

// Whether the records would go over the export being read: through -o, or through standard output
// appended to it (">>").
bool WritesOverInput(const QString& inputPath, const QString& outputPath)
{
    if (inputPath == u"-")
        return false;
    if (outputPath != u"-")
        return convert::IsSameFile(inputPath, outputPath);
    struct stat input = {};
    struct stat output = {};
    return stat(convert::EncodeNativePath(inputPath).constData(), &input) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
           S_ISREG(output.st_mode) && input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

int Convert(const cli::CommandLine& line)
{
    const QString outputPath = line.OutputPath.isEmpty() ? u"-"_s : line.OutputPath;
    if (WritesOverInput(line.InputPath, outputPath)) {
        PrintError(convert::SameFileRefusal(outputPath == u"-" ? line.InputPath : outputPath));
        return UsageError;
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

    ProgressBar progress(!line.Quiet);
    convert::StreamHooks hooks;
    hooks.WriteRecords = [&](QByteArrayView bytes) {
        convert::ConvertError error = openOutput();
        return error.IsError() ? error : output.Write(bytes);
    };
    hooks.Progress = [&](qint64 done, qint64 total) { progress.Show(done, total); };
    std::vector<convert::EntryPictures> pictures;
    if (line.Pictures.Enabled)
        hooks.WrittenPictures = [&](const convert::EntryPictures& entry) { pictures.push_back(entry); };
    hooks.WrittenPictureBodies = line.Pictures.BodyPictures || !line.Pictures.RewriteBase.isEmpty();
    convert::StreamResult result;
    if (line.InputPath == u"-") {
        QFile standardInput;
        if (!standardInput.open(STDIN_FILENO, QIODevice::ReadOnly)) {
            PrintError(u"標準入力を読み込めません: "_s + standardInput.errorString());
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
    convert::ConvertError written = openOutput();
    if (!written.IsError())
        written = output.Commit();
    if (written.IsError()) {
        PrintError(written.Message);
        return OutputError;
    }
    if (!line.Quiet)
        PrintTo(stderr, convert::RunSummary(result.Counts));
    if (line.Pictures.Enabled)
        return cli::RetrievePictures(line.Pictures, pictures, outputPath, line.Quiet);
    return Done;
}

} // namespace

int main(int argc, char* argv[])
{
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
        return cli::RunCheck(line);
    case cli::CommandLine::Action::Verify:
        return cli::RunVerify(line);
    case cli::CommandLine::Action::Convert:
        break;
    }
    return Convert(line);
}
