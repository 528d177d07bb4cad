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

void TForm1::OpenFromOtherCopy(const QString& path)
{
    if (work_->IsStopped()) // the window is closing
        return;
    if (!IsXmlFile(path)) {
        dialogs_.ShowMessage(FileName(path) + u"\n受け取れるのはXMLファイルだけです。"_s);
        return;
    }
    if (CurrentActivity() != Activity::Idle &&
        !dialogs_.AskYesNo(FileName(path) + u"\n今の処理が終わったら、このファイルを開きますか？"_s))
        return;
    LoadDocument(path);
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
    // While the user picks where to save, the save chosen goes first (SaveAs1Click loads it then).
    if (!Held().HoldWhileAsking(path))
        work_->Load(path);
}

// The load has started (perhaps after the work before it): the old document, its records and its
// name in the caption go at once, so nothing looks current while a large export loads.
void TForm1::StartLoad(const QString& path)
{
    OpenDialog1.FileName = path;
    ReleaseDocument();
    Memo2->Clear();
    SetRunLog(QString());
    setWindowTitle(ProgramTitle);
    SetStatus(FileName(path) + u"を読込んでいます。"_s);
    SetCommandState(CommandState::NoDocument);
}

void TForm1::ShowLoadProgress(const QString& path, int percent)
{
    SetStatus(FileName(path) + u"を読込んでいます（%1%）。"_s.arg(percent));
}

void TForm1::FinishLoad(const QString& path, std::shared_ptr<const convert::ExportIndex> document,
                        const convert::ConvertError& error)
{
    if (error.IsError() || !document) {
        LoadFailed(path, error);
        return;
    }
    // The preview lets go of the first part before the state does.
    WebBrowser1->ShowIndex(*document);
    Held().SetDocument(std::move(document));
    SetRunLog(QString());
    const QString name = FileName(path);
    SetStatus(name + u"を読込んで展開しました。"_s);
    Memo2->Clear();
    setWindowTitle(name + u" - "_s + ProgramTitle);
    SetCommandState(CommandState::DocumentLoaded);
    if (isVisible())
        Button1->setFocus();
    emit LoadFinished(true);
}

// A failed load leaves no document behind: nothing to convert, nothing shown.
void TForm1::LoadFailed(const QString& path, const convert::ConvertError& error)
{
    WebBrowser1->ShowBlank();
    FreeOffThread(std::move(Held().FirstLook));
    Memo2->Clear();
    SetRunLog(QString());
    setWindowTitle(ProgramTitle);
    SetCommandState(CommandState::NoDocument);
    if (error.Kind == convert::ErrorKind::Cancelled) {
        SetStatus(u"読込みを中止しました。"_s);
    } else {
        // Said in a few words after the message box has gone.
        SetStatus(FileName(path) + u"を読込めませんでした。"_s);
        dialogs_.ShowMessage(error.Message);
    }
    emit LoadFinished(false);
}

// The preview lets go of the document first; the document is then freed off the window's thread.
void TForm1::ReleaseDocument()
{
    if (WebBrowser1)
        WebBrowser1->ShowBlank();
    Held().ReleaseDocument();
}

// The first part of a large file, shown while the whole is read.
void TForm1::ShowFirstLook(std::shared_ptr<const convert::ExportIndex> firstPart)
{
    Held().FirstLook = std::move(firstPart);
    WebBrowser1->ShowIndex(*Held().FirstLook);
}
