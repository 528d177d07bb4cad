#pragma once

#include "Dialogs.h"

#include <QPointer>
#include <QWidget>

// The dialogs the user sees: Qt's message boxes, input box and file dialogs, centred on the parent
// window. Messages are captioned with the application's display name; the open and save dialogs
// are titled "開く" and "名前を付けて保存", the folder browser with the first line of its text.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void SetParentWindow(QWidget* parent) { parent_ = parent; }

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    QString InputBox(const QString& caption, const QString& prompt, const QString& initial) override;
    std::optional<QString> BrowseForFolder(const QString& text, const QString& initial) override;
    std::optional<QString> GetOpenFileName(const FileDialogOptions& options) override;
    std::optional<QString> GetSaveFileName(const FileDialogOptions& options) override;
    void ShowReport(const QString& caption, const QString& text) override;
    bool ShowAbout(const QString& text) override;
    std::optional<PublishAnswers> AskPublish(const PublishQuestion& question) override;

private:
    QWidget* Parent() const;

    QPointer<QWidget> parent_;
};
