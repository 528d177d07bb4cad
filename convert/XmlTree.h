#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace convert {

// A read-only handle on one node of a loaded document, for showing the file as a tree. It stays
// valid as long as the ExportDocument it came from. Whitespace-only text is never listed.
class XmlTreeNode
{
public:
    enum class Kind
    {
        Document,
        Element,
        Text,
        CData,
        Comment,
        ProcessingInstruction,
        Other,
    };

    XmlTreeNode() = default;
    explicit XmlTreeNode(const void* node) : node_(node) {}

    bool IsNull() const { return node_ == nullptr; }
    // The node itself, as an identity for a lookup.
    const void* Handle() const { return node_; }
    Kind NodeKind() const;
    // The qualified name of an element or the target of a processing instruction; empty otherwise.
    QString Name() const;
    // The text of a text, CDATA, comment or processing-instruction node, at most maxLength
    // characters (negative: all of it); empty for elements and the document.
    QString Value(int maxLength = -1) const;
    // Attributes and namespace declarations of an element, as (name, value) in document order.
    QList<QPair<QString, QString>> Attributes() const;
    // The children, in document order, whitespace-only text left out.
    std::vector<XmlTreeNode> Children() const;
    bool HasChildren() const;

    friend bool operator==(const XmlTreeNode&, const XmlTreeNode&) = default;

private:
    const void* node_ = nullptr;
};

} // namespace convert
