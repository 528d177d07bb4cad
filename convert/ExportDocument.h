#pragma once

#include "ConvertError.h"
#include "XmlTree.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace convert {

namespace xml {
class Input;
}
class ExportDocument;

struct LoadResult
{
    std::unique_ptr<ExportDocument> Document; // null when Error is set
    ConvertError Error;
};

// What a load may be asked while it runs.
struct LoadHooks
{
    // Asked before each piece of the file is read (every few thousand bytes); true stops the load
    // at once with ErrorKind::Cancelled and no document. Called on the loading thread; may be empty.
    // An exception it throws ends the load and leaves Load once the parser is freed.
    std::function<bool()> IsCancelled;
};

// One entry of a loaded document, as ConvertDocument reads it. Valid as long as its document.
class EntryNode
{
public:
    EntryNode() = default;
    explicit EntryNode(const void* node) : node_(node) {}
    const void* Handle() const { return node_; }

private:
    const void* node_ = nullptr;
};

// One loaded blog export. The root may have any name; its first child element is the container,
// and every child element of the container is one entry. The file is parsed without network
// access, without loading a DTD and without expanding the DTD's entities (a reference to one stops
// the load); a byte-order mark decides the encoding, a declared Shift_JIS is read as Windows-31J,
// and an encoding that carries a state from one character to the next (UTF-7, ISO-2022-JP) is
// refused, as the window could not read its entries again from the middle of the file. Entries are
// read-only: nothing is ever written back to the file or the tree.
class ExportDocument
{
public:
    // Parses path, a regular file, reading it once from the start. Failure (unreadable, not a
    // regular file: a named pipe or a device is refused at once; an encoding that carries a state;
    // not well-formed, a limit passed, no container, cancelled through hooks) comes back in Error
    // with a Japanese message naming the file; no document is returned then.
    static LoadResult Load(const QString& path, const LoadHooks& hooks = {});
    // The same for an open device, named displayPath in messages.
    static LoadResult Load(QIODevice& device, const QString& displayPath, const LoadHooks& hooks = {});

    ~ExportDocument();
    ExportDocument(const ExportDocument&) = delete;
    ExportDocument& operator=(const ExportDocument&) = delete;

    const QString& Path() const { return path_; }
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    EntryNode Entry(int index) const { return entries_[static_cast<size_t>(index)]; }
    // The whole file as parsed, for the preview: the document node.
    XmlTreeNode Tree() const;

private:
    static LoadResult LoadFrom(xml::Input& input, const LoadHooks& hooks);
    ExportDocument(QString path, void* doc, std::vector<EntryNode> entries);

    QString path_;
    void* doc_; // the libxml2 document, owned
    std::vector<EntryNode> entries_;
};

} // namespace convert
