/*
 * Runs each dialog modally as a local object and turns its outcome into a plain value, so a call
 * returns only once the user has closed the dialog, while exec keeps events flowing. Every dialog
 * stands over the widget Parent picks at that moment. The open and save dialogs share
 * RunFileDialog; the folder browser sets up its own, but uses the same helpers for dates and
 * column widths. Those helpers depend on the widgets inside Qt's own file dialog, so the native
 * one has to be switched off before they run.
 */
#include "QtDialogs.h"

#include "AboutBox.h"
#include "PublishDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Caption()
{
    return QGuiApplication::applicationDisplayName();
}

// Qt's file list writes its dates in the system's locale ("17 Dec 2026" under LANG=C): this shows
// them in the program's own (Japanese) locale, as every other text of the dialog.
class LocalDatesModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Replaces only the displayed text of the date column; everything else, such as icons, sizes
    // and other roles, passes through unchanged. The cast also covers the time before the dialog
    // has set a source model.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // QFileSystemModel's columns are name, size, type and date modified, counted from 0.
        constexpr int DateColumn = 3;
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files == nullptr || index.column() != DateColumn || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy, while lastModified expects one of the file model's own,
        // hence the mapping.
        return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    }
};

// The file dialog connects the proxy to its file model by itself; the parent given here makes the
// proxy go away with the dialog.
void ShowDatesInOwnLocale(QFileDialog& dialog)
{
    dialog.setProxyModel(new LocalDatesModel(&dialog));
}

// The columns of the dialog's detail view as wide as what they show, once a folder's files are
// known (they are read in the background) and again for every folder the user goes to.
void FitColumnsToContents(QFileDialog& dialog)
{
    // "treeView" is the name Qt gives the detail list inside its own dialog. If either object is
    // not found, the columns simply keep their usual widths.
    auto* view = dialog.findChild<QTreeView*>(u"treeView"_s);
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (view == nullptr || model == nullptr)
        return;
    const auto fit = [view] {
        for (int column = 0; column < view->header()->count(); ++column)
            view->resizeColumnToContents(column);
    };
    // Queued, so that the view has taken in the new rows before they are measured. Naming view as
    // the context drops the connection when the view is destroyed, which keeps the captured
    // pointer valid.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, fit, Qt::QueuedConnection);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, view, fit, Qt::QueuedConnection);
}

// Returns the chosen path, or nothing when the user cancels. The mode settles the title, the
// object name and whether the file must already exist.
std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode)
{
    const bool open = mode == QFileDialog::AcceptOpen;
    QFileDialog dialog(parent, open ? u"開く"_s : u"名前を付けて保存"_s);
    dialog.setObjectName(open ? u"OpenDialog"_s : u"SaveDialog"_s);
    // Qt's own dialog everywhere, so the title and the column widths are the ones set here.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilter(options.Filter);
    // Added to a name typed without a suffix.
    dialog.setDefaultSuffix(options.DefaultSuffix);
    // Qt's option is the negative one, so the flag is turned round: asking for confirmation means
    // leaving the option off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.ConfirmOverwrite);
    dialog.setSizeGripEnabled(true);
    ShowDatesInOwnLocale(dialog);
    FitColumnsToContents(dialog);
    if (!options.FileName.isEmpty())
        dialog.selectFile(options.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The input box is wide enough for value whole, up to the width of the window it stands over (or,
// without one, most of the screen's width).
int InputBoxWidth(const QWidget& dialog, const QWidget* over, const QString& value)
{
    constexpr int Room = 80; // the dialog's margins, the edit's frame and a few characters to type
    const int wanted = QFontMetrics(dialog.font()).horizontalAdvance(value) + Room;
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    // Multiplied before dividing to keep whole numbers exact: a screen 1920 wide allows 1728.
    // Without a screen the wanted width is its own limit.
    int widest = screen ? screen->availableGeometry().width() * 9 / 10 : wanted;
    if (over != nullptr && over->isVisible())
        widest = std::min(widest, over->window()->frameGeometry().width());
    // Over a window 1000 wide, a wanted 230 becomes 400, 700 stays and 1500 becomes 1000. The
    // inner min lowers the floor of 400 when widest is smaller, because std::clamp is undefined if
    // its lower bound exceeds the upper.
    return std::clamp(wanted, std::min(400, widest), widest);
}

} // namespace

// The QPointer turns null when the window is destroyed, and the active window then stands in. That
// may be null too, which gives a dialog without a parent, so callers that use the result directly
// have to test it.
QWidget* QtDialogs::Parent() const
{
    return parent_ ? parent_.data() : QApplication::activeWindow();
}

void QtDialogs::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Caption(), text, QMessageBox::Ok, Parent());
    box.exec();
}

void QtDialogs::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, Caption(), text, QMessageBox::Ok, Parent());
    box.setObjectName(u"ErrorBox"_s);
    box.exec();
}

// Enter answers yes through the default button. Escape or closing the box counts as No, the only
// button with a rejecting role, and returns false.
bool QtDialogs::AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::Question, Caption(), text, QMessageBox::Yes | QMessageBox::No, Parent());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// Cancelling returns initial, so a caller cannot tell it from accepting the text unchanged;
// accepting an emptied box returns an empty text.
QString QtDialogs::InputBox(const QString& caption, const QString& prompt, const QString& initial)
{
    QInputDialog dialog(Parent());
    dialog.setObjectName(u"InputBox"_s);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    // A long prompt wraps instead of widening the box past the window.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setWordWrap(true);
    const int width = InputBoxWidth(dialog, Parent(), initial);
    // The wrapped prompt grows taller as the box gets narrower, so the height is asked for at the
    // chosen width. heightForWidth gives -1 when the layout has no such dependence, and the size
    // hint is used then.
    dialog.resize(width, dialog.heightForWidth(width) > 0 ? dialog.heightForWidth(width) : dialog.sizeHint().height());
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : initial;
}

std::optional<QString> QtDialogs::BrowseForFolder(const QString& text, const QString& initial)
{
    // The first line titles the dialog; the rest (the current setting) stands inside it.
    const QString title = text.section(u'\n', 0, 0);
    // "A\nB\nC" gives the title "A" and the detail "B\nC"; a text of one line gives no detail and
    // no extra label.
    const QString detail = text.section(u'\n', 1).trimmed();
    // An initial folder that is gone, or is really a file, starts the dialog in the home folder.
    const QString start = QFileInfo(initial).isDir() ? initial : QDir::homePath();
    QFileDialog dialog(Parent(), title, start);
    dialog.setObjectName(u"FolderDialog"_s);
    dialog.setFileMode(QFileDialog::Directory);
    // setOptions replaces the whole set. Leaving out the native dialog here is also what makes the
    // grid layout and the tree view below available.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    // Depends on Qt's dialog being laid out as a grid; with another layout the label is skipped
    // and the browser still works.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid != nullptr && !detail.isEmpty()) {
        auto* current = new QLabel(detail, &dialog);
        current->setObjectName(u"CurrentSetting"_s);
        // Keeps characters such as "<" in a folder name from being read as markup.
        current->setTextFormat(Qt::PlainText);
        current->setWordWrap(true);
        current->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // rowCount is the first row past the existing ones, so the label gets a new bottom row
        // across the full width.
        grid->addWidget(current, grid->rowCount(), 0, 1, grid->columnCount());
    }
    ShowDatesInOwnLocale(dialog);
    FitColumnsToContents(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString folder = dialog.selectedFiles().constFirst();
    // Checked again after acceptance, so a path that is no existing folder is treated like a
    // cancel.
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDialogs::GetOpenFileName(const FileDialogOptions& options)
{
    return RunFileDialog(Parent(), options, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::GetSaveFileName(const FileDialogOptions& options)
{
    return RunFileDialog(Parent(), options, QFileDialog::AcceptSave);
}

void QtDialogs::ShowReport(const QString& caption, const QString& text)
{
    QDialog dialog(Parent());
    dialog.setObjectName(u"ReportDialog"_s);
    dialog.setWindowTitle(caption);
    auto* report = new QPlainTextEdit(text, &dialog);
    report->setObjectName(u"ReportText"_s);
    report->setReadOnly(true);
    // Long lines scroll sideways, so each line of the report stays on one line.
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->setObjectName(u"ReportButtons"_s);
    // A Close button has the reject role, so it emits rejected and never accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(report);
    layout->addWidget(buttons);
    dialog.resize(640, 480);
    dialog.exec();
}

bool QtDialogs::ShowAbout(const QString& text)
{
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/icons/perunoa.svg"));
    // Fetched once, so the box's parent and the window it is centred over are the same even if the
    // active window changes.
    QWidget* parent = Parent();
    AboutBox box(text, icon, parent);
    if (parent)
        box.CentreOver(*parent);
    // True only when the box ended with the home site chosen; any other way of closing it gives
    // false.
    return box.exec() == AboutBox::HomeSiteChosen;
}

std::optional<PublishAnswers> QtDialogs::AskPublish(const PublishQuestion& question)
{
    PublishDialog dialog(question, Parent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Answers();
}
