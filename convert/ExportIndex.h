#pragma once

#include "ConvertError.h"
#include "XmlTree.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct _xmlNode;

namespace convert {

class ExportIndex;

// Takes each entry of the container from ExportIndex::Build as soon as it has been read whole, so
// that one pass over the file can build the index and convert the entries too. Called on the thread
// that reads.
class EntryTaker
{
public:
    virtual ~EntryTaker() = default;
    // entry: the entry's element with everything below it, unlinked from the document; entryNumber
    // is 1-based. The taker lets go of it (xmlFreeNode) on the reading thread, in Take or in Finish.
    virtual void Take(_xmlNode* entry, int entryNumber) = 0;
    // The reading is over, however it ended (read whole, stopped early, failed, cancelled): every
    // entry taken is let go of before this returns, while the document they came from still exists.
    virtual void Finish() = 0;
};

struct IndexHooks
{
    // Bytes of the file read so far and its size, now and then, on the thread that reads.
    std::function<void(qint64 bytesRead, qint64 totalBytes)> Progress;
    // Asked before each piece of the file is read; true stops the reading with an error of kind
    // Cancelled, as ExportDocument's load.
    std::function<bool()> IsCancelled;
    // When positive, the reading stops at the first stored element that ends past this many bytes
    // of the file, and the index holds the file as far as it was read (a first look at a large
    // file, shown while the whole is read): IsComplete() is then false.
    qint64 ReadLimit = 0;
    // Entries where a conversion may cut the file into pieces (EntryPieces) are remembered about
    // this many bytes of the file apart.
    qint64 PieceLength = 1024 * 1024;
    // When set, every entry of the container goes here as it is read, and Finish is called once
    // before Build returns, whatever the outcome (even when the file cannot be opened).
    EntryTaker* Entries = nullptr;
};

// Consecutive entries of the container, to be converted on their own (ExportIndex::PieceDocument).
struct EntryPiece
{
    int FirstEntry = 0; // 0-based
    int EndEntry = 0;   // one past the last
    qint64 Begin = 0;   // the bytes of the file the entries stand in
    qint64 End = 0;
    int Line = 0; // the line of the file at Begin
};

struct IndexResult
{
    std::unique_ptr<ExportIndex> Index; // null when Error is set
    ConvertError Error;
};

// What a stored element holds, as far as the preview needs it before the element is read again.
enum class StoredContent : unsigned char
{
    Nothing,  // no child but whitespace
    OneText,  // one text child
    OneCData, // one CDATA section
    More,     // elements, comments, several nodes
};

// An element read again from the file on its own, with everything below it. The nodes are valid as
// long as this object lives.
class ParsedElement
{
public:
    ParsedElement(void* doc, const void* node) : doc_(doc), node_(node) {}
    ~ParsedElement();
    ParsedElement(const ParsedElement&) = delete;
    ParsedElement& operator=(const ParsedElement&) = delete;

    // Null when the file could not be read again (it changed since it was indexed).
    XmlTreeNode Node() const { return XmlTreeNode(node_); }

private:
    void* doc_;
    const void* node_;
};

// One child in a list the index keeps: a node kept in memory, or an element stored by its place in
// the file.
struct IndexChild
{
    XmlTreeNode Kept; // set for a kept node
    int Element = -1; // else the stored element's number in its list
    StoredContent Content = StoredContent::Nothing;

    bool IsStored() const { return Element >= 0; }
};

// A compact index of an export, built in one streaming pass over the file: the document's top
// levels are kept (the document's own children, the root element and the root's children, whose
// child elements are not kept), and every element one level further down (each entry of the
// container, say) is stored as the place where it stands in the file and what it holds. An element
// is read again from the file only when it is asked for, so memory stays small whatever the file
// holds. The file is read with the same parser, options and limits as ExportDocument: what fails
// there fails here with the same message, and an element read again is the same as in the whole
// document, whatever the file's encoding and wherever its namespaces are declared.
class ExportIndex
{
public:
    // Reads the file at path once from the start. Failure (unreadable, not well-formed, a limit
    // passed, no container, cancelled) comes back in Error with a Japanese message naming the file.
    static IndexResult Build(const QString& path, const IndexHooks& hooks = {});

    ~ExportIndex();
    ExportIndex(const ExportIndex&) = delete;
    ExportIndex& operator=(const ExportIndex&) = delete;

    const QString& Path() const { return path_; }
    // False for a first look that stopped at IndexHooks::ReadLimit.
    bool IsComplete() const { return complete_; }
    // The elements of the container, the entries a conversion reads.
    int EntryCount() const;
    // The kept levels as a tree: the document node, its children, the root and the root's
    // children. A child element of the root lists no children here; ListOf tells where they are.
    XmlTreeNode Tree() const;

    // The list the index keeps of node's children, or -1 when node's own children are its children
    // (when none of them is a stored element).
    int ListOf(const XmlTreeNode& node) const;
    // The children of a list, in document order, whitespace-only text left out.
    int ChildCount(int list) const;
    IndexChild Child(int list, int position) const;
    // Reads a stored element of a list again from the file. The element's node is null when the
    // file changed since it was indexed.
    std::shared_ptr<const ParsedElement> Parse(int list, int element) const;

    // The container's entries cut into consecutive pieces of about IndexHooks::PieceLength bytes,
    // which may be converted side by side. Empty when the file's pieces cannot be read on their own:
    // a file in another encoding than UTF-8, entries that come from an entity, a first look.
    std::vector<EntryPiece> EntryPieces() const;
    // A piece as a document of its own: the file's DTD, stand-ins for the root and the container
    // that declare the namespaces in scope, and the bytes of the piece as the file has them, so that
    // its entries read as in the whole file. lineOffset receives what to add to a line of it to give
    // the same line of the file. Empty when the file cannot be read again (it changed).
    QByteArray PieceDocument(const EntryPiece& piece, int& lineOffset) const;

    // Whether the file is still the one that was read (the same file, size, modification time and
    // change time: an edit whose modification time was put back still moves the change time, which
    // no user can set); when not, an error naming the file that says so.
    ConvertError CheckUnchanged() const;
    // The error CheckUnchanged gives for a changed file.
    ConvertError ChangedError() const;

    struct Stored
    {
        qint64 Begin = 0;   // from the end of the previous sibling element (or the start tag)
        quint32 Length = 0; // up to the end of the element's end tag
        StoredContent Content = StoredContent::Nothing;
    };
    struct Kept
    {
        int StoredBefore = 0;
        const void* Node = nullptr;
    };
    struct List
    {
        const void* Element = nullptr; // the kept element whose children these are
        std::deque<Stored> Elements;
        std::vector<Kept> Others; // kept children other than whitespace, in order
    };
    struct PieceMark
    {
        int Entry = 0;    // the first entry of a piece
        qint64 Begin = 0; // where its range starts
        int Line = 0;     // the file's line there
    };
    struct Checkpoint
    {
        qint64 Decoded = 0; // a place in the text as the parser reads it (UTF-8)
        qint64 Raw = 0;     // the same place in the file's bytes
    };
    struct FileStamp
    {
        qint64 Size = -1;
        qint64 ModifiedSeconds = 0;
        qint64 ModifiedNanoseconds = 0;
        qint64 ChangedSeconds = 0; // the inode's change time, moved by every write and by touch
        qint64 ChangedNanoseconds = 0;
        quint64 Device = 0;
        quint64 Inode = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    // The file at path as it is now; Size -1 when it cannot be looked at.
    static FileStamp StampOfFile(const QString& path);
    // The same for an open file descriptor.
    static FileStamp StampOfDescriptor(int descriptor);
    // The file as it was when it was read.
    const FileStamp& Stamp() const { return stamp_; }

private:
    friend struct IndexBuilder;
    ExportIndex() = default;
    QByteArray ReadText(qint64 begin, qint64 end) const;

    QString path_;
    void* doc_ = nullptr; // the kept levels, a libxml2 document, owned
    std::vector<List> lists_;
    QHash<const void*, int> listOf_;
    int containerList_ = -1;
    const void* container_ = nullptr;
    QByteArray encoding_; // the decoder the parser used; empty when the file is UTF-8
    QByteArray doctype_;  // the document's own DTD, as declarations, when it has one
    std::vector<Checkpoint> checkpoints_;
    std::vector<PieceMark> pieceMarks_;
    bool piecesReadable_ = true;
    FileStamp stamp_;
    bool complete_ = true;
};

} // namespace convert
