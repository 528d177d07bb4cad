#pragma once

#include "ConvertError.h"

#include <QByteArray>
#include <QString>

#include <array>

class Dialogs;

// Shortcuts to the program: a desktop entry file in the desktop folder, in the applications menu
// folder or in the autostart folder (which starts the program when the user logs in).

enum class ShortcutFolder
{
    Desktop,
    Applications,
    Autostart,
};

// One place a shortcut can go, with the name the questions give it.
struct ShortcutLocation
{
    ShortcutFolder Folder;
    QString PlaceName;
};

// The rows of the three shortcut commands: desktop, menu, autostart.
inline const std::array<ShortcutLocation, 3> ShortcutLocations{{
    {ShortcutFolder::Desktop, QStringLiteral("デスクトップ")},
    {ShortcutFolder::Applications, QStringLiteral("スタートメニューのプログラム")},
    {ShortcutFolder::Autostart, QStringLiteral("スタートアップ")},
}};

// The shortcut's file name: the program's title with the desktop entry extension.
inline const QString ShortcutFileName = QStringLiteral("ペルノア.desktop");

// The user's folder for folder (from the XDG settings), ending with a separator. The folder need
// not exist yet.
QString ShortcutFolderPath(ShortcutFolder folder);

// executable as one argument of a desktop entry's Exec value: quoted, with the characters the
// quoting and the value's own escapes reserve escaped, and % doubled.
QString ExecArgument(const QString& executable);

// The desktop entry that starts executable, UTF-8. An executable whose path holds % is started
// through env, so that launchers find the program before they read the %% in its path as %.
QByteArray DesktopEntryText(const QString& executable);

// Writes the shortcut to executable at path (creating its folder when missing), atomically; a
// symbolic link at path is replaced, never written through. On failure the error (OutputFailed) names
// path and the Japanese reason: a folder of that name, an executable path that is empty or not UTF-8
// (a desktop entry is UTF-8 text and cannot hold it), a full disk, no permission.
convert::ConvertError SaveShortcut(const QString& path, const QString& executable);

// The shortcut command for one place: removes the shortcut in folderPath (a folder path ending with
// a separator) when a file of its name is there, otherwise makes one to executable, asking first
// and telling the outcome through dialogs (a failure with its reason on a line of its own).
void ToggleShortcut(Dialogs& dialogs, const ShortcutLocation& location, const QString& folderPath,
                    const QString& executable);
