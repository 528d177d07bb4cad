/*
 * Parses a whole blog export into a libxml2 tree and keeps it together with pointers to its entry
 * elements. Both Load overloads prepare an xml::Input, from a path or an open device, and pass it
 * to LoadFrom, which parses it, finds the container and hands the tree to a new ExportDocument,
 * whose destructor frees it.
 */
#include "ExportDocument.h"

#include "XmlSupport.h"

namespace convert {

LoadResult ExportDocument::LoadFrom(xml::Input& input, const LoadHooks& hooks)
{
    LoadResult result;
    xml::ParseRecord record;
    record.IsCancelled = hooks.IsCancelled;
    xmlParserCtxtPtr ctxt = xml::NewContext(input, record);
    const bool wellFormed = ctxt && xml::ParseDocument(ctxt);
    // xmlFreeParserCtxt does not free the tree, so the pointer is taken first and each failure
    // return below frees it; xmlFreeDoc accepts null.
    xmlDocPtr doc = ctxt ? ctxt->myDoc : nullptr;
    xmlFreeParserCtxt(ctxt);
    if (!wellFormed) {
        result.Error = xml::ParseFailure(record);
        xmlFreeDoc(doc);
        return result;
    }

    // The root's first child element lists the entries; the root's later children are not read.
    const xmlNode* container = xml::FirstChildElement(xmlDocGetRootElement(doc));
    if (!container) {
        xmlFreeDoc(doc);
        result.Error = xml::NoContainerError(input.Path());
        return result;
    }
    std::vector<EntryNode> entries;
    for (const xmlNode* child = container->children; child; child = child->next) {
        // Text and comments between entries are skipped, so indexes count elements only.
        if (child->type == XML_ELEMENT_NODE)
            entries.emplace_back(child);
    }
    result.Document.reset(new ExportDocument(input.Path(), doc, std::move(entries)));
    return result;
}

ExportDocument::ExportDocument(QString path, void* doc, std::vector<EntryNode> entries)
    : path_(std::move(path)), doc_(doc), entries_(std::move(entries))
{}

ExportDocument::~ExportDocument()
{
    xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

LoadResult ExportDocument::Load(const QString& path, const LoadHooks& hooks)
{
    xml::Input input;
    LoadResult result;
    result.Error = input.Open(path);
    return result.Error.IsError() ? std::move(result) : LoadFrom(input, hooks);
}

LoadResult ExportDocument::Load(QIODevice& device, const QString& displayPath, const LoadHooks& hooks)
{
    xml::Input input;
    input.Attach(device, displayPath);
    return LoadFrom(input, hooks);
}

XmlTreeNode ExportDocument::Tree() const
{
    return XmlTreeNode(doc_);
}

} // namespace convert
