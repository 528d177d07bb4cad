/*
 * Draws a single line on standard error that rewrites itself in place after a carriage return.
 * Show remembers the last line and the widest one so far. Finish needs both to blank the line, so
 * it has to run before other text goes to standard error.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 QuietMs = 500; // short work shows no bar at all

void PrintError(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// The columns a line takes on a terminal: the Japanese characters are two wide.
int Columns(const QString& text)
{
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return columns;
}

} // namespace

ProgressBar::ProgressBar(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO) == 1)
{
    clock_.start();
}

bool ProgressBar::Showing() const
{
    return enabled_ && clock_.elapsed() >= QuietMs;
}

void ProgressBar::Show(const QString& label, qint64 done, qint64 total, const QString& after)
{
    if (!Showing() || total <= 0)
        return;
    // With 30 of 80 done, 30 * 40 / 80 gives 15 marks and 25 dots. The clamp keeps both counts
    // from going negative when done runs past total.
    const int filled = int(std::clamp<qint64>(done * Width / total, 0, Width));
    const QString line = label + u" ["_s + QString(filled, u'#') + QString(Width - filled, u'.') + u"] "_s + after;
    if (line == shown_)
        return;
    const int columns = Columns(line);
    // A shorter line than the last leaves no tail of it behind.
    const QString padding(std::max(0, widest_ - columns), u' ');
    widest_ = std::max(widest_, columns);
    shown_ = line;
    PrintError(u"\r"_s + line + padding);
}

void ProgressBar::Finish()
{
    if (!shown_.isEmpty())
        PrintError(u"\r"_s + QString(widest_, u' ') + u'\r');
    shown_.clear();
}

QString RemainingText(qint64 remainingMs)
{
    if (remainingMs < 0)
        return {};
    // Rounds up, so 1 ms still shows 1 second; below, 61 seconds become (61 + 59) / 60 = 2
    // minutes.
    const qint64 seconds = (remainingMs + 999) / 1000;
    if (seconds < 60)
        return u"残り 約 %1 秒"_s.arg(seconds);
    if (seconds < 3600)
        return u"残り 約 %1 分"_s.arg((seconds + 59) / 60);
    return u"残り 約 %1 時間 %2 分"_s.arg(seconds / 3600).arg((seconds % 3600 + 59) / 60);
}

} // namespace cli
