// The picture options and the retrieval of the pictures after a conversion run.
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

void TForm1::StartRetrieval(const std::vector<convert::EntryPictures>& pictures, int convertedCount)
{
    retrievalConvertedCount_ = convertedCount;
    if (!retriever_) {
        // Made on first use: a window that never fetches pictures needs no network.
        retriever_ = new convert::PictureRetriever(this);
        connect(retriever_, &convert::PictureRetriever::Progress, this, &TForm1::ShowRetrievalProgress);
        connect(retriever_, &convert::PictureRetriever::Finished, this, &TForm1::FinishRetrieval);
    }
    convert::RetrievalOptions options;
    options.BlogUrl = maglogURL;
    options.Folder = PictureFolder;
    std::vector<convert::PictureRequest> requests = convert::PictureRequests(pictures);
    ShowRetrievalProgress(0, int(requests.size()));
    retriever_->Start(std::move(requests), options);
}

void TForm1::ShowRetrievalProgress(int done, int total)
{
    SetStatus(u"画像を取り戻しています (%1/%2)"_s.arg(done).arg(total));
}

void TForm1::FinishRetrieval()
{
    if (closing_)
        return;
    const QString converted = QString::number(retrievalConvertedCount_);
    const int arrived = retriever_->ArrivedCount();
    if (arrived > 0)
        SetStatus(converted + u"記事の変換と"_s + QString::number(arrived) + u"画像の取戻しが完了しました。"_s);
    else
        SetStatus(converted + u"記事の変換が完了しました。"_s);
    SetCommandState(CommandState::Converted);
    emit RunFinished();
    TakePendingPath();
}
