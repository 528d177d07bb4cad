#pragma once

#include "IniFile.h"

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// The window's placement under the names the settings file has always used. Left, Top, Right and
// Bottom are the restored (normal) rectangle, Right and Bottom just past its last pixel.
struct WindowPlacement
{
    int Flags = 0;   // PlacementRestoresMaximized when a minimised window comes back maximised
    int ShowCmd = 1; // 1 normal, 2 minimised, 3 maximised
    int MaxX = -1;   // the maximised window's top left; -1 while it is not maximised
    int MaxY = -1;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int State = 0; // 0 normal, 1 minimised, 2 maximised

    QRect Rect() const { return QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)); }
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};
inline constexpr int PlacementRestoresMaximized = 2;

// The options kept between runs: the five check marks and the two picture settings.
struct ProgramOptions
{
    bool SavePicture = false;
    QString maglogURL;
    QString PictureFolder;
    bool ViewSuppress = false;
    bool CloseQuery = false;
    bool SaveStatus = false;
    bool WordPressForm = false; // records are written in the form WordPress's importer reads whole

    friend bool operator==(const ProgramOptions&, const ProgramOptions&) = default;
};

struct ProgramSettings
{
    WindowPlacement Placement;
    ProgramOptions Options;
};

// What reading falls back on for a missing value.
struct SettingsDefaults
{
    WindowPlacement Current; // the window's placement now: flags, show command, maximised position, state
    QRect Screen;            // the window is half as wide and two thirds as high as this, centred on it
    QList<QRect> Screens;    // a rectangle on none of these counts as missing
    QString maglogURL;       // DefaultBlogURL
    QString PictureFolder;   // the user's pictures folder
};

// What the PROGRAM section says about the program that wrote the file.
struct ProgramIdentity
{
    QString Name;    // the executable's file name
    QString Path;    // its folder, ending with a separator
    QString Version; // ProgramVersion
};

// Reads every setting, each falling back to its default when it is missing or out of its range:
// a negative Flags or ShowCmd, a State outside 0 to 2, a rectangle that is empty, larger than all
// screens together or on no screen at all (then the whole rectangle takes its default). A maglogURL
// of nothing but blanks reads as the default; otherwise it and PictureFolder are taken as they are.
ProgramSettings ReadProgramSettings(const IniFile& file, const SettingsDefaults& defaults);

// Writes PROGRAM always, and POSITION and OPTION when SaveStatus is set; otherwise both sections
// are removed. Everything else in the file stays.
void WriteProgramSettings(IniFile& file, const ProgramIdentity& identity, const ProgramSettings& settings);

// Where the settings of the program at executablePath live: beside it, with its base name and
// ".ini", when its folder is writable; otherwise under that name in the user's configuration folder.
QString SettingsFilePath(const QString& executablePath);

// The identity of the program at executablePath.
ProgramIdentity IdentityOf(const QString& executablePath, const QString& version);

// The settings file at path; a missing or unreadable file reads as empty.
IniFile LoadSettingsFile(const QString& path);

// Writes the settings into the file at path, keeping the rest of what it holds, atomically (a failed
// write leaves the earlier file as it was). Returns an empty text on success, otherwise a Japanese
// message that names the file and the reason.
QString SaveSettingsFile(const QString& path, const ProgramIdentity& identity, const ProgramSettings& settings);

// The placement of a top-level window as the settings file keeps it.
WindowPlacement PlacementOf(const QWidget& window);
// Sizes and places a window that is not yet shown, and sets the state it will show in.
void ApplyPlacement(QWidget& window, const WindowPlacement& placement);
