// Converting the loaded export and saving the result.
#include "Unit1.h"

#include "OutputView.h"
#include "RunLogWindow.h"

#include "RunReport.h"
#include "SameFile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// The export's own name with ".txt" in the export's folder: export.xml gives export.txt.
QString ProposedSaveName(const QString& exportPath)
{
    const QFileInfo source(exportPath);
    return source.dir().filePath(source.completeBaseName() + u".txt"_s);
}

// The status bar's tooltip shows this many lines of the run's log at most.
constexpr int TooltipLines = 20;

// A save writes this many characters or a little more (up to a line end) between two looks at
// whether it was cancelled.
constexpr qsizetype SavePieceLength = qsizetype(1) << 22;

void ConvertJob(WindowJob& job)
{
    convert::RunHooks hooks;
    // Progress comes before each entry: the record under way is the one after those started.
    hooks.Progress = [&job](const convert::RunProgress& progress) {
        job.Observe(progress.EntryIndex);
        job.EntryCount.store(progress.EntryCount, std::memory_order_relaxed);
        job.ReachRecord(progress.EntryIndex + 1);
    };
    hooks.IsCancelled = [&job] { return job.IsCancelled(); };
    job.Run = convert::ConvertIndexedExport(*job.Source, hooks, job.Form);
    if (!job.IsCancelled())
        job.Lines.Build(job.Run.Text);
}

// Writes the text in pieces ending at line ends and commits the file only when the whole text is
// written and the save was not cancelled: until then an earlier file stays as it was.
void SaveJob(WindowJob& job)
{
    convert::ExportDestination destination;
    job.Saved = destination.Open(job.Path);
    QStringView rest = job.Text;
    int step = 0;
    while (!job.Saved.IsError() && !rest.isEmpty()) {
        job.Observe(step++);
        if (job.IsCancelled()) {
            job.Saved = {convert::ErrorKind::Cancelled, QString()};
            return;
        }
        const qsizetype lineEnd =
            rest.size() > SavePieceLength ? rest.indexOf(u'\n', SavePieceLength - 1) : rest.size() - 1;
        const qsizetype length = lineEnd < 0 ? rest.size() : lineEnd + 1;
        job.Saved = convert::WriteExport(destination.Device(), rest.first(length), destination.DisplayName());
        rest = rest.sliced(length);
    }
    job.Observe(step);
    if (job.IsCancelled())
        job.Saved = {convert::ErrorKind::Cancelled, QString()};
    else if (!job.Saved.IsError())
        job.Saved = destination.Commit();
}

} // namespace

convert::RecordForm TForm1::OutputForm() const
{
    return WordPress1->isChecked() ? convert::RecordForm::WordPress : convert::RecordForm::MovableType;
}

void TForm1::Button1Click()
{
    if (!document_ || CurrentActivity() != Activity::Idle)
        return;
    Memo2->Clear();
    SetStatus(QString());
    SetRunLog(QString());
    std::shared_ptr<WindowJob> job = NewJob(Activity::Converting);
    job->Source = document_;
    job->Form = OutputForm();
    state_ = CommandState::Converting;
    StartTaskbarProgress();
    StartJob(std::move(job), ConvertJob);
    repaintSuspended_ = ViewSuppress1->isChecked();
    if (repaintSuspended_)
        Memo2->setUpdatesEnabled(false);
    shownCount_ = 0;
    progressTimer_->start();
}

// Shows how far the run has come, a few times a second rather than once per record.
void TForm1::ShowProgress()
{
    if (job_ && job_->Kind == Activity::Loading) {
        ShowFirstLook();
        return;
    }
    const int count = job_ ? job_->RecordNumber.load(std::memory_order_relaxed) : 0;
    if (job_)
        ShowTaskbarProgress(count - 1, job_->EntryCount.load(std::memory_order_relaxed));
    if (count > shownCount_) {
        shownCount_ = count;
        SetStatus(QString::number(count) + u"件めを変換中です。"_s);
    }
}

void TForm1::FinishRun(WindowJob& job)
{
    progressTimer_->stop();
    convert::RunResult& result = job.Run;
    const bool complete = job.Failure.isEmpty() && !result.Error.IsError();
    const int entries = job.EntryCount.load();
    ShowTaskbarProgress(complete ? entries - 1 : job.RecordNumber.load() - 1, entries);
    Memo2->SetText(std::move(result.Text), std::move(job.Lines));
    if (std::exchange(repaintSuspended_, false))
        Memo2->setUpdatesEnabled(true);
    Memo2->MoveCaretToStart();
    SetRunLog(convert::RunLog(result.Counts, result.Notes));
    if (!job.Failure.isEmpty() || result.Error.IsError()) {
        // The records written before the error stay for reading; the document can be converted again.
        SetStatus(u"変換できませんでした（%1記事まで変換）。"_s.arg(result.Counts.ConvertedCount));
        SetCommandState(CommandState::DocumentLoaded);
        dialogs_.ShowMessage(job.Failure.isEmpty() ? result.Error.Message : job.Failure);
    } else if (SavePicture1->isChecked()) {
        // The text is complete and shown; the run ends when the pictures have arrived.
        StartRetrieval(result.Pictures, result.Counts.ConvertedCount);
        return;
    } else {
        SetStatus(QString::number(result.Counts.ConvertedCount) + u"記事の変換が完了しました。"_s);
        SetCommandState(CommandState::Converted);
    }
    emit RunFinished();
}

void TForm1::SaveAs1Click()
{
    if (CurrentActivity() != Activity::Idle)
        return;
    // The first time for each export: its own name with ".txt", beside it.
    if (document_ && !std::exchange(saveNameProposed_, true))
        SaveDialog1.FileName = ProposedSaveName(document_->Path());
    const std::optional<QString> path = dialogs_.GetSaveFileName(SaveDialog1);
    if (!path || CurrentActivity() != Activity::Idle || closing_)
        return;
    if (document_ && convert::IsSameFile(*path, document_->Path())) {
        SetStatus(QFileInfo(*path).fileName() + u"に保存できませんでした。"_s);
        dialogs_.ShowMessage(convert::SameFileRefusal(*path));
        return;
    }
    SaveDialog1.FileName = *path;
    Memo2->setEnabled(false);
    Memo2->repaint();
    SetStatus(u"UTF8+改行LFに変換しています。"_s);
    std::shared_ptr<WindowJob> job = NewJob(Activity::Saving);
    job->Path = *path;
    job->Text = Memo2->Text();
    StartJob(std::move(job), SaveJob);
}

void TForm1::FinishSave(WindowJob& job)
{
    Memo2->setEnabled(true);
    if (job.Failure.isEmpty() && !job.Saved.IsError()) {
        SetStatus(QFileInfo(job.Path).fileName() + u"に保存しました。"_s);
        SetCommandState(CommandState::DocumentLoaded);
    } else {
        // The file written before, if any, is as it was: the new one replaces it only when complete.
        SetStatus(QFileInfo(job.Path).fileName() + u"に保存できませんでした。"_s);
        SetCommandState(CommandState::Converted);
        dialogs_.ShowMessage(job.Failure.isEmpty() ? job.Saved.Message : job.Failure);
    }
    emit SaveFinished(job.Failure.isEmpty() && !job.Saved.IsError());
}

void TForm1::SetRunLog(const QString& log)
{
    runLog_ = log;
    RunLog1->setEnabled(!log.isEmpty());
    QStringList lines = log.trimmed().split(u'\n');
    if (lines.size() > TooltipLines) {
        lines.resize(TooltipLines);
        lines.append(u"…（続きは「変換の記録を表示」で）"_s);
    }
    MessagePanel->setToolTip(log.isEmpty() ? QString() : lines.join(u'\n'));
    if (runLogWindow_)
        static_cast<RunLogWindow*>(runLogWindow_.data())->SetLog(log);
}

void TForm1::RunLog1Click()
{
    if (runLog_.isEmpty())
        return;
    if (!runLogWindow_)
        runLogWindow_ = new RunLogWindow(this);
    static_cast<RunLogWindow*>(runLogWindow_.data())->SetLog(runLog_);
    runLogWindow_->show();
    runLogWindow_->raise();
    runLogWindow_->activateWindow();
}
