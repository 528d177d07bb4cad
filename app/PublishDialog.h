#pragma once

#include "Dialogs.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The dialog of ファイル → WordPressに投稿: the site's address, the user and the application
// password (masked), the run's options, and a note on where WordPress makes an application
// password. OK is on only while the address, the user and the password are all filled in.
class PublishDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PublishDialog(const PublishQuestion& question, QWidget* parent = nullptr);

    // What the boxes hold now (the address and the user without blanks around them).
    PublishAnswers Answers() const;

    QLineEdit* SiteEdit = nullptr;
    QLineEdit* UserEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QCheckBox* DraftCheck = nullptr;
    QCheckBox* FeaturedImageCheck = nullptr;
    QCheckBox* SavePasswordCheck = nullptr;
    QLabel* PasswordNote = nullptr;
    QDialogButtonBox* Buttons = nullptr;

private:
    void UpdateOk();
};
