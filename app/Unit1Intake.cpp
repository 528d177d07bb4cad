// Bringing an export into the window: the Open command, a dropped file and the command line.
#include "Unit1.h"

#include "OutputView.h"
#include "PreviewPane.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QtConcurrent>

using namespace Qt::Literals::StringLiterals;

namespace {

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
    if (IsWorking()) {
        pendingDrop_ = path; // loaded as soon as the work in progress is done
        return;
    }
    OpenDialog1.FileName = path;
    loadingPath_ = path;
    DisposeDocument();
    SetStatus(FileName(path) + u"を読込んでいます。"_s);
    SetCommandState(CommandState::Busy);
    loadWatcher_ = new QFutureWatcher<LoadOutcome>(this);
    connect(loadWatcher_, &QFutureWatcherBase::finished, this, &TForm1::FinishLoad);
    loadWatcher_->setFuture(QtConcurrent::run(
        [path] { return std::make_shared<convert::LoadResult>(convert::ExportDocument::Load(path)); }));
}

void TForm1::FinishLoad()
{
    const LoadOutcome outcome = loadWatcher_->result();
    loadWatcher_->deleteLater();
    loadWatcher_ = nullptr;
    if (closing_)
        return;
    if (!outcome->Document) {
        LoadFailed(outcome->Error.Message);
        return;
    }
    document_ = std::move(outcome->Document);
    WebBrowser1->ShowDocument(*document_);
    const QString name = FileName(loadingPath_);
    SetStatus(name + u"を読込んで展開しました。"_s);
    Memo2->Clear();
    setWindowTitle(name + u" - "_s + ProgramTitle);
    SetCommandState(CommandState::DocumentLoaded);
    if (isVisible())
        Button1->setFocus();
    emit LoadFinished(true);
    TakePendingDrop();
}

// A failed load leaves no document behind: nothing to convert, nothing shown.
void TForm1::LoadFailed(const QString& message)
{
    WebBrowser1->ShowBlank();
    Memo2->Clear();
    setWindowTitle(ProgramTitle);
    SetStatus(QString());
    SetCommandState(CommandState::NoDocument);
    dialogs_.ShowMessage(message);
    emit LoadFinished(false);
    TakePendingDrop();
}

void TForm1::TakePendingDrop()
{
    if (pendingDrop_.isEmpty() || closing_)
        return;
    const QString path = std::exchange(pendingDrop_, QString());
    LoadDocument(path);
}

// The preview lets go of the document first; a large tree is then freed off the user-interface thread.
void TForm1::DisposeDocument()
{
    WebBrowser1->ShowBlank();
    if (!document_)
        return;
    disposal_.waitForFinished();
    std::shared_ptr<convert::ExportDocument> document = std::move(document_);
    disposal_ = QtConcurrent::run([document]() mutable { document.reset(); });
}
