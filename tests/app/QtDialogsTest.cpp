// The dialogs the user sees: what each shows while it is up.
#include "QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs ask, which opens a modal dialog; look is called with the dialog once it is up, and the
// dialog is then cancelled unless look closed it. Returns whether look saw a dialog.
template <typename Ask> bool WhileUp(Ask ask, const std::function<void(QDialog&)>& look)
{
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        seen = true;
        look(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    ask();
    return seen;
}

void WriteEmptyFile(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class QtDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void showError_hasTheWarningIcon();
    void inputBox_showsTheWholeAddress();
    void inputBox_staysWithinTheWindow();
    void fileDialogs_showDatesInTheProgramsLocale();
    void browseForFolder_titlesBrieflyAndStartsAtTheSetting_data();
    void browseForFolder_titlesBrieflyAndStartsAtTheSetting();
    void fileDialogs_areTitledAndFitTheirColumns_data();
    void fileDialogs_areTitledAndFitTheirColumns();

private:
    QtDialogs dialogs_;
};

// The box that tells a run stopped had no icon: it looked like a note, not like a problem.
void QtDialogsTest::showError_hasTheWarningIcon()
{
    const QString text = u"変換を途中で止めました。\n\n要素は単一テキストノードを含んでいません"_s;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString shown;
    QVERIFY(WhileUp([&] { dialogs_.ShowError(text); },
                    [&](QDialog& dialog) {
                        auto* box = qobject_cast<QMessageBox*>(&dialog);
                        QVERIFY(box);
                        icon = box->icon();
                        shown = box->text();
                    }));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(shown, text);
}

// The input box was 200 pixels wide and cut off a blog's address.
void QtDialogsTest::inputBox_showsTheWholeAddress()
{
    const QString address = u"http://maglog.example.jp/とても長い名前のブログ_2008年から続けている日記です/"_s;
    int editWidth = 0;
    int textWidth = 0;
    QString answer;
    QVERIFY(WhileUp([&] { answer = dialogs_.InputBox(u"ペルノア"_s, u"対象maglogのURLを設定"_s, address); },
                    [&](QDialog& dialog) {
                        auto* edit = dialog.findChild<QLineEdit*>();
                        QVERIFY(edit);
                        QCOMPARE(edit->text(), address);
                        editWidth = edit->width();
                        textWidth = edit->fontMetrics().horizontalAdvance(address);
                        QCOMPARE(dialog.windowTitle(), u"ペルノア"_s);
                        dialog.accept();
                    }));
    QVERIFY2(editWidth > textWidth, qPrintable(u"%1 <= %2"_s.arg(editWidth).arg(textWidth)));
    QCOMPARE(answer, address);
}

// The new-address prompt stood wider than the main window it belongs to.
void QtDialogsTest::inputBox_staysWithinTheWindow()
{
    QWidget window;
    window.resize(520, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QtDialogs dialogs(&window);
    const QString prompt = u"取り戻した画像を置く新しい場所のアドレスを入力してください。本文中の画像のアドレスは、"
                           u"ブログのアドレスの部分がこのアドレスに書き換えられます。空にすると書き換えません。"_s;
    int width = 0;
    QVERIFY(WhileUp([&] { dialogs.InputBox(u"ペルノア"_s, prompt, u"https://new.example.jp/files/"_s); },
                    [&](QDialog& dialog) { width = dialog.frameGeometry().width(); }));
    QVERIFY2(width <= window.frameGeometry().width(),
             qPrintable(u"%1 > %2"_s.arg(width).arg(window.frameGeometry().width())));
}

// Under LANG=C the file list wrote its dates in English ("17 Dec 2026") in a Japanese dialog.
void QtDialogsTest::fileDialogs_showDatesInTheProgramsLocale()
{
    const QLocale before;
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ブログ.xml"_s);
    WriteEmptyFile(path);
    FileDialogOptions options;
    options.Filter = u"xmlファイル(*.xml)"_s;
    options.FileName = path;
    QString shown;
    QVERIFY(WhileUp([&] { QVERIFY(!dialogs_.GetOpenFileName(options)); },
                    [&](QDialog& dialog) {
                        auto* view = dialog.findChild<QTreeView*>(u"treeView"_s);
                        QVERIFY(view);
                        QVERIFY(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }));
                        shown = view->model()->index(0, 3, view->rootIndex()).data().toString();
                    }));
    QLocale::setDefault(before);
    QCOMPARE(shown, japanese.toString(QFileInfo(path).lastModified(), QLocale::ShortFormat));
}

void QtDialogsTest::browseForFolder_titlesBrieflyAndStartsAtTheSetting_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("the folder set") << true;
    QTest::newRow("missing: the home folder") << false;
}

// The whole question was squeezed into the title bar, and a folder could not be made there.
void QtDialogsTest::browseForFolder_titlesBrieflyAndStartsAtTheSetting()
{
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString folder = exists ? dir.path() : dir.filePath(u"消えたフォルダ"_s);
    const QString text = u"画像保存用フォルダを設定\n\n現在の設定は "_s + folder + u'/';
    QString title;
    QString current;
    QString start;
    bool canMakeFolder = false;
    bool canTypePath = false;
    QVERIFY(WhileUp([&] { QVERIFY(!dialogs_.BrowseForFolder(text, exists ? folder : QString())); },
                    [&](QDialog& dialog) {
                        title = dialog.windowTitle();
                        auto* label = dialog.findChild<QLabel*>(u"CurrentSetting"_s);
                        QVERIFY(label);
                        current = label->text();
                        start = qobject_cast<QFileDialog*>(&dialog)->directory().absolutePath();
                        auto* newFolder = dialog.findChild<QToolButton*>(u"newFolderButton"_s);
                        canMakeFolder = newFolder != nullptr && newFolder->isVisible() && newFolder->isEnabled();
                        // A folder's path could not be typed or pasted: the field was hidden.
                        auto* pathField = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
                        canTypePath = pathField != nullptr && pathField->isVisible();
                    }));
    QCOMPARE(title, u"画像保存用フォルダを設定"_s);
    QCOMPARE(current, u"現在の設定は "_s + folder + u'/');
    QCOMPARE(start, exists ? QDir(folder).absolutePath() : QDir::homePath());
    QVERIFY(canMakeFolder);
    QVERIFY(canTypePath);
}

void QtDialogsTest::fileDialogs_areTitledAndFitTheirColumns_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("title");
    QTest::newRow("open") << true << u"開く"_s;
    QTest::newRow("save") << false << u"名前を付けて保存"_s;
}

// The dialogs were titled with the program's name, and long Japanese file names were cut off.
void QtDialogsTest::fileDialogs_areTitledAndFitTheirColumns()
{
    QFETCH(bool, open);
    QFETCH(QString, title);
    QTemporaryDir dir;
    // A file each dialog lists: the open dialog shows only XML files, the save dialog only text files.
    const QString name =
        u"ブログのエクスポート_2008年7月から2012年3月までの全記事と画像の一覧"_s + (open ? u".xml"_s : u".txt"_s);
    WriteEmptyFile(dir.filePath(name));
    FileDialogOptions options;
    options.Filter = open ? u"xmlファイル(*.xml)"_s : u"UTF8テキストファイル(*.txt)"_s;
    options.DefaultSuffix = open ? u"xml"_s : u"txt"_s;
    options.FileName = dir.filePath(open ? name : u"export.txt"_s);

    QString shownTitle;
    bool fits = false;
    QString widths;
    QVERIFY(WhileUp([&] { QVERIFY(!(open ? dialogs_.GetOpenFileName(options) : dialogs_.GetSaveFileName(options))); },
                    [&](QDialog& dialog) {
                        shownTitle = dialog.windowTitle();
                        auto* view = dialog.findChild<QTreeView*>(u"treeView"_s);
                        QVERIFY(view);
                        const QAbstractItemView* items = view; // the width wanted is public there

                        const int nameWidth = view->fontMetrics().horizontalAdvance(name);
                        // The folder's files are read in the background; the columns follow once they are in.
                        fits = QTest::qWaitFor([&] {
                            if (view->model()->rowCount(view->rootIndex()) == 0)
                                return false;
                            for (int column = 0; column < view->header()->count(); ++column) {
                                if (!view->isColumnHidden(column) &&
                                    view->columnWidth(column) < items->sizeHintForColumn(column))
                                    return false;
                            }
                            return view->columnWidth(0) > nameWidth;
                        });
                        for (int column = 0; column < view->header()->count(); ++column)
                            widths += u"%1/%2 "_s.arg(view->columnWidth(column)).arg(items->sizeHintForColumn(column));
                    }));
    QCOMPARE(shownTitle, title);
    QVERIFY2(fits, qPrintable(widths));
}

QTEST_MAIN(QtDialogsTest)
#include "QtDialogsTest.moc"
