/*
 * Runs a local event loop for 500 ms after show(), so the box is laid out and painted before the
 * grab; a failed save gives 1.
 */
#include "AboutBox.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>

int SaveAboutScreenshot(const QString& out)
{
    AboutBox box(AboutText(ProgramTitle, ProgramVersion, QCoreApplication::applicationFilePath()),
                 QIcon(QStringLiteral(":/icons/perunoa.svg")));
    box.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    return box.grab().save(out, "PNG") ? 0 : 1;
}
