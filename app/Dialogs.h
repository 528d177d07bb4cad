#pragma once

#include <QString>

#include <optional>

// What a file dialog offers: the filter in Qt's form ("xmlファイル(*.xml)"), the suffix added to a
// name typed without one, the file name to start from, and whether to ask before replacing a file.
struct FileDialogOptions
{
    QString Filter;
    QString DefaultSuffix;
    QString FileName;
    bool ConfirmOverwrite = false;
};

// What the WordPress publishing dialog asks: the site's address, the user, the application password
// (shown masked) and the options of the run.
struct PublishAnswers
{
    QString Site;
    QString User;
    QString Password;
    bool Draft = false;        // 下書きとして投稿
    bool FeaturedImage = true; // 1枚目の画像をアイキャッチにする
    bool SavePassword = false; // パスワードを保存する (in the desktop's keyring)

    friend bool operator==(const PublishAnswers&, const PublishAnswers&) = default;
};

// The dialog's starting values, and whether a keyring is there to keep the password in (without
// one the password box says so and the choice is off).
struct PublishQuestion
{
    PublishAnswers Offered;
    bool KeyringAvailable = false;
};

// Every modal question the window asks goes through here, so the answers can come from a script.
// Each call returns only when the user has answered.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A plain message with one OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // A message about work that went wrong: the same with the warning icon.
    virtual void ShowError(const QString& text) { ShowMessage(text); }
    // A question with Yes (the default) and No; true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
    // A one-line text input; Cancel gives initial back unchanged.
    virtual QString InputBox(const QString& caption, const QString& prompt, const QString& initial) = 0;
    // A chooser of a folder (one it makes included) starting at initial (none or missing: the home
    // folder), titled with the first line of text and showing the rest inside; nothing when cancelled.
    virtual std::optional<QString> BrowseForFolder(const QString& text, const QString& initial) = 0;
    // The chosen existing file, or nothing when cancelled.
    virtual std::optional<QString> GetOpenFileName(const FileDialogOptions& options) = 0;
    // The chosen file to write (replacing confirmed when asked for), or nothing when cancelled.
    virtual std::optional<QString> GetSaveFileName(const FileDialogOptions& options) = 0;
    // A report to read (read-only, with a Close button) under caption.
    virtual void ShowReport(const QString& caption, const QString& text) = 0;
    // The About box showing text; true when it was closed with its "&HomeSite" button.
    virtual bool ShowAbout(const QString& text) = 0;
    // Where and as whom to publish into WordPress, starting from question; nothing when cancelled.
    virtual std::optional<PublishAnswers> AskPublish(const PublishQuestion& question)
    {
        (void)question;
        return std::nullopt;
    }
};
