#include "StreamConversion.h"

#include "EntryConversion.h"
#include "XmlSupport.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

namespace convert {

namespace {

// Records are handed to the sink in batches of about this many bytes.
constexpr qsizetype BatchSize = 256 * 1024;

// The parser builds the tree through libxml2's own SAX2 handlers, wrapped: text, comments and
// processing instructions are built only inside the fields of entries (nothing else is read), each
// entry is converted and freed as it closes, and every other element outside the container is freed
// as it closes. Only the root, the container, the entry being read and the open elements around the
// parser's position are ever in memory, whatever else the export holds.
struct StreamState
{
    const StreamHooks* Hooks = nullptr;
    StreamResult Result;
    QByteArray Batch;
    EntryContext<QByteArray> Context;
    xmlNodePtr Container = nullptr;
    bool ContainerClosed = false;
    int EntryNumber = 0;
    qint64 FileSize = 0;
    qint64 NextProgressAt = 0;
};

xml::ParseRecord& RecordOf(xmlParserCtxtPtr ctxt)
{
    return *static_cast<xml::ParseRecord*>(ctxt->_private);
}

StreamState& StateOf(xmlParserCtxtPtr ctxt)
{
    return *static_cast<StreamState*>(RecordOf(ctxt).Owner);
}

ConvertError FlushBatch(StreamState& state)
{
    if (state.Batch.isEmpty())
        return {};
    ConvertError error = state.Hooks->WriteRecords ? state.Hooks->WriteRecords(state.Batch) : ConvertError();
    state.Batch.resize(0); // keeps the capacity for the next batch
    return error;
}

void ReportProgress(xmlParserCtxtPtr ctxt)
{
    StreamState& state = StateOf(ctxt);
    if (!state.Hooks->Progress)
        return;
    const qint64 consumed = xmlByteConsumed(ctxt);
    if (consumed < state.NextProgressAt)
        return;
    state.NextProgressAt = consumed + 1024 * 1024;
    state.Hooks->Progress(consumed, state.FileSize);
}

void FreeChildren(xmlNodePtr node)
{
    xmlFreeNodeList(node->children);
    node->children = nullptr;
    node->last = nullptr;
}

// Whether the parser is inside a field of an entry (or deeper), where text is read.
bool InsideField(xmlParserCtxtPtr ctxt)
{
    const StreamState& state = StateOf(ctxt);
    return ctxt->nodeNr >= 4 && state.Container && !state.ContainerClosed && ctxt->nodeTab[1] == state.Container;
}

// An error met by the parser (a namespace error, a reference to an entity) ends the parse before
// anything after it is converted.
bool StopIfFailed(xmlParserCtxtPtr ctxt)
{
    if (!RecordOf(ctxt).Failed())
        return false;
    xmlStopParser(ctxt);
    return true;
}

void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    const int depth = ctxt->nodeNr;
    xml::StartElement(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                      attributes);
    StreamState& state = StateOf(ctxt);
    if (depth == 1 && ctxt->nodeNr == 2 && !state.Container && !RecordOf(ctxt).Failed())
        state.Container = ctxt->node;
}

void Characters(void* context, const xmlChar* text, int length)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (InsideField(ctxt) && !StopIfFailed(ctxt))
        xmlSAX2Characters(context, text, length);
}

void CData(void* context, const xmlChar* text, int length)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (InsideField(ctxt) && !StopIfFailed(ctxt))
        xmlSAX2CDataBlock(context, text, length);
}

// A comment or a processing instruction in a field makes it more than text; elsewhere they are not read.
void Comment(void* context, const xmlChar* text)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (InsideField(ctxt))
        xmlSAX2Comment(context, text);
}

void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (InsideField(ctxt))
        xmlSAX2ProcessingInstruction(context, target, data);
}

void ConvertClosedEntry(xmlParserCtxtPtr ctxt, xmlNodePtr entry)
{
    StreamState& state = StateOf(ctxt);
    ReportProgress(ctxt);
    ConvertError error = ConvertEntry(static_cast<const xmlNode*>(entry), ++state.EntryNumber, state.Context);
    // Everything the container holds has been read by now. Freeing all of it (not just the entry)
    // leaves the container without children, so the parser never appends to a freed node.
    FreeChildren(state.Container);
    if (!error.IsError() && state.Batch.size() >= BatchSize)
        error = FlushBatch(state);
    if (error.IsError())
        xml::StopWith(ctxt, std::move(error));
}

void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    StreamState& state = StateOf(ctxt);
    const xmlNodePtr closing = ctxt->node;
    const int depth = ctxt->nodeNr;
    xmlSAX2EndElementNs(context, localName, prefix, uri);
    if (StopIfFailed(ctxt) || !closing || depth < 2)
        return;
    if (closing == state.Container) {
        state.ContainerClosed = true;
        return;
    }
    const bool inContainer = depth >= 3 && state.Container && ctxt->nodeTab[1] == state.Container;
    if (inContainer && depth == 3 && !state.ContainerClosed) {
        ConvertClosedEntry(ctxt, closing);
    } else if (!inContainer) {
        // Nothing outside the container is read: a long trailing section never piles up.
        xmlUnlinkNode(closing);
        xmlFreeNode(closing);
    }
}

StreamResult Convert(xml::Input& input, const StreamHooks& hooks)
{
    StreamState state;
    state.Hooks = &hooks;
    state.Context = EntryContext<QByteArray>{input.Path(), &state.Batch, &state.Result.Counts, nullptr};
    state.FileSize = input.Size();
    state.Batch.reserve(BatchSize + BatchSize / 4);

    xml::ParseRecord record;
    record.Owner = &state;
    xmlParserCtxtPtr ctxt = xml::NewContext(input, record);
    if (!ctxt) {
        state.Result.Error = xml::ParseFailure(record);
        return state.Result;
    }
    xmlSAXHandlerPtr sax = ctxt->sax;
    sax->startElementNs = StartElement;
    sax->endElementNs = EndElement;
    sax->characters = Characters;
    sax->ignorableWhitespace = Characters;
    sax->cdataBlock = CData;
    sax->comment = Comment;
    sax->processingInstruction = ProcessingInstruction;
    const bool wellFormed = xml::ParseDocument(ctxt);
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);

    if (!wellFormed)
        state.Result.Error = xml::ParseFailure(record);
    else if (!state.Container)
        state.Result.Error = xml::NoContainerError(input.Path());

    // Records before an input error are handed on too: they are the records so far.
    if (state.Result.Error.Kind != ErrorKind::OutputFailed) {
        if (ConvertError error = FlushBatch(state); error.IsError())
            state.Result.Error = std::move(error);
    }
    if (!state.Result.Error.IsError() && hooks.Progress)
        hooks.Progress(state.FileSize, state.FileSize);
    return state.Result;
}

} // namespace

StreamResult ConvertExportFile(const QString& path, const StreamHooks& hooks)
{
    xml::Input input;
    StreamResult result;
    result.Error = input.Open(path);
    return result.Error.IsError() ? result : Convert(input, hooks);
}

StreamResult ConvertExportStream(QIODevice& device, const QString& displayPath, const StreamHooks& hooks)
{
    xml::Input input;
    input.Attach(device, displayPath);
    return Convert(input, hooks);
}

} // namespace convert
