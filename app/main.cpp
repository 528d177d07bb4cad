#include "ConversionRun.h"
#include "InstanceGuard.h"
#include "QtDialogs.h"
#include "Translations.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Tests of two running copies set this: what would be a message box nobody can click, and the
// request to come forward, go to standard error instead.
bool MessagesToConsole()
{
    return qEnvironmentVariableIsSet("PERUNOA_TEST_CONSOLE_MESSAGES");
}

void SayOnConsole(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// A later copy of the program asked for this one: restore it if minimised and bring it to the front.
// A window already hidden on its way out (closing waits for the work to stop) stays hidden.
void ComeForward(QWidget& window)
{
    if (MessagesToConsole())
        SayOnConsole(u"come-forward requested"_s);
    if (!window.isVisible())
        return;
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    InstallJapaneseTranslations(application);
    const QStringList arguments = QApplication::arguments().mid(1);

    // Before the title is set, so that a second copy's message carries the executable's name. The
    // second copy ignores its command line and touches no settings.
    const QString InstanceName = InstanceNameOf(QCoreApplication::applicationFilePath());
    InstanceGuard guard(InstanceName);
    if (!guard.Acquire()) {
        const QString text = u"既に起動されています。"_s;
        if (MessagesToConsole()) {
            SayOnConsole(text);
        } else {
            QtDialogs dialogs;
            dialogs.ShowMessage(text);
        }
        guard.AskRunningCopyToComeForward();
        return 0;
    }

    InitResources();
    QApplication::setApplicationName(ProgramTitle);
    QApplication::setApplicationDisplayName(ProgramTitle);
    QApplication::setApplicationVersion(QStringLiteral(PERUNOA_VERSION));
    QApplication::setWindowIcon(QIcon(u":/icons/perunoa.svg"_s));

    int exitCode = 0;
    {
        QtDialogs dialogs;
        TForm1 window(dialogs, arguments);
        dialogs.SetParentWindow(&window);
        if (!window.ExitRequested()) {
            // A window closed during work is hidden at once and closes for good when the work
            // has stopped; only then does the program end.
            QApplication::setQuitOnLastWindowClosed(false);
            QObject::connect(&window, &TForm1::Closed, &application, &QApplication::quit, Qt::QueuedConnection);
            QObject::connect(&guard, &InstanceGuard::ComeForwardRequested, &window,
                             [&window] { ComeForward(window); });
            window.show();
            exitCode = QApplication::exec();
        }
    }
    // Whatever the window handed to the pool (a document being freed, say) ends before the program.
    convert::WorkPool().waitForDone();
    return exitCode;
}
