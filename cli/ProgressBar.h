#pragma once

// The one progress bar of perunoa-convert, on standard error: shown only on a terminal, only once
// the work has taken a moment, and only when asked (not with -q).

#include <QElapsedTimer>
#include <QString>

namespace cli {

class ProgressBar
{
public:
    explicit ProgressBar(bool wanted);

    // Whether anything would be shown: callers skip building the text when it is not.
    bool Showing() const;
    // Shows "LABEL [####......] AFTER" for done out of total, unless the same line is already shown.
    void Show(const QString& label, qint64 done, qint64 total, const QString& after);
    // Clears the line, when anything was shown.
    void Finish();

    static constexpr int Width = 40;

private:
    bool enabled_;
    QString shown_;
    int widest_ = 0;
    QElapsedTimer clock_;
};

// An estimate of the time left, for the bar ("残り 約 3 分"); empty while unknown.
QString RemainingText(qint64 remainingMs);

} // namespace cli
