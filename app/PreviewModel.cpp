#include "PreviewModel.h"

using namespace Qt::Literals::StringLiterals;
using convert::XmlTreeNode;

namespace {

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
    if (value.back().isHighSurrogate()) {
        value.chop(1);
    }
    return value + u'…';
}

// Node text for one row: runs of blanks, tabs and line breaks become one blank, as a web browser
// shows them; other spaces (the ideographic one included) stay.
QString Shown(const XmlTreeNode& node)
{
    const QString value = Shortened(node.Value(PreviewModel::MaxShownLength + 1));
    QString shown;
    shown.reserve(value.size());
    bool pendingBlank = false;
    for (const QChar c : value) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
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
    XmlTreeNode Node;
    Item* Parent = nullptr;
    int Row = 0;
    bool Fetched = false;
    // Worked out when the row is first looked at.
    mutable Shape NodeShape = Shape::Unknown;
    // Filled once, on the first expansion, and never resized after: children keep their address.
    std::vector<Item> Children;
};

PreviewModel::PreviewModel(QObject* parent) : QAbstractItemModel(parent) {}

PreviewModel::~PreviewModel() = default;

void PreviewModel::SetRoot(XmlTreeNode root)
{
    beginResetModel();
    root_.reset();
    if (!root.IsNull()) {
        root_ = std::make_unique<Item>();
        root_->Node = root;
    }
    endResetModel();
    if (root_ != nullptr) {
        fetchMore(QModelIndex());
    }
}

void PreviewModel::Clear()
{
    SetRoot(XmlTreeNode());
}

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
        item.NodeShape = ShapeOf(item.Node);
    }
    return item.NodeShape == Shape::Branch;
}

std::vector<PreviewSegment> PreviewModel::Segments(const QModelIndex& index) const
{
    const Item* item = ItemOf(index);
    if (!index.isValid() || item == nullptr) {
        return {};
    }
    IsBranch(*item);
    return NodeSegments(item->Node, item->NodeShape);
}

XmlTreeNode PreviewModel::Node(const QModelIndex& index) const
{
    const Item* item = ItemOf(index);
    return item != nullptr ? item->Node : XmlTreeNode();
}

QModelIndex PreviewModel::index(int row, int column, const QModelIndex& parent) const
{
    Item* parentItem = ItemOf(parent);
    if (parentItem == nullptr || column != 0 || row < 0 || row >= static_cast<int>(parentItem->Children.size())) {
        return QModelIndex();
    }
    return createIndex(row, 0, &parentItem->Children[static_cast<size_t>(row)]);
}

QModelIndex PreviewModel::parent(const QModelIndex& index) const
{
    const Item* item = index.isValid() ? ItemOf(index) : nullptr;
    if (item == nullptr || item->Parent == root_.get()) {
        return QModelIndex();
    }
    return createIndex(item->Parent->Row, 0, item->Parent);
}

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
    return parent.isValid() ? IsBranch(*item) : item->Node.HasChildren();
}

bool PreviewModel::canFetchMore(const QModelIndex& parent) const
{
    const Item* item = ItemOf(parent);
    return item != nullptr && !item->Fetched && hasChildren(parent);
}

void PreviewModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    Item* item = ItemOf(parent);
    item->Fetched = true;
    const std::vector<XmlTreeNode> nodes = item->Node.Children();
    if (nodes.empty()) {
        return;
    }
    beginInsertRows(parent, 0, static_cast<int>(nodes.size()) - 1);
    item->Children.resize(nodes.size());
    for (size_t row = 0; row < nodes.size(); ++row) {
        Item& child = item->Children[row];
        child.Node = nodes[row];
        child.Parent = item;
        child.Row = static_cast<int>(row);
    }
    endInsertRows();
}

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
    if (!IsBranch(*ItemOf(index))) {
        result |= Qt::ItemNeverHasChildren;
    }
    return result;
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return u"ファイルの内容"_s;
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}
