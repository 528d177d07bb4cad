// Bringing an export into the window: the Open command, a dropped file and the command line.
#include "Unit1.h"

#include "OutputView.h"
#include "PreviewPane.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file larger than this is shown in the preview from its first part while the whole is read.
constexpr qint64 FirstLookBytes = 1024 * 1024;

// The file name without its folder, as every message shows it.
QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool IsXmlFile(const QString& path)
{
    return QFileInfo(path).suffix().toUpper() == u"XML"_s;
}

} // namespace

void TForm1::Open1Click()
{
    if (const std::optional<QString> path = dialogs_.GetOpenFileName(OpenDialog1))
        LoadDocument(*path);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    // Only the first file counts; the rest are left without a word.
    const QString path = urls.constFirst().toLocalFile();
    if (IsXmlFile(path)) {
        LoadDocument(path);
        return;
    }
    // Answered after the drop has ended, so the dragging program is not kept waiting.
    const QString message = FileName(path) + u"\n受け取れるのはXMLファイルだけです。"_s;
    QMetaObject::invokeMethod(
        this, [this, message] { dialogs_.ShowMessage(message); }, Qt::QueuedConnection);
}

void TForm1::HandleCommandLine()
{
    if (arguments_.isEmpty())
        return;
    const QString first = arguments_.constFirst();
    if (arguments_.size() > 1) {
        dialogs_.ShowMessage(FileName(first) + u"\n複数のファイルは受け取れません。終了します。"_s);
        exitRequested_ = true;
    } else if (!IsXmlFile(first)) {
        dialogs_.ShowMessage(FileName(first) + u"\n受け取れるのはXMLファイルだけです。終了します。"_s);
        exitRequested_ = true;
    } else {
        LoadDocument(QFileInfo(first).absoluteFilePath());
    }
}

void TForm1::LoadDocument(const QString& path)
{
    if (closing_)
        return;
    if (CurrentActivity() != Activity::Idle) {
        pendingPath_ = path; // loaded as soon as the work under way is done
        return;
    }
    OpenDialog1.FileName = path;
    ReleaseDocument();
    SetStatus(FileName(path) + u"を読込んでいます。"_s);
    std::shared_ptr<WindowJob> job = NewJob(Activity::Loading);
    job->Path = path;
    state_ = CommandState::NoDocument;
    progressTimer_->start();
    StartJob(std::move(job), [](WindowJob& job) {
        job.Observe(0);
        // One pass over the file builds the index the preview reads; the entries are read again
        // from the file when they are shown or converted. The first part of a large file is
        // indexed on its own first, for the preview to show at once.
        convert::IndexHooks hooks;
        hooks.IsCancelled = [&job] { return job.IsCancelled(); };
        hooks.ReadLimit = FirstLookBytes;
        convert::IndexResult loaded = convert::ExportIndex::Build(job.Path, hooks);
        if (loaded.Index && !loaded.Index->IsComplete()) {
            job.FirstLook = std::move(loaded.Index);
            job.FirstLookReady.store(true, std::memory_order_release);
            hooks.ReadLimit = 0;
            loaded = convert::ExportIndex::Build(job.Path, hooks);
        }
        job.Observe(1);
        if (job.IsCancelled()) {
            loaded.Index.reset(); // freed here, not by the window
            return;
        }
        job.Loaded = std::move(loaded.Index);
        job.LoadError = std::move(loaded.Error);
    });
}

// The first part of a large file, shown while the whole is read.
void TForm1::ShowFirstLook()
{
    if (!job_ || firstLook_ || !job_->FirstLookReady.load(std::memory_order_acquire))
        return;
    firstLook_ = job_->FirstLook;
    WebBrowser1->ShowIndex(*firstLook_);
}

void TForm1::FinishLoad(WindowJob& job)
{
    progressTimer_->stop();
    if (!job.Failure.isEmpty() || !job.Loaded) {
        LoadFailed(job.Path, job.Failure.isEmpty() ? job.LoadError.Message : job.Failure);
        return;
    }
    document_ = std::move(job.Loaded);
    WebBrowser1->ShowIndex(*document_);
    FreeOffThread(std::move(firstLook_));
    saveNameProposed_ = false;
    SetRunLog(QString());
    const QString name = FileName(job.Path);
    SetStatus(name + u"を読込んで展開しました。"_s);
    Memo2->Clear();
    setWindowTitle(name + u" - "_s + ProgramTitle);
    SetCommandState(CommandState::DocumentLoaded);
    if (isVisible())
        Button1->setFocus();
    emit LoadFinished(true);
}

// A failed load leaves no document behind: nothing to convert, nothing shown.
void TForm1::LoadFailed(const QString& path, const QString& message)
{
    WebBrowser1->ShowBlank();
    FreeOffThread(std::move(firstLook_));
    Memo2->Clear();
    SetRunLog(QString());
    setWindowTitle(ProgramTitle);
    // Said in a few words after the message box has gone.
    SetStatus(FileName(path) + u"を読込めませんでした。"_s);
    SetCommandState(CommandState::NoDocument);
    dialogs_.ShowMessage(message);
    emit LoadFinished(false);
}

void TForm1::TakePendingPath()
{
    if (pendingPath_.isEmpty() || CurrentActivity() != Activity::Idle || closing_)
        return;
    LoadDocument(std::exchange(pendingPath_, QString()));
}

// The preview lets go of the document first; the document is then freed off the window's thread.
void TForm1::ReleaseDocument()
{
    if (WebBrowser1)
        WebBrowser1->ShowBlank();
    FreeOffThread(std::move(document_));
    FreeOffThread(std::move(firstLook_));
}
