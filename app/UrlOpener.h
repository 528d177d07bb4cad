#pragma once

#include <QUrl>

// Opens a file or an address with the program the desktop chooses for it (the browser for a web
// address or an HTML page). The window receives one, so tests see what would be opened.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // True when the desktop took the request; nothing is shown either way.
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The desktop's own opener.
class DesktopUrlOpener : public UrlOpener
{
public:
    bool OpenUrl(const QUrl& url) override;
};

// One desktop opener for the whole program.
UrlOpener& DesktopOpener();
