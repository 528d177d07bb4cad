/*
 * Builds a non-modal dialog from a read-only text field and a close button. The field is the only
 * store of the log: SetLog replaces its whole content and Log reads it back.
 */
#include "RunLogWindow.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

RunLogWindow::RunLogWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"RunLogWindow"_s);
    setWindowTitle(u"変換の記録"_s);
    setModal(false);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(u"RunLogText"_s);
    text_->setAccessibleName(u"変換の記録"_s);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Follows setReadOnly, which sets these flags itself and would leave selection by mouse only.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(u"閉じる"_s);
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    resize(480, 320);
}

void RunLogWindow::SetLog(const QString& log)
{
    text_->setPlainText(log);
}

QString RunLogWindow::Log() const
{
    return text_->toPlainText();
}
