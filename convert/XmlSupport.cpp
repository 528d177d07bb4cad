#include "XmlSupport.h"

#include <QDir>
#include <QFileInfo>

#include <libxml/encoding.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace convert::xml {

using namespace Qt::Literals::StringLiterals;

namespace {

void RecordFirstError(void* userData, xmlErrorPtr error)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto record = ctxt ? static_cast<ParseRecord*>(ctxt->_private) : nullptr;
    if (!record || !error || error->level < XML_ERR_ERROR)
        return;
    // A namespace error leaves the document well-formed; the fatal error after it is the one to tell.
    const bool firstFatal = error->level == XML_ERR_FATAL && record->Level != XML_ERR_FATAL;
    if (record->Code != XML_ERR_OK && !firstFatal)
        return;
    record->Level = error->level;
    record->Code = error->code;
    record->Line = error->line;
    record->Column = error->int2;
    record->Message = QString::fromUtf8(error->message).trimmed();
}

QString DisplayPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString ReadFailureReason(const QString& path, const QFile& file)
{
    const QFileInfo info(path);
    if (!info.exists())
        return u"ファイルが見つかりません"_s;
    if (info.isDir())
        return u"フォルダです"_s;
    if (!info.isReadable())
        return u"読み取りの権限がありません"_s;
    return file.errorString();
}

// Whether the file holds nothing but blanks (and is small enough to tell at once).
bool IsBlankFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return false;
    const QByteArray bytes = file.readAll();
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Web browsers read Shift_JIS as Windows-31J, which also holds the NEC and IBM extensions
        // (①, ㈱) and maps 0x8160 to the full-width tilde; plain Shift_JIS refuses such files.
        for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS", "X-SJIS", "WINDOWS-31J",
                                  "MS932", "X-MS-CP932", "CP932"})
            xmlAddEncodingAlias("CP932", alias);
    });
}

bool OpenInput(const QString& path, QFile& file, ConvertError& error)
{
    file.setFileName(path);
    if (!QFileInfo(path).isDir() && file.open(QIODevice::ReadOnly))
        return true;
    error = {ErrorKind::Unreadable,
             u"「%1」を読み込めません: %2"_s.arg(DisplayPath(path), ReadFailureReason(path, file))};
    return false;
}

xmlParserCtxtPtr NewFileContext(QFile& file, ParseRecord& record)
{
    InitLibrary();
    const auto read = [](void* context, char* buffer, int length) -> int {
        return int(static_cast<QFile*>(context)->read(buffer, length));
    };
    xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(nullptr, nullptr, read, nullptr, &file, XML_CHAR_ENCODING_NONE);
    if (!ctxt)
        return nullptr;
    ctxt->_private = &record;
    ctxt->sax->serror = RecordFirstError;
    ctxt->sax->warning = nullptr;
    ctxt->sax->error = nullptr;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    xmlCtxtUseOptions(ctxt, ParseOptions);
    return ctxt;
}

bool ParseDocument(xmlParserCtxtPtr ctxt)
{
    xmlParseDocument(ctxt);
    return ctxt->wellFormed && ctxt->myDoc;
}

ConvertError ParseFailure(const QString& path, const ParseRecord& record)
{
    if (record.Code == XML_ERR_OK)
        return {ErrorKind::NotWellFormed, u"「%1」は正しい XML ではありません。"_s.arg(DisplayPath(path))};
    if (record.Code == XML_ERR_DOCUMENT_EMPTY && IsBlankFile(path))
        return {ErrorKind::NotWellFormed, u"「%1」は空のファイルです。"_s.arg(DisplayPath(path)), 1, 1};
    return {ErrorKind::NotWellFormed,
            u"「%1」は正しい XML ではありません（%2 行 %3 桁）: %4"_s.arg(DisplayPath(path))
                .arg(record.Line)
                .arg(record.Column)
                .arg(record.Message),
            record.Line, record.Column};
}

ConvertError NoContainerError(const QString& path)
{
    return {ErrorKind::NoContainer,
            u"「%1」には記事の一覧がありません: ルート要素に子要素がありません。"_s.arg(DisplayPath(path))};
}

bool IsBlankText(const xmlNode* node)
{
    if (node->type != XML_TEXT_NODE)
        return false;
    for (const xmlChar* c = node->content; c && *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    }
    return true;
}

const xmlNode* FirstChildElement(const xmlNode* node)
{
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return child;
    }
    return nullptr;
}

} // namespace convert::xml
