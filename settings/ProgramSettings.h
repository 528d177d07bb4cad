#pragma once

#include "ConvertError.h"
#include "IniFile.h"

#include <QList>
#include <QRect>
#include <QString>

namespace settings {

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
    bool WordPressForm = false;         // records are written in the form WordPress's importer reads whole
    QString SplitSize;                  // Save As writes files of at most this size ("2M"); empty: one file
    bool BodyPictures = false;          // also fetch the pictures the bodies reference on the blog's address
    QString PictureRewriteBase = {};    // where arrived pictures live, ending in "/"; empty: no rewriting
    QString MaxPictureSize = {};        // the largest picture fetched ("50M"); empty: the usual limit
    QString UndatedTime = {};           // WordPress form: the time undated entries get, YYYY-MM-DD HH:MM:SS;
                                        // empty: chosen so that no post arrives scheduled
    QString PictureProxy = {};          // the proxy pictures go through; empty: the environment's (http_proxy ...)
    QString WordPressSite = {};         // the WordPress site last published into; empty: none yet
    QString WordPressUser = {};         // the user it was published as (its password is never kept here)
    bool WordPressDraft = false;        // posts published as drafts
    bool WordPressFeaturedImage = true; // the first picture as the post's featured image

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
    QList<QRect> Screens;    // a rectangle whose top strip is on none of these counts as missing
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

// A settings file larger than this is no settings file of ours: it reads as empty and is never
// rewritten.
inline constexpr qint64 MaximumSettingsFileSize = 1024 * 1024;

// The part of a window that must lie on one screen for the user to reach it: a strip along its top,
// where the title bar and the menu bar are, this high and at least this wide (or the whole width).
inline constexpr int ReachableStripHeight = 24;
inline constexpr int ReachableStripWidth = 100;

// Reads every setting, each falling back to its default when it is missing or out of its range:
// a negative Flags or ShowCmd, a State outside 0 to 2, a rectangle that is empty, larger than all
// screens together or whose top strip (ReachableStrip*) lies on no one screen (then the whole
// rectangle takes its default). A maglogURL of nothing but blanks reads as the default; otherwise it
// and PictureFolder are taken as they are. A PictureRewriteBase that is no address and a
// MaxPictureSize that is no size read as missing (empty).
ProgramSettings ReadProgramSettings(const IniFile& file, const SettingsDefaults& defaults);

// Writes PROGRAM always, and POSITION and OPTION when SaveStatus is set; otherwise both sections
// are removed. Everything else in the file stays.
void WriteProgramSettings(IniFile& file, const ProgramIdentity& identity, const ProgramSettings& settings);

// Where the settings of the program at executablePath live. A copy installed under a system prefix
// (/usr, /opt) keeps them in the user's configuration folder, as perunoa/<base name>.ini; a copy in a
// folder of its own keeps them beside itself, with its base name and ".ini", when that folder is
// writable, and otherwise in the configuration folder as an installed copy does. A path that carries
// bytes that are not UTF-8 (see convert::DecodeNativePath) counts as unwritable, and such a base name
// becomes "perunoa".
QString SettingsFilePath(const QString& executablePath);

// Whether executablePath lies under a system prefix (/usr, /opt), where programs are installed.
bool IsUnderSystemPrefix(const QString& executablePath);

// The identity of the program at executablePath (bytes that are not UTF-8 shown as U+FFFD).
ProgramIdentity IdentityOf(const QString& executablePath, const QString& version);

// The running program's path, carried as the bytes the system gives (convert::DecodeNativePath), so
// that a folder whose name is not UTF-8 still gives the path; empty when the system tells none.
QString RunningProgramPath();

// The settings file at path; a missing, unreadable or oversized (MaximumSettingsFileSize) file, or
// anything but a regular file, reads as empty.
IniFile LoadSettingsFile(const QString& path);

// Writes the settings into the file at path, keeping the rest of what it holds, atomically (a failed
// write leaves the earlier file as it was). A file that cannot be read or is oversized is left alone.
// On failure the error's Message begins "設定を保存できませんでした。" and names the file and the
// reason in Japanese (Path and Reason alone as well).
convert::ConvertError SaveSettingsFile(const QString& path, const ProgramIdentity& identity,
                                       const ProgramSettings& settings);

} // namespace settings
