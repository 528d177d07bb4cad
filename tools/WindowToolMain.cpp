// Measures or pictures the window, for scripts/bench-window and scripts/screenshot:
//   perunoa-window-tool --bench-window FILE
//   perunoa-window-tool --bench-open FILE
//   perunoa-window-tool --bench-convert FILE
//   perunoa-window-tool --screenshot FILE OUT.png
//   perunoa-window-tool --screenshot-about OUT.png
//   perunoa-window-tool --screenshot-picture-log OUT.png
//   perunoa-window-tool --screenshot-publish OUT.png
#include "AboutBox.h"
#include "ConversionRun.h"
#include "Translations.h"
#include "Unit1.h"
#include "WindowTools.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    // Comes first because the fonts, windows and event loops used further down need an application
    // object.
    QApplication application(argc, argv);
    PreferJapaneseFont(); // the pictures show the window as users see it
    InitResources();
    QApplication::setApplicationName(ProgramTitle);
    // QApplication has already taken out the options it handles itself, such as -platform, and
    // mid(1) drops the program name. The option itself still counts, so "--screenshot in.xml
    // out.png" gives a size of 3.
    const QStringList arguments = QApplication::arguments().mid(1);
    // Stays 2 when the option is unknown or has the wrong number of file names, so a script can
    // tell wrong usage from the 1 that the tools return for a failure.
    int exitCode = 2;
    // The size is tested before constFirst(), which must not be called on an empty list.
    if (arguments.size() == 2 && arguments.constFirst() == u"--bench-window"_s) {
        exitCode = RunWindowBenchmark(arguments.at(1));
    } else if (arguments.size() == 2 && arguments.constFirst() == u"--bench-open"_s) {
        exitCode = RunOpenBenchmark(arguments.at(1));
    } else if (arguments.size() == 2 && arguments.constFirst() == u"--bench-convert"_s) {
        exitCode = RunConvertBenchmark(arguments.at(1));
    } else if (arguments.size() == 3 && arguments.constFirst() == u"--screenshot"_s) {
        exitCode = SaveWindowScreenshot(arguments.at(1), arguments.at(2));
    } else if (arguments.size() == 2 && arguments.constFirst() == u"--screenshot-about"_s) {
        exitCode = SaveAboutScreenshot(arguments.at(1));
    } else if (arguments.size() == 2 && arguments.constFirst() == u"--screenshot-picture-log"_s) {
        exitCode = SavePictureLogScreenshot(arguments.at(1));
    } else if (arguments.size() == 2 && arguments.constFirst() == u"--screenshot-publish"_s) {
        exitCode = SavePublishScreenshot(arguments.at(1));
    } else {
        std::fputs("usage: perunoa-window-tool --bench-window FILE\n"
                   "       perunoa-window-tool --bench-open FILE\n"
                   "       perunoa-window-tool --bench-convert FILE\n"
                   "       perunoa-window-tool --screenshot FILE OUT.png\n"
                   "       perunoa-window-tool --screenshot-about OUT.png\n"
                   "       perunoa-window-tool --screenshot-picture-log OUT.png\n"
                   "       perunoa-window-tool --screenshot-publish OUT.png\n",
                   stderr);
    }
    // Each branch sets exitCode and falls through to here instead of returning, so this wait also
    // follows a failed run and comes before application is destroyed.
    convert::WorkPool().WaitForDone();
    return exitCode;
}
