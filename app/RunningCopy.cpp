#include "RunningCopy.h"

#include "InstanceGuard.h"
#include "NativePath.h"
#include "Unit1.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Restores the window if minimised and brings it to the front, then opens path if one was given.
// A window already hidden on its way out (closing waits for the work to stop) stays hidden.
void ComeForward(TForm1& window, const QString& path)
{
    if (MessagesToConsole())
        SayOnConsole(path.isEmpty() ? u"come-forward requested"_s
                                    : u"come-forward requested: "_s + convert::DisplayNativePath(path));
    if (!window.isVisible())
        return;
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    window.activateWindow();
    if (!path.isEmpty())
        window.OpenFromOtherCopy(path);
}

} // namespace

bool MessagesToConsole()
{
    return qEnvironmentVariableIsSet("PERUNOA_TEST_CONSOLE_MESSAGES");
}

void SayOnConsole(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

namespace {

// Requests of later copies are taken while the window is shown: a window not shown yet holds them
// unanswered until it is. A window hidden on its way out lets go of the guard at once, whatever work
// it still has to stop: a new copy starts, and the requests go to it.
class ServeWhileShown : public QObject
{
public:
    ServeWhileShown(InstanceGuard& guard, TForm1& window) : QObject(&window), guard_(guard), window_(window)
    {
        window.installEventFilter(this);
        Follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            QMetaObject::invokeMethod(this, &ServeWhileShown::Follow, Qt::QueuedConnection);
        return false;
    }

private:
    void Follow()
    {
        if (window_.isVisible()) {
            shown_ = true;
            guard_.Serve();
        } else if (shown_) {
            guard_.Release();
        }
    }

    InstanceGuard& guard_;
    TForm1& window_;
    bool shown_ = false;
};

} // namespace

void ServeLaterCopies(InstanceGuard& guard, TForm1& window)
{
    // Queued: a question the window asks about a file must not hold up the guard's reading.
    QObject::connect(
        &guard, &InstanceGuard::ComeForwardRequested, &window,
        [&window](const QString& path) { ComeForward(window, path); }, Qt::QueuedConnection);
    QObject::connect(&window, &TForm1::Closed, &guard, &InstanceGuard::Release);
    new ServeWhileShown(guard, window);
}

HandOver HandToRunningCopy(InstanceGuard& guard, const QString& path, int timeoutMs)
{
    // The running copy may not listen yet (it takes its lock a moment before), may hold the request
    // until its window shows, or may end meanwhile: asked again, or its place taken, until the time
    // is up.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (guard.AskRunningCopyToComeForward(path, int(std::max<qint64>(deadline.remainingTime(), 0))))
            return HandOver::Taken;
        if (guard.Acquire())
            return HandOver::NowRunning;
        if (deadline.hasExpired())
            return HandOver::NotAnswered;
        QThread::msleep(50);
    }
}
