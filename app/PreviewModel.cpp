/*
 * Presents an XML tree to Qt's item views, one row a node, creating rows only when their parent is
 * expanded. SetRoot or SetIndex puts in a hidden root item and fetches its rows; fetchMore then
 * fills Item::Children, whose addresses travel inside the model indexes. Elements stored in an
 * index are parsed on demand by NodeOf, and Remember limits how many stay parsed for display
 * alone. A row's Shape, settled by IsBranch, decides both whether it can be expanded and how
 * Segments writes it, so it must be known before the segments are built.
 */
#include "PreviewModel.h"

using namespace Qt::Literals::StringLiterals;
using convert::XmlTreeNode;

namespace {

// Inline shapes put an element, its single text and its end tag on one row; a Branch shows its
// children as rows of their own.
enum class Shape : unsigned char
{
    Unknown,
    Branch,
    Empty,
    InlineText,
    InlineCData,
};

// At most MaxShownLength characters of value; a cut is marked with "…".
QString Shortened(QString value)
{
    if (value.size() <= PreviewModel::MaxShownLength) {
        return value;
    }
    value.truncate(PreviewModel::MaxShownLength);
    // The cut may fall inside a surrogate pair; its lone first half is dropped rather than shown
    // as a broken character.
    if (value.back().isHighSurrogate()) {
        value.chop(1);
    }
    return value + u'…';
}

// Node text for one row: runs of blanks, tabs and line breaks become one blank, as a web browser
// shows them; other spaces (the ideographic one included) stay.
QString Shown(const XmlTreeNode& node)
{
    // One character more than the limit is asked for, so Shortened can tell a value that just fits
    // from one that needs the mark.
    const QString value = Shortened(node.Value(PreviewModel::MaxShownLength + 1));
    QString shown;
    shown.reserve(value.size());
    bool pendingBlank = false;
    for (const QChar c : value) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            // A blank is only noted here and written before the next visible character, which
            // drops blanks at both ends: "  a \n b " becomes "a b".
            pendingBlank = !shown.isEmpty();
            continue;
        }
        if (pendingBlank) {
            shown += u' ';
            pendingBlank = false;
        }
        shown += c;
    }
    return shown;
}

Shape ShapeOf(const XmlTreeNode& node)
{
    if (node.NodeKind() != XmlTreeNode::Kind::Element) {
        return node.HasChildren() ? Shape::Branch : Shape::Empty;
    }
    if (!node.HasChildren()) {
        return Shape::Empty;
    }
    // Only a lone text or CDATA child goes inline. A single comment or element, or text mixed with
    // other nodes, makes a branch.
    const std::vector<XmlTreeNode> children = node.Children();
    if (children.size() == 1) {
        switch (children.front().NodeKind()) {
        case XmlTreeNode::Kind::Text:
            return Shape::InlineText;
        case XmlTreeNode::Kind::CData:
            return Shape::InlineCData;
        default:
            break;
        }
    }
    return Shape::Branch;
}

using Segments = std::vector<PreviewSegment>;

void Add(Segments& segments, PreviewSegment::Kind kind, QString text)
{
    segments.push_back(PreviewSegment{std::move(text), kind});
}

// Attribute values are cut like node text, but their blanks and line breaks are not merged.
void AddStartTag(Segments& segments, const XmlTreeNode& node, bool empty)
{
    using Kind = PreviewSegment::Kind;
    Add(segments, Kind::Markup, u"<"_s);
    Add(segments, Kind::ElementName, node.Name());
    for (const auto& [name, value] : node.Attributes()) {
        Add(segments, Kind::Markup, u" "_s);
        Add(segments, Kind::AttributeName, name);
        Add(segments, Kind::Markup, u"=\""_s);
        Add(segments, Kind::AttributeValue, Shortened(value));
        Add(segments, Kind::Markup, u"\""_s);
    }
    Add(segments, Kind::Markup, empty ? u"/>"_s : u">"_s);
}

void AddCData(Segments& segments, const XmlTreeNode& node)
{
    Add(segments, PreviewSegment::Kind::Markup, u"<![CDATA["_s);
    Add(segments, PreviewSegment::Kind::Text, Shown(node));
    Add(segments, PreviewSegment::Kind::Markup, u"]]>"_s);
}

// A branch gets its start tag alone, since its children follow as rows. An inline element such as
// <a>hi</a> gives seven segments, from "<" to the last ">". The shape must fit the node: an inline
// one promises a first child.
Segments ElementSegments(const XmlTreeNode& node, Shape shape)
{
    using Kind = PreviewSegment::Kind;
    Segments segments;
    AddStartTag(segments, node, shape == Shape::Empty);
    if (shape != Shape::InlineText && shape != Shape::InlineCData) {
        return segments;
    }
    const XmlTreeNode text = node.Children().front();
    if (shape == Shape::InlineText) {
        Add(segments, Kind::Text, Shown(text));
    } else {
        AddCData(segments, text);
    }
    Add(segments, Kind::Markup, u"</"_s);
    Add(segments, Kind::ElementName, node.Name());
    Add(segments, Kind::Markup, u">"_s);
    return segments;
}

// The shape matters for elements only; other kinds are written from their own name and value.
Segments NodeSegments(const XmlTreeNode& node, Shape shape)
{
    using Kind = PreviewSegment::Kind;
    Segments segments;
    switch (node.NodeKind()) {
    case XmlTreeNode::Kind::Element:
        return ElementSegments(node, shape);
    case XmlTreeNode::Kind::Text:
        Add(segments, Kind::Text, Shown(node));
        break;
    case XmlTreeNode::Kind::CData:
        AddCData(segments, node);
        break;
    case XmlTreeNode::Kind::Comment:
        Add(segments, Kind::Comment, u"<!-- "_s + Shown(node) + u" -->"_s);
        break;
    case XmlTreeNode::Kind::ProcessingInstruction: {
        const QString data = Shown(node);
        Add(segments, Kind::Instruction, u"<?"_s + node.Name() + (data.isEmpty() ? QString() : u' ' + data) + u"?>"_s);
        break;
    }
    case XmlTreeNode::Kind::Document:
    case XmlTreeNode::Kind::Other:
        // Entity references, which the parser leaves unexpanded.
        if (!node.Name().isEmpty()) {
            Add(segments, Kind::Markup, u'&' + node.Name() + u';');
        }
        break;
    }
    return segments;
}

} // namespace

struct PreviewModel::Item
{
    // The root item has no Parent and is never a row itself; an invalid model index stands for it.
    XmlTreeNode Node; // empty for a stored element, read through NodeOf
    Item* Parent = nullptr;
    int Row = 0;
    bool Fetched = false;
    // Worked out when the row is first looked at.
    mutable Shape NodeShape = Shape::Unknown;
    // The index's list of this node's children, when the index keeps one.
    int List = -1;
    // A stored element: its list, its number there and what it holds.
    int StoredList = -1;
    // -1 marks an item whose Node is held directly; the other stored fields count only from 0 up.
    int Stored = -1;
    convert::StoredContent Content = convert::StoredContent::Nothing;
    // The element read again, while its row is shown or its children are.
    mutable std::shared_ptr<const convert::ParsedElement> Parsed;
    // True while the item is in read_, so it is queued no more than once.
    mutable bool Remembered = false;
    // Filled on the first expansion and never resized after: children keep their address.
    std::vector<Item> Children;
};

namespace {

// So many stored elements read for their rows alone are kept; older ones are read again if needed.
constexpr size_t MaxReadRows = 1200;

// Gives a stored element's shape from what the index noted, without parsing the element.
Shape ShapeOf(convert::StoredContent content)
{
    switch (content) {
    case convert::StoredContent::Nothing:
        return Shape::Empty;
    case convert::StoredContent::OneText:
        return Shape::InlineText;
    case convert::StoredContent::OneCData:
        return Shape::InlineCData;
    case convert::StoredContent::More:
        break;
    }
    return Shape::Branch;
}

} // namespace

PreviewModel::PreviewModel(QObject* parent) : QAbstractItemModel(parent) {}

// Defined here because Item is complete only in this file, and destroying root_ needs the full
// type.
PreviewModel::~PreviewModel() = default;

void PreviewModel::SetRoot(XmlTreeNode root)
{
    beginResetModel();
    root_.reset();
    // read_ points into the items just destroyed, so it has to be emptied along with them.
    read_.clear();
    index_ = nullptr;
    if (!root.IsNull()) {
        root_ = std::make_unique<Item>();
        root_->Node = root;
    }
    endResetModel();
    // The first rows are fetched after the reset has ended, because fetchMore announces an
    // insertion of its own.
    if (root_ != nullptr) {
        fetchMore(QModelIndex());
    }
}

void PreviewModel::SetIndex(const convert::ExportIndex& index)
{
    beginResetModel();
    root_.reset();
    read_.clear();
    // Only the address is kept: the index must outlive its use here, until SetRoot, Clear or
    // another SetIndex replaces it.
    index_ = &index;
    root_ = std::make_unique<Item>();
    root_->Node = index.Tree();
    root_->List = index.ListOf(root_->Node);
    endResetModel();
    fetchMore(QModelIndex());
}

void PreviewModel::Clear()
{
    SetRoot(XmlTreeNode());
}

// Returns a stored element to its unexpanded state to free what was read for it; other items are
// left alone. Its shape stays known, so the row can still be expanded and is then read again.
void PreviewModel::Forget(const QModelIndex& index)
{
    Item* item = index.isValid() ? ItemOf(index) : nullptr;
    if (item == nullptr || item->Stored < 0) {
        return;
    }
    if (!item->Children.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(item->Children.size()) - 1);
        // The children go before Parsed is released, as their nodes look into it.
        item->Children.clear();
        endRemoveRows();
    }
    item->Fetched = false;
    item->Parsed.reset();
}

// Hands out the node held by the item, or parses the stored element on first need and queues it in
// read_.
XmlTreeNode PreviewModel::NodeOf(const Item& item) const
{
    if (item.Stored < 0) {
        return item.Node;
    }
    if (item.Parsed == nullptr) {
        item.Parsed = index_->Parse(item.StoredList, item.Stored);
        Remember(item);
    }
    return item.Parsed->Node();
}

// Drops the longest queued element first; showing a row again does not move it back in the queue.
// The item just added is at the back, so the caller can still use its Parsed afterwards.
void PreviewModel::Remember(const Item& item) const
{
    if (!item.Remembered) {
        item.Remembered = true;
        read_.push_back(&item);
    }
    while (read_.size() > MaxReadRows) {
        const Item* oldest = read_.front();
        read_.pop_front();
        // An expanded element leaves the queue but keeps Parsed until Forget; if it is read again
        // later, it can be queued anew.
        oldest->Remembered = false;
        // Rows below it look into what was read: it stays until they are forgotten.
        if (oldest->Children.empty()) {
            oldest->Parsed.reset();
        }
    }
}

// Gives null for an invalid index when the model is empty, so callers that accept the root check
// for it.
PreviewModel::Item* PreviewModel::ItemOf(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return root_.get();
    }
    return static_cast<Item*>(index.internalPointer());
}

bool PreviewModel::IsBranch(const Item& item) const
{
    if (item.NodeShape == Shape::Unknown) {
        // The cheap sources come first: the index's note on a stored element, then the presence of
        // a list. Only the last case looks through the node's children, and the result is kept for
        // later calls.
        if (item.Stored >= 0) {
            item.NodeShape = ShapeOf(item.Content);
        } else if (item.List >= 0) {
            item.NodeShape = Shape::Branch; // it holds a stored element
        } else {
            item.NodeShape = ShapeOf(item.Node);
        }
    }
    return item.NodeShape == Shape::Branch;
}

std::vector<PreviewSegment> PreviewModel::Segments(const QModelIndex& index) const
{
    const Item* item = ItemOf(index);
    // An invalid index would lead to the root item, which has no row to write.
    if (!index.isValid() || item == nullptr) {
        return {};
    }
    // Called for its effect: it fills NodeShape, which NodeSegments needs below.
    IsBranch(*item);
    const XmlTreeNode node = NodeOf(*item);
    if (node.IsNull()) {
        return {}; // the file changed: the element can no longer be read
    }
    return NodeSegments(node, item->NodeShape);
}

XmlTreeNode PreviewModel::Node(const QModelIndex& index) const
{
    const Item* item = ItemOf(index);
    return item != nullptr ? NodeOf(*item) : XmlTreeNode();
}

QModelIndex PreviewModel::index(int row, int column, const QModelIndex& parent) const
{
    Item* parentItem = ItemOf(parent);
    // Rows not fetched yet do not exist here, so asking for one gives an invalid index.
    if (parentItem == nullptr || column != 0 || row < 0 || row >= static_cast<int>(parentItem->Children.size())) {
        return QModelIndex();
    }
    return createIndex(row, 0, &parentItem->Children[static_cast<size_t>(row)]);
}

QModelIndex PreviewModel::parent(const QModelIndex& index) const
{
    const Item* item = index.isValid() ? ItemOf(index) : nullptr;
    // Items directly under the hidden root are top-level rows, and Qt expects an invalid parent
    // for those.
    if (item == nullptr || item->Parent == root_.get()) {
        return QModelIndex();
    }
    return createIndex(item->Parent->Row, 0, item->Parent);
}

// Counts fetched rows only: an unexpanded branch reports 0 while hasChildren says true, which
// tells a view to fetch.
int PreviewModel::rowCount(const QModelIndex& parent) const
{
    const Item* item = ItemOf(parent);
    if (item == nullptr || parent.column() > 0) {
        return 0;
    }
    return static_cast<int>(item->Children.size());
}

int PreviewModel::columnCount(const QModelIndex& /*parent*/) const
{
    return 1;
}

bool PreviewModel::hasChildren(const QModelIndex& parent) const
{
    const Item* item = ItemOf(parent);
    if (item == nullptr) {
        return false;
    }
    // The root is asked directly, not through its shape: an element holding just one text would
    // count as inline, and its text would get no row.
    if (!parent.isValid()) {
        return item->List >= 0 ? index_->ChildCount(item->List) > 0 : item->Node.HasChildren();
    }
    return IsBranch(*item);
}

bool PreviewModel::canFetchMore(const QModelIndex& parent) const
{
    const Item* item = ItemOf(parent);
    return item != nullptr && !item->Fetched && hasChildren(parent);
}

// Builds the children aside first, since the number of rows must be known before the insertion is
// announced. Rows come from the index's list where there is one, otherwise from the node itself.
void PreviewModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    Item* item = ItemOf(parent);
    // Set even if nothing is found, so an element that yields no children is not read over and
    // over; Forget clears it.
    item->Fetched = true;
    std::vector<Item> children;
    if (item->List >= 0) {
        const int count = index_->ChildCount(item->List);
        children.resize(static_cast<size_t>(count));
        for (int row = 0; row < count; ++row) {
            const convert::IndexChild child = index_->Child(item->List, row);
            Item& made = children[static_cast<size_t>(row)];
            // For a stored child only its place and content kind are noted; it is parsed when its
            // row or its children are needed.
            made.Node = child.Kept;
            if (child.IsStored()) {
                made.StoredList = item->List;
                made.Stored = child.Element;
                made.Content = child.Content;
            }
        }
    } else {
        const XmlTreeNode node = NodeOf(*item);
        // An element that can no longer be read from the file shows no children.
        const std::vector<XmlTreeNode> nodes = node.IsNull() ? std::vector<XmlTreeNode>() : node.Children();
        children.resize(nodes.size());
        for (size_t row = 0; row < nodes.size(); ++row) {
            children[row].Node = nodes[row];
            children[row].List = index_ != nullptr ? index_->ListOf(nodes[row]) : -1;
        }
    }
    // An empty insertion would announce rows 0 to -1, which is no valid range.
    if (children.empty()) {
        return;
    }
    beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
    item->Children = std::move(children);
    // Parent and Row must be set before endInsertRows, because views may call parent() as soon as
    // they are told of the rows.
    for (size_t row = 0; row < item->Children.size(); ++row) {
        Item& child = item->Children[row];
        child.Parent = item;
        child.Row = static_cast<int>(row);
    }
    endInsertRows();
}

// The label joins the same segments that Segments gives, so tooltip and accessible text match the
// displayed row, cuts included.
QVariant PreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)) {
        return QVariant();
    }
    QString label;
    for (const PreviewSegment& segment : Segments(index)) {
        label += segment.Text;
    }
    return label;
}

Qt::ItemFlags PreviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Lets views skip looking for children below this row. For a stored element this costs no
    // parsing, as its shape comes from the index.
    if (!IsBranch(*ItemOf(index))) {
        result |= Qt::ItemNeverHasChildren;
    }
    return result;
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The single column has its own title; other sections, directions and roles get Qt's default.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return u"ファイルの内容"_s;
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}
