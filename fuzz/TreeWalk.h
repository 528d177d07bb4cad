#pragma once

#include "XmlTree.h"

namespace fuzz {

// Walks node as the preview does (names, values cut as the preview cuts them, attributes,
// children), at most budget nodes and 300 levels deep.
inline void Walk(const convert::XmlTreeNode& node, int depth, int& budget)
{
    if (--budget < 0 || depth > 300)
        return;
    volatile qsizetype seen = node.Name().size() + node.Value(200).size();
    for (const auto& [name, value] : node.Attributes())
        seen = seen + name.size() + value.size();
    if (!node.HasChildren())
        return;
    for (const convert::XmlTreeNode& child : node.Children())
        Walk(child, depth + 1, budget);
}

} // namespace fuzz
