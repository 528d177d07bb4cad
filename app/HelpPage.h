#pragma once

#include <QString>
#include <QStringList>

// The help page's file name.
inline const QString HelpPageName = QStringLiteral("perunoa.html");

// Where the help page may be, in the order looked at: beside the executable in executableFolder
// (a build or an unpacked copy), then the data folder of an installed copy, found from the
// executable's folder and at the place the program was installed to.
QStringList HelpFolders(const QString& executableFolder);

// The first help page found in folders, or empty when there is none.
QString FindHelpPage(const QStringList& folders);

// What F1 says when no browser or other opener took the help page at page.
QString HelpNotOpenedMessage(const QString& page);
