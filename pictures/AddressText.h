#pragma once

// Addresses as the user writes them for pictures: a proxy, and the text of an address that may
// carry a password.

#include <QString>

namespace pictures {

// The address without the password it may carry ("https://taro:pw@host/" gives
// "https://taro@host/"); any other text is given back as it is.
QString AddressWithoutPassword(const QString& address);

// Whether text names a proxy as curl takes it: "host:port" or an http, https, socks4, socks5 or
// socks5h address with a host. Blanks around it do not count; empty text is no proxy.
bool IsProxyAddress(const QString& text);

} // namespace pictures
