/*
 * Presents a parsed libxml2 tree to the rest of the program as light XmlTreeNode values, each
 * holding one untyped node pointer. Every query casts that pointer back, looks at the node's type
 * first, and copies what it finds into Qt strings; nothing is cached or changed. A walk goes down
 * through Children, with HasChildren as the cheap test beforehand. The nodes are borrowed, so the
 * tree must outlive each XmlTreeNode made from it.
 */
#include "XmlTree.h"

#include "XmlSupport.h"

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// The cast is unchecked, and callers read through the result at once, so handle must not be null.
// A document fits too: xmlDoc begins with the same type and link fields as xmlNode, but fields
// such as ns and content may be read only once the type is known.
const xmlNode* NodeOf(const void* handle)
{
    return static_cast<const xmlNode*>(handle);
}

QString QualifiedName(const xmlNode* node)
{
    QString name = xml::FromXml(node->name);
    if (node->ns && node->ns->prefix)
        name = xml::FromXml(node->ns->prefix) + u':' + name;
    return name;
}

// An entity reference points at the entity's own content, which is never shown (nor expanded).
bool ListsChildren(const xmlNode* node)
{
    return node->type == XML_DOCUMENT_NODE || node->type == XML_ELEMENT_NODE;
}

// The value as written, a reference to an entity shown as the reference: the entity is never
// expanded, so a value that names a large entity many times stays small.
QString AttributeValue(const xmlAttr* attribute)
{
    QString value;
    // The parser keeps a value such as a&x;b as text, reference, text.
    for (const xmlNode* part = attribute->children; part; part = part->next) {
        if (part->type == XML_ENTITY_REF_NODE)
            value += u'&' + xml::FromXml(part->name) + u';';
        else if (part->type == XML_TEXT_NODE)
            value += xml::FromXml(part->content);
    }
    return value;
}

} // namespace

XmlTreeNode::Kind XmlTreeNode::NodeKind() const
{
    switch (NodeOf(node_)->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return Kind::Document;
    case XML_ELEMENT_NODE:
        return Kind::Element;
    case XML_TEXT_NODE:
        return Kind::Text;
    case XML_CDATA_SECTION_NODE:
        return Kind::CData;
    case XML_COMMENT_NODE:
        return Kind::Comment;
    case XML_PI_NODE:
        return Kind::ProcessingInstruction;
    default:
        return Kind::Other;
    }
}

QString XmlTreeNode::Name() const
{
    const xmlNode* node = NodeOf(node_);
    if (node->type == XML_ELEMENT_NODE)
        return QualifiedName(node);
    // libxml2 gives text and comment nodes internal names of its own, which stay hidden.
    if (node->type == XML_PI_NODE || node->type == XML_ENTITY_REF_NODE)
        return xml::FromXml(node->name);
    return {};
}

QString XmlTreeNode::Value(int maxLength) const
{
    const xmlNode* node = NodeOf(node_);
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        break;
    default:
        return {};
    }
    const char* content = reinterpret_cast<const char*>(node->content);
    if (!content)
        return {};
    if (maxLength < 0)
        return QString::fromUtf8(content);
    // A body can be long; convert only a little more than is asked for (UTF-8 needs at most four
    // bytes a character) and cut at a whole character.
    const qsizetype available = qsizetype(qstrnlen(content, size_t(maxLength) * 4 + 4));
    // The byte cut may split a character, but the damaged end falls past maxLength: for 10, 44
    // bytes of three-byte characters decode to 14 whole ones first.
    QString value = QString::fromUtf8(content, available);
    if (value.size() > maxLength) {
        qsizetype cut = maxLength;
        // A pair straddling the limit is dropped whole, so the result can be one unit shorter than
        // maxLength.
        if (cut > 0 && value[cut - 1].isHighSurrogate())
            --cut;
        value.truncate(cut);
    }
    return value;
}

QList<QPair<QString, QString>> XmlTreeNode::Attributes() const
{
    QList<QPair<QString, QString>> attributes;
    const xmlNode* node = NodeOf(node_);
    if (node->type != XML_ELEMENT_NODE)
        return attributes;
    // libxml2 keeps namespace declarations apart from the attributes; they are listed first.
    for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
        const QString name = ns->prefix ? u"xmlns:"_s + xml::FromXml(ns->prefix) : u"xmlns"_s;
        attributes.append({name, xml::FromXml(ns->href)});
    }
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        QString name = xml::FromXml(attribute->name);
        if (attribute->ns && attribute->ns->prefix)
            name = xml::FromXml(attribute->ns->prefix) + u':' + name;
        attributes.append({name, AttributeValue(attribute)});
    }
    return attributes;
}

std::vector<XmlTreeNode> XmlTreeNode::Children() const
{
    std::vector<XmlTreeNode> children;
    if (!ListsChildren(NodeOf(node_)))
        return children;
    for (const xmlNode* child = NodeOf(node_)->children; child; child = child->next) {
        // Blank CDATA stays, since IsBlankText accepts only text nodes.
        if (child->type == XML_DTD_NODE || xml::IsBlankText(child))
            continue;
        children.emplace_back(child);
    }
    return children;
}

bool XmlTreeNode::HasChildren() const
{
    if (!ListsChildren(NodeOf(node_)))
        return false;
    for (const xmlNode* child = NodeOf(node_)->children; child; child = child->next) {
        // Must match the filter in Children, or a node would promise children it does not list.
        if (child->type != XML_DTD_NODE && !xml::IsBlankText(child))
            return true;
    }
    return false;
}

} // namespace convert
