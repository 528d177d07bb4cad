#include "WindowTools.h"

#include "AboutBox.h"
#include "Unit1.h"

#include <QEventLoop>
#include <QIcon>
#include <QTimer>

int SaveAboutScreenshot(const QString& out)
{
    // Pictured as an installed copy shows it, not with the path of the tool taking the picture.
    AboutBox box(AboutText(ProgramTitle, ProgramVersion, QStringLiteral("/usr/bin/perunoa")),
                 QIcon(QStringLiteral(":/icons/perunoa.svg")));
    box.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    return box.grab().save(out, "PNG") ? 0 : 1;
}
