#include "RunningCopy.h"

#include "InstanceGuard.h"
#include "NativePath.h"
#include "Unit1.h"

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

void ServeLaterCopies(InstanceGuard& guard, TForm1& window)
{
    QObject::connect(&guard, &InstanceGuard::ComeForwardRequested, &window,
                     [&window](const QString& path) { ComeForward(window, path); });
    QObject::connect(&window, &TForm1::Closed, &guard, &InstanceGuard::Release);
}
