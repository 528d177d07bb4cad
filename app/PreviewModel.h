#pragma once

#include "ExportIndex.h"
#include "XmlTree.h"

#include <QAbstractItemModel>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

// One coloured piece of a preview row.
struct PreviewSegment
{
    enum class Kind
    {
        Markup,
        ElementName,
        AttributeName,
        AttributeValue,
        Text,
        Comment,
        Instruction,
    };
    QString Text;
    Kind SegmentKind = Kind::Text;
};

// The nodes of a loaded document as a one-column tree, read the way a web browser shows an XML
// file. A node's children are read from the document the first time the node is expanded and then
// kept; nothing is read before. The model refers into the document without owning it: Clear() it
// before the document goes away. An element whose only child is text is one row without children.
// Over an export's index, an element the index stores is read again from the file when its row is
// first shown or expanded; Forget() lets go of what was read below a row.
class PreviewModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Longest piece of text or attribute value shown in a row; longer ones end in "…".
    static constexpr int MaxShownLength = 200;

    explicit PreviewModel(QObject* parent = nullptr);
    ~PreviewModel() override;

    // Shows the children of root (normally a document node) as the top-level rows.
    void SetRoot(convert::XmlTreeNode root);
    // Shows the tree of index, which must outlive the model's use of it (until Clear()).
    void SetIndex(const convert::ExportIndex& index);
    // Drops the rows below index when it is an element read again from the file, and what was read:
    // they are read again when the row is expanded.
    void Forget(const QModelIndex& index);
    // Drops every row and every reference into the document.
    void Clear();
    bool IsEmpty() const { return root_ == nullptr; }

    // The row's text in coloured pieces; joined they give the DisplayRole text.
    std::vector<PreviewSegment> Segments(const QModelIndex& index) const;
    convert::XmlTreeNode Node(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The one column's name, which screen readers read for the (hidden) header: "ファイルの内容".
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Item;

    Item* ItemOf(const QModelIndex& index) const;
    // How an item shows: a row of its own with children to expand, or one row with none.
    bool IsBranch(const Item& item) const;
    // The node of item, reading a stored element again when it was not read or was forgotten.
    convert::XmlTreeNode NodeOf(const Item& item) const;
    void Remember(const Item& item) const;

    std::unique_ptr<Item> root_;
    const convert::ExportIndex* index_ = nullptr;
    // Stored elements read for their row alone, oldest first; the oldest are let go beyond a limit.
    mutable std::deque<const Item*> read_;
};
