#pragma once

#include "UrlOpener.h"

#include <QList>
#include <QUrl>

// Opens nothing; keeps the addresses it was asked to open.
class RecordingOpener : public UrlOpener
{
public:
    QList<QUrl> Opened;
    bool Accepts = true; // false: as if no browser were installed

    bool OpenUrl(const QUrl& url) override
    {
        Opened << url;
        return Accepts;
    }
};
