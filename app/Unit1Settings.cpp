// The window's part in the settings file: read while the window is made, written when it agrees
// to close.
#include "Unit1.h"

#include "SplitExport.h"

#include "WindowGeometry.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;
using namespace settings;

namespace {

// The user's pictures folder, ending with a separator.
QString UserPicturesFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

QString DefaultSettingsPath()
{
    return SettingsFilePath(RunningProgramPath());
}

// Sizes and places the window, restores the check marks and the two picture settings; whatever
// the file lacks takes its first-start value.
void TForm1::ReadSettings()
{
    PictureFolder = UserPicturesFolder();
    SettingsDefaults defaults;
    defaults.Current = PlacementOf(*this);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        defaults.Screen = screen->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        defaults.Screens << screen->geometry();
    defaults.maglogURL = DefaultBlogURL;
    defaults.PictureFolder = PictureFolder;
    const IniFile file = settingsPath_.isEmpty() ? IniFile() : LoadSettingsFile(settingsPath_);
    const ProgramSettings settings = ReadProgramSettings(file, defaults);

    ApplyPlacement(*this, settings.Placement);
    const ProgramOptions& options = settings.Options;
    SavePicture1->setChecked(options.SavePicture);
    maglogURL = options.maglogURL;
    PictureFolder = options.PictureFolder;
    ViewSuppress1->setChecked(options.ViewSuppress);
    CloseQuery1->setChecked(options.CloseQuery);
    SaveStatus1->setChecked(options.SaveStatus);
    WordPress1->setChecked(options.WordPressForm);
    SplitSize = convert::ParseSplitSize(options.SplitSize) > 0 ? options.SplitSize : QString();
    BodyPictures1->setChecked(options.BodyPictures);
    PictureRewriteBase = options.PictureRewriteBase;
    MaxPictureSize = options.MaxPictureSize;
    UndatedTime = options.UndatedTime;
    PictureProxy = options.PictureProxy;
    PublishChoice.Site = options.WordPressSite;
    PublishChoice.User = options.WordPressUser;
    PublishChoice.Draft = options.WordPressDraft;
    PublishChoice.FeaturedImage = options.WordPressFeaturedImage;
}

// Writes the settings file; a file that cannot be written is reported and the window closes all
// the same. A run that the command line ended writes nothing.
void TForm1::WriteSettings()
{
    if (settingsPath_.isEmpty() || exitRequested_)
        return;
    ProgramSettings settings;
    settings.Placement = PlacementOf(*this);
    settings.Options = {SavePicture1->isChecked(),
                        maglogURL,
                        PictureFolder,
                        ViewSuppress1->isChecked(),
                        CloseQuery1->isChecked(),
                        SaveStatus1->isChecked(),
                        WordPress1->isChecked(),
                        SplitSize,
                        BodyPictures1->isChecked(),
                        PictureRewriteBase,
                        MaxPictureSize,
                        UndatedTime,
                        PictureProxy,
                        PublishChoice.Site,
                        PublishChoice.User,
                        PublishChoice.Draft,
                        PublishChoice.FeaturedImage};
    const convert::ConvertError failure =
        SaveSettingsFile(settingsPath_, IdentityOf(RunningProgramPath(), ProgramVersion), settings);
    if (failure.IsError())
        dialogs_.ShowMessage(failure.Message);
}
