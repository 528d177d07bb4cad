#include "ExportDocument.h"

#include "XmlSupport.h"

#include <QFile>

namespace convert {

ExportDocument::ExportDocument(QString path, xmlDocPtr doc, std::vector<const xmlNode*> entries)
    : path_(std::move(path)), doc_(doc), entries_(std::move(entries))
{}

ExportDocument::~ExportDocument()
{
    xmlFreeDoc(doc_);
}

LoadResult ExportDocument::Load(const QString& path)
{
    LoadResult result;
    QFile file;
    if (!xml::OpenInput(path, file, result.Error))
        return result;

    xml::ParseRecord record;
    xmlParserCtxtPtr ctxt = xml::NewFileContext(file, record);
    const bool wellFormed = ctxt && xml::ParseDocument(ctxt);
    xmlDocPtr doc = ctxt ? ctxt->myDoc : nullptr;
    if (!wellFormed) {
        result.Error = xml::ParseFailure(path, record);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return result;
    }
    xmlFreeParserCtxt(ctxt);

    // The root's first child element lists the entries; the root's later children are not read.
    const xmlNode* container = xml::FirstChildElement(xmlDocGetRootElement(doc));
    if (!container) {
        xmlFreeDoc(doc);
        result.Error = xml::NoContainerError(path);
        return result;
    }
    std::vector<const xmlNode*> entries;
    for (const xmlNode* child = container->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            entries.push_back(child);
    }
    result.Document.reset(new ExportDocument(path, doc, std::move(entries)));
    return result;
}

XmlTreeNode ExportDocument::Tree() const
{
    return XmlTreeNode(doc_);
}

} // namespace convert
