/*
 * Judges and cleans address text with QUrl, on parsed copies, so what the user typed is changed
 * only where a password is cut out.
 */
#include "AddressText.h"

#include <QUrl>

namespace pictures {

using namespace Qt::Literals::StringLiterals;

QString AddressWithoutPassword(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.password().isEmpty())
        return address;
    return url.adjusted(QUrl::RemovePassword).toString();
}

bool IsProxyAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u' '))
        return false;
    const QUrl url(trimmed.contains(u"://"_s) ? trimmed : u"http://"_s + trimmed, QUrl::StrictMode);
    static const QStringList schemes = {u"http"_s, u"https"_s, u"socks4"_s, u"socks5"_s, u"socks5h"_s};
    return url.isValid() && schemes.contains(url.scheme()) && !url.host().isEmpty();
}

} // namespace pictures
