#include "StreamConversion.h"

#include "EntryConversion.h"
#include "XmlSupport.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

namespace convert {

namespace {

// Records are handed to the sink in batches of about this many bytes.
constexpr qsizetype BatchSize = 256 * 1024;

// The parser builds the tree as usual through libxml2's own SAX2 handlers; the element handlers
// below pick out the container and, as each entry closes, convert it and free everything the
// container holds so far. Only the root, the container and the entry being read are ever in memory.
struct StreamState
{
    const StreamHooks* Hooks = nullptr;
    StreamResult Result;
    QByteArray Batch;
    EntryContext<QByteArray> Context;
    std::vector<EntryPictures> Pictures; // of the entry just converted, when the caller wants them
    xmlNodePtr Container = nullptr;
    bool ContainerClosed = false;
    int EntryNumber = 0;
    qint64 FileSize = 0;
    qint64 NextProgressAt = 0;
};

StreamState& StateOf(xmlParserCtxtPtr ctxt)
{
    return *static_cast<StreamState*>(static_cast<xml::ParseRecord*>(ctxt->_private)->Owner);
}

void Stop(xmlParserCtxtPtr ctxt, ConvertError error)
{
    StreamState& state = StateOf(ctxt);
    if (!state.Result.Error.IsError())
        state.Result.Error = std::move(error);
    xmlStopParser(ctxt);
}

bool FlushBatch(StreamState& state)
{
    if (state.Batch.isEmpty())
        return true;
    const bool written = state.Hooks->WriteRecords ? state.Hooks->WriteRecords(state.Batch) : true;
    state.Batch.resize(0); // keeps the capacity for the next batch
    return written;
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

void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
    StreamState& state = StateOf(ctxt);
    if (ctxt->nodeNr == 2 && !state.Container && ctxt->node)
        state.Container = ctxt->node;
}

void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    StreamState& state = StateOf(ctxt);
    const xmlNodePtr closing = ctxt->node;
    const int depth = ctxt->nodeNr;
    xmlSAX2EndElementNs(context, localName, prefix, uri);
    if (!state.Container || !closing)
        return;
    if (closing == state.Container) {
        state.ContainerClosed = true;
        return;
    }
    if (depth != 3 || closing->parent != state.Container || state.ContainerClosed)
        return;

    ReportProgress(ctxt);
    ConvertError error = ConvertEntry(closing, ++state.EntryNumber, state.Context);
    // Everything the container holds has been read by now. Freeing all of it (not just the entry)
    // leaves the container without children, so the parser never appends text to a freed node.
    FreeChildren(state.Container);
    for (const EntryPictures& pictures : state.Pictures)
        state.Hooks->WrittenPictures(pictures);
    state.Pictures.clear();
    if (error.IsError()) {
        Stop(ctxt, std::move(error));
        return;
    }
    if (state.Batch.size() >= BatchSize && !FlushBatch(state))
        Stop(ctxt, {ErrorKind::OutputFailed, QString()});
}

} // namespace

StreamResult ConvertExportFile(const QString& path, const StreamHooks& hooks)
{
    StreamState state;
    state.Hooks = &hooks;
    state.Context = EntryContext<QByteArray>{path, &state.Batch, &state.Result.Counts,
                                             hooks.WrittenPictures ? &state.Pictures : nullptr};
    QFile file;
    if (!xml::OpenInput(path, file, state.Result.Error))
        return state.Result;
    state.FileSize = file.size();
    state.Batch.reserve(BatchSize + BatchSize / 4);

    xml::ParseRecord record;
    record.Owner = &state;
    xmlParserCtxtPtr ctxt = xml::NewFileContext(file, record);
    if (!ctxt) {
        state.Result.Error = xml::ParseFailure(path, record);
        return state.Result;
    }
    ctxt->sax->startElementNs = StartElement;
    ctxt->sax->endElementNs = EndElement;
    const bool wellFormed = xml::ParseDocument(ctxt);
    xmlDocPtr doc = ctxt->myDoc;

    if (!state.Result.Error.IsError()) {
        if (!wellFormed)
            state.Result.Error = xml::ParseFailure(path, record);
        else if (!state.Container)
            state.Result.Error = xml::NoContainerError(path);
    }
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);

    // Records before an input error are handed on too: they are the records so far.
    if (state.Result.Error.Kind != ErrorKind::OutputFailed && !FlushBatch(state))
        state.Result.Error = {ErrorKind::OutputFailed, QString()};
    if (!state.Result.Error.IsError() && hooks.Progress)
        hooks.Progress(state.FileSize, state.FileSize);
    return state.Result;
}

} // namespace convert
