#pragma once

// libxml2 plumbing shared by the whole-document and the streaming readers. Not part of the public
// interface of the library.

#include "ConvertError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <exception>
#include <functional>

namespace convert::xml {

// Parser options: no network, no DTD loading, no entity substitution (so no external entity is ever
// read), every text kept as written, line numbers beyond 65535 kept, short texts stored inside their
// nodes (the tree is only ever read), and texts and attribute values of any size memory holds (an
// export can carry a picture inline). Nesting is bounded by MaxDepth instead.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT | XML_PARSE_HUGE;

// Elements nested deeper than this stop the file (an export needs four levels).
constexpr int MaxDepth = 256;

// Attributes one tag may carry, and namespaces that may be declared around one element: an
// export's tags carry a handful. libxml2 compares a tag's attributes pairwise and appends each to
// the element by walking the ones before it, so the cost of a tag grows with the square of its
// attributes (100,000 on one entry took 21 s); the file stops as soon as a tag passes the limit.
// At the limit the cost is that of the attribute nodes themselves, as for any small nodes.
constexpr int MaxAttributes = 100;

// Attribute defaults a DTD may declare in all. libxml2 checks every default against the element's
// attributes at each element the default applies to (a DTD's 20,000 defaults on 1,000 entries took
// 207 s); at the limit a file of bare elements took under twice as long as without the DTD. An
// export has no DTD at all, and the defaults are never read, only checked.
constexpr int MaxDefaultedAttributes = 16;

// Prepares libxml2 once per process: Shift_JIS in any spelling is read as Windows-31J.
void InitLibrary();

// Opens path for reading when it is a regular file, without ever waiting on it: the file's type is
// looked at first, the file is opened with O_NONBLOCK and the opened file is looked at again. A
// named pipe, a device or a socket is refused at once (one may keep the reader waiting for ever).
// Empty when file is open on it; otherwise the reason in Japanese, and file stays closed. A name
// carrying bytes that are not UTF-8 (NativePath.h) is opened by its bytes.
QString OpenRegularFile(const QString& path, QFile& file);

// The bytes of one export, read once and in order: a regular file, or a device the caller opened
// (standard input, say). Remembers what the messages need: whether everything read was blank.
class Input
{
public:
    // Opens path, a regular file (OpenRegularFile); on failure returns the Japanese error naming path.
    ConvertError Open(const QString& path);
    // Reads an already open device (standard input, say), shown as displayPath in messages.
    void Attach(QIODevice& device, const QString& displayPath);

    const QString& Path() const { return path_; }
    // The descriptor of the file Open opened; -1 for an attached device.
    int Handle() const { return device_ == &file_ ? file_.handle() : -1; }
    // The size of a regular file; 0 when the input is a device or a pipe.
    qint64 Size() const { return size_; }
    bool OnlyBlanksRead() const { return onlyBlanks_; }
    // Whether the input starts with a byte-order mark (UTF-8 or UTF-16).
    bool HasByteOrderMark();

    // For the parser: up to length bytes, 0 at the end, -1 on a read error. After Close, 0.
    int Read(char* buffer, int length);
    void Close() { closed_ = true; }
    const QString& ReadError() const { return readError_; }

private:
    void Peek();
    qint64 ReadDevice(char* buffer, int length);

    QFile file_;
    QIODevice* device_ = nullptr;
    bool inBlocks_ = false; // a file is read a block at a time, a pipe or a device as it comes
    QByteArray block_;      // what was read of the current block
    qsizetype blockUsed_ = 0;
    QString path_;
    QByteArray head_;
    qsizetype headUsed_ = 0;
    bool peeked_ = false;
    qint64 size_ = 0;
    bool onlyBlanks_ = true;
    bool closed_ = false;
    QString readError_;
};

// The first error the parser met (the later ones follow from it). Owner is for the caller's use.
struct ParseRecord
{
    int Code = 0; // XML_ERR_OK while no error was met
    int Domain = 0;
    int Line = 0;
    int Column = 0;
    QString Message; // libxml2's own words
    QString Name1;   // names the error message mentions (a tag, an entity, a prefix)
    QString Name2;
    QStringList DeclaredEntities; // general entities the DTD declares (never expanded)
    ConvertError Stop;            // an error of our own that ended the parse
    bool EncodingBroken = false;  // bytes the declared encoding cannot read
    bool Undecodable = false;     // the first error is a byte the Windows-31J decoder could not read
    int DefaultedAttributes = 0;  // attribute defaults the DTD declared so far
    Input* Source = nullptr;
    xmlParserCtxtPtr Context = nullptr;
    // Asked before each piece of the file is read; true stops the parse with ErrorKind::Cancelled.
    // What it throws stops the parse too and is kept in Thrown, for the caller to throw again once
    // the parser is freed (it must not pass through libxml2).
    std::function<bool()> IsCancelled;
    std::exception_ptr Thrown;
    void* Owner = nullptr;

    bool Failed() const { return Code != 0 || Stop.IsError(); }
};

// A parser context that reads input and reports every error only into record, never on stderr.
// Entities the DTD declares are not kept, so a reference to one stops the parse. Its SAX handlers
// may be changed before ParseDocument (StartElement must be called by a replacement);
// ctxt->_private points at record. Null when out of memory.
xmlParserCtxtPtr NewContext(Input& input, ParseRecord& record);

// The start-of-element handler NewContext installs: bounds the nesting, the attributes and the
// namespaces, and stops at the first error.
void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes);

// Ends the parse with error (an error of our own), unless one was met already.
void StopWith(xmlParserCtxtPtr ctxt, ConvertError error);

// Parses the whole input; whether the document came out well-formed and without any error. The
// document, if any, is in ctxt->myDoc and belongs to the caller. No libxml2 message reaches stderr.
bool ParseDocument(xmlParserCtxtPtr ctxt);

// The error for a parse that failed (or left no document).
ConvertError ParseFailure(const ParseRecord& record);

ConvertError NoContainerError(const QString& path);

bool IsBlankText(const xmlNode* node);

// The container: the first child element of root, or null.
const xmlNode* FirstChildElement(const xmlNode* node);

inline QString FromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

QString DisplayPath(const QString& path);

} // namespace convert::xml
