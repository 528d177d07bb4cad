// The preview of the loaded file: rows as a web browser shows an XML file, read lazily.
#include "PreviewModel.h"
#include "PreviewPane.h"

#include "ExportDocument.h"
#include "ExportIndex.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

// QTest columns travel as QVariant, so the enum must be known to the meta-type system before lists
// of it can be test data.
Q_DECLARE_METATYPE(PreviewSegment::Kind)

namespace {

// Pixels of another colour than the top-left corner, which is always background.
int InkPixels(const QImage& image)
{
    int count = 0;
    const QColor background = image.pixelColor(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison is exact, so the softened edges of letters count as ink too. An image
            // of one colour gives 0, which the tests read as no row painted.
            count += image.pixelColor(x, y) != background ? 1 : 0;
        }
    }
    return count;
}

// 250 characters, which has to stay above PreviewModel::MaxShownLength: the test of the cut text
// expects an ellipsis after that many. It also makes a row wider than the pane for the scrolling
// test.
const QString LongText = QString(150, u'あ') + QString(100, u'b');

// The tests address rows by their position in this text. The XML declaration and the blanks
// between elements give no row, so the comment is row 0 and maglog row 1 at the top, and the first
// entry has six rows. A node added here shifts the paths used further down.
QByteArray SampleExport()
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- exported by maglog -->\n"
           "<maglog xmlns=\"urn:maglog\" version=\"2\">\n"
           "  <entries count=\"2\">\n"
           "    <entry id=\"1\">\n"
           "      <title>最初の記事</title>\n"
           "      <summary><![CDATA[<p>本文</p>]]></summary>\n"
           "      <img_file1/>\n"
           "      <!--  note\n two  -->\n"
           "      <?mark here?>\n"
           "      <contents>line one\n   line two</contents>\n"
           "    </entry>\n"
           "    <entry id=\"2\"><title>Second</title><contents>a<b x=\"&amp;&lt;\">bold</b>c</contents>"
           "<long>"_s.toUtf8() +
           LongText.toUtf8() +
           u"</long><memo>  全角\u3000空白\t\tタブ  </memo></entry>\n"
           "  </entries>\n"
           "  <footer/>\n"
           "</maglog>\n"_s.toUtf8();
}

// Every row below parent as the user would see it with everything expanded: its text and whether
// it can be expanded, indented by level.
void DescribeRows(PreviewModel& model, const QModelIndex& parent, int depth, QStringList& rows)
{
    // An unread row reports no children in rowCount, so it has to be fetched before the loop
    // counts. Without this the description would stop at the rows the view happened to have
    // opened.
    if (model.canFetchMore(parent)) {
        model.fetchMore(parent);
    }
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const bool branch = model.hasChildren(index);
        // In the sample the entries row is at depth 1 and comes out with two blanks in front and a
        // plus sign behind. The plus makes a wrong hasChildren show up as a difference in the
        // text, even where the labels agree.
        rows.append(QString(depth * 2, u' ') + index.data().toString() + (branch ? u" +"_s : QString()));
        if (branch) {
            DescribeRows(model, index, depth + 1, rows);
        }
    }
}

// The test fixtures of the library: the encodings and the hostile files.
QString LibraryTestData()
{
    // The path is built from the place of the sample file, going up one directory and down again,
    // so it holds as long as the sample's directory lies beside tests.
    return QFileInfo(QStringLiteral(PERUNOA_SAMPLE)).dir().filePath(u"../tests/data"_s);
}

} // namespace

// The export is written once, while the document and the pane are made anew for each test and each
// data row. The pane keeps looking into the document or index it shows, so whatever it shows must
// outlive the showing, or the pane must be blanked first.
class PreviewPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newPane_isBlank();
    void showDocument_expandsTheTopTwoLevels();
    void rows_readLikeABrowsersXmlView_data();
    void rows_readLikeABrowsersXmlView();
    void segments_carryTheirColourKinds_data();
    void segments_carryTheirColourKinds();
    void rows_arePaintedInTheirColours();
    void children_areReadOnlyWhenExpanded();
    void showBlank_dropsTheDocument();
    void manyEntries_expandInOneStep();
    void longRow_scrollsSideways();
    void contextMenu_copiesTheSelectedRow();
    void rows_tellAssistiveTechnologyTheirText();
    void indexedPreview_showsTheSameTree_data();
    void indexedPreview_showsTheSameTree();
    void indexedPreview_forgetsAnEntryWhenItCloses();

private:
    QModelIndex Expanded(const QList<int>& path);
    QModelIndex At(const QList<int>& path);

    QTemporaryDir dir_;
    QString path_;
    // Declared before pane_, and so destroyed after it, which keeps the document alive as long as
    // a pane may still look into it.
    std::unique_ptr<convert::ExportDocument> document_;
    std::unique_ptr<PreviewPane> pane_;
};

// QtTest runs this before the first test and also before the data functions, one of which uses
// path_. If it fails, the tests are not run.
void PreviewPaneTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(u"export.xml"_s);
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope at the end of this function, so the text is
    // complete on disk before init() loads it.
    file.write(SampleExport());
}

void PreviewPaneTest::init()
{
    convert::LoadResult loaded = convert::ExportDocument::Load(path_);
    QVERIFY2(loaded.Document != nullptr, qPrintable(loaded.Error.Message));
    document_ = std::move(loaded.Document);
    pane_ = std::make_unique<PreviewPane>();
    // The width matters: the long row must not fit into it, while the comment and the root
    // element's row must.
    pane_->resize(500, 400);
    pane_->show();
    // Scroll ranges, visible rectangles and grabbed pictures depend on a pane that is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(pane_.get()));
}

// The order counts: the pane lets go of the document before the document is freed. This runs after
// a failed test too, so a test that returned early is tidied up in the same way.
void PreviewPaneTest::cleanup()
{
    pane_->ShowBlank();
    document_.reset();
    pane_.reset();
}

// The row at path, reached by expanding every row on the way in the view as a user would.
QModelIndex PreviewPaneTest::Expanded(const QList<int>& path)
{
    QTreeView* tree = pane_->TreeView();
    QModelIndex index;
    for (const int row : path) {
        // The parent is opened, not the row itself. For the path 1, 0, 0, 0 this opens maglog,
        // entries and the first entry, and leaves the title as it was.
        if (index.isValid()) {
            tree->expand(index);
            // The view may put off its layout, and it is the layout that fetches the children.
            // Forcing it makes the child row exist when index() asks for it just below.
            tree->doItemsLayout();
        }
        index = tree->model()->index(row, 0, index);
        // A path that leads nowhere ends here with an invalid index. Going on would start again at
        // the top level, since an invalid parent stands for the root.
        if (!index.isValid()) {
            return index;
        }
    }
    return index;
}

// The row at path without expanding anything.
QModelIndex PreviewPaneTest::At(const QList<int>& path)
{
    QModelIndex index;
    for (const int row : path) {
        // The parents on the way must have been read already. For a row not yet read index() gives
        // an invalid index, and a further step would then be looked up at the top level.
        index = pane_->Model()->index(row, 0, index);
    }
    return index;
}

void PreviewPaneTest::newPane_isBlank()
{
    // A pane of its own, which has never been given a document, not even to be blanked again.
    PreviewPane pane;
    QVERIFY(pane.IsBlank());
    QCOMPARE(pane.Model()->rowCount(), 0);
}

void PreviewPaneTest::showDocument_expandsTheTopTwoLevels()
{
    pane_->ShowDocument(*document_);
    pane_->TreeView()->doItemsLayout();
    QVERIFY(!pane_->IsBlank());
    const PreviewModel* model = pane_->Model();
    // The comment and the root element; the XML declaration does not count.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(At({0}).data().toString(), u"<!-- exported by maglog -->"_s);
    QCOMPARE(At({1}).data().toString(), u"<maglog xmlns=\"urn:maglog\" version=\"2\">"_s);
    QVERIFY(pane_->TreeView()->isExpanded(At({1})));
    QCOMPARE(model->rowCount(At({1})), 2);
    QCOMPARE(At({1, 0}).data().toString(), u"<entries count=\"2\">"_s);
    QCOMPARE(At({1, 1}).data().toString(), u"<footer/>"_s);
    // A short list of entries opens as well; the entries themselves stay closed.
    QVERIFY(pane_->TreeView()->isExpanded(At({1, 0})));
    QVERIFY(!pane_->TreeView()->isExpanded(At({1, 0, 0})));
}

// A path counts rows from the top: 1, 0, 1, 1, 0 is maglog, entries, the second entry, its
// contents, and there the text a. A row is expandable when its content does not fit on its own
// line.
void PreviewPaneTest::rows_readLikeABrowsersXmlView_data()
{
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("expandable");
    QTest::newRow("entry") << QList<int>{1, 0, 0} << u"<entry id=\"1\">"_s << true;
    QTest::newRow("text only element") << QList<int>{1, 0, 0, 0} << u"<title>最初の記事</title>"_s << false;
    QTest::newRow("cdata only element") << QList<int>{1, 0, 0, 1} << u"<summary><![CDATA[<p>本文</p>]]></summary>"_s
                                        << false;
    QTest::newRow("empty element") << QList<int>{1, 0, 0, 2} << u"<img_file1/>"_s << false;
    // The source has two blanks, note, a line break, a blank, two and two more blanks. Each run of
    // white space becomes one blank, and so the comment fits on one row.
    QTest::newRow("comment on one line") << QList<int>{1, 0, 0, 3} << u"<!-- note two -->"_s << false;
    QTest::newRow("processing instruction") << QList<int>{1, 0, 0, 4} << u"<?mark here?>"_s << false;
    QTest::newRow("line breaks become blanks")
        << QList<int>{1, 0, 0, 5} << u"<contents>line one line two</contents>"_s << false;
    // The label is the opening tag alone, because the text and the b element inside become rows of
    // their own.
    QTest::newRow("mixed content expands") << QList<int>{1, 0, 1, 1} << u"<contents>"_s << true;
    QTest::newRow("text row") << QList<int>{1, 0, 1, 1, 0} << u"a"_s << false;
    QTest::newRow("attribute value decoded") << QList<int>{1, 0, 1, 1, 1} << u"<b x=\"&<\">bold</b>"_s << false;
    // Two tabs shrink to one blank and the blanks at both ends go, but the full-width space is
    // content and must survive. A general test for Unicode white space would swallow it.
    QTest::newRow("ideographic space stays")
        << QList<int>{1, 0, 1, 3} << u"<memo>全角\u3000空白 タブ</memo>"_s << false;
    // The cut applies to the text and not to the row: the closing tag still follows the ellipsis.
    QTest::newRow("long text is cut") << QList<int>{1, 0, 1, 2}
                                      << u"<long>"_s + LongText.left(PreviewModel::MaxShownLength) + u"…</long>"_s
                                      << false;
}

void PreviewPaneTest::rows_readLikeABrowsersXmlView()
{
    QFETCH(QList<int>, path);
    QFETCH(QString, label);
    QFETCH(bool, expandable);
    pane_->ShowDocument(*document_);
    const QModelIndex index = Expanded(path);
    QVERIFY(index.isValid());
    QCOMPARE(index.data().toString(), label);
    QCOMPARE(pane_->Model()->hasChildren(index), expandable);
    // The flag has to be the exact opposite of hasChildren, since the view may take it as a
    // promise not to ask for children at all.
    QCOMPARE(index.flags().testFlag(Qt::ItemNeverHasChildren), !expandable);
}

// The texts of a row put together give its label: the eight pieces of the first row make up the
// opening tag of entry with its id. Texts and kinds are parallel lists, so the third kind belongs
// to the third text.
void PreviewPaneTest::segments_carryTheirColourKinds_data()
{
    using Kind = PreviewSegment::Kind;
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<Kind>>("kinds");
    // The closing quote and the bracket after it are both markup but stay two pieces. The test
    // fixes how a row is split, not only how it is coloured.
    QTest::newRow("element with attribute")
        << QList<int>{1, 0, 0} << QStringList{u"<"_s, u"entry"_s, u" "_s, u"id"_s, u"=\""_s, u"1"_s, u"\""_s, u">"_s}
        << QList<Kind>{Kind::Markup, Kind::ElementName,    Kind::Markup, Kind::AttributeName,
                       Kind::Markup, Kind::AttributeValue, Kind::Markup, Kind::Markup};
    QTest::newRow("inline text") << QList<int>{1, 0, 0, 0} << QStringList{u"<"_s,  u"title"_s, u">"_s, u"最初の記事"_s,
                                                                          u"</"_s, u"title"_s, u">"_s}
                                 << QList<Kind>{Kind::Markup, Kind::ElementName, Kind::Markup, Kind::Text,
                                                Kind::Markup, Kind::ElementName, Kind::Markup};
    QTest::newRow("comment") << QList<int>{0} << QStringList{u"<!-- exported by maglog -->"_s}
                             << QList<Kind>{Kind::Comment};
}

void PreviewPaneTest::segments_carryTheirColourKinds()
{
    using Kind = PreviewSegment::Kind;
    QFETCH(QList<int>, path);
    QFETCH(QStringList, texts);
    QFETCH(QList<Kind>, kinds);
    pane_->ShowDocument(*document_);
    QStringList gotTexts;
    QList<Kind> gotKinds;
    for (const PreviewSegment& segment : pane_->Model()->Segments(Expanded(path))) {
        gotTexts.append(segment.Text);
        gotKinds.append(segment.SegmentKind);
    }
    // The texts are compared first, so a row split differently is reported as such before its
    // kinds are looked at.
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotKinds, kinds);
}

void PreviewPaneTest::rows_arePaintedInTheirColours()
{
    pane_->ShowDocument(*document_);
    // A selected row may be painted in the colours of the selection, which would hide the ones
    // looked for here, so neither a selection nor a current row may be left.
    pane_->TreeView()->clearSelection();
    pane_->TreeView()->setCurrentIndex(QModelIndex());
    const QImage image = pane_->TreeView()->viewport()->grab().toImage();
    const QColor colours[] = {QColor(0x88, 0x12, 0x80), QColor(0x99, 0x45, 0x00), QColor(0x1a, 0x1a, 0xa6),
                              QColor(0x80, 0x80, 0x80)};
    // One pixel of the exact colour is enough. Softened edges mix with the background and do not
    // match, so the match has to come from the solid part of a stroke. The rows open from the
    // start must show all four colours, as nothing is expanded here.
    for (const QColor& colour : colours) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixelColor(x, y) == colour ? 1 : 0;
            }
        }
        QVERIFY2(count > 0, qPrintable(colour.name()));
    }
}

// An unread row says that it has children while its rowCount is 0, and canFetchMore tells the view
// to ask. With a whole document the rows stay once they are read; the preview from an index drops
// them on closing, which has its own test at the end.
void PreviewPaneTest::children_areReadOnlyWhenExpanded()
{
    pane_->ShowDocument(*document_);
    const QModelIndex entry = At({1, 0, 0});
    QCOMPARE(pane_->Model()->rowCount(entry), 0);
    QVERIFY(pane_->Model()->hasChildren(entry));
    QVERIFY(pane_->Model()->canFetchMore(entry));

    pane_->TreeView()->expand(entry);
    pane_->TreeView()->doItemsLayout();
    const int fields = pane_->Model()->rowCount(entry);
    QVERIFY(fields > 0);
    QVERIFY(!pane_->Model()->canFetchMore(entry));
    // One level only: the second entry waits for its own expansion.
    QCOMPARE(pane_->Model()->rowCount(At({1, 0, 1})), 0);

    // Read once: collapsing and expanding again keeps the same rows.
    pane_->TreeView()->collapse(entry);
    pane_->TreeView()->expand(entry);
    pane_->TreeView()->doItemsLayout();
    QCOMPARE(pane_->Model()->rowCount(entry), fields);
}

void PreviewPaneTest::showBlank_dropsTheDocument()
{
    pane_->ShowDocument(*document_);
    // Opens rows down to a title, so that blanking has read rows at several levels to drop.
    Expanded({1, 0, 0, 0});
    pane_->ShowBlank();
    QVERIFY(pane_->IsBlank());
    QCOMPARE(pane_->Model()->rowCount(), 0);
    QCOMPARE(pane_->TreeView()->model()->rowCount(), 0);
    // The pane no longer looks into the document: freeing it and painting is safe, and paints no row.
    document_.reset();
    // Grabbing makes the view paint now, which would touch the freed document if any row were
    // still held.
    QCOMPARE(InkPixels(pane_->TreeView()->viewport()->grab().toImage()), 0);

    // A blank pane shows the next document as usual.
    document_ = convert::ExportDocument::Load(path_).Document;
    QVERIFY(document_ != nullptr);
    pane_->ShowDocument(*document_);
    QVERIFY(!pane_->IsBlank());
    QCOMPARE(pane_->Model()->rowCount(), 2);
}

// The root here has no comment before it, so it is row 0 and its entries element is row 0 below
// it, unlike in the sample.
void PreviewPaneTest::manyEntries_expandInOneStep()
{
    constexpr int Entries = 20000;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><maglog><entries>";
    for (int i = 0; i < Entries; ++i) {
        xml += "<entry><title>t" + QByteArray::number(i) + "</title><summary>s</summary></entry>";
    }
    xml += "</entries></maglog>";
    const QString path = dir_.filePath(u"many.xml"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
    // Closed by hand because the same function loads the file next, and the buffered end of it
    // would otherwise be missing.
    file.close();
    convert::LoadResult loaded = convert::ExportDocument::Load(path);
    QVERIFY(loaded.Document != nullptr);

    pane_->ShowDocument(*loaded.Document);
    // Too many entries to lay out at once: the list waits until the user opens it.
    QVERIFY(!pane_->TreeView()->isExpanded(At({0, 0})));
    // The list itself is there, but none of its entries has been read.
    QCOMPARE(pane_->Model()->rowCount(At({0, 0})), 0);
    // Row 19999 is found only if a single expansion brings in the entire list. A model handing out
    // its rows in batches would leave this index invalid.
    const QModelIndex entries = Expanded({0, 0, Entries - 1});
    QCOMPARE(pane_->Model()->rowCount(At({0, 0})), Entries);
    QCOMPARE(entries.data().toString(), u"<entry>"_s);
    // The row lies far below the visible part, so its rectangle falls inside the viewport only
    // after scrolling.
    pane_->TreeView()->scrollTo(entries);
    // The last entry's row is in view and painted.
    const QRect row = pane_->TreeView()->visualRect(entries);
    QVERIFY(pane_->TreeView()->viewport()->rect().contains(row));
    QVERIFY(InkPixels(pane_->TreeView()->viewport()->grab().toImage().copy(row)) > 0);
    // The document belongs to this function and is gone before cleanup() runs, so the pane has to
    // let go of it here.
    pane_->ShowBlank();
}

// A value longer than the pane was cut off at its edge with no way to see the rest.
void PreviewPaneTest::longRow_scrollsSideways()
{
    pane_->ShowDocument(*document_);
    QTreeView* tree = pane_->TreeView();
    QScrollBar* sideways = tree->horizontalScrollBar();
    const QModelIndex longRow = Expanded({1, 0, 1, 2});
    QVERIFY(longRow.isValid());
    tree->scrollTo(longRow);
    // The scroll range is brought up to date by a later layout, hence the polling and not a plain
    // comparison.
    QTRY_VERIFY(sideways->maximum() > 0);
    QVERIFY(sideways->isVisible());
    const int rowWidth = tree->fontMetrics().horizontalAdvance(longRow.data().toString());
    // The text width leaves out the indentation, so the column may be wider, but never narrower,
    // or the end of the value could not be reached.
    QVERIFY2(tree->columnWidth(0) >= rowWidth, qPrintable(u"%1 < %2"_s.arg(tree->columnWidth(0)).arg(rowWidth)));
    sideways->setValue(sideways->maximum());
    QCOMPARE(sideways->value(), sideways->maximum());

    // Short rows only: nothing to scroll.
    tree->collapse(At({1}));
    // With the root closed, two short rows remain. The column has to shrink again and not keep the
    // width of the longest row once shown.
    QTRY_COMPARE(sideways->maximum(), 0);
}

void PreviewPaneTest::contextMenu_copiesTheSelectedRow()
{
    pane_->ShowDocument(*document_);
    auto* copy = pane_->findChild<QAction*>(u"copyAction_"_s);
    QVERIFY(copy != nullptr);
    QCOMPARE(copy->text(), u"コピー(&C)"_s);

    // The marker shows that copying with nothing selected leaves the clipboard alone and does not
    // empty it.
    QGuiApplication::clipboard()->setText(u"kept"_s);
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"kept"_s); // nothing selected yet

    const QModelIndex title = Expanded({1, 0, 0, 0});
    pane_->TreeView()->setCurrentIndex(title);
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"<title>最初の記事</title>"_s);

    // At is enough here, since Expanded has opened the way above.
    const QModelIndex entries = At({1, 0});
    pane_->TreeView()->setCurrentIndex(entries);
    pane_->TreeView()->setFocus();
    // The shortcut must do the same as the menu command. The clipboard still holds the title at
    // this point, so the new text can only come from this key press.
    QTest::keyClick(pane_->TreeView(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"<entries count=\"2\">"_s);
}

void PreviewPaneTest::rows_tellAssistiveTechnologyTheirText()
{
    pane_->ShowDocument(*document_);
    const QModelIndex title = Expanded({1, 0, 0, 0});
    // The model offers the text under the accessible role; the rest of the test checks that it
    // arrives through the interface of the view.
    QCOMPARE(title.data(Qt::AccessibleTextRole).toString(), u"<title>最初の記事</title>"_s);
    pane_->TreeView()->scrollTo(title);

    // Qt owns the interface and keeps it for the widget, so it is not deleted here.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(pane_->TreeView());
    QVERIFY(tree != nullptr);
    QStringList names;
    for (int i = 0; i < tree->childCount(); ++i) {
        // A tree's children can also be header cells or other parts, so only the tree items are
        // collected.
        if (QAccessibleInterface* child = tree->child(i); child != nullptr && child->role() == QAccessible::TreeItem)
            names.append(child->text(QAccessible::Name));
    }
    QVERIFY2(names.contains(u"<title>最初の記事</title>"_s), qPrintable(names.join(u" | "_s)));
    QVERIFY(names.contains(u"<maglog xmlns=\"urn:maglog\" version=\"2\">"_s));
}

void PreviewPaneTest::indexedPreview_showsTheSameTree_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("sample") << path_;
    QTest::newRow("example") << QStringLiteral(PERUNOA_SAMPLE);
    // A folder without such files, or one that does not exist, adds no rows and raises no error.
    // The names come without their folder and are joined to it again below.
    for (const QString& folder : {LibraryTestData(), LibraryTestData() + u"/fuzz"_s}) {
        for (const QString& name : QDir(folder).entryList({u"*.xml"_s}, QDir::Files)) {
            const QString path = QDir(folder).filePath(name);
            // Files the reader refuses show nothing either way.
            if (convert::ExportDocument::Load(path).Document != nullptr) {
                QTest::newRow(qPrintable(name)) << path;
            }
        }
    }
}

// The whole document is the measure for the index. Both are compared twice, once with everything
// read and once with just the rows that are open when the pane first shows them.
void PreviewPaneTest::indexedPreview_showsTheSameTree()
{
    QFETCH(QString, path);
    convert::LoadResult loaded = convert::ExportDocument::Load(path);
    QVERIFY(loaded.Document != nullptr);
    convert::IndexResult built = convert::ExportIndex::Build(path);
    QVERIFY2(built.Index != nullptr, qPrintable(built.Error.Message));

    pane_->ShowDocument(*loaded.Document);
    QStringList whole;
    DescribeRows(*pane_->Model(), QModelIndex(), 0, whole);
    QStringList shownOpen;
    // indexBelow steps through the rows as they stand on screen, into opened ones and past closed
    // ones, and is invalid after the last. The list therefore holds the rows that were opened by
    // showing the document; reading them all through the model has not opened any.
    for (QModelIndex index = pane_->Model()->index(0, 0); index.isValid();
         index = pane_->TreeView()->indexBelow(index)) {
        shownOpen.append(index.data().toString());
    }

    pane_->ShowIndex(*built.Index);
    QStringList lazy;
    DescribeRows(*pane_->Model(), QModelIndex(), 0, lazy);
    QCOMPARE(lazy, whole);
    QVERIFY(!whole.isEmpty());
    // The pane starts afresh before the second comparison, so that the open rows are those of a
    // new showing and not of a model that has been read to the end.
    pane_->ShowBlank();

    // The same rows open at first too.
    pane_->ShowIndex(*built.Index);
    QStringList lazyOpen;
    for (QModelIndex index = pane_->Model()->index(0, 0); index.isValid();
         index = pane_->TreeView()->indexBelow(index)) {
        lazyOpen.append(index.data().toString());
    }
    QCOMPARE(lazyOpen, shownOpen);
    // The index is local to this function, and the pane reads from it whenever a row opens, so it
    // is let go of before the index is destroyed.
    pane_->ShowBlank();
}

void PreviewPaneTest::indexedPreview_forgetsAnEntryWhenItCloses()
{
    convert::IndexResult built = convert::ExportIndex::Build(path_);
    QVERIFY(built.Index != nullptr);
    pane_->ShowIndex(*built.Index);
    // Reaching the title opens the entry, and its parent is then the entry's own index. That index
    // stays good below, because closing removes the rows under it and not the entry itself.
    const QModelIndex entry = Expanded({1, 0, 0, 0}).parent();
    QCOMPARE(entry.data().toString(), u"<entry id=\"1\">"_s);
    const int fields = pane_->Model()->rowCount(entry);
    // Title, summary, img_file1, the comment, the processing instruction and contents.
    QCOMPARE(fields, 6);

    pane_->TreeView()->collapse(entry);
    // Closing gives up the rows and sets the entry back to unread, so that a long session with a
    // large file holds only the entries that are open.
    QCOMPARE(pane_->Model()->rowCount(entry), 0);
    QVERIFY(pane_->Model()->canFetchMore(entry));
    pane_->TreeView()->expand(entry);
    pane_->TreeView()->doItemsLayout();
    QCOMPARE(pane_->Model()->rowCount(entry), fields);
    // The same count could hide wrong rows, so the first one read again is compared by its text.
    QCOMPARE(pane_->Model()->index(0, 0, entry).data().toString(), u"<title>最初の記事</title>"_s);
    pane_->ShowBlank();
}

QTEST_MAIN(PreviewPaneTest)
#include "PreviewPaneTest.moc"
