#pragma once

#include "ConvertError.h"
#include "XmlTree.h"

#include <QString>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace convert {

class ExportDocument;

struct LoadResult
{
    std::unique_ptr<ExportDocument> Document; // null when Error is set
    ConvertError Error;
};

// One loaded blog export. The root may have any name; its first child element is the container,
// and every child element of the container is one entry. The file is parsed without network
// access, without loading a DTD and without substituting entities; a declared Shift_JIS is read as
// Windows-31J. Entries are read-only: nothing is ever written back to the file or the tree.
class ExportDocument
{
public:
    // Parses path. Failure (unreadable, not well-formed, no container) comes back in Error with a
    // Japanese message naming the file; no document is returned then.
    static LoadResult Load(const QString& path);

    ~ExportDocument();
    ExportDocument(const ExportDocument&) = delete;
    ExportDocument& operator=(const ExportDocument&) = delete;

    const QString& Path() const { return path_; }
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    const _xmlNode* Entry(int index) const { return entries_[static_cast<size_t>(index)]; }
    // The whole file as parsed, for the preview: the document node.
    XmlTreeNode Tree() const;

private:
    ExportDocument(QString path, _xmlDoc* doc, std::vector<const _xmlNode*> entries);

    QString path_;
    _xmlDoc* doc_;
    std::vector<const _xmlNode*> entries_;
};

} // namespace convert
