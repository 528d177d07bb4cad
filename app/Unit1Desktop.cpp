// The shortcut commands and the help menu.
#include "Unit1.h"

#include "AboutBox.h"
#include "HelpPage.h"
#include "Shortcuts.h"
#include "Unit_Win7Taskbar.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QString Executable()
{
    return QCoreApplication::applicationFilePath();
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

void TForm1::StartTaskbarProgress()
{
    taskbarIndex_ = -1;
    SetTaskbarProgressState(2);
}

// The run reports its entries from worker threads; the button learns of them here, on the window's
// thread, a few times a second and once more at the end. Values in between may be left out, but the
// shown entry only ever moves on, and a complete run ends at count - 1 of count - 1.
void TForm1::ShowTaskbarProgress(int index, int count)
{
    if (count <= 0 || index <= taskbarIndex_)
        return;
    taskbarIndex_ = std::min(index, count - 1);
    SetTaskbarProgressValue(quint64(taskbarIndex_), quint64(count - 1));
}
