// ファイル → WordPressに投稿: the questions, the site check, and what the window shows of the run.
#include "Unit1.h"

#include "PublishJob.h"

#include "PictureFile.h"

#include <QAction>

using namespace Qt::Literals::StringLiterals;

// Keeps a pointer, so the store must outlive its use here. Dropping the keeper makes the next
// Passwords() call build one from the new store.
void TForm1::SetSecretStore(SecretStore& store)
{
    secretStore_ = &store;
    passwords_.reset();
}

PasswordKeeper& TForm1::Passwords()
{
    // Built on first request; a store is made here only when SetSecretStore gave none.
    if (!passwords_) {
        if (secretStore_ == nullptr) {
            ownSecretStore_ = std::make_unique<SecretStore>();
            secretStore_ = ownSecretStore_.get();
        }
        passwords_ = std::make_unique<PasswordKeeper>(*secretStore_);
    }
    return *passwords_;
}

void TForm1::Publish1Click()
{
    if (!Held().Document || CurrentActivity() != Activity::Idle)
        return;
    PasswordKeeper& passwords = Passwords();
    PublishQuestion question{PublishChoice, passwords.KeyringAvailable()};
    question.Offered.Password = passwords.PasswordFor(PublishChoice.Site, PublishChoice.User);
    // The save box starts ticked only if the keyring is available and already holds this site and
    // user.
    question.Offered.SavePassword =
        question.KeyringAvailable && passwords.InKeyring(PublishChoice.Site, PublishChoice.User);
    const std::optional<PublishAnswers> answers = dialogs_.AskPublish(question);
    if (!answers)
        return;
    if (const QString problem = PublishAnswersProblem(*answers); !problem.isEmpty()) {
        dialogs_.ShowMessage(problem);
        return;
    }
    // Dereferenced without a test, so it relies on PublishAnswersProblem having turned away an
    // address that cannot be read.
    const QUrl site = *ReadSiteAddress(answers->Site);
    PublishChoice = *answers;
    PublishChoice.Site = site.toString();
    // The remembered choice outlives this call; the password goes to the keeper from the answers
    // instead.
    PublishChoice.Password.clear();
    if (!passwords.Keep(PublishChoice.Site, answers->User, answers->Password, answers->SavePassword))
        dialogs_.ShowMessage(u"パスワードをキーリングに保存できませんでした。終了するまでの間だけ覚えておきます。"_s);
    std::optional<convert::RetrievalOptions> pictures;
    if (SavePicture1->isChecked())
        pictures = RunPictureOptions();
    // Stored before the check starts, because FinishSiteCheck takes the options from here; a check
    // that does not start drops them again.
    Held().PendingPublish = PublishOptionsFor(*answers, site, Held().Document->Path(), std::move(pictures), clock_(),
                                              convert::ParseUndatedTime(UndatedTime));
    if (!work_->CheckSite(*Held().PendingPublish)) {
        Held().PendingPublish.reset();
        return;
    }
    SetStatus(u"WordPressのサイトを確認しています。"_s);
    SetCommandState(Held().Commands);
}

void TForm1::FinishSiteCheck(const publish::SiteCheck& site, const publish::PublishPlan& plan)
{
    // Taken out at once, so a refused site or a declined question leaves nothing pending.
    std::optional<publish::PublishOptions> options = std::exchange(Held().PendingPublish, std::nullopt);
    SetCommandState(Held().Commands);
    if (!site.Problem.isEmpty()) {
        SetStatus(u"WordPressに投稿できませんでした。"_s);
        dialogs_.ShowError(SiteRefusedMessage(site));
    } else if (!options || !dialogs_.AskYesNo(SiteCheckQuestion(site, plan, options->Draft))) {
        // The test of options comes first, since the question reads options->Draft.
        SetStatus(u"WordPressへの投稿を取りやめました。"_s);
    } else if (work_->PublishToSite(*options)) {
        SetRunLog(QString());
        SetStatus(u"WordPressに投稿しています。"_s);
        SetCommandState(Held().Commands);
        // Returns without the signal: the publishing has only begun, and FinishPublish emits it at
        // the end.
        return;
    }
    emit PublishFinished();
}

void TForm1::ShowPublishProgress(const publish::PublishProgress& progress)
{
    SetStatus(PublishProgressText(progress));
}

void TForm1::FinishPublish(const publish::PublishSummary& summary)
{
    SetCommandState(Held().Commands);
    Held().PendingPublish.reset();
    // Replaces the log that FinishSiteCheck emptied when the publishing started.
    SetRunLog(publish::SummaryText(summary));
    SetStatus(PublishEndStatus(summary));
    if (!summary.Problem.isEmpty())
        dialogs_.ShowError(u"WordPressへの投稿を続けられませんでした。\n\n"_s + summary.Problem);
    emit PublishFinished();
}
