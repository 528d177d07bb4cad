// The shortcut commands and the help menu.
#include "Unit1.h"

#include "AboutBox.h"
#include "HelpPage.h"
#include "ProgramSettings.h"
#include "Shortcuts.h"

#include <QCoreApplication>

namespace {

QString Executable()
{
    return settings::RunningProgramPath();
}

} // namespace

void TForm1::DeskTop1Click()
{
    const ShortcutLocation& location = ShortcutLocations[0];
    ToggleShortcut(dialogs_, location, ShortcutFolderPath(location.Folder), Executable());
}

void TForm1::StartMenu1Click()
{
    const ShortcutLocation& location = ShortcutLocations[1];
    ToggleShortcut(dialogs_, location, ShortcutFolderPath(location.Folder), Executable());
}

void TForm1::StartUp1Click()
{
    const ShortcutLocation& location = ShortcutLocations[2];
    ToggleShortcut(dialogs_, location, ShortcutFolderPath(location.Folder), Executable());
}

// Opens the help page in the browser. Without a help page nothing happens; when no browser takes
// it, the window says where the page is.
void TForm1::Help2Click()
{
    const QString page = FindHelpPage(HelpFolders(QCoreApplication::applicationDirPath()));
    if (!page.isEmpty() && !urlOpener_->OpenUrl(QUrl::fromLocalFile(page)))
        dialogs_.ShowMessage(HelpNotOpenedMessage(page));
}

void TForm1::About1Click()
{
    if (dialogs_.ShowAbout(AboutText(ProgramTitle, ProgramVersion, Executable())))
        Site1Click();
}

void TForm1::Site1Click()
{
    urlOpener_->OpenUrl(QUrl(HomeSiteURL));
}
