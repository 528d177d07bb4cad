#include "QtDialogs.h"

#include "AboutBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString Caption()
{
    return QGuiApplication::applicationDisplayName();
}

std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, Caption());
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(options.Filter);
    dialog.setDefaultSuffix(options.DefaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.ConfirmOverwrite);
    dialog.setSizeGripEnabled(true);
    if (!options.FileName.isEmpty())
        dialog.selectFile(options.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

QWidget* QtDialogs::Parent() const
{
    return parent_ ? parent_.data() : QApplication::activeWindow();
}

void QtDialogs::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Caption(), text, QMessageBox::Ok, Parent());
    box.exec();
}

bool QtDialogs::AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::Question, Caption(), text, QMessageBox::Yes | QMessageBox::No, Parent());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::InputBox(const QString& caption, const QString& prompt, const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(Parent(), caption, prompt, QLineEdit::Normal, initial, &ok);
    return ok ? text : initial;
}

std::optional<QString> QtDialogs::BrowseForFolder(const QString& text, const QString& initial)
{
    // Only existing folders can be chosen: no button that makes one, no box to type a name into.
    QFileDialog dialog(Parent(), QString(text).replace(u'\n', u' ').simplified(), initial);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    for (const char* name : {"newFolderButton", "fileNameEdit", "fileNameLabel"}) {
        if (QWidget* widget = dialog.findChild<QWidget*>(QLatin1StringView(name)))
            widget->hide();
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString folder = dialog.selectedFiles().constFirst();
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDialogs::GetOpenFileName(const FileDialogOptions& options)
{
    return RunFileDialog(Parent(), options, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::GetSaveFileName(const FileDialogOptions& options)
{
    return RunFileDialog(Parent(), options, QFileDialog::AcceptSave);
}

void QtDialogs::ShowReport(const QString& caption, const QString& text)
{
    using namespace Qt::Literals::StringLiterals;
    QDialog dialog(Parent());
    dialog.setObjectName(u"ReportDialog"_s);
    dialog.setWindowTitle(caption);
    auto* report = new QPlainTextEdit(text, &dialog);
    report->setObjectName(u"ReportText"_s);
    report->setReadOnly(true);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->setObjectName(u"ReportButtons"_s);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(report);
    layout->addWidget(buttons);
    dialog.resize(640, 480);
    dialog.exec();
}

bool QtDialogs::ShowAbout(const QString& text)
{
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/icons/perunoa.svg"));
    QWidget* parent = Parent();
    AboutBox box(text, icon, parent);
    if (parent)
        box.CentreOver(*parent);
    return box.exec() == AboutBox::HomeSiteChosen;
}
