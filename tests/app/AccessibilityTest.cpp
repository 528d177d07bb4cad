// What a screen reader reads of the window: the converted text in Memo2 and the preview's rows.
#include "WindowTestSupport.h"

#include "OutputView.h"
#include "PreviewPane.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

// The slots query Qt's accessibility interfaces, the same ones a screen reader uses, and compare
// the answers with what the widgets hold or with fixed names. Three of them start from OpenLoaded;
// the tool bar test needs no document.
class AccessibilityTest : public WindowTestCase
{
    Q_OBJECT

private slots:
    void memo2_readsTheConvertedText();
    void preview_rowsReadTheirText();
    void toolBarButtons_allHaveNames();
    void preview_columnHeaderHasAName();

private:
    TForm1& OpenLoaded();

    // Shared by all slots, so each OpenLoaded call writes export.xml here again.
    QTemporaryDir dir_;
};

TForm1& AccessibilityTest::OpenLoaded()
{
    const QList<TestEntry> entries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                      {.Title = u"二つめ"_s, .Body = u"本文2"_s}};
    TForm1& window = ui_->Open({WriteFile(dir_, u"export.xml"_s, ExportXml(entries))});
    // The spy is attached after Open returns, so this relies on LoadFinished arriving later,
    // through the event loop that qWaitFor runs.
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    // QVERIFY returns without a value, which a function returning a reference cannot do, so a
    // failed load only warns and the caller goes on.
    if (!QTest::qWaitFor([&] { return loaded.count() == 1; }))
        qWarning("the export was not loaded");
    return window;
}

// The view was a blank filler to assistive technology: a blind user heard nothing of the records.
void AccessibilityTest::memo2_readsTheConvertedText()
{
    TForm1& window = OpenLoaded();
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE(finished.count(), 1);

    auto* memo2 = window.findChild<OutputView*>(u"Memo2"_s);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(memo2);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), memo2->Text().size());
    QCOMPARE(text->text(0, text->characterCount()), memo2->Text());
    QCOMPARE(text->cursorPosition(), 0);

    int start = -1;
    int end = -1;
    // A line is read together with its CRLF, and start and end receive its bounds.
    QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end), u"AUTHOR: ゆみ\r\n"_s);
    QCOMPARE(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), u"TITLE: 一つめ\r\n"_s);
    const int secondTitle = static_cast<int>(memo2->Text().indexOf(u"TITLE: 二つめ"_s));
    // The offset lies three characters into the line, so the interface has to search back to the
    // line's start, which the next check confirms.
    QCOMPARE(text->textAtOffset(secondTitle + 3, QAccessible::LineBoundary, &start, &end), u"TITLE: 二つめ\r\n"_s);
    QCOMPARE(start, secondTitle);

    // Keys move the caret the screen reader follows; a selection is read as selected.
    memo2->setFocus();
    QTest::keyClick(memo2, Qt::Key_Down);
    // The first line has 8 + 2 characters and a two-character line break, so Down moves the caret
    // from 0 to 12.
    QCOMPARE(text->cursorPosition(), static_cast<int>(u"AUTHOR: ゆみ\r\n"_s.size()));
    QTest::keyClick(memo2, Qt::Key_End, Qt::ShiftModifier);
    text->selection(0, &start, &end);
    // Shift+End stops before the line break, so the selection runs from 12 to 22 and holds no
    // CRLF.
    QCOMPARE(text->text(start, end), u"TITLE: 一つめ"_s);
}

void AccessibilityTest::preview_rowsReadTheirText()
{
    TForm1& window = OpenLoaded();
    auto* preview = window.findChild<PreviewPane*>(u"WebBrowser1"_s);
    QVERIFY(preview != nullptr);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(preview->TreeView());
    QVERIFY(tree != nullptr);
    QStringList names;
    for (int i = 0; i < tree->childCount(); ++i) {
        // The tree's children include the column header as well as the rows, so the role decides
        // what counts as a row.
        if (QAccessibleInterface* row = tree->child(i); row != nullptr && row->role() == QAccessible::TreeItem)
            names.append(row->text(QAccessible::Name));
    }
    QVERIFY2(names.size() >= 3, qPrintable(names.join(u" | "_s)));
    QVERIFY2(names.contains(u"<entry>"_s), qPrintable(names.join(u" | "_s)));
}

// The tool bar's button for tools without room was read as a nameless check box.
void AccessibilityTest::toolBarButtons_allHaveNames()
{
    TForm1& window = ui_->Open();
    QAccessibleInterface* toolBar = QAccessible::queryAccessibleInterface(window.findChild<QWidget*>(u"ToolBar1"_s));
    QVERIFY(toolBar != nullptr);
    QStringList names;
    for (int i = 0; i < toolBar->childCount(); ++i) {
        QAccessibleInterface* child = toolBar->child(i);
        if (child == nullptr || !QList{QAccessible::PushButton, QAccessible::CheckBox}.contains(child->role()))
            continue;
        // A nameless button is added as an empty string, which makes the comparison below fail.
        names.append(child->text(QAccessible::Name));
    }
    // The whole list is compared, so adding, renaming or reordering a button means changing it
    // here too.
    QCOMPARE(names,
             (QStringList{u"ツールバーのほかのボタン"_s, u"読込み(R)"_s, u"変換実行(V)"_s, u"名前を付けて保存(A)"_s}));
}

// The preview's column header was read as "1".
void AccessibilityTest::preview_columnHeaderHasAName()
{
    TForm1& window = OpenLoaded();
    auto* preview = window.findChild<PreviewPane*>(u"WebBrowser1"_s);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(preview->TreeView());
    QVERIFY(tree != nullptr);
    QStringList headers;
    for (int i = 0; i < tree->childCount(); ++i) {
        if (QAccessibleInterface* child = tree->child(i);
            child != nullptr && child->role() == QAccessible::ColumnHeader)
            headers.append(child->text(QAccessible::Name));
    }
    QCOMPARE(headers, QStringList{u"ファイルの内容"_s});
}

// Creates the QApplication the widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
