/*
 * Translates between an INI file and the program's settings, and decides where that file lies and
 * how it is loaded and saved. Reading does not fail: missing or unusable values give way to
 * defaults or become empty. SettingsFilePath and IdentityOf both start from an executable's path,
 * such as RunningProgramPath returns. SaveSettingsFile first reads the file in place, has
 * WriteProgramSettings change it in memory and then writes it out whole, so that sections of other
 * names are carried over.
 */
#include "ProgramSettings.h"

#include "AddressText.h"
#include "BodyPictures.h"
#include "PictureRetrieval.h"
#include "SystemReason.h"
#include "ExportRecord.h"
#include "ExportWriter.h"
#include "NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <unistd.h>

namespace settings {

using namespace Qt::Literals::StringLiterals;

namespace {

// Lookups ignore case, so these spellings reach the file only when a section is new.
const QString ProgramSection = u"PROGRAM"_s;
const QString PositionSection = u"POSITION"_s;
const QString OptionSection = u"OPTION"_s;

int ReadNonNegative(const IniFile& file, const QString& key, int fallback)
{
    const std::optional<int> value = file.ReadInteger(PositionSection, key);
    // A negative number counts as missing: "Flags=-1" gives the fallback.
    return value && *value >= 0 ? *value : fallback;
}

// Whether the user could reach a window of this rectangle: not empty, not larger than all screens
// together, and its top strip (title bar and menu bar) on one screen.
bool IsShowable(qint64 left, qint64 top, qint64 right, qint64 bottom, const SettingsDefaults& defaults)
{
    // 64 bits are needed because the edges can be any int: from -2147483648 to 2147483647 the
    // width is 4294967295.
    const qint64 width = right - left;
    const qint64 height = bottom - top;
    if (width <= 0 || height <= 0)
        return false;
    // Without a list of screens the single screen stands in for it. With neither, nothing can be
    // judged and any rectangle that is not empty passes.
    QList<QRect> screens = defaults.Screens;
    if (screens.isEmpty() && defaults.Screen.isValid())
        screens << defaults.Screen;
    if (screens.isEmpty())
        return true;
    // The rectangle around all screens: two of 1920x1080 side by side give 3840x1080.
    QRect desktop;
    for (const QRect& screen : screens)
        desktop |= screen;
    if (width > desktop.width() || height > desktop.height())
        return false;
    // A window smaller than the strip has to show only its own size, otherwise it could never
    // pass.
    const qint64 stripHeight = std::min<qint64>(height, ReachableStripHeight);
    const qint64 stripWidth = std::min<qint64>(width, ReachableStripWidth);
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        const qint64 shownLeft = std::max<qint64>(left, screen.left());
        // The right edge is one past the last pixel, as in the window's own rectangle. A screen at
        // 0 with width 1920 ends at 1920, where QRect::right() would say 1919.
        const qint64 shownRight = std::min<qint64>(right, qint64(screen.left()) + screen.width());
        const qint64 shownTop = std::max<qint64>(top, screen.top());
        const qint64 shownBottom = std::min<qint64>(top + stripHeight, qint64(screen.top()) + screen.height());
        // One screen must show the whole strip; pieces on two screens are not added up.
        return shownRight - shownLeft >= stripWidth && shownBottom - shownTop >= stripHeight;
    });
}

void ReadRectangle(const IniFile& file, const SettingsDefaults& defaults, WindowPlacement& placement)
{
    const QRect& screen = defaults.Screen;
    // The default window takes half the width and two thirds of the height, centred. A 1920x1080
    // screen at 0,0 gives 960x720 with left 480 and top 180.
    const int width = screen.width() / 2;
    const int height = screen.height() * 2 / 3;
    const int centredTop = screen.top() + (screen.height() - height) / 2;
    const int centredLeft = screen.left() + (screen.width() - width) / 2;
    const int top = file.ReadInteger(PositionSection, u"Top"_s).value_or(centredTop);
    const int left = file.ReadInteger(PositionSection, u"Left"_s).value_or(centredLeft);
    // A missing right or bottom edge follows from the edge that was read, not from the centred
    // one: "Left=100" alone on a 1920 wide screen gives 1060.
    const qint64 right = file.ReadInteger(PositionSection, u"Right"_s).value_or(qint64(left) + width);
    const qint64 bottom = file.ReadInteger(PositionSection, u"Bottom"_s).value_or(qint64(top) + height);
    // The rectangle is taken or replaced as a whole, so one bad edge also discards the three good
    // ones.
    if (IsShowable(left, top, right, bottom, defaults)) {
        placement.Left = left;
        placement.Top = top;
        placement.Right = static_cast<int>(right);
        placement.Bottom = static_cast<int>(bottom);
    } else {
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
    // Unlike Flags and ShowCmd, these two may be negative.
    placement.MaxX = file.ReadInteger(PositionSection, u"MaxX"_s).value_or(defaults.Current.MaxX);
    placement.MaxY = file.ReadInteger(PositionSection, u"MaxY"_s).value_or(defaults.Current.MaxY);
    ReadRectangle(file, defaults, placement);
    // Finds the entry written as "State", since key names ignore case. Only 0, 1 and 2 are
    // accepted; anything else falls back to the current state.
    const std::optional<int> state = file.ReadInteger(PositionSection, u"state"_s);
    placement.State = state && *state >= 0 && *state <= 2 ? *state : defaults.Current.State;

    ProgramOptions& options = settings.Options;
    options.SavePicture = file.ReadBool(OptionSection, u"SavePicture"_s).value_or(false);
    options.maglogURL = file.ReadString(OptionSection, u"maglogURL"_s).value_or(defaults.maglogURL);
    // An entry "maglogURL=" is present but empty, so value_or keeps the empty text and the default
    // has to be put back here. An empty PictureFolder, in contrast, is kept.
    if (IniFile::Trimmed(options.maglogURL).isEmpty())
        options.maglogURL = defaults.maglogURL;
    options.PictureFolder = file.ReadString(OptionSection, u"PictureFolder"_s).value_or(defaults.PictureFolder);
    options.ViewSuppress = file.ReadBool(OptionSection, u"ViewSuppress"_s).value_or(false);
    options.CloseQuery = file.ReadBool(OptionSection, u"CloseQuery"_s).value_or(false);
    options.SaveStatus = file.ReadBool(OptionSection, u"SaveStatus"_s).value_or(false);
    options.WordPressForm = file.ReadBool(OptionSection, u"WordPressForm"_s).value_or(false);
    options.SplitSize = file.ReadString(OptionSection, u"SplitSize"_s).value_or(QString());
    options.BodyPictures = file.ReadBool(OptionSection, u"BodyPictures"_s).value_or(false);
    options.PictureRewriteBase =
        convert::PictureRewriteBase(file.ReadString(OptionSection, u"PictureRewriteBase"_s).value_or(QString()));
    // The text is kept as entered, not the parsed size, and is cleared when it gives no size above
    // 0. UndatedTime and PictureProxy below follow the same pattern with their own checks, so a
    // bad entry in the file ends up as an empty option.
    options.MaxPictureSize = file.ReadString(OptionSection, u"MaxPictureSize"_s).value_or(QString()).trimmed();
    if (convert::ParsePictureSize(options.MaxPictureSize) <= 0)
        options.MaxPictureSize.clear();
    options.UndatedTime = file.ReadString(OptionSection, u"UndatedTime"_s).value_or(QString()).trimmed();
    if (!convert::ParseUndatedTime(options.UndatedTime).isValid())
        options.UndatedTime.clear();
    options.PictureProxy = file.ReadString(OptionSection, u"PictureProxy"_s).value_or(QString()).trimmed();
    if (!pictures::IsProxyAddress(options.PictureProxy))
        options.PictureProxy.clear();
    // Site and user are only trimmed here; nothing checks their form at this point.
    options.WordPressSite = file.ReadString(OptionSection, u"WordPressSite"_s).value_or(QString()).trimmed();
    options.WordPressUser = file.ReadString(OptionSection, u"WordPressUser"_s).value_or(QString()).trimmed();
    options.WordPressDraft = file.ReadBool(OptionSection, u"WordPressDraft"_s).value_or(false);
    // The one switch that is on when its key is missing, so a file without it reads as true.
    options.WordPressFeaturedImage = file.ReadBool(OptionSection, u"WordPressFeaturedImage"_s).value_or(true);
    return settings;
}

void WriteProgramSettings(IniFile& file, const ProgramIdentity& identity, const ProgramSettings& settings)
{
    // The program's identity is written in every case, even when the settings themselves are not
    // to be kept.
    file.WriteString(ProgramSection, u"Name"_s, identity.Name);
    file.WriteString(ProgramSection, u"Path"_s, identity.Path);
    file.WriteString(ProgramSection, u"Version"_s, identity.Version);
    const ProgramOptions& options = settings.Options;
    // With both sections gone the next read finds no values and uses the defaults, SaveStatus
    // false among them. Other keys standing in these two sections go as well.
    if (!options.SaveStatus) {
        file.EraseSection(PositionSection);
        file.EraseSection(OptionSection);
        return;
    }
    const WindowPlacement& placement = settings.Placement;
    // In a new file the keys appear in this order; in an existing one each keeps its place.
    const std::pair<const char16_t*, int> position[] = {
        {u"Flags", placement.Flags}, {u"ShowCmd", placement.ShowCmd}, {u"MaxX", placement.MaxX},
        {u"MaxY", placement.MaxY},   {u"Left", placement.Left},       {u"Top", placement.Top},
        {u"Right", placement.Right}, {u"Bottom", placement.Bottom},   {u"State", placement.State},
    };
    for (const auto& [key, value] : position)
        file.WriteInteger(PositionSection, QString::fromUtf16(key), value);
    file.WriteBool(OptionSection, u"SavePicture"_s, options.SavePicture);
    // A password in an address is used while the program runs, never written down.
    file.WriteString(OptionSection, u"maglogURL"_s, pictures::AddressWithoutPassword(options.maglogURL));
    file.WriteString(OptionSection, u"PictureFolder"_s, options.PictureFolder);
    file.WriteBool(OptionSection, u"ViewSuppress"_s, options.ViewSuppress);
    file.WriteBool(OptionSection, u"CloseQuery"_s, options.CloseQuery);
    // Writes 1 whenever it is reached, because the function has returned above when SaveStatus is
    // off. Without this entry the next read would take it as false.
    file.WriteBool(OptionSection, u"SaveStatus"_s, options.SaveStatus);
    file.WriteBool(OptionSection, u"WordPressForm"_s, options.WordPressForm);
    file.WriteString(OptionSection, u"SplitSize"_s, options.SplitSize);
    file.WriteBool(OptionSection, u"BodyPictures"_s, options.BodyPictures);
    file.WriteString(OptionSection, u"PictureRewriteBase"_s, options.PictureRewriteBase);
    file.WriteString(OptionSection, u"MaxPictureSize"_s, options.MaxPictureSize);
    file.WriteString(OptionSection, u"UndatedTime"_s, options.UndatedTime);
    if (!options.PictureProxy.isEmpty())
        file.WriteString(OptionSection, u"PictureProxy"_s, pictures::AddressWithoutPassword(options.PictureProxy));
    // Only once something was published, so that files of earlier versions stay as they were.
    if (!options.WordPressSite.isEmpty() || !options.WordPressUser.isEmpty()) {
        file.WriteString(OptionSection, u"WordPressSite"_s, pictures::AddressWithoutPassword(options.WordPressSite));
        file.WriteString(OptionSection, u"WordPressUser"_s, options.WordPressUser);
        file.WriteBool(OptionSection, u"WordPressDraft"_s, options.WordPressDraft);
        file.WriteBool(OptionSection, u"WordPressFeaturedImage"_s, options.WordPressFeaturedImage);
    }
}

bool IsUnderSystemPrefix(const QString& executablePath)
{
    const auto under = [](const QString& path) {
        // Removes ".." before comparing, so /usr/bin/../../home/app counts as /home/app. The slash
        // after the prefix keeps a folder such as /usrdata from matching.
        const QString clean = QDir::cleanPath(path);
        return clean.startsWith(u"/usr/"_s) || clean.startsWith(u"/opt/"_s);
    };
    // The path is tested as given and then with its links resolved, so a link elsewhere that leads
    // into /usr/ is recognised too.
    if (under(QFileInfo(executablePath).absoluteFilePath()))
        return true;
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist; then only the first test counts.
    return !canonical.isEmpty() && under(canonical);
}

QString SettingsFilePath(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    // Drops only the last suffix: "perunoa.bin" gives "perunoa", and "a.b.c" gives "a.b".
    QString base = executable.completeBaseName();
    // The file goes beside the program when its folder is writable and no system folder:
    // /home/apps/perunoa gives /home/apps/perunoa.ini. Every other case goes on to the user's
    // configuration folder.
    if (!executablePath.isEmpty() && !convert::HasRawBytes(executablePath) && !IsUnderSystemPrefix(executablePath) &&
        QFileInfo(executable.absolutePath()).isWritable())
        return executable.absoluteDir().filePath(base + u".ini"_s);
    // The folder below can be used with any program path, so a name that is empty or has raw bytes
    // is replaced by a fixed one.
    if (base.isEmpty() || convert::HasRawBytes(base))
        base = u"perunoa"_s;
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return config.filePath(u"perunoa/"_s + base + u".ini"_s);
}

ProgramIdentity IdentityOf(const QString& executablePath, const QString& version)
{
    const QFileInfo executable(executablePath);
    QString folder = convert::DisplayNativePath(executable.absolutePath());
    // The folder always ends in a separator, and the root folder, which has one already, does not
    // get a second.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return {convert::DisplayNativePath(executable.fileName()), folder, version};
}

QString RunningProgramPath()
{
    // readlink neither ends the text with a zero nor reports that it cut it off. A result that
    // fills the buffer may therefore be incomplete, and the loop tries again with double the size,
    // 8192 after 4096.
    QByteArray link(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t size = ::readlink("/proc/self/exe", link.data(), size_t(link.size()));
        // When the link cannot be read, Qt's own idea of the program path is used.
        if (size < 0)
            return QCoreApplication::applicationFilePath();
        if (size < link.size())
            return convert::DecodeNativePath(QByteArrayView(link.constData(), size));
        link.resize(link.size() * 2);
    }
}

IniFile LoadSettingsFile(const QString& path)
{
    QFile file(path);
    // Testing for a regular file first keeps folders and pipes from being opened; opening a pipe
    // could wait without end. A missing or unreadable file gives empty settings, not an error.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    // Read no further than the limit: a huge file must not hold up the start or fill the memory.
    const QByteArray bytes = file.read(MaximumSettingsFileSize + 1);
    // The one byte read beyond the limit tells a file of exactly the limit, which is parsed, from
    // a larger one, which counts as empty instead of being parsed in part.
    return bytes.size() > MaximumSettingsFileSize ? IniFile() : IniFile::Parse(bytes);
}

convert::ConvertError SaveSettingsFile(const QString& path, const ProgramIdentity& identity,
                                       const ProgramSettings& settings)
{
    const QString heading = u"設定を保存できませんでした。\n"_s;
    const QString shown = convert::DisplayNativePath(path);
    // Builds the error for a file left untouched. Path and reason go in through one arg call, so a
    // "%2" in the path is not taken for the place of the reason.
    const auto refused = [&](const QString& sentence, const QString& reason) {
        return convert::ConvertError(convert::ErrorKind::OutputFailed, heading + sentence.arg(shown, reason), 0, 0,
                                     path, reason);
    };
    IniFile file;
    // When there is no file yet, saving starts from an empty one.
    if (QFileInfo(path).isFile()) {
        // Keep what the file holds besides our settings; never replace a file we could not read.
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly))
            return refused(u"「%1」を読み込めません: %2"_s,
                           QFileInfo(path).isReadable() ? convert::DeviceReason(existing, convert::FileAccess::Read)
                                                        : u"読み取りの権限がありません"_s);
        const QByteArray bytes = existing.read(MaximumSettingsFileSize + 1);
        // Loading treats such a file as empty, but here that would overwrite its contents with our
        // settings alone, so saving stops with an error.
        if (bytes.size() > MaximumSettingsFileSize)
            return refused(u"「%1」を書き換えませんでした: %2"_s, u"1 MB を超えていて、設定ファイルとして読めません"_s);
        file = IniFile::Parse(bytes);
    }
    WriteProgramSettings(file, identity, settings);
    // On a first save the folder from SettingsFilePath may not exist yet. mkpath also succeeds
    // when it is already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    convert::ExportDestination destination;
    convert::ConvertError result = destination.Open(path);
    // Each step runs only if the one before it succeeded, so a failed Write is never followed by
    // Commit.
    if (!result.IsError())
        result = destination.Write(file.ToBytes());
    if (!result.IsError())
        result = destination.Commit();
    // Errors from the destination get the heading here; those from refused carry it already and
    // have returned before this point.
    if (result.IsError())
        result.Message.prepend(heading);
    return result;
}

} // namespace settings
