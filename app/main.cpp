#include "QtDialogs.h"
#include "Translations.h"
#include "Unit1.h"
#include "WindowTools.h"

#include <QApplication>
#include <QIcon>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    InitResources();
    InstallJapaneseTranslations(application);
    QApplication::setApplicationName(ProgramTitle);
    QApplication::setApplicationDisplayName(ProgramTitle);
    QApplication::setApplicationVersion(QStringLiteral(PERUNOA_VERSION));
    QApplication::setWindowIcon(QIcon(u":/icons/perunoa.svg"_s));

    QStringList arguments = QApplication::arguments().mid(1);
    // Hidden options for the benchmark and screenshot scripts.
    if (arguments.size() == 2 && arguments.constFirst() == u"--bench-window"_s)
        return RunWindowBenchmark(arguments.at(1));
    if (arguments.size() == 3 && arguments.constFirst() == u"--screenshot"_s)
        return SaveWindowScreenshot(arguments.at(1), arguments.at(2));

    QtDialogs dialogs;
    TForm1 window(dialogs, arguments);
    dialogs.SetParentWindow(&window);
    if (window.ExitRequested())
        return 0;
    window.show();
    return QApplication::exec();
}
