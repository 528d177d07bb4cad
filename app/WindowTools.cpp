/*
 * Drives a real window without a user, either to time a load and conversion or to save a picture
 * of the result. Both entry points show the window, run a nested event loop until the work ends,
 * let it settle in a second loop, and turn any message shown meanwhile into exit code 1. They
 * differ only in what they measure or write around that shared path.
 */
#include "WindowTools.h"

#include "Unit1.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers nothing and asks nobody: messages go to the error output, questions get No.
class ConsoleDialogs : public Dialogs
{
public:
    void ShowMessage(const QString& text) override
    {
        // Any message counts as a failure, whatever its text; the callers read the flag once the
        // loops have ended.
        failed_ = true;
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    bool AskYesNo(const QString&) override { return false; }
    QString InputBox(const QString&, const QString&, const QString& initial) override { return initial; }
    std::optional<QString> BrowseForFolder(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> GetOpenFileName(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> GetSaveFileName(const FileDialogOptions&) override { return std::nullopt; }
    bool ShowAbout(const QString&) override { return false; }

    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// Loads, then converts, and returns when the run has ended (or the load failed).
void LoadAndConvert(TForm1& window, const QString& path)
{
    QEventLoop loop;
    // With loop as the context object, both connections end when it is destroyed, so the captured
    // references are not used after this function returns.
    QObject::connect(&window, &TForm1::LoadFinished, &loop, [&window, &loop](bool loaded) {
        if (loaded)
            window.Button1Click();
        else
            loop.quit();
    });
    QObject::connect(&window, &TForm1::RunFinished, &loop, &QEventLoop::quit);
    window.LoadDocument(path);
    loop.exec();
}

} // namespace

int RunWindowBenchmark(const QString& path)
{
    ConsoleDialogs dialogs;
    // Declared after dialogs, so the window is destroyed first and its dialogs outlive it.
    TForm1 window(dialogs, {});
    window.show();

    QElapsedTimer sinceTick;
    qint64 maxBlock = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { maxBlock = std::max(maxBlock, sinceTick.restart()); });

    QElapsedTimer total;
    qint64 loadedMs = 0;
    // Connected before LoadAndConvert adds its own handler, so the load time is taken before the
    // conversion is started.
    QObject::connect(&window, &TForm1::LoadFinished, [&] { loadedMs = total.elapsed(); });
    total.start();
    sinceTick.start();
    ticker.start();
    LoadAndConvert(window, path);
    const qint64 totalMs = total.elapsed();
    // One more tick, so a block in the last step is counted too.
    QEventLoop settle;
    QTimer::singleShot(30, &settle, &QEventLoop::quit);
    settle.exec();
    if (dialogs.Failed())
        return 1;
    std::fprintf(stderr, "load_ms=%lld run_ms=%lld\n", static_cast<long long>(loadedMs),
                 static_cast<long long>(totalMs - loadedMs));
    // A tick is due every 10 ms, so that wait is taken off the longest gap: 60 ms between ticks
    // reports a 50 ms block, and 9 ms reports 0.
    std::printf("window_total_ms=%lld max_block_ms=%lld\n", static_cast<long long>(totalMs),
                static_cast<long long>(std::max<qint64>(maxBlock - ticker.interval(), 0)));
    return 0;
}

int SaveWindowScreenshot(const QString& path, const QString& out)
{
    ConsoleDialogs dialogs;
    TForm1 window(dialogs, {});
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
