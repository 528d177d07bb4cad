#include "WindowTools.h"

#include "PreviewModel.h"
#include "PreviewPane.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers nothing and asks nobody: messages go to the error output, questions get No, reports are
// kept unread, and the save dialog answers SavePath when set.
class ConsoleDialogs : public Dialogs
{
public:
    QString SavePath;

    void ShowMessage(const QString& text) override
    {
        failed_ = true;
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    bool AskYesNo(const QString&) override { return false; }
    QString InputBox(const QString&, const QString&, const QString& initial) override { return initial; }
    std::optional<QString> BrowseForFolder(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> GetOpenFileName(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const FileDialogOptions&) override
    {
        return SavePath.isEmpty() ? std::nullopt : std::optional<QString>(SavePath);
    }
    void ShowReport(const QString&, const QString&) override {}
    bool ShowAbout(const QString&) override { return false; }

    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// The process's peak resident memory so far, in MiB.
double PeakMemoryMiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Notes when the window's preview first holds rows, counted from clock's start.
void WatchFirstPaint(TForm1& window, const QElapsedTimer& clock, qint64& firstPaintMs)
{
    PreviewModel* model = window.findChild<PreviewPane*>()->Model();
    const auto look = [model, &clock, &firstPaintMs] {
        if (firstPaintMs < 0 && model->rowCount() > 0)
            firstPaintMs = clock.elapsed();
    };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, look);
    QObject::connect(model, &QAbstractItemModel::modelReset, model, look);
}

// Counts the longest stretch in which the event loop did not run, by a timer ticking every 10 ms.
class BlockMeter
{
public:
    BlockMeter()
    {
        ticker_.setInterval(10);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { longest_ = std::max(longest_, sinceTick_.restart()); });
        sinceTick_.start();
        ticker_.start();
    }
    // Lets the loop run once more, so a block in the last step is counted too, and returns the
    // longest block in milliseconds, less the timer's own interval.
    qint64 Longest()
    {
        QEventLoop settle;
        QTimer::singleShot(30, &settle, &QEventLoop::quit);
        settle.exec();
        return std::max<qint64>(longest_ - ticker_.interval(), 0);
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
};

// Starts loading path and closes the window a moment later, while the load is under way; returns
// when the window has closed, with the longest event-loop block from the close on.
qint64 CloseDuringLoad(const QString& path, ConsoleDialogs& dialogs, qint64& closeMs)
{
    TForm1 window(dialogs, {}, QString()); // no settings file: measure the window alone
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &TForm1::Closed, &loop, &QEventLoop::quit);
    window.LoadDocument(path);
    QEventLoop started;
    QTimer::singleShot(100, &started, &QEventLoop::quit);
    started.exec();
    QElapsedTimer sinceClose;
    BlockMeter meter;
    sinceClose.start();
    window.close();
    if (window.CurrentActivity() != Activity::Idle)
        loop.exec();
    closeMs = sinceClose.elapsed();
    return meter.Longest();
}

// Runs one step of the window's work: start() starts it, and the step ends when the window emits
// done. Returns the longest event-loop block from the start to the end.
template <typename Signal> qint64 MeasureStep(TForm1& window, Signal done, const std::function<void()>& start)
{
    QEventLoop loop;
    QObject::connect(&window, done, &loop, &QEventLoop::quit);
    BlockMeter meter;
    start();
    loop.exec();
    return meter.Longest();
}

// Loads, checks, converts and saves path in one window, then converts and loads it again, and
// prints the longest event-loop block of each step on one line.
bool MeasureSteps(const QString& path, ConsoleDialogs& dialogs)
{
    QTemporaryDir folder;
    dialogs.SavePath = folder.filePath(u"saved.txt"_s);
    TForm1 window(dialogs, {}, QString()); // no settings file: measure the window alone
    window.show();
    const qint64 load = MeasureStep(window, &TForm1::LoadFinished, [&] { window.LoadDocument(path); });
    if (dialogs.Failed())
        return false;
    const qint64 check = MeasureStep(window, &TForm1::CheckFinished, [&] { window.PreCheck1Click(); });
    const qint64 convert = MeasureStep(window, &TForm1::RunFinished, [&] { window.Button1Click(); });
    const qint64 save = MeasureStep(window, &TForm1::SaveFinished, [&] { window.SaveAs1Click(); });
    dialogs.SavePath.clear();
    // Converting again and loading again let go of the records, the document and the rest of the
    // run before.
    const qint64 again = MeasureStep(window, &TForm1::RunFinished, [&] { window.Button1Click(); });
    const qint64 reload = MeasureStep(window, &TForm1::LoadFinished, [&] { window.LoadDocument(path); });
    std::printf("step_max_block_ms load=%lld check=%lld convert=%lld save=%lld convert_again=%lld reload=%lld\n",
                static_cast<long long>(load), static_cast<long long>(check), static_cast<long long>(convert),
                static_cast<long long>(save), static_cast<long long>(again), static_cast<long long>(reload));
    return !dialogs.Failed();
}

} // namespace

void LoadAndConvert(TForm1& window, const QString& path, int giveUpMs)
{
    QEventLoop loop;
    QObject::connect(&window, &TForm1::LoadFinished, &loop, [&window, &loop](bool loaded) {
        if (loaded)
            window.Button1Click();
        else
            loop.quit();
    });
    QObject::connect(&window, &TForm1::RunFinished, &loop, &QEventLoop::quit);
    if (giveUpMs > 0)
        QTimer::singleShot(giveUpMs, &loop, &QEventLoop::quit);
    window.LoadDocument(path);
    loop.exec();
}

int RunWindowBenchmark(const QString& path)
{
    ConsoleDialogs dialogs;
    qint64 totalMs = 0;
    qint64 loadedMs = 0;
    qint64 maxBlock = 0;
    qint64 firstPaintMs = -1;
    double peakMiB = 0;
    {
        TForm1 window(dialogs, {}, QString()); // no settings file: measure the window alone
        window.show();
        QElapsedTimer total;
        QObject::connect(&window, &TForm1::LoadFinished, [&] { loadedMs = total.elapsed(); });
        WatchFirstPaint(window, total, firstPaintMs);
        BlockMeter meter;
        total.start();
        LoadAndConvert(window, path);
        totalMs = total.elapsed();
        maxBlock = meter.Longest();
        peakMiB = PeakMemoryMiB();
    }
    if (dialogs.Failed())
        return 1;
    qint64 closeMs = 0;
    const qint64 closeBlock = CloseDuringLoad(path, dialogs, closeMs);
    if (dialogs.Failed())
        return 1;
    std::fprintf(stderr, "load_ms=%lld run_ms=%lld close_during_load_ms=%lld\n", static_cast<long long>(loadedMs),
                 static_cast<long long>(totalMs - loadedMs), static_cast<long long>(closeMs));
    std::printf("window_total_ms=%lld max_block_ms=%lld\n", static_cast<long long>(totalMs),
                static_cast<long long>(maxBlock));
    std::printf("close_during_load_max_block_ms=%lld\n", static_cast<long long>(closeBlock));
    std::printf("first_paint_ms=%lld peak_rss_mib=%.1f\n", static_cast<long long>(firstPaintMs), peakMiB);
    return MeasureSteps(path, dialogs) ? 0 : 1;
}

namespace {

struct WindowTimes
{
    qint64 Ms = 0;            // from the start of the load to its end (or to the end of the run)
    qint64 FirstPaintMs = -1; // when the preview first showed rows
    qint64 MaxBlock = 0;      // the longest stretch the event loop did not run
};

// Loads path in a new window, and converts it too when convert is set; nullopt when a dialog
// reported a failure.
std::optional<WindowTimes> TimeWindow(const QString& path, bool convert)
{
    ConsoleDialogs dialogs;
    WindowTimes times;
    {
        TForm1 window(dialogs, {}, QString()); // no settings file: measure the window alone
        window.show();
        QElapsedTimer clock;
        WatchFirstPaint(window, clock, times.FirstPaintMs);
        BlockMeter meter;
        clock.start();
        if (convert) {
            LoadAndConvert(window, path);
        } else {
            QEventLoop loop;
            QObject::connect(&window, &TForm1::LoadFinished, &loop, &QEventLoop::quit);
            window.LoadDocument(path);
            loop.exec();
        }
        times.Ms = clock.elapsed();
        times.MaxBlock = meter.Longest();
    }
    if (dialogs.Failed())
        return std::nullopt;
    return times;
}

} // namespace

int RunOpenBenchmark(const QString& path)
{
    const std::optional<WindowTimes> times = TimeWindow(path, false);
    if (!times)
        return 1;
    std::printf("open_ms=%lld first_paint_ms=%lld max_block_ms=%lld peak_rss_mib=%.1f\n",
                static_cast<long long>(times->Ms), static_cast<long long>(times->FirstPaintMs),
                static_cast<long long>(times->MaxBlock), PeakMemoryMiB());
    return 0;
}

int RunConvertBenchmark(const QString& path)
{
    const std::optional<WindowTimes> times = TimeWindow(path, true);
    if (!times)
        return 1;
    std::printf("window_total_ms=%lld max_block_ms=%lld first_paint_ms=%lld peak_rss_mib=%.1f\n",
                static_cast<long long>(times->Ms), static_cast<long long>(times->MaxBlock),
                static_cast<long long>(times->FirstPaintMs), PeakMemoryMiB());
    return 0;
}

int SaveWindowScreenshot(const QString& path, const QString& out)
{
    ConsoleDialogs dialogs;
    TForm1 window(dialogs, {}, QString()); // no settings file: measure the window alone
    window.show();
    LoadAndConvert(window, path);
    // Let the window paint itself and the clock tick once before taking the picture.
    QEventLoop settle;
    QTimer::singleShot(1200, &settle, &QEventLoop::quit);
    settle.exec();
    if (dialogs.Failed())
        return 1;
    return window.grab().save(out, "PNG") ? 0 : 1;
}
