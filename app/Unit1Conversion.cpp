// The File menu's work: converting the loaded export, saving the result and checking the export
// before a conversion.
#include "Unit1.h"

#include "OutputView.h"
#include "PictureFile.h"
#include "RunLogWindow.h"

#include "RunReport.h"
#include "SameFile.h"
#include "SplitExport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a run that stopped early says: what happened and what is left in plain words, then the reason.
QString StoppedRunMessage(const convert::ConvertError& error)
{
    // Only an entry the converter refused is the export's fault; a failure of the work itself or a
    // file that can no longer be read is told without blaming the entries.
    const bool entryRefused =
        error.Kind != convert::ErrorKind::Unexpected && error.Kind != convert::ErrorKind::Unreadable;
    const QString what =
        entryRefused ? u"変換できない記事があったため、変換を途中で止めました。"_s : u"変換を途中で止めました。"_s;
    return what + u"それまでに変換した記事は下の欄で読めますが、保存はできません。\n\n"_s + error.Message;
}

// The status bar's tooltip shows this many lines of the run's log at most.
constexpr int TooltipLines = 20;

} // namespace

convert::RecordForm TForm1::OutputForm() const
{
    return WordPress1->isChecked() ? convert::RecordForm::WordPress : convert::RecordForm::MovableType;
}

void TForm1::Button1Click()
{
    if (!Held().Document || CurrentActivity() != Activity::Idle)
        return;
    Memo2->Clear();
    SetStatus(QString());
    SetRunLog(QString());
    std::optional<convert::RetrievalOptions> pictures;
    if (SavePicture1->isChecked())
        pictures = RunPictureOptions();
    Held().StartRun(pictures ? pictures->BlogUrl : maglogURL, pictures ? PictureRewriteBase : QString());
    // The records show as they are written, unless the user asked to see them only at the end.
    const RecordDisplay display = ViewSuppress1->isChecked() ? RecordDisplay::AtEnd : RecordDisplay::AsWritten;
    work_->SetUndatedTime(convert::ParseUndatedTime(UndatedTime));
    if (!work_->Convert(Held().Document, OutputForm(), std::move(pictures), display))
        return;
    SetCommandState(CommandState::Converting);
    repaintSuspended_ = ViewSuppress1->isChecked();
    if (repaintSuspended_)
        Memo2->setUpdatesEnabled(false);
}

void TForm1::ShowRunProgress(int record, int count)
{
    SetStatus(QString::number(record) + u"件めを変換中です。"_s);
    // The status keeps its usual words; the total is told on pointing at it.
    MessagePanel->setToolTip(u"全%1件中%2件めを変換中です。"_s.arg(count).arg(record));
}

void TForm1::FinishRun(ConvertedRun& run, const convert::ConvertError& error)
{
    Held().FinishRun(run);
    if (!run.TextHandedOver)
        Memo2->SetRecords(Held().Records, std::move(run.Lines));
    if (std::exchange(repaintSuspended_, false))
        Memo2->setUpdatesEnabled(true);
    Memo2->MoveCaretToStart();
    SetRunLog(run.Log);
    if (error.Kind == convert::ErrorKind::Cancelled) {
        // Stopped by the user: the records so far stay for reading, as after an error, without a word.
        SetStatus(u"変換を中止しました。"_s);
        SetCommandState(CommandState::DocumentLoaded);
    } else if (error.IsError()) {
        // The records written before the error stay for reading; the document can be converted again.
        SetStatus(u"変換できませんでした（%1記事まで変換）。"_s.arg(Held().ConvertedCount));
        SetCommandState(CommandState::DocumentLoaded);
        dialogs_.ShowError(StoppedRunMessage(error));
    } else if (CurrentActivity() == Activity::Retrieving) {
        // The text is complete and may be saved while the pictures arrive, unless their outcome is
        // still to be written into it; the run ends when the pictures have arrived.
        SetCommandState(Held().RunRewriteBase.isEmpty() ? CommandState::Converted : CommandState::Converting);
        return;
    } else {
        SetStatus(QString::number(Held().ConvertedCount) + u"記事の変換が完了しました。"_s);
        SetCommandState(CommandState::Converted);
    }
    emit RunFinished();
}

void TForm1::SaveAs1Click()
{
    if (!CanSaveNow())
        return;
    // The first time for each export: its own name with ".txt", beside it.
    if (const std::optional<QString> proposed = Held().ProposeSaveName())
        SaveDialog1.FileName = *proposed;
    Held().AskingSavePath = true;
    const std::optional<QString> path = dialogs_.GetSaveFileName(SaveDialog1);
    Held().AskingSavePath = false;
    if (path)
        SaveConvertedText(*path);
    // A file dropped while the dialog was open: loaded now, or once the save is done.
    if (const QString held = Held().TakeHeldPath(); !held.isEmpty())
        LoadDocument(held);
}

// Idle, or the pictures of a complete run arriving: its text is final.
bool TForm1::CanSaveNow() const
{
    return Held().CanSave(CurrentActivity());
}

void TForm1::SaveConvertedText(const QString& path)
{
    if (!CanSaveNow() || work_->IsStopped())
        return;
    if (Held().Document && convert::IsSameFile(path, Held().Document->Path())) {
        SetStatus(QFileInfo(path).fileName() + u"に保存できませんでした。"_s);
        dialogs_.ShowMessage(convert::SameFileRefusal(path));
        return;
    }
    SaveDialog1.FileName = path;
    const convert::SplitLimits split{0, convert::ParseSplitSize(SplitSize)};
    if (!work_->Save(path, Held().Records, split, Held().Document ? Held().Document->Path() : QString()))
        return;
    Held().SavingSplit = split.Active();
    Memo2->setEnabled(false);
    Memo2->repaint();
    SetStatus(u"UTF8+改行LFに変換しています。"_s);
    SetCommandState(Held().Commands);
}

void TForm1::SplitSize1Click()
{
    const QString size =
        dialogs_
            .InputBox(ProgramTitle, u"一つのファイルの大きさの上限 (例 2M)。空にすると一つのファイルに保存します。"_s,
                      SplitSize)
            .trimmed();
    if (!size.isEmpty() && convert::ParseSplitSize(size) <= 0) {
        dialogs_.ShowMessage(u"大きさは 2M、500K のように指定してください。"_s);
        return;
    }
    SplitSize = size;
    SetStatus(size.isEmpty() ? u"一つのファイルに保存します。"_s
                             : u"%1 ごとのファイルに分けて保存します。"_s.arg(size));
}

// The WordPress form's time for undated entries: given here, or chosen by each run so that no post
// arrives scheduled.
void TForm1::UndatedTime1Click()
{
    const QString time =
        dialogs_
            .InputBox(ProgramTitle,
                      u"WordPress 向けの形式で、日時が読めない記事に入れる日時 (例 2008-07-20 14:30:00)。"
                      u"空にすると、前の記事の 1 秒後など予約投稿にならない日時を入れます。"_s,
                      UndatedTime)
            .trimmed();
    if (!time.isEmpty() && !convert::ParseUndatedTime(time).isValid()) {
        dialogs_.ShowMessage(u"日時は 2008-07-20 14:30:00 のように指定してください。"_s);
        return;
    }
    UndatedTime = time;
    SetStatus(time.isEmpty() ? u"日時が読めない記事には、予約投稿にならない日時を入れます。"_s
                             : u"日時が読めない記事には、%1 から 1 秒ずつずらした日時を入れます。"_s.arg(time));
}

void TForm1::FinishSave(const QString& path, const convert::ConvertError& error)
{
    Memo2->setEnabled(true);
    const bool split = std::exchange(Held().SavingSplit, false);
    if (!error.IsError()) {
        // Split, the text is in the parts alone: they are named, path is not written.
        const std::vector<convert::SplitPart>& parts = work_->SavedParts();
        QStringList written;
        for (const convert::SplitPart& part : parts)
            written.append(part.Path);
        SetStatus((split ? convert::SplitPartNames(written) : QFileInfo(path).fileName()) + u"に保存しました。"_s);
        if (split)
            AddToRunLog(convert::SplitSummary(parts));
        SetCommandState(CommandState::DocumentLoaded);
    } else {
        // The file written before, if any, is as it was: the new one replaces it only when complete.
        const QString target =
            split ? QFileInfo(convert::SplitPartPath(path, 1)).fileName() + u" など"_s : QFileInfo(path).fileName();
        SetStatus(target + u"に保存できませんでした。"_s);
        SetCommandState(CommandState::Converted);
        dialogs_.ShowMessage(error.Message);
    }
    emit SaveFinished(!error.IsError());
}

void TForm1::PreCheck1Click()
{
    work_->SetUndatedTime(convert::ParseUndatedTime(UndatedTime));
    if (!Held().Document || !work_->Check(Held().Document->Path(), OutputForm()))
        return;
    setCursor(Qt::WaitCursor); // decoration only: the window stays responsive
    SetCommandState(Held().Commands);
}

void TForm1::FinishCheck(const QString& report, const convert::ConvertError& error)
{
    unsetCursor();
    SetCommandState(Held().Commands);
    if (error.IsError())
        dialogs_.ShowMessage(error.Message);
    else if (const QString warning =
                 SavePicture1->isChecked() ? convert::PictureFolderWarning(PictureFolder) : QString();
             !warning.isEmpty())
        dialogs_.ShowReport(u"変換前チェック"_s, report + warning + u'\n');
    else
        dialogs_.ShowReport(u"変換前チェック"_s, report);
    emit CheckFinished();
}

void TForm1::SetRunLog(const QString& log)
{
    Held().RunLog = log;
    RunLog1->setEnabled(!log.isEmpty());
    // Only the first lines are looked at: a log of millions of lines is not split whole.
    const QStringView trimmed = QStringView(log).trimmed();
    qsizetype end = -1;
    int lines = 0;
    while (lines < TooltipLines && (end = trimmed.indexOf(u'\n', end + 1)) >= 0)
        ++lines;
    const QString more = u"\n…（続きは「変換の記録を表示」で）"_s;
    const QString shown = end < 0 ? trimmed.toString() : trimmed.first(end).toString() + more;
    MessagePanel->setToolTip(log.isEmpty() ? QString() : shown);
    if (runLogWindow_)
        static_cast<RunLogWindow*>(runLogWindow_.data())->SetLog(log);
}

void TForm1::RunLog1Click()
{
    if (Held().RunLog.isEmpty())
        return;
    if (!runLogWindow_)
        runLogWindow_ = new RunLogWindow(this);
    static_cast<RunLogWindow*>(runLogWindow_.data())->SetLog(Held().RunLog);
    runLogWindow_->show();
    runLogWindow_->raise();
    runLogWindow_->activateWindow();
}
