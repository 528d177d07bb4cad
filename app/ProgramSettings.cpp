/*
 * Turns the contents of an ini file into window placement and options and back, and moves that
 * placement between a QWidget and plain numbers. On the way in, LoadSettingsFile parses the file
 * and ReadProgramSettings fills each gap from the caller's defaults, so an empty IniFile still
 * gives complete settings; ApplyPlacement then puts the placement on a window. On the way out,
 * PlacementOf captures the window and SaveSettingsFile merges the settings into what the file
 * already holds. No state is kept between calls.
 */
#include "ProgramSettings.h"

#include "ExportWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ProgramSection = u"PROGRAM"_s;
const QString PositionSection = u"POSITION"_s;
const QString OptionSection = u"OPTION"_s;

// A negative number counts as missing: -1 gives the fallback, while 0 is kept.
int ReadNonNegative(const IniFile& file, const QString& key, int fallback)
{
    const std::optional<int> value = file.ReadInteger(PositionSection, key);
    return value && *value >= 0 ? *value : fallback;
}

// Whether some screen could show the rectangle: not empty, not larger than all screens together, on
// at least one of them.
bool IsShowable(qint64 left, qint64 top, qint64 right, qint64 bottom, const SettingsDefaults& defaults)
{
    // Worked out in 64 bits because the edges come from the file: left -2000000000 and right
    // 2000000000 are 4000000000 apart, more than an int holds.
    const qint64 width = right - left;
    const qint64 height = bottom - top;
    if (width <= 0 || height <= 0)
        return false;
    QList<QRect> screens = defaults.Screens;
    if (screens.isEmpty() && defaults.Screen.isValid())
        screens << defaults.Screen;
    // With no screen known there is nothing to compare with, so a rectangle that is not empty
    // passes.
    if (screens.isEmpty())
        return true;
    // The bounding box of the screens: two of 1920x1080 side by side give 3840x1080. With uneven
    // screens it also covers gaps between them, which is why the overlap with a single screen is
    // tested separately below.
    QRect desktop;
    for (const QRect& screen : screens)
        desktop |= screen;
    if (width > desktop.width() || height > desktop.height())
        return false;
    // Width and height fit an int here, being no larger than the desktop's. Any overlap is enough,
    // so a window partly off the screen keeps its place.
    const QRect rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
    return std::any_of(screens.begin(), screens.end(),
                       [&rect](const QRect& screen) { return screen.intersects(rect); });
}

// The fallback is half the screen's width and two thirds of its height, centred: a 1920x1080
// screen at 0,0 gives 960x720 at left 480, top 180.
void ReadRectangle(const IniFile& file, const SettingsDefaults& defaults, WindowPlacement& placement)
{
    const QRect& screen = defaults.Screen;
    const int width = screen.width() / 2;
    const int height = screen.height() * 2 / 3;
    const int centredTop = screen.top() + (screen.height() - height) / 2;
    const int centredLeft = screen.left() + (screen.width() - width) / 2;
    const int top = file.ReadInteger(PositionSection, u"Top"_s).value_or(centredTop);
    const int left = file.ReadInteger(PositionSection, u"Left"_s).value_or(centredLeft);
    // A missing right or bottom edge follows the left or top actually used, so Left=100 alone on a
    // 1920 wide screen gives 1060. The sum is 64-bit so that a huge Left cannot overflow it.
    const qint64 right = file.ReadInteger(PositionSection, u"Right"_s).value_or(qint64(left) + width);
    const qint64 bottom = file.ReadInteger(PositionSection, u"Bottom"_s).value_or(qint64(top) + height);
    if (IsShowable(left, top, right, bottom, defaults)) {
        placement.Left = left;
        placement.Top = top;
        placement.Right = static_cast<int>(right);
        placement.Bottom = static_cast<int>(bottom);
    } else {
        // All four edges fall back together; mixing stored and centred ones could give an odd
        // size.
        placement.Left = centredLeft;
        placement.Top = centredTop;
        placement.Right = centredLeft + width;
        placement.Bottom = centredTop + height;
    }
}

} // namespace

ProgramSettings ReadProgramSettings(const IniFile& file, const SettingsDefaults& defaults)
{
    ProgramSettings settings;
    WindowPlacement& placement = settings.Placement;
    placement.Flags = ReadNonNegative(file, u"Flags"_s, defaults.Current.Flags);
    placement.ShowCmd = ReadNonNegative(file, u"ShowCmd"_s, defaults.Current.ShowCmd);
    placement.MaxX = file.ReadInteger(PositionSection, u"MaxX"_s).value_or(defaults.Current.MaxX);
    placement.MaxY = file.ReadInteger(PositionSection, u"MaxY"_s).value_or(defaults.Current.MaxY);
    ReadRectangle(file, defaults, placement);
    const std::optional<int> state = file.ReadInteger(PositionSection, u"state"_s);
    placement.State = state && *state >= 0 && *state <= 2 ? *state : defaults.Current.State;

    ProgramOptions& options = settings.Options;
    options.SavePicture = file.ReadBool(OptionSection, u"SavePicture"_s).value_or(false);
    options.maglogURL = file.ReadString(OptionSection, u"maglogURL"_s).value_or(defaults.maglogURL);
    // A URL that is blank once trimmed counts as missing. PictureFolder below has no such check:
    // an empty value that was read stays empty.
    if (IniFile::Trimmed(options.maglogURL).isEmpty())
        options.maglogURL = defaults.maglogURL;
    options.PictureFolder = file.ReadString(OptionSection, u"PictureFolder"_s).value_or(defaults.PictureFolder);
    options.ViewSuppress = file.ReadBool(OptionSection, u"ViewSuppress"_s).value_or(false);
    options.CloseQuery = file.ReadBool(OptionSection, u"CloseQuery"_s).value_or(false);
    options.SaveStatus = file.ReadBool(OptionSection, u"SaveStatus"_s).value_or(false);
    options.WordPressForm = file.ReadBool(OptionSection, u"WordPressForm"_s).value_or(false);
    return settings;
}

// Edits file in place and leaves sections other than these three alone. The program's identity is
// written whatever the options say.
void WriteProgramSettings(IniFile& file, const ProgramIdentity& identity, const ProgramSettings& settings)
{
    file.WriteString(ProgramSection, u"Name"_s, identity.Name);
    file.WriteString(ProgramSection, u"Path"_s, identity.Path);
    file.WriteString(ProgramSection, u"Version"_s, identity.Version);
    const ProgramOptions& options = settings.Options;
    // Without SaveStatus both sections go entirely, unknown keys included. The next read then
    // finds no SaveStatus, takes it as false and uses the defaults for the rest.
    if (!options.SaveStatus) {
        file.EraseSection(PositionSection);
        file.EraseSection(OptionSection);
        return;
    }
    const WindowPlacement& placement = settings.Placement;
    const std::pair<const char16_t*, int> position[] = {
        {u"Flags", placement.Flags}, {u"ShowCmd", placement.ShowCmd}, {u"MaxX", placement.MaxX},
        {u"MaxY", placement.MaxY},   {u"Left", placement.Left},       {u"Top", placement.Top},
        {u"Right", placement.Right}, {u"Bottom", placement.Bottom},   {u"State", placement.State},
    };
    for (const auto& [key, value] : position)
        file.WriteInteger(PositionSection, QString::fromUtf16(key), value);
    file.WriteBool(OptionSection, u"SavePicture"_s, options.SavePicture);
    file.WriteString(OptionSection, u"maglogURL"_s, options.maglogURL);
    file.WriteString(OptionSection, u"PictureFolder"_s, options.PictureFolder);
    file.WriteBool(OptionSection, u"ViewSuppress"_s, options.ViewSuppress);
    file.WriteBool(OptionSection, u"CloseQuery"_s, options.CloseQuery);
    file.WriteBool(OptionSection, u"SaveStatus"_s, options.SaveStatus);
    file.WriteBool(OptionSection, u"WordPressForm"_s, options.WordPressForm);
}

// Only the last suffix is replaced: "tool.1.exe" gives "tool.1.ini". The file sits beside the
// executable if that folder is writable, otherwise in the user's configuration folder, so the
// answer can change with the folder's permissions.
QString SettingsFilePath(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    const QString name = executable.completeBaseName() + u".ini"_s;
    if (QFileInfo(executable.absolutePath()).isWritable())
        return executable.absoluteDir().filePath(name);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(name);
}

ProgramIdentity IdentityOf(const QString& executablePath, const QString& version)
{
    const QFileInfo executable(executablePath);
    QString folder = QDir::toNativeSeparators(executable.absolutePath());
    // A root folder such as "C:\" already ends in a separator and must not get a second one.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return {executable.fileName(), folder, version};
}

// A missing file and one that cannot be opened both give an empty IniFile, with no error reported.
IniFile LoadSettingsFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return IniFile::Parse(file.readAll());
}

// Returns an empty string on success, otherwise a message to show the user.
QString SaveSettingsFile(const QString& path, const ProgramIdentity& identity, const ProgramSettings& settings)
{
    const QString heading = u"設定を保存できませんでした。\n"_s;
    IniFile file;
    QFile existing(path);
    if (QFileInfo(path).isFile()) {
        // Keep what the file holds besides our settings; never replace a file we could not read.
        if (!existing.open(QIODevice::ReadOnly))
            return heading +
                   u"「%1」を読み込めません: %2"_s.arg(QDir::toNativeSeparators(path), existing.errorString());
        file = IniFile::Parse(existing.readAll());
        // Closed before the same path is opened for writing, since Windows can refuse to replace a
        // file that is still open.
        existing.close();
    }
    WriteProgramSettings(file, identity, settings);
    QDir().mkpath(QFileInfo(path).absolutePath());
    convert::ExportDestination destination;
    convert::ConvertError result = destination.Open(path);
    // Each step runs only if the one before succeeded, so Commit() is never reached after a failed
    // write and the message is that of the first failure.
    if (!result.IsError())
        result = destination.Write(file.ToBytes());
    if (!result.IsError())
        result = destination.Commit();
    return result.IsError() ? heading + result.Message : QString();
}

WindowPlacement PlacementOf(const QWidget& window)
{
    WindowPlacement placement;
    const Qt::WindowStates states = window.windowState();
    const bool minimized = states.testFlag(Qt::WindowMinimized);
    const bool maximized = states.testFlag(Qt::WindowMaximized) || states.testFlag(Qt::WindowFullScreen);
    // Minimized wins over maximized: a window that is both gets State 1 and ShowCmd 2, and only
    // Flags records that it was maximized. Full screen is stored as maximized.
    placement.State = minimized ? 1 : maximized ? 2 : 0;
    placement.ShowCmd = minimized ? 2 : maximized ? 3 : 1;
    placement.Flags = minimized && maximized ? PlacementRestoresMaximized : 0;
    if (maximized && !minimized) {
        placement.MaxX = window.geometry().left();
        placement.MaxY = window.geometry().top();
    }
    // The geometry the window has when neither maximized nor minimized, so that restoring it later
    // gives the former size.
    QRect normal = window.normalGeometry();
    if (!normal.isValid())
        normal = window.geometry();
    placement.Left = normal.left();
    placement.Top = normal.top();
    // One past the last pixel, unlike QRect::right(): left 100 and width 800 give 900, not 899.
    // IsShowable() relies on this when it takes right - left as the width.
    placement.Right = normal.left() + normal.width();
    placement.Bottom = normal.top() + normal.height();
    return placement;
}

// Uses only the rectangle, State and Flags. The geometry is set before the state, so a maximized
// window has a normal size to return to.
void ApplyPlacement(QWidget& window, const WindowPlacement& placement)
{
    window.setGeometry(placement.Rect());
    Qt::WindowStates states = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    // The reverse of PlacementOf(): State 1 with the flag sets both bits, so the window starts
    // minimized and opens maximized.
    if (placement.State == 2 || (placement.State == 1 && (placement.Flags & PlacementRestoresMaximized)))
        states |= Qt::WindowMaximized;
    if (placement.State == 1)
        states |= Qt::WindowMinimized;
    window.setWindowState(states);
}
