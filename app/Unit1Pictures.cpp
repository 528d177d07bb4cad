// The Options menu's picture settings, and what the window shows of a run's pictures.
#include "Unit1.h"

#include "OutputView.h"

#include "AddressText.h"
#include "BlogAddress.h"
#include "BodyPictures.h"
#include "ExportIndex.h"
#include "PictureName.h"

#include <QAction>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The records are surveyed for their picture addresses this many characters at a time.
constexpr qsizetype SurveyPieceLength = qsizetype(1) << 20;

} // namespace

void TForm1::SavePicture1Click()
{
    const bool on = SavePicture1->isChecked();
    for (QAction* setting : {SetURL1, SetRewriteBase1, SetFolder1, BodyPictures1, SetMaxPictureSize1, SetProxy1})
        setting->setEnabled(on);
    // Switching retrieval on without an address asks for it at once (never while the window is made).
    if (isVisible() && SetURL1->isEnabled() && maglogURL == DefaultBlogURL)
        SetURL1Click();
}

void TForm1::SetURL1Click()
{
    // While the address is the placeholder, the blog's own address the export names is offered.
    QString offered = maglogURL;
    if (maglogURL == DefaultBlogURL && Held().Document)
        if (const QString own = convert::ExportBlogAddress(*Held().Document); !own.isEmpty())
            offered = own;
    const QString address = dialogs_.InputBox(ProgramTitle, u"対象maglogのURLを設定"_s, offered);
    if (address == maglogURL)
        return;
    maglogURL = address;
    const QString shown = pictures::AddressWithoutPassword(maglogURL);
    dialogs_.ShowMessage(u"対象maglogのURLを設定しました"_s + u'\n' + shown);
    SetStatus(u"対象: "_s + shown);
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

void TForm1::SetRewriteBase1Click()
{
    const QString typed = dialogs_
                              .InputBox(ProgramTitle,
                                        u"取り戻した画像を置く新しいURL (例 https://img.example.jp/blog/)。"
                                        "本文中のその画像のアドレスを書き換えます。空にすると書き換えません。"_s,
                                        PictureRewriteBase)
                              .trimmed();
    const QString base = convert::PictureRewriteBase(typed);
    if (!typed.isEmpty() && base.isEmpty()) {
        dialogs_.ShowMessage(u"画像の新しいURLは https://img.example.jp/blog/ のように指定してください。"_s);
        return;
    }
    PictureRewriteBase = base;
    SetStatus(base.isEmpty() ? u"画像のアドレスは書き換えません。"_s
                             : u"取り戻した画像のアドレスを %1 の下に書き換えます。"_s.arg(base));
}

void TForm1::SetMaxPictureSize1Click()
{
    const QString size =
        dialogs_
            .InputBox(ProgramTitle, u"取り戻す画像1枚の大きさの上限 (例 50M)。空にすると 100M までにします。"_s,
                      MaxPictureSize)
            .trimmed();
    if (!size.isEmpty() && convert::ParsePictureSize(size) <= 0) {
        dialogs_.ShowMessage(u"大きさは 50M、500K のように指定してください。"_s);
        return;
    }
    MaxPictureSize = size;
    SetStatus(u"画像1枚の大きさの上限は %1 です。"_s.arg(size.isEmpty() ? u"100M"_s : size));
}

void TForm1::SetProxy1Click()
{
    const QString proxy = dialogs_
                              .InputBox(ProgramTitle,
                                        u"画像を取り戻すときに通すプロキシ (例 proxy.example.jp:8080)。"
                                        "空にすると環境変数 (http_proxy など) に従います。"_s,
                                        PictureProxy)
                              .trimmed();
    if (!proxy.isEmpty() && !pictures::IsProxyAddress(proxy)) {
        dialogs_.ShowMessage(u"プロキシは proxy.example.jp:8080 のように指定してください。"_s);
        return;
    }
    PictureProxy = proxy;
    SetStatus(proxy.isEmpty()
                  ? u"画像を取り戻すプロキシは環境変数に従います。"_s
                  : u"画像はプロキシ %1 を通して取り戻します。"_s.arg(pictures::AddressWithoutPassword(proxy)));
}

convert::RetrievalOptions TForm1::RunPictureOptions() const
{
    convert::RetrievalOptions options;
    // Read as the command line reads --blog-url ("…/b" fetches "…/b/x.jpg"); an address that is no
    // http or https one is kept as it is, for the retrieval to refuse with its own message.
    const QString blog = convert::ReadBlogAddress(maglogURL);
    options.BlogUrl = blog.isEmpty() ? maglogURL : blog;
    options.Folder = PictureFolder;
    options.BodyPictures = BodyPictures1->isChecked();
    options.Proxy = PictureProxy;
    if (const qint64 largest = convert::ParsePictureSize(MaxPictureSize); largest > 0)
        options.MaxPictureBytes = largest;
    return options;
}

void TForm1::Stop1Click()
{
    work_->Cancel(); // what was stopped reports back as any end of work does
}

void TForm1::ShowPicturesProgress(int done, int total)
{
    SetStatus(u"画像を取り戻しています (%1/%2)"_s.arg(done).arg(total));
}

void TForm1::FinishPictures(int arrived, const convert::ConvertError& error)
{
    const QString converted = QString::number(Held().ConvertedCount);
    // Every picture that did not arrive goes into the run's log (and so into the status bar's tooltip).
    AddToRunLog(work_->PicturesLog());
    if (BodyPictures1->isChecked() || !Held().RunRewriteBase.isEmpty()) {
        convert::BlogAddressSurvey survey(Held().RunBlogUrl);
        // A record at a time: the records are read from their file, never held whole.
        if (const std::shared_ptr<RecordsFile>& records = Held().Records)
            records->ForEachPiece(SurveyPieceLength, [&survey](QStringView piece) {
                survey.Add({piece.toString(), QString()});
                return true;
            });
        AddToRunLog(convert::BlogAddressMismatch(Held().RunBlogUrl, survey, u"対象maglogのURL"_s));
    }
    QString status;
    if (error.Kind == convert::ErrorKind::Cancelled)
        status = u"画像の取戻しを中止しました（%1画像を取り戻しました）。"_s.arg(arrived);
    else if (arrived > 0)
        status = converted + u"記事の変換と"_s + QString::number(arrived) + u"画像の取戻しが完了しました。"_s;
    else
        status = converted + u"記事の変換が完了しました。"_s;
    // A finished run whose pictures did not all arrive says so after the usual words.
    const auto missed = std::count_if(work_->PictureResults().begin(), work_->PictureResults().end(),
                                      [](const convert::PictureResult& result) {
                                          return result.Outcome != convert::PictureOutcome::Arrived &&
                                                 result.Outcome != convert::PictureOutcome::AlreadyThere &&
                                                 result.Outcome != convert::PictureOutcome::Cancelled;
                                      });
    if (error.Kind != convert::ErrorKind::Cancelled && missed > 0)
        status += u"（%1画像は取り戻せませんでした）"_s.arg(missed);
    // Done once the pictures are in, before the text can be saved: only then is it known which arrived.
    if (!Held().RunRewriteBase.isEmpty() &&
        work_->RewritePictures(Held().Records, Held().RunBlogUrl, Held().RunRewriteBase,
                               convert::ArrivedPictureNames(work_->PictureResults()))) {
        Held().PicturesStatus = status;
        SetStatus(u"本文中の画像のアドレスを書き換えています。"_s);
        return;
    }
    EndPictures(status);
}

void TForm1::FinishRewrite(RewrittenRecords& rewritten, const convert::ConvertError& error)
{
    if (error.IsError()) { // the records stay as they were, with the blog's addresses
        EndPictures(std::exchange(Held().PicturesStatus, QString()));
        dialogs_.ShowMessage(u"本文中の画像のアドレスを書き換えられませんでした。\n\n"_s + error.Message);
        return;
    }
    if (rewritten.Changed) {
        Held().ReplaceRecords(std::move(rewritten.Records));
        Memo2->SetRecords(Held().Records, std::move(rewritten.Lines));
        Memo2->MoveCaretToStart();
    }
    QString log = convert::PictureRewriteSummary(rewritten.Rewritten.size(), Held().RunRewriteBase);
    if (!rewritten.Kept.isEmpty()) {
        for (QString& name : rewritten.Kept)
            name = convert::DisplayPictureName(name);
        log += u"取り戻せなかった %1 枚の参照は元のアドレスのままです:\n"_s.arg(rewritten.Kept.size()) + u"  "_s +
               rewritten.Kept.join(u"\n  "_s) + u'\n';
    }
    AddToRunLog(log);
    EndPictures(std::exchange(Held().PicturesStatus, QString()));
}

void TForm1::EndPictures(const QString& status)
{
    SetStatus(status);
    // A text saved while the pictures arrived needs a new run to be saved again, as after any save.
    SetCommandState(Held().Commands == CommandState::Converting ? CommandState::Converted : Held().Commands);
    emit RunFinished();
}

void TForm1::AddToRunLog(const QString& more)
{
    if (!more.isEmpty())
        SetRunLog(Held().AddToRunLog(more));
}
