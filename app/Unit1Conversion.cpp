// Converting the loaded export and saving the result.
#include "Unit1.h"

#include "OutputView.h"

#include <QAction>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

using namespace Qt::Literals::StringLiterals;

void TForm1::Button1Click()
{
    if (!document_ || IsWorking())
        return;
    Memo2->Clear();
    SetStatus(QString());
    SetCommandState(CommandState::Converting);
    repaintSuspended_ = ViewSuppress1->isChecked();
    if (repaintSuspended_)
        Memo2->setUpdatesEnabled(false);
    run_ = std::make_shared<RunShared>();
    shownCount_ = 0;
    progressTimer_->start();
    runWatcher_ = new QFutureWatcher<RunOutcome>(this);
    connect(runWatcher_, &QFutureWatcherBase::finished, this, &TForm1::FinishRun);
    runWatcher_->setFuture(QtConcurrent::run([document = document_.get(), shared = run_] {
        convert::RunHooks hooks;
        // Progress comes before each entry: the record under way is the one after those written.
        hooks.Progress = [&shared](const convert::RunProgress& progress) {
            shared->RecordNumber.store(progress.ConvertedCount + 1, std::memory_order_relaxed);
        };
        hooks.IsCancelled = [&shared] { return shared->Cancelled.load(std::memory_order_relaxed); };
        RunOutcome outcome{convert::ConvertDocument(*document, hooks), {}};
        outcome.Lines.Build(outcome.Result.Text);
        return outcome;
    }));
}

// Shows how far the run has come, a few times a second rather than once per record.
void TForm1::ShowProgress()
{
    const int count = run_ ? run_->RecordNumber.load(std::memory_order_relaxed) : 0;
    if (count > 0 && count != shownCount_) {
        shownCount_ = count;
        SetStatus(QString::number(count) + u"件めを変換中です。"_s);
    }
}

void TForm1::FinishRun()
{
    progressTimer_->stop();
    RunOutcome outcome = runWatcher_->future().takeResult();
    const convert::RunResult& result = outcome.Result;
    runWatcher_->deleteLater();
    runWatcher_ = nullptr;
    run_.reset();
    if (closing_)
        return;
    Memo2->SetText(std::move(outcome.Result.Text), std::move(outcome.Lines));
    if (std::exchange(repaintSuspended_, false))
        Memo2->setUpdatesEnabled(true);
    Memo2->MoveCaretToStart();
    if (result.Error.IsError()) {
        // The records written before the error stay for reading; the document can be converted again.
        SetStatus(QString());
        SetCommandState(CommandState::DocumentLoaded);
        dialogs_.ShowMessage(result.Error.Message);
    } else if (SavePicture1->isChecked()) {
        // The text is complete and shown; the run ends when the pictures have arrived.
        StartRetrieval(result.Pictures, result.Counts.ConvertedCount);
        return;
    } else {
        SetStatus(QString::number(result.Counts.ConvertedCount) + u"記事の変換が完了しました。"_s);
        SetCommandState(CommandState::Converted);
    }
    emit RunFinished();
    TakePendingDrop();
}

void TForm1::SaveAs1Click()
{
    if (IsWorking())
        return;
    const std::optional<QString> path = dialogs_.GetSaveFileName(SaveDialog1);
    if (!path)
        return;
    SaveDialog1.FileName = *path;
    savePath_ = *path;
    Memo2->setEnabled(false);
    Memo2->repaint();
    SetStatus(u"UTF8+改行LFに変換しています。"_s);
    SetCommandState(CommandState::Busy);
    saveWatcher_ = new QFutureWatcher<convert::WriteResult>(this);
    connect(saveWatcher_, &QFutureWatcherBase::finished, this, &TForm1::FinishSave);
    saveWatcher_->setFuture(
        QtConcurrent::run([path = *path, text = Memo2->Text()] { return convert::WriteExportFile(path, text); }));
}

void TForm1::FinishSave()
{
    const convert::WriteResult result = saveWatcher_->result();
    saveWatcher_->deleteLater();
    saveWatcher_ = nullptr;
    if (closing_)
        return;
    Memo2->setEnabled(true);
    if (result.Ok) {
        SetStatus(QFileInfo(savePath_).fileName() + u"に保存しました。"_s);
        SetCommandState(CommandState::DocumentLoaded);
    } else {
        // The file written before, if any, is as it was: the new one replaces it only when complete.
        SetStatus(QString());
        SetCommandState(CommandState::Converted);
        dialogs_.ShowMessage(result.Message);
    }
    emit SaveFinished(result.Ok);
    TakePendingDrop();
}
