/*
 * Stands in for the program's dialogs during a test, answering each one from a script. The
 * expectation methods append to one queue, and the dialog overrides draw from its front through
 * Take, so the order in which dialogs appear matters as much as their kind and text. Take records
 * what was asked and notes mismatches without stopping the test. The overrides turn its result
 * into a return value and keep details, such as the starting folder or file options, for the test
 * to inspect.
 */
#include "ScriptedDialogs.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

QString KindName(ScriptedDialogs::Kind kind)
{
    switch (kind) {
    case ScriptedDialogs::Kind::Message:
        return u"message"_s;
    case ScriptedDialogs::Kind::YesNo:
        return u"yes/no question"_s;
    case ScriptedDialogs::Kind::InputBox:
        return u"input box"_s;
    case ScriptedDialogs::Kind::Folder:
        return u"folder browser"_s;
    case ScriptedDialogs::Kind::OpenFile:
        return u"open dialog"_s;
    case ScriptedDialogs::Kind::SaveFile:
        return u"save dialog"_s;
    case ScriptedDialogs::Kind::Report:
        return u"report"_s;
    case ScriptedDialogs::Kind::About:
        return u"About box"_s;
    case ScriptedDialogs::Kind::Publish:
        return u"publishing dialog"_s;
    }
    return {};
}

} // namespace

void ScriptedDialogs::ExpectMessage(const QString& text)
{
    expected_.push_back({Kind::Message, text});
}

void ScriptedDialogs::ExpectYesNo(const QString& text, bool answer)
{
    // The boolean goes to the field Yes; About expectations reuse it for the choice of the home
    // site.
    expected_.push_back({Kind::YesNo, text, answer});
}

void ScriptedDialogs::ExpectAnyYesNo(bool answer)
{
    expected_.push_back({Kind::YesNo, std::nullopt, answer});
}

void ScriptedDialogs::ExpectAnyMessage()
{
    expected_.push_back({Kind::Message, std::nullopt});
}

void ScriptedDialogs::ExpectInputBox(const QString& prompt, const QString& answer)
{
    expected_.push_back({Kind::InputBox, prompt, false, answer});
}

void ScriptedDialogs::ExpectFolder(std::optional<QString> answer)
{
    // The unset text makes Take accept whatever wording the dialog has. An empty optional as
    // answer means the folder browser is cancelled, which differs from answering with an empty
    // string.
    expected_.push_back({Kind::Folder, std::nullopt, false, std::move(answer)});
}

void ScriptedDialogs::ExpectOpenFile(std::optional<QString> answer)
{
    expected_.push_back({Kind::OpenFile, std::nullopt, false, std::move(answer)});
}

void ScriptedDialogs::ExpectSaveFile(std::optional<QString> answer)
{
    expected_.push_back({Kind::SaveFile, std::nullopt, false, std::move(answer)});
}

void ScriptedDialogs::ExpectReport(const QString& caption)
{
    expected_.push_back({Kind::Report, caption});
}

void ScriptedDialogs::ExpectAbout(const QString& text, bool homeSite)
{
    expected_.push_back({Kind::About, text, homeSite});
}

void ScriptedDialogs::ExpectPublish(std::optional<PublishAnswers> answer)
{
    expected_.push_back({Kind::Publish, std::nullopt, false, std::nullopt, std::move(answer)});
}

QStringList ScriptedDialogs::Unanswered() const
{
    QStringList lines;
    // Whatever is still queued was not consumed, including an expectation left at the front
    // because a dialog of another kind came instead. An expectation without a text prints nothing
    // after the colon.
    for (const Expected& expected : expected_)
        lines << u"expected %1 never came: %2"_s.arg(KindName(expected.What), expected.Text.value_or(QString()));
    return lines;
}

std::optional<ScriptedDialogs::Expected> ScriptedDialogs::Take(Kind what, const QString& text)
{
    // Recorded before any check, so unexpected questions appear in the list too.
    asked_ << text;
    // A wrong kind leaves the front expectation queued. With a yes/no question scripted and a
    // message shown first, the message becomes a problem and the yes/no question can still be
    // answered afterwards.
    if (expected_.empty() || expected_.front().What != what) {
        problems_ << u"unexpected %1: %2"_s.arg(KindName(what), text);
        qWarning().noquote() << problems_.constLast();
        return std::nullopt;
    }
    Expected next = expected_.front();
    expected_.pop_front();
    // A differing text is noted, yet the expectation is already consumed and returned, so the
    // caller still gives the scripted answer and later questions stay in step with the queue.
    if (next.Text && *next.Text != text) {
        problems_ << u"%1 said \"%2\", expected \"%3\""_s.arg(KindName(what), text, *next.Text);
        qWarning().noquote() << problems_.constLast();
    }
    return next;
}

void ScriptedDialogs::ShowMessage(const QString& text)
{
    Take(Kind::Message, text);
}

bool ScriptedDialogs::AskYesNo(const QString& text)
{
    const std::optional<Expected> expected = Take(Kind::YesNo, text);
    // Without a matching expectation the answer is No.
    return expected && expected->Yes;
}

QString ScriptedDialogs::InputBox(const QString&, const QString& prompt, const QString& initial)
{
    lastInputInitial_ = initial;
    const std::optional<Expected> expected = Take(Kind::InputBox, prompt);
    // An unexpected input box returns the text it offered, as if confirmed unchanged.
    return expected ? expected->Answer.value_or(initial) : initial;
}

std::optional<QString> ScriptedDialogs::BrowseForFolder(const QString& text, const QString& initial)
{
    lastFolderStart_ = initial;
    const std::optional<Expected> expected = Take(Kind::Folder, text);
    return expected ? expected->Answer : std::nullopt;
}

std::optional<QString> ScriptedDialogs::GetOpenFileName(const FileDialogOptions& options)
{
    lastFileDialog_ = options;
    // The filter serves as the question's text in the record; the expectation holds no text, so it
    // is not compared.
    const std::optional<Expected> expected = Take(Kind::OpenFile, options.Filter);
    return expected ? expected->Answer : std::nullopt;
}

std::optional<QString> ScriptedDialogs::GetSaveFileName(const FileDialogOptions& options)
{
    lastFileDialog_ = options;
    const std::optional<Expected> expected = Take(Kind::SaveFile, options.Filter);
    return expected ? expected->Answer : std::nullopt;
}

void ScriptedDialogs::ShowReport(const QString& caption, const QString& text)
{
    Take(Kind::Report, caption);
    // Kept even when the report was unexpected or its caption differed.
    reports_.append(text);
}

bool ScriptedDialogs::ShowAbout(const QString& text)
{
    const std::optional<Expected> expected = Take(Kind::About, text);
    return expected && expected->Yes;
}

std::optional<PublishAnswers> ScriptedDialogs::AskPublish(const PublishQuestion& question)
{
    lastPublishQuestion_ = question;
    // The question's text is the site and user offered; the password is never written down.
    const std::optional<Expected> expected = Take(Kind::Publish, question.Offered.Site + u' ' + question.Offered.User);
    return expected ? expected->Publish : std::nullopt;
}
