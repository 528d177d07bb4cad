#pragma once

#include "Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

// Dialogs answered from a script. Each expected question is queued with its answer; a question
// that was not expected, or whose text differs, is written down as a problem and answered with
// Cancel, No or OK at once, so a test never blocks on a surprise. A test checks Problems() and
// Unanswered() at its end (WindowTest::cleanup does).
class ScriptedDialogs : public Dialogs
{
public:
    enum class Kind
    {
        Message,
        YesNo,
        InputBox,
        Folder,
        OpenFile,
        SaveFile,
        Report,
        About,
        Publish,
    };

    void ExpectMessage(const QString& text);
    void ExpectYesNo(const QString& text, bool answer);
    // A question or a message whose words come from elsewhere (a server): any text; the test reads it in Asked().
    void ExpectAnyYesNo(bool answer);
    void ExpectAnyMessage();
    void ExpectInputBox(const QString& prompt, const QString& answer);
    void ExpectFolder(std::optional<QString> answer);
    void ExpectOpenFile(std::optional<QString> answer);
    void ExpectSaveFile(std::optional<QString> answer);
    // A report under caption; its text is kept (Reports()).
    void ExpectReport(const QString& caption);
    // The About box with this text, closed with "&HomeSite" when homeSite, otherwise with "&OK".
    void ExpectAbout(const QString& text, bool homeSite);
    // The WordPress publishing dialog, answered with answer (nothing: cancelled).
    void ExpectPublish(std::optional<PublishAnswers> answer);

    // Unexpected questions and differing texts, one line each.
    const QStringList& Problems() const { return problems_; }
    // Expected questions that were never asked, one line each.
    QStringList Unanswered() const;
    // Every message and question text in the order asked.
    const QStringList& Asked() const { return asked_; }
    // The options of the last file dialog shown.
    const FileDialogOptions& LastFileDialog() const { return lastFileDialog_; }
    // The text of every report shown, in order.
    const QStringList& Reports() const { return reports_; }
    // The folder the last folder browser started at.
    const QString& LastFolderStart() const { return lastFolderStart_; }
    // The text the last input box offered.
    const QString& LastInputInitial() const { return lastInputInitial_; }
    // What the last publishing dialog was opened with.
    const PublishQuestion& LastPublishQuestion() const { return lastPublishQuestion_; }

    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    QString InputBox(const QString& caption, const QString& prompt, const QString& initial) override;
    std::optional<QString> BrowseForFolder(const QString& text, const QString& initial) override;
    std::optional<QString> GetOpenFileName(const FileDialogOptions& options) override;
    std::optional<QString> GetSaveFileName(const FileDialogOptions& options) override;
    void ShowReport(const QString& caption, const QString& text) override;
    bool ShowAbout(const QString& text) override;
    std::optional<PublishAnswers> AskPublish(const PublishQuestion& question) override;

private:
    struct Expected
    {
        Kind What = Kind::Message;
        std::optional<QString> Text = std::nullopt; // compared exactly when set
        bool Yes = false;
        std::optional<QString> Answer = std::nullopt;
        std::optional<PublishAnswers> Publish = std::nullopt;
    };

    // The next expectation when it is of kind what and (if it names one) has this text.
    std::optional<Expected> Take(Kind what, const QString& text);

    std::deque<Expected> expected_;
    QStringList problems_;
    QStringList asked_;
    QStringList reports_;
    FileDialogOptions lastFileDialog_;
    QString lastInputInitial_;
    QString lastFolderStart_;
    PublishQuestion lastPublishQuestion_;
};
