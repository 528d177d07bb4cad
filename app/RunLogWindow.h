#pragma once

#include <QDialog>

class QPlainTextEdit;

// "変換の記録": a read-only list of what the last conversion run did, which entries it skipped for
// an empty title and which it wrote without a date. It stays open beside the window (not modal) so
// the user can look the entries up in the preview.
class RunLogWindow : public QDialog
{
    Q_OBJECT

public:
    explicit RunLogWindow(QWidget* parent = nullptr);

    void SetLog(const QString& log);
    QString Log() const;

private:
    QPlainTextEdit* text_ = nullptr;
};
