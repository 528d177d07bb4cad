// The Options menu's picture settings, and what the window shows of a run's pictures.
#include "Unit1.h"

#include <QAction>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

void TForm1::SavePicture1Click()
{
    const bool on = SavePicture1->isChecked();
    SetURL1->setEnabled(on);
    SetFolder1->setEnabled(on);
    // Switching retrieval on without an address asks for it at once (never while the window is made).
    if (isVisible() && SetURL1->isEnabled() && maglogURL == DefaultBlogURL)
        SetURL1Click();
}

void TForm1::SetURL1Click()
{
    const QString address = dialogs_.InputBox(ProgramTitle, u"対象maglogのURLを設定"_s, maglogURL);
    if (address == maglogURL)
        return;
    maglogURL = address;
    dialogs_.ShowMessage(u"対象maglogのURLを設定しました"_s + u'\n' + maglogURL);
    SetStatus(u"対象: "_s + maglogURL);
}

void TForm1::SetFolder1Click()
{
    // Built first, so that it names the folder even when that no longer exists.
    const QString text = u"画像保存用フォルダを設定"_s + u"\n\n"_s + u"現在の設定は "_s + PictureFolder;
    if (!QFileInfo(PictureFolder).isDir())
        PictureFolder.clear();
    const std::optional<QString> chosen = dialogs_.BrowseForFolder(text, PictureFolder);
    if (!chosen)
        return;
    PictureFolder = *chosen;
    if (!PictureFolder.endsWith(u'/'))
        PictureFolder += u'/';
    dialogs_.ShowMessage(u"画像保存用フォルダに設定しました"_s + u'\n' + PictureFolder);
    SetStatus(u"画像保存先: "_s + PictureFolder);
}

void TForm1::ShowPicturesProgress(int done, int total)
{
    SetStatus(u"画像を取り戻しています (%1/%2)"_s.arg(done).arg(total));
}

void TForm1::FinishPictures(int arrived, const convert::ConvertError&)
{
    const QString converted = QString::number(convertedCount_);
    // Every picture that did not arrive goes into the run's log (and so into the status bar's tooltip).
    if (const QString missing = work_->PicturesLog(); !missing.isEmpty())
        SetRunLog(runLog_.isEmpty() || runLog_.endsWith(u'\n') ? runLog_ + missing : runLog_ + u'\n' + missing);
    if (arrived > 0)
        SetStatus(converted + u"記事の変換と"_s + QString::number(arrived) + u"画像の取戻しが完了しました。"_s);
    else
        SetStatus(converted + u"記事の変換が完了しました。"_s);
    SetCommandState(CommandState::Converted);
    emit RunFinished();
}
