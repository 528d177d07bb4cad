#include "QtDialogs.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    InitResources();
    QApplication::setApplicationName(ProgramTitle);
    QApplication::setApplicationDisplayName(ProgramTitle);
    QApplication::setApplicationVersion(QStringLiteral(PERUNOA_VERSION));
    QApplication::setWindowIcon(QIcon(u":/icons/perunoa.svg"_s));

    int exitCode = 0;
    {
        QtDialogs dialogs;
        TForm1 window(dialogs, QApplication::arguments().mid(1));
        dialogs.SetParentWindow(&window);
        if (!window.ExitRequested()) {
            // A window closed during work is hidden at once and closes for good when the work
            // has stopped; only then does the program end.
            QApplication::setQuitOnLastWindowClosed(false);
            QObject::connect(&window, &TForm1::Closed, &application, &QApplication::quit, Qt::QueuedConnection);
            window.show();
            exitCode = QApplication::exec();
        }
    }
    // Whatever the window handed to the pool (a document being freed, say) ends before the program.
    QThreadPool::globalInstance()->waitForDone();
    return exitCode;
}
