/*
 * Hands addresses to QDesktopServices through one opener, created at first use.
 */
#include "UrlOpener.h"

#include <QDesktopServices>

UrlOpener& DesktopOpener()
{
    static DesktopUrlOpener opener;
    return opener;
}

bool DesktopUrlOpener::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
