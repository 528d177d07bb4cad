// perunoa-convert: converts a blog export into Movable Type import text from the command line.

#include "CommandLine.h"

#include "ExportWriter.h"
#include "StreamConversion.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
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
    ProgressBar() : enabled_(isatty(STDERR_FILENO) == 1) { clock_.start(); }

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

QString Summary(const convert::RunCounts& counts)
{
    QString summary = u"%1 件の記事を書き出しました。\n"_s.arg(counts.ConvertedCount);
    if (counts.SkippedCount > 0)
        summary += u"タイトルが空の %1 件は飛ばしました。\n"_s.arg(counts.SkippedCount);
    if (counts.UndatedCount > 0)
        summary += u"日時が読めない %1 件は日時なしで書き出しました (インポートした日時になります)。\n"_s.arg(
            counts.UndatedCount);
    return summary;
}

int Convert(const cli::CommandLine& line)
{
    if (line.Pictures.Enabled) {
        if (const QString problem = cli::PreparePictureFolder(line.Pictures); !problem.isEmpty()) {
            PrintError(problem);
            return OutputError;
        }
    }
    convert::ExportDestination output;
    convert::WriteResult written = output.Open(line.OutputPath.isEmpty() ? u"-"_s : line.OutputPath);
    if (!written.Ok) {
        PrintError(written.Message);
        return OutputError;
    }

    ProgressBar progress;
    convert::StreamHooks hooks;
    hooks.WriteRecords = [&](QByteArrayView bytes) {
        written = output.Write(bytes);
        return written.Ok;
    };
    hooks.Progress = [&](qint64 done, qint64 total) { progress.Show(done, total); };
    std::vector<convert::EntryPictures> pictures;
    if (line.Pictures.Enabled)
        hooks.WrittenPictures = [&](const convert::EntryPictures& entry) { pictures.push_back(entry); };
    const convert::StreamResult result = convert::ConvertExportFile(line.InputPath, hooks);
    progress.Finish();

    if (result.Error.IsError()) {
        const bool outputFailed = result.Error.Kind == convert::ErrorKind::OutputFailed;
        PrintError(outputFailed ? written.Message : result.Error.Message);
        return outputFailed ? OutputError : InputError;
    }
    if (written = output.Commit(); !written.Ok) {
        PrintError(written.Message);
        return OutputError;
    }
    PrintTo(stderr, Summary(result.Counts));
    if (line.Pictures.Enabled)
        return cli::RetrievePictures(line.Pictures, pictures);
    return Done;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const cli::CommandLine line = cli::ParseCommandLine(QCoreApplication::arguments().mid(1));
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
    case cli::CommandLine::Action::Convert:
        break;
    }
    return Convert(line);
}
