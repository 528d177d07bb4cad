/*
 * Lists the candidate folders in order of preference and takes the help page from the first one
 * that holds it as a file.
 */
#include "HelpPage.h"

#include <QDir>
#include <QFileInfo>

QStringList HelpFolders(const QString& executableFolder)
{
    QStringList folders{executableFolder};
#if defined(PERUNOA_HELP_FROM_BIN) && defined(PERUNOA_HELP_DIR)
    // cleanPath resolves any ".." in the joined path, so removeDuplicates can match it with the
    // same folder written plainly.
    folders << QDir::cleanPath(executableFolder + QLatin1Char('/') + QStringLiteral(PERUNOA_HELP_FROM_BIN));
    folders << QStringLiteral(PERUNOA_HELP_DIR);
#endif
    folders.removeDuplicates();
    return folders;
}

QString FindHelpPage(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo page(QDir(folder).filePath(HelpPageName));
        if (page.isFile())
            return page.absoluteFilePath();
    }
    return {};
}

QString HelpNotOpenedMessage(const QString& page)
{
    return QStringLiteral("マニュアルを開くブラウザが見つかりません。\nマニュアルはここにあります:\n") +
           QDir::toNativeSeparators(page);
}
