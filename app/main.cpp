#include "ConversionRun.h"
#include "InstanceGuard.h"
#include "NativePath.h"
#include "ProgramSettings.h"
#include "QtDialogs.h"
#include "RunningCopy.h"
#include "Translations.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;

namespace {

// The file a later copy hands to the running one: its only argument, as an absolute path carried
// as the bytes the system gave (the argument list left after Qt took its own options).
QString FileToHandOn(int argc, char* argv[])
{
    if (argc != 2)
        return {};
    const QString path = convert::DecodeNativePath(argv[1]);
    return path.isEmpty() || path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    InstallJapaneseTranslations(application);
    PreferJapaneseFont();
    const QStringList arguments = QApplication::arguments().mid(1);

    // Before the title is set, so that a second copy's message carries the executable's name. The
    // second copy hands its file to the running one and touches no settings.
    const QString InstanceName = InstanceNameOf(settings::RunningProgramPath());
    InstanceGuard guard(InstanceName);
    if (!guard.Acquire()) {
        const QString text = u"既に起動されています。"_s;
        if (MessagesToConsole()) {
            SayOnConsole(text);
        } else {
            QtDialogs dialogs;
            dialogs.ShowMessage(text);
        }
        guard.AskRunningCopyToComeForward(FileToHandOn(argc, argv));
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
            ServeLaterCopies(guard, window);
            QObject::connect(&window, &TForm1::Closed, &application, &QApplication::quit, Qt::QueuedConnection);
            window.show();
            exitCode = QApplication::exec();
        }
    }
    // Whatever the window handed to the pool (a document being freed, say) ends before the program.
    convert::WorkPool().waitForDone();
    return exitCode;
}
