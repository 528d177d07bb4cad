/*
 * Fills a publishing dialog with sample answers, shows it, lets the event loop run for half a
 * second and writes the dialog's picture as a PNG.
 */
#include "WindowTools.h"

#include "PublishDialog.h"

#include <QEventLoop>
#include <QTimer>

int SavePublishScreenshot(const QString& out)
{
    PublishQuestion question;
    question.Offered = {QStringLiteral("https://blog.example.jp/"),
                        QStringLiteral("yumi"),
                        QStringLiteral("abcd efgh ijkl mnop qrst uvwx"),
                        false,
                        true,
                        true};
    question.KeyringAvailable = true;
    PublishDialog dialog(question);
    dialog.show();
    QEventLoop settle;
    // Only this timer ends the loop below.
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    return dialog.grab().save(out, "PNG") ? 0 : 1;
}
