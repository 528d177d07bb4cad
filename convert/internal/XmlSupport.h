#pragma once

// libxml2 plumbing shared by the whole-document and the streaming readers. Not part of the public
// interface of the library.

#include "ConvertError.h"

#include <QFile>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace convert::xml {

// Parser options: no network, no DTD loading, no entity substitution (so no external entity is ever
// read), whitespace-only text dropped where the parser can tell, line numbers beyond 65535 kept,
// short texts stored inside their nodes (the tree is only ever read).
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;

// Prepares libxml2 once per process: Shift_JIS in any spelling is read as Windows-31J.
void InitLibrary();

// Opens path for reading; on failure fills error with the Japanese message naming path.
bool OpenInput(const QString& path, QFile& file, ConvertError& error);

// The first fatal error the parser met, or else its first error (it may go on and meet more, the
// last usually at the end of the file, which would point the user to the wrong place). Owner is for
// the caller's own use.
struct ParseRecord
{
    int Code = 0; // XML_ERR_OK while no error was met
    int Level = 0;
    int Line = 0;
    int Column = 0;
    QString Message;
    void* Owner = nullptr;
};

// A parser context that reads the open file and reports errors only into record, never on stderr.
// Its SAX handlers may be changed before ParseDocument; ctxt->_private points at record. Null when
// out of memory.
xmlParserCtxtPtr NewFileContext(QFile& file, ParseRecord& record);

// Parses the whole input; whether the document came out well-formed. The document, if any, is in
// ctxt->myDoc and belongs to the caller.
bool ParseDocument(xmlParserCtxtPtr ctxt);

// The error for a parse that failed (or left no document).
ConvertError ParseFailure(const QString& path, const ParseRecord& record);

ConvertError NoContainerError(const QString& path);

bool IsBlankText(const xmlNode* node);

// The container: the first child element of root, or null.
const xmlNode* FirstChildElement(const xmlNode* node);

inline QString FromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

} // namespace convert::xml
