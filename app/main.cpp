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

#include <cstdio>
#include <cstdlib>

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

// A message box, or a line on standard error for the tests of running copies.
void Say(const QString& text)
{
    if (MessagesToConsole()) {
        SayOnConsole(text);
    } else {
        QtDialogs dialogs;
        dialogs.ShowMessage(text);
    }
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
        Say(u"既に起動されています。"_s);
        const QString path = FileToHandOn(argc, argv);
        switch (HandToRunningCopy(guard, path)) {
        case HandOver::Taken:
            return 0;
        case HandOver::NotAnswered:
            Say(path.isEmpty() ? u"起動中のペルノアが応答しません。"_s
                               : u"起動中のペルノアが応答しないため、「%1」を渡せませんでした。"_s.arg(
                                     convert::DisplayNativePath(path)));
            return 1;
        case HandOver::NowRunning: // the running copy has ended: this one opens the file
            break;
        }
    }
    // Later copies wait for an answer until the window is shown (ServeLaterCopies).
    guard.Hold();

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
            // A window closed during work is hidden at once (and lets later copies start) and
            // closes for good when the work has stopped, or has not within StuckWorkGrace; only
            // then does the program end.
            QApplication::setQuitOnLastWindowClosed(false);
            ServeLaterCopies(guard, window);
            QObject::connect(&window, &TForm1::Closed, &application, &QApplication::quit, Qt::QueuedConnection);
            window.show();
            exitCode = QApplication::exec();
        }
    }
    // Whatever the window handed to the pool (a document being freed, say) ends before the program;
    // a worker held up in the system is left behind rather than keep the program alive.
    guard.Release();
    if (!convert::WorkPool().WaitForDone(TForm1::StuckWorkGrace)) {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}
