#include "PreviewPane.h"

#include "ExportDocument.h"
#include "ExportIndex.h"
#include "PreviewModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Draws a row's pieces in the colours a web browser uses for an XML file.
class PreviewDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = qobject_cast<const PreviewModel*>(index.model());
        if (model == nullptr) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        const QWidget* widget = option.widget;
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group = !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
                                           : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                         : QPalette::Inactive;
        const QFontMetrics metrics(item.font);
        const int baseline = textRect.top() + (textRect.height() - metrics.height()) / 2 + metrics.ascent();

        painter->save();
        painter->setClipRect(textRect);
        painter->setFont(item.font);
        int x = textRect.left();
        for (const PreviewSegment& segment : model->Segments(index)) {
            if (x > textRect.right()) {
                break;
            }
            painter->setPen(selected ? option.palette.color(group, QPalette::HighlightedText)
                                     : ColourOf(segment.SegmentKind, option.palette.color(group, QPalette::Text)));
            painter->drawText(QPoint(x, baseline), segment.Text);
            x += metrics.horizontalAdvance(segment.Text);
        }
        painter->restore();
    }

private:
    static QColor ColourOf(PreviewSegment::Kind kind, const QColor& text)
    {
        switch (kind) {
        case PreviewSegment::Kind::Markup:
        case PreviewSegment::Kind::ElementName:
            return QColor(0x88, 0x12, 0x80);
        case PreviewSegment::Kind::AttributeName:
            return QColor(0x99, 0x45, 0x00);
        case PreviewSegment::Kind::AttributeValue:
            return QColor(0x1a, 0x1a, 0xa6);
        case PreviewSegment::Kind::Comment:
        case PreviewSegment::Kind::Instruction:
            return QColor(0x80, 0x80, 0x80);
        case PreviewSegment::Kind::Text:
            break;
        }
        return text;
    }
};

} // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    model_ = new PreviewModel(this);
    model_->setObjectName(u"model_"_s);
    tree_ = new QTreeView(this);
    tree_->setObjectName(u"tree_"_s);
    tree_->setAccessibleName(u"読込んだファイル"_s);
    tree_->setHeaderHidden(true);
    // Every row is one line of text: the view then never measures rows it does not show.
    tree_->setUniformRowHeights(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setItemDelegate(new PreviewDelegate(tree_));
    tree_->setModel(model_);
    // The column is as wide as its longest row laid out, so a long value scrolls sideways instead of
    // being cut off at the pane's edge.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Measured on the rows shown and a few around them only: an entry's row is read again from the
    // file to be measured, and the default of a thousand rows held up the window while a list of
    // entries opened.
    tree_->header()->setResizeContentsPrecision(50);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    copyAction_ = new QAction(u"コピー(&C)"_s, this);
    copyAction_->setObjectName(u"copyAction_"_s);
    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    copyAction_->setShortcutVisibleInContextMenu(true);
    connect(copyAction_, &QAction::triggered, this, &PreviewPane::CopySelectedRow);
    addAction(copyAction_);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, &PreviewPane::ShowContextMenu);
    // An entry read again from the file is let go when its row closes; it is read again on opening.
    connect(tree_, &QTreeView::collapsed, model_, &PreviewModel::Forget);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::ShowBlank()
{
    model_->Clear();
}

bool PreviewPane::IsBlank() const
{
    return model_->IsEmpty();
}

void PreviewPane::ShowDocument(const convert::ExportDocument& document)
{
    model_->SetRoot(document.Tree());
    ExpandTopLevels(document.EntryCount());
}

void PreviewPane::ShowIndex(const convert::ExportIndex& index)
{
    model_->SetIndex(index);
    ExpandTopLevels(index.EntryCount());
}

void PreviewPane::ExpandTopLevels(int entryCount)
{
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex top = model_->index(row, 0);
        ExpandRow(top);
        // The list of entries opens too when it is short enough to lay out at once.
        if (model_->Node(top).NodeKind() == convert::XmlTreeNode::Kind::Element && entryCount <= MaxEntriesShownOpen) {
            ExpandRow(FirstElementChild(top));
        }
    }
    tree_->scrollToTop();
}

void PreviewPane::CopySelectedRow() const
{
    const QModelIndex current = tree_->selectionModel()->currentIndex();
    if (!current.isValid() || !tree_->selectionModel()->isSelected(current)) {
        return;
    }
    QGuiApplication::clipboard()->setText(model_->data(current, Qt::DisplayRole).toString());
}

void PreviewPane::ShowContextMenu(const QPoint& position)
{
    // The row under the pointer is the one the menu is about.
    const QModelIndex clicked = tree_->indexAt(position);
    if (clicked.isValid()) {
        tree_->setCurrentIndex(clicked);
    }
    copyAction_->setEnabled(tree_->selectionModel()->isSelected(tree_->currentIndex()));
    QMenu menu(this);
    menu.addAction(copyAction_);
    menu.exec(tree_->viewport()->mapToGlobal(position));
}

void PreviewPane::ExpandRow(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    if (model_->canFetchMore(index)) {
        model_->fetchMore(index);
    }
    tree_->expand(index);
}

QModelIndex PreviewPane::FirstElementChild(const QModelIndex& parent) const
{
    for (int row = 0; row < model_->rowCount(parent); ++row) {
        const QModelIndex child = model_->index(row, 0, parent);
        if (model_->Node(child).NodeKind() == convert::XmlTreeNode::Kind::Element) {
            return child;
        }
    }
    return {};
}
