// The report before a conversion, for the loaded export.

#include "Unit1.h"

#include "ExportCheck.h"
#include "ExportDocument.h"

#include <QApplication>
#include <QCursor>

using namespace Qt::Literals::StringLiterals;

void TForm1::PreCheck1Click()
{
    if (!document_)
        return;
    // The export is read again from its file, as the command line reads it: one entry at a time, for
    // the form a conversion would write now.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const convert::ExportCheck check = convert::CheckExportFile(document_->Path(), OutputForm());
    QApplication::restoreOverrideCursor();
    dialogs_.ShowReport(u"変換前チェック"_s, convert::ExportCheckText(check));
}
