/*
 * Collects what a WordPress posting run needs from the user: the constructor fills the widgets
 * from the question's offered answers, and Answers reads them back into a new set. In between,
 * each change in one of the three text boxes runs UpdateOk, which turns the OK button on or off.
 * Only emptiness is tested here, so an address that is filled in but malformed still gets through
 * the dialog. The dialog owns the widgets as Qt children, so nothing is deleted by hand.
 */
#include "PublishDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The accessible name is what a screen reader speaks; it goes without the "(&A)" style mnemonic
// that the form's label carries.
QLineEdit* NewEdit(QWidget* parent, const QString& name, const QString& text, const QString& accessibleName)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QCheckBox* NewCheck(QWidget* parent, const QString& name, const QString& caption, bool checked)
{
    auto* check = new QCheckBox(caption, parent);
    check->setObjectName(name);
    check->setChecked(checked);
    return check;
}

} // namespace

PublishDialog::PublishDialog(const PublishQuestion& question, QWidget* parent) : QDialog(parent)
{
    setObjectName(u"PublishDialog"_s);
    setWindowTitle(u"WordPressに投稿"_s);
    const PublishAnswers& offered = question.Offered;

    auto* intro = new QLabel(u"読み込んだ記事と画像を、WordPress のサイトへ直接投稿します。"_s, this);
    intro->setObjectName(u"PublishIntro"_s);
    intro->setWordWrap(true);

    SiteEdit = NewEdit(this, u"SiteEdit"_s, offered.Site, u"サイトのアドレス"_s);
    SiteEdit->setPlaceholderText(u"https://blog.example.jp/"_s);
    UserEdit = NewEdit(this, u"UserEdit"_s, offered.User, u"ユーザー名"_s);
    PasswordEdit = NewEdit(this, u"PasswordEdit"_s, offered.Password, u"アプリケーションパスワード"_s);
    // Masks the display only: text() still returns what was typed, which UpdateOk and Answers rely
    // on.
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setPlaceholderText(u"xxxx xxxx xxxx xxxx xxxx xxxx"_s);

    PasswordNote = new QLabel(u"アプリケーションパスワードは、WordPress の管理画面の「ユーザー → プロフィール → "
                              u"アプリケーションパスワード」で、名前 (例: ペルノア) を入れて「新しいアプリケーション"
                              u"パスワードを追加」を押すと作られます。ログインのパスワードとは別のものです。"_s,
                              this);
    PasswordNote->setObjectName(u"PasswordNote"_s);
    PasswordNote->setWordWrap(true);

    DraftCheck = NewCheck(this, u"DraftCheck"_s, u"下書きとして投稿(&D)"_s, offered.Draft);
    FeaturedImageCheck =
        NewCheck(this, u"FeaturedImageCheck"_s, u"1枚目の画像をアイキャッチにする(&I)"_s, offered.FeaturedImage);
    // Without a keyring the box starts unticked even when SavePassword was offered as true, and
    // its caption says how long the password is remembered instead.
    SavePasswordCheck =
        NewCheck(this, u"SavePasswordCheck"_s,
                 question.KeyringAvailable ? u"パスワードを保存する(&S)"_s
                                           : u"パスワードを保存する (キーリングが使えないため、終了するまで覚えます)"_s,
                 question.KeyringAvailable && offered.SavePassword);
    SavePasswordCheck->setEnabled(question.KeyringAvailable);

    // Created without a parent because addLayout below gives it to the dialog's layout. Each
    // addRow makes a label whose buddy is the edit, so the mnemonics move the focus into the
    // boxes.
    auto* form = new QFormLayout;
    form->addRow(u"サイトのアドレス(&A):"_s, SiteEdit);
    form->addRow(u"ユーザー名(&U):"_s, UserEdit);
    form->addRow(u"アプリケーションパスワード(&P):"_s, PasswordEdit);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(u"PublishButtons"_s);
    // Only the caption changes: the button keeps its Ok identity, so it still emits accepted and
    // UpdateOk still finds it.
    Buttons->button(QDialogButtonBox::Ok)->setText(u"サイトを確認(&C)"_s);
    Buttons->button(QDialogButtonBox::Cancel)->setText(u"キャンセル"_s);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QLineEdit* edit : {SiteEdit, UserEdit, PasswordEdit})
        connect(edit, &QLineEdit::textChanged, this, &PublishDialog::UpdateOk);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(PasswordNote);
    layout->addWidget(DraftCheck);
    layout->addWidget(FeaturedImageCheck);
    layout->addWidget(SavePasswordCheck);
    layout->addWidget(Buttons);
    setMinimumWidth(520);
    // The boxes were filled before textChanged was connected, so the first state of OK has to be
    // worked out here.
    UpdateOk();
    // The first box still empty takes the keyboard.
    for (QLineEdit* edit : {SiteEdit, UserEdit, PasswordEdit}) {
        // With a site and a user offered but no password, this stops at PasswordEdit.
        if (edit->text().isEmpty()) {
            edit->setFocus();
            break;
        }
    }
}

PublishAnswers PublishDialog::Answers() const
{
    PublishAnswers answers;
    answers.Site = SiteEdit->text().trimmed();
    answers.User = UserEdit->text().trimmed();
    // Not trimmed, unlike the two above: blanks are kept as part of the password.
    answers.Password = PasswordEdit->text();
    answers.Draft = DraftCheck->isChecked();
    answers.FeaturedImage = FeaturedImageCheck->isChecked();
    answers.SavePassword = SavePasswordCheck->isEnabled() && SavePasswordCheck->isChecked();
    return answers;
}

void PublishDialog::UpdateOk()
{
    // Uses the same trimming as Answers, so a site of only blanks counts as empty while a password
    // of blanks counts as filled.
    const bool filled = !SiteEdit->text().trimmed().isEmpty() && !UserEdit->text().trimmed().isEmpty() &&
                        !PasswordEdit->text().isEmpty();
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(filled);
}
