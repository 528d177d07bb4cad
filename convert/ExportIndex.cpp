#include "ExportIndex.h"

#include "NativePath.h"
#include "ParserPlace.h"
#include "XmlSupport.h"

#include <QBuffer>
#include <QFile>

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// A place where the decoder's input and output meet is remembered about this often, so that a
// stored element of a file in another encoding than UTF-8 is decoded again from close by.
constexpr qint64 CheckpointDistance = 32 * 1024;

constexpr qint64 ProgressDistance = 1024 * 1024;

// The place the parser has reached, in the text it reads (UTF-8, after the decoder).
qint64 DecodedPosition(xmlParserCtxtPtr ctxt)
{
    return xml::PlaceOf(ctxt).Decoded;
}

StoredContent ContentOf(const xmlNode* element)
{
    int count = 0;
    const xmlNode* only = nullptr;
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_DTD_NODE || xml::IsBlankText(child))
            continue;
        if (++count > 1)
            return StoredContent::More;
        only = child;
    }
    if (!only)
        return StoredContent::Nothing;
    if (only->type == XML_TEXT_NODE)
        return StoredContent::OneText;
    if (only->type == XML_CDATA_SECTION_NODE)
        return StoredContent::OneCData;
    return StoredContent::More;
}

QByteArray EscapedAttribute(const xmlChar* value)
{
    QByteArray escaped;
    for (const xmlChar* c = value; c && *c; ++c) {
        switch (*c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += char(*c);
        }
    }
    return escaped;
}

// The start tag of an element that stands in for node: it declares every namespace in scope at
// node, so that a child read on its own resolves its prefixes as in the whole file.
QByteArray StandInStartTag(const xmlNode* node)
{
    QByteArray tag = "<w";
    std::vector<const xmlChar*> seen;
    for (const xmlNode* level = node; level && level->type == XML_ELEMENT_NODE; level = level->parent) {
        for (const xmlNs* ns = level->nsDef; ns; ns = ns->next) {
            const bool shadowed = std::any_of(seen.begin(), seen.end(),
                                              [ns](const xmlChar* prefix) { return xmlStrEqual(prefix, ns->prefix); });
            if (shadowed)
                continue;
            seen.push_back(ns->prefix);
            tag += ns->prefix ? " xmlns:" + QByteArray(reinterpret_cast<const char*>(ns->prefix)) : " xmlns";
            tag += "=\"" + EscapedAttribute(ns->href) + '"';
        }
    }
    return tag + '>';
}

} // namespace

namespace {

ExportIndex::FileStamp StampOf(const struct stat& info)
{
    ExportIndex::FileStamp stamp;
    stamp.Size = qint64(info.st_size);
    stamp.ModifiedSeconds = qint64(info.st_mtim.tv_sec);
    stamp.ModifiedNanoseconds = qint64(info.st_mtim.tv_nsec);
    stamp.ChangedSeconds = qint64(info.st_ctim.tv_sec);
    stamp.ChangedNanoseconds = qint64(info.st_ctim.tv_nsec);
    stamp.Device = quint64(info.st_dev);
    stamp.Inode = quint64(info.st_ino);
    return stamp;
}

} // namespace

ExportIndex::FileStamp ExportIndex::StampOfFile(const QString& path)
{
    struct stat info;
    if (::stat(EncodeNativePath(path).constData(), &info) != 0)
        return {};
    return StampOf(info);
}

ExportIndex::FileStamp ExportIndex::StampOfDescriptor(int descriptor)
{
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return {};
    return StampOf(info);
}

ParsedElement::~ParsedElement()
{
    xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

// The streaming pass: libxml2's own SAX2 handlers build the tree, wrapped so that each element two
// levels below the root is stored and freed as it closes.
struct IndexBuilder
{
    ExportIndex& Index;
    const IndexHooks& Hooks;
    qint64 FileSize = 0;
    qint64 NextProgressAt = 0;
    qint64 NextCheckpointAt = 0;
    int OpenList = -1;   // the list of the root's child element being read
    qint64 Boundary = 0; // where the next stored element's range starts
    int BoundaryLine = 0;
    qint64 NextPieceAt = 0;
    bool EncodingKnown = false;
    bool StoppedEarly = false; // at Hooks.ReadLimit

    static IndexBuilder& Of(void* context)
    {
        auto ctxt = static_cast<xmlParserCtxtPtr>(context);
        return *static_cast<IndexBuilder*>(static_cast<xml::ParseRecord*>(ctxt->_private)->Owner);
    }

    qint64 RawPosition(xmlParserCtxtPtr ctxt) const { return xml::PlaceOf(ctxt).Raw; }

    // Remembers where the decoder's input and output meet at the parser's place, now and then.
    void TakeCheckpoint(xmlParserCtxtPtr ctxt)
    {
        if (!EncodingKnown) {
            EncodingKnown = true;
            if (const char* decoder = xml::PlaceOf(ctxt).Decoder)
                Index.encoding_ = QByteArray(decoder);
        }
        if (Index.encoding_.isEmpty() || RawPosition(ctxt) < NextCheckpointAt)
            return;
        const long raw = xmlByteConsumed(ctxt);
        if (raw < 0)
            return;
        const qint64 decoded = DecodedPosition(ctxt);
        if (!Index.checkpoints_.empty() && Index.checkpoints_.back().Decoded >= decoded)
            return;
        Index.checkpoints_.push_back({decoded, qint64(raw)});
        NextCheckpointAt = RawPosition(ctxt) + CheckpointDistance;
    }

    // Nodes kept since the last stored element learn how many came before them.
    void NumberKept(const xmlNodePtr parent, int storedBefore)
    {
        for (xmlNodePtr node = parent->last; node && !node->psvi; node = node->prev)
            node->psvi = reinterpret_cast<void*>(intptr_t(storedBefore) + 1);
    }

    // After a child element was taken out of parent: whitespace before it goes, and other text
    // before it is ended, so that text after it becomes a node of its own as in the whole file.
    static void EndTextBefore(xmlNodePtr parent)
    {
        xmlNodePtr last = parent->last;
        if (!last || last->type != XML_TEXT_NODE)
            return;
        if (xml::IsBlankText(last)) {
            xmlUnlinkNode(last);
            xmlFreeNode(last);
        } else {
            last->name = xmlStringTextNoenc;
        }
    }

    void Store(xmlParserCtxtPtr ctxt, xmlNodePtr element)
    {
        const xmlNodePtr parent = element->parent;
        if (OpenList < 0) {
            OpenList = int(Index.lists_.size());
            Index.lists_.push_back({});
            Index.lists_.back().Element = parent;
            Index.listOf_.insert(parent, OpenList);
        }
        ExportIndex::List& list = Index.lists_[size_t(OpenList)];
        const qint64 end = DecodedPosition(ctxt);
        ExportIndex::Stored stored;
        stored.Begin = Boundary;
        stored.Length = quint32(std::min<qint64>(end - Boundary, std::numeric_limits<quint32>::max()));
        stored.Content = ContentOf(element);
        if (parent == Index.container_)
            MarkPiece(ctxt, int(list.Elements.size()), stored.Begin);
        if (end - Boundary > std::numeric_limits<quint32>::max()) {
            const QString reason = u"一つの要素が大きすぎます（上限 4 GB）"_s;
            xml::StopWith(ctxt, {ErrorKind::LimitExceeded,
                                 u"「"_s + xml::DisplayPath(Index.path_) + u"」を読み込めません: "_s + reason, 0, 0,
                                 Index.path_, reason});
        }
        Boundary = end;
        BoundaryLine = xml::PlaceOf(ctxt).Line;
        xmlUnlinkNode(element);
        if (Hooks.Entries && parent == Index.container_)
            Hooks.Entries->Take(element, int(list.Elements.size()) + 1);
        else
            xmlFreeNode(element);
        EndTextBefore(parent);
        NumberKept(parent, int(list.Elements.size()));
        list.Elements.push_back(stored);
    }

    // Remembers the entry whose range starts at begin as the first of a piece, once a piece's length
    // was read since the last one.
    void MarkPiece(xmlParserCtxtPtr ctxt, int entry, qint64 begin)
    {
        if (xml::PlaceOf(ctxt).InputDepth > 1) // read from an entity: the places are not the file's
            Index.piecesReadable_ = false;
        if (!Index.piecesReadable_ || begin < NextPieceAt)
            return;
        Index.pieceMarks_.push_back({entry, begin, BoundaryLine});
        NextPieceAt = begin + std::max<qint64>(1, Hooks.PieceLength);
    }

    void Tick(xmlParserCtxtPtr ctxt)
    {
        if (!Hooks.Progress)
            return;
        const qint64 read = RawPosition(ctxt);
        if (read < NextProgressAt)
            return;
        NextProgressAt = read + ProgressDistance;
        Hooks.Progress(read, FileSize);
    }

    static void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                             const xmlChar** attributes)
    {
        auto ctxt = static_cast<xmlParserCtxtPtr>(context);
        const int depth = xml::PlaceOf(ctxt).Depth;
        xml::StartElement(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
        if (depth != 1 || xml::PlaceOf(ctxt).Depth != 2)
            return;
        IndexBuilder& builder = Of(context);
        builder.OpenList = -1;
        builder.Boundary = DecodedPosition(ctxt);
        builder.BoundaryLine = xml::PlaceOf(ctxt).Line;
        builder.TakeCheckpoint(ctxt);
        if (!builder.Index.container_)
            builder.Index.container_ = xml::PlaceOf(ctxt).Node;
    }

    static void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
    {
        auto ctxt = static_cast<xmlParserCtxtPtr>(context);
        const xmlNodePtr closing = xml::PlaceOf(ctxt).Node;
        const int depth = xml::PlaceOf(ctxt).Depth;
        xmlSAX2EndElementNs(context, localName, prefix, uri);
        if (static_cast<xml::ParseRecord*>(ctxt->_private)->Failed()) {
            xmlStopParser(ctxt);
            return;
        }
        if (!closing)
            return;
        IndexBuilder& builder = Of(context);
        if (depth == 3) {
            builder.Store(ctxt, closing);
            builder.TakeCheckpoint(ctxt);
            builder.Tick(ctxt);
            if (builder.Hooks.ReadLimit > 0 && builder.RawPosition(ctxt) >= builder.Hooks.ReadLimit &&
                !static_cast<xml::ParseRecord*>(ctxt->_private)->Failed()) {
                builder.StoppedEarly = true;
                xmlStopParser(ctxt);
            }
        } else if (depth == 2) {
            if (builder.OpenList >= 0) {
                builder.NumberKept(closing, int(builder.Index.lists_[size_t(builder.OpenList)].Elements.size()));
                builder.CollectKept(builder.OpenList);
            }
            builder.OpenList = -1;
        }
    }

    void CollectKept(int list)
    {
        ExportIndex::List& kept = Index.lists_[size_t(list)];
        const auto element = static_cast<const xmlNode*>(kept.Element);
        for (const xmlNode* child = element->children; child; child = child->next) {
            if (child->type == XML_DTD_NODE || xml::IsBlankText(child))
                continue;
            kept.Others.push_back({int(intptr_t(child->psvi) - 1), child});
        }
    }
};

namespace {

// Tells the taker of entries, once, that the reading is over: at the latest when Build returns.
class TakerEnd
{
public:
    explicit TakerEnd(EntryTaker* taker) : taker_(taker) {}
    ~TakerEnd() { Now(); }
    TakerEnd(const TakerEnd&) = delete;
    TakerEnd& operator=(const TakerEnd&) = delete;
    void Now()
    {
        if (EntryTaker* taker = std::exchange(taker_, nullptr))
            taker->Finish();
    }

private:
    EntryTaker* taker_;
};

} // namespace

IndexResult ExportIndex::Build(const QString& path, const IndexHooks& hooks)
{
    TakerEnd takerEnd(hooks.Entries);
    IndexResult result;
    xml::Input input;
    result.Error = input.Open(path);
    if (result.Error.IsError())
        return result;
    std::unique_ptr<ExportIndex> index(new ExportIndex);
    index->path_ = path;
    // Taken before the first byte is read: a change while the file is read moves the change time.
    index->stamp_ = StampOfDescriptor(input.Handle());

    IndexBuilder builder{*index, hooks};
    builder.FileSize = input.Size();
    xml::ParseRecord record;
    record.Owner = &builder;
    record.IsCancelled = hooks.IsCancelled; // asked before each piece of the file is read
    xmlParserCtxtPtr ctxt = xml::NewContext(input, record);
    if (!ctxt) {
        result.Error = xml::ParseFailure(record);
        return result;
    }
    ctxt->sax->startElementNs = IndexBuilder::StartElement;
    ctxt->sax->endElementNs = IndexBuilder::EndElement;
    const bool wellFormed = xml::ParseDocument(ctxt);
    takerEnd.Now(); // the entries taken go while their document and its names still exist
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    const bool firstLook = builder.StoppedEarly && !record.Failed() && doc;
    if (!wellFormed && !firstLook) {
        xmlFreeDoc(doc);
        if (record.Thrown) // from IsCancelled, held back while libxml2 ran
            std::rethrow_exception(record.Thrown);
        result.Error = xml::ParseFailure(record);
        return result;
    }
    index->doc_ = doc;
    if (firstLook) {
        // The element whose children were being listed stays open where the reading stopped.
        index->complete_ = false;
        if (builder.OpenList >= 0) {
            const auto open =
                static_cast<xmlNodePtr>(const_cast<void*>(index->lists_[size_t(builder.OpenList)].Element));
            builder.NumberKept(open, int(index->lists_[size_t(builder.OpenList)].Elements.size()));
            builder.CollectKept(builder.OpenList);
        }
    }
    // Declarations of the document's own DTD change how attributes read (a value declared as a
    // token list loses its extra blanks): an element read again is read under the same ones.
    if (doc->intSubset && doc->intSubset->children) {
        xmlBufferPtr buffer = xmlBufferCreate();
        if (xmlNodeDump(buffer, doc, reinterpret_cast<xmlNodePtr>(doc->intSubset), 0, 0) > 0)
            index->doctype_ =
                QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer)) + '\n';
        xmlBufferFree(buffer);
    }
    if (!index->container_) {
        result.Error = xml::NoContainerError(path);
        return result;
    }
    index->containerList_ = index->listOf_.value(index->container_, -1);
    if (hooks.Progress && index->complete_)
        hooks.Progress(builder.FileSize, builder.FileSize);
    result.Index = std::move(index);
    return result;
}

ExportIndex::~ExportIndex()
{
    xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

int ExportIndex::EntryCount() const
{
    return containerList_ < 0 ? 0 : int(lists_[size_t(containerList_)].Elements.size());
}

XmlTreeNode ExportIndex::Tree() const
{
    return XmlTreeNode(doc_);
}

int ExportIndex::ListOf(const XmlTreeNode& node) const
{
    return listOf_.value(node.Handle(), -1);
}

int ExportIndex::ChildCount(int list) const
{
    const List& kept = lists_[size_t(list)];
    return int(kept.Elements.size() + kept.Others.size());
}

IndexChild ExportIndex::Child(int list, int position) const
{
    const List& kept = lists_[size_t(list)];
    // Kept node k stands at StoredBefore + k; the first one past position tells how many come before.
    int low = 0;
    int high = int(kept.Others.size());
    while (low < high) {
        const int middle = (low + high) / 2;
        if (kept.Others[size_t(middle)].StoredBefore + middle <= position)
            low = middle + 1;
        else
            high = middle;
    }
    IndexChild child;
    if (low > 0 && kept.Others[size_t(low - 1)].StoredBefore + low - 1 == position) {
        child.Kept = XmlTreeNode(kept.Others[size_t(low - 1)].Node);
        return child;
    }
    child.Element = position - low;
    child.Content = kept.Elements[size_t(child.Element)].Content;
    return child;
}

QByteArray ExportIndex::ReadText(qint64 begin, qint64 end) const
{
    // The file opened is the one looked at: nothing is read from a file put in its place meanwhile.
    QFile file;
    if (!xml::OpenRegularFile(path_, file).isEmpty() || StampOfDescriptor(file.handle()) != stamp_)
        return {};
    if (encoding_.isEmpty()) {
        if (!file.seek(begin))
            return {};
        QByteArray text = file.read(end - begin);
        return text.size() == end - begin ? text : QByteArray();
    }
    // Decoded again from the last checkpoint before begin, with a decoder of the same kind.
    auto after =
        std::upper_bound(checkpoints_.begin(), checkpoints_.end(), begin,
                         [](qint64 place, const Checkpoint& checkpoint) { return place < checkpoint.Decoded; });
    if (after == checkpoints_.begin())
        return {};
    const Checkpoint& from = *(after - 1);
    xmlCharEncodingHandlerPtr decoder = xmlFindCharEncodingHandler(encoding_.constData());
    if (!decoder || !file.seek(from.Raw)) {
        if (decoder)
            xmlCharEncCloseFunc(decoder);
        return {};
    }
    const qint64 wanted = end - from.Decoded;
    xmlBufferPtr in = xmlBufferCreate();
    xmlBufferPtr out = xmlBufferCreate();
    QByteArray chunk(16 * 1024, Qt::Uninitialized);
    bool failed = false;
    while (qint64(xmlBufferLength(out)) < wanted) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got <= 0) {
            failed = true;
            break;
        }
        xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(chunk.constData()), int(got));
        if (xmlCharEncInFunc(decoder, out, in) < 0 && qint64(xmlBufferLength(out)) < wanted) {
            failed = true;
            break;
        }
    }
    QByteArray text;
    if (!failed) {
        text = QByteArray(reinterpret_cast<const char*>(xmlBufferContent(out)) + (begin - from.Decoded), end - begin);
    }
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(decoder);
    return text;
}

std::shared_ptr<const ParsedElement> ExportIndex::Parse(int list, int element) const
{
    const List& kept = lists_[size_t(list)];
    const Stored& stored = kept.Elements[size_t(element)];
    QByteArray text = ReadText(stored.Begin, stored.Begin + stored.Length);
    if (text.isEmpty())
        return std::make_shared<ParsedElement>(nullptr, nullptr);

    // The range holds what stood between the previous element and this one (text, comments) and
    // the element itself, last; a stand-in parent declares the namespaces of the levels above.
    const QByteArray startTag = StandInStartTag(static_cast<const xmlNode*>(kept.Element));
    text.prepend(doctype_ + startTag);
    text.append("</w>");
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    xml::Input input;
    input.Attach(buffer, path_);
    xml::ParseRecord record;
    xmlParserCtxtPtr ctxt = xml::NewContext(input, record);
    if (!ctxt)
        return std::make_shared<ParsedElement>(nullptr, nullptr);
    const bool wellFormed = xml::ParseDocument(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    const xmlNode* standIn = wellFormed ? xmlDocGetRootElement(doc) : nullptr;
    const xmlNode* found = nullptr;
    for (const xmlNode* child = standIn ? standIn->last : nullptr; child; child = child->prev) {
        if (child->type == XML_ELEMENT_NODE) {
            found = child;
            break;
        }
    }
    if (!found) {
        xmlFreeDoc(doc);
        return std::make_shared<ParsedElement>(nullptr, nullptr);
    }
    return std::make_shared<ParsedElement>(doc, found);
}

std::vector<EntryPiece> ExportIndex::EntryPieces() const
{
    std::vector<EntryPiece> pieces;
    if (!complete_ || !piecesReadable_ || !encoding_.isEmpty() || pieceMarks_.empty())
        return pieces;
    const std::deque<Stored>& entries = lists_[size_t(containerList_)].Elements;
    pieces.reserve(pieceMarks_.size());
    for (size_t i = 0; i < pieceMarks_.size(); ++i) {
        const PieceMark& mark = pieceMarks_[i];
        EntryPiece piece;
        piece.FirstEntry = mark.Entry;
        piece.Begin = mark.Begin;
        piece.Line = mark.Line;
        if (i + 1 < pieceMarks_.size()) {
            piece.EndEntry = pieceMarks_[i + 1].Entry;
            piece.End = pieceMarks_[i + 1].Begin;
        } else {
            piece.EndEntry = int(entries.size());
            piece.End = entries.back().Begin + entries.back().Length;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

QByteArray ExportIndex::PieceDocument(const EntryPiece& piece, int& lineOffset) const
{
    QByteArray text = ReadText(piece.Begin, piece.End);
    if (text.isEmpty())
        return {};
    // The stand-in root declares nothing; the stand-in container declares every namespace in scope.
    const QByteArray head = doctype_ + "<w>" + StandInStartTag(static_cast<const xmlNode*>(container_));
    lineOffset = piece.Line - 1 - int(head.count('\n'));
    return head + text + "</w></w>";
}

ConvertError ExportIndex::CheckUnchanged() const
{
    if (StampOfFile(path_) == stamp_)
        return {};
    return ChangedError();
}

ConvertError ExportIndex::ChangedError() const
{
    const QString reason = u"読込んだ後にファイルが変更されています"_s;
    return {ErrorKind::Unreadable,
            u"「"_s + xml::DisplayPath(path_) + u"」は読込んだ後に変更されています。もう一度読込んでください。"_s,
            0,
            0,
            path_,
            reason};
}

} // namespace convert
