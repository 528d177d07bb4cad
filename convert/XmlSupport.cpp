#include "XmlSupport.h"

#include "NativePath.h"
#include "SystemReason.h"
#include "Windows31J.h"

#include <QLocale>

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert::xml {

using namespace Qt::Literals::StringLiterals;

namespace {

// A file is read this much at a time, however little the parser asks for (it asks for a few
// thousand bytes): fewer system calls.
constexpr int ReadBlockSize = 256 * 1024;

// Only so many declared entity names are remembered for the messages.
constexpr qsizetype MaxRememberedEntities = 1000;

ParseRecord* RecordOf(void* context)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    return ctxt ? static_cast<ParseRecord*>(ctxt->_private) : nullptr;
}

// Every message of the parser and of the encoders comes here, on the thread that parses. The first
// error is kept; an error that knows no position (an encoder's) takes the one of the error after it.
void RecordError(void* context, xmlErrorPtr error)
{
    ParseRecord* record = RecordOf(context);
    if (!record || !error || error->level < XML_ERR_ERROR)
        return;
    // An encoder fails ahead of the parser, which goes on with the text read so far and stops
    // where it ends: that error tells the position.
    if (error->domain == XML_FROM_I18N && !record->Failed()) {
        record->EncodingBroken = true;
        return;
    }
    if (record->Failed()) {
        if (record->Line == 0 && error->line > 0) {
            record->Line = error->line;
            record->Column = error->int2;
        }
        return;
    }
    record->Code = error->code;
    record->Domain = error->domain;
    // The Windows-31J decoder turns a byte that is no character into one XML forbids.
    record->Undecodable = error->code == XML_ERR_INVALID_CHAR && Windows31JFailed();
    record->Line = error->line;
    record->Column = error->line > 0 ? error->int2 : 0;
    if (record->EncodingBroken)
        record->Domain = XML_FROM_I18N; // the parser's error follows from the bytes it could not read
    record->Message = QString::fromUtf8(error->message).trimmed();
    record->Name1 = QString::fromUtf8(error->str1);
    record->Name2 = QString::fromUtf8(error->str2);
}

// What libxml2 would print without a structured handler goes nowhere: the structured handler
// already has every error.
void IgnoreMessage(void*, const char*, ...) {}

// "lead（L 行 C 桁）: reason", or without the position when none is known. Built by concatenation so
// that a percent sign in a path or a reason is never taken for a placeholder.
QString PositionedMessage(const QString& lead, int line, int column, const QString& reason)
{
    if (line <= 0)
        return lead + u": "_s + reason;
    return lead + u"（%1 行 %2 桁）: "_s.arg(line).arg(column) + reason;
}

// A limit of the reader passed where the parser stands.
ConvertError LimitError(xmlParserCtxtPtr ctxt, const QString& reason)
{
    const ParseRecord* record = RecordOf(ctxt);
    const int line = ctxt->input ? ctxt->input->line : 0;
    const int column = ctxt->input ? ctxt->input->col : 0;
    const QString lead = u"「"_s + DisplayPath(record->Source->Path()) + u"」を読み込めません"_s;
    return {ErrorKind::LimitExceeded,
            PositionedMessage(lead, line, column, reason),
            line,
            column,
            record->Source->Path(),
            reason};
}

// 1,000 as the messages write it, whatever the user's locale.
QString Grouped(int number)
{
    return QLocale(QLocale::Japanese, QLocale::Japan).toString(number);
}

QString TooManyAttributes()
{
    return u"一つの要素の属性が多すぎます（上限 %1 個）"_s.arg(Grouped(MaxAttributes));
}

QString TooManyNamespaces()
{
    return u"名前空間の宣言が多すぎます（上限 %1 個）"_s.arg(Grouped(MaxAttributes));
}

// While the parser reads one tag it asks for more of the file every few thousand bytes; its array
// for the tag's attributes (five slots each, doubled as it fills) and its namespace table tell how
// far the tag has gone. The exact count is checked when the tag is complete (StartElement).
QString FloodSoFar(xmlParserCtxtPtr ctxt)
{
    if (!ctxt)
        return {};
    if (ctxt->maxatts > 10 * (MaxAttributes + 2))
        return TooManyAttributes();
    if (ctxt->nsNr / 2 > MaxAttributes)
        return TooManyNamespaces();
    return {};
}

int ReadInput(void* context, char* buffer, int length)
{
    auto record = static_cast<ParseRecord*>(context);
    // After the first error nothing more is read: a device or a pipe could go on forever.
    if (record->Failed())
        return 0;
    bool cancelled = false;
    try {
        cancelled = record->IsCancelled && record->IsCancelled();
    } catch (...) {
        record->Thrown = std::current_exception();
        cancelled = true;
    }
    if (cancelled) {
        const QString reason = u"読み込みを中止しました"_s;
        record->Stop = {ErrorKind::Cancelled,
                        u"「"_s + DisplayPath(record->Source->Path()) + u"」の"_s + reason + u"。"_s,
                        0,
                        0,
                        record->Source->Path(),
                        reason};
        return 0;
    }
    if (const QString flood = FloodSoFar(record->Context); !flood.isEmpty()) {
        record->Stop = LimitError(record->Context, flood);
        return 0;
    }
    return record->Source->Read(buffer, length);
}

// Entities of the document's own DTD are never expanded: a general entity is remembered by name for
// the message and not declared, so a reference to it stops the parse like an undeclared one, in the
// text and in attribute values alike. Parameter entities stay, as the DTD itself may use them.
void DeclareEntity(void* context, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                   xmlChar* content)
{
    if (type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY) {
        xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
        return;
    }
    ParseRecord* record = RecordOf(context);
    if (record && record->DeclaredEntities.size() < MaxRememberedEntities)
        record->DeclaredEntities.append(FromXml(name));
}

// Attribute defaults are counted as the DTD declares them; past the limit the file stops.
void DeclareAttribute(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                      const xmlChar* defaultValue, xmlEnumerationPtr tree)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    ParseRecord* record = RecordOf(context);
    const bool defaulted = defaultValue && def != XML_ATTRIBUTE_IMPLIED && def != XML_ATTRIBUTE_REQUIRED;
    if (record && defaulted && ++record->DefaultedAttributes > MaxDefaultedAttributes) {
        xmlFreeEnumeration(tree);
        StopWith(ctxt, LimitError(ctxt, u"DTD で既定値を与えた属性が多すぎます（上限 %1 個）"_s.arg(
                                            Grouped(MaxDefaultedAttributes))));
        return;
    }
    xmlSAX2AttributeDecl(context, element, name, type, def, defaultValue, tree);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const QString EncodingMismatch =
    u"文字コードの宣言と中身が合っていません（宣言された文字コードで読めないバイトがあります）"_s;

// Whether text in encoding carries a state from one character to the next (UTF-7, ISO-2022-JP,
// EBCDIC with shift codes, UTF-32 with its byte-order mark): such a file cannot be decoded again from
// a place in the middle, as the window reads its entries. Told by encoding a few characters once and
// twice from the start: without a state, twice is once written twice.
bool CarriesState(const char* encoding)
{
    const iconv_t encoder = iconv_open(encoding, "UTF-8");
    if (encoder == iconv_t(-1)) // not one of iconv's: libxml2's own, which carry none
        return false;
    const auto encode = [encoder](QByteArray text, QByteArray& out) {
        iconv(encoder, nullptr, nullptr, nullptr, nullptr);
        out = QByteArray(64, Qt::Uninitialized);
        char* in = text.data();
        size_t inLeft = size_t(text.size());
        char* to = out.data();
        size_t toLeft = size_t(out.size());
        if (iconv(encoder, &in, &inLeft, &to, &toLeft) == size_t(-1) ||
            iconv(encoder, nullptr, nullptr, &to, &toLeft) == size_t(-1))
            return false;
        out.resize(out.size() - qsizetype(toLeft));
        return true;
    };
    bool carries = false;
    for (const char* probe : {"A", "+", "~", "\xC3\xA9", "\xE3\x81\x82", "\xE4\xB8\xAD", "\xED\x95\x9C"}) {
        QByteArray once;
        QByteArray twice;
        if (encode(probe, once) && encode(QByteArray(probe) + probe, twice) && twice != once + once) {
            carries = true;
            break;
        }
    }
    iconv_close(encoder);
    return carries;
}

// After the XML declaration, when the declared encoding is in place: one that carries a state is
// refused, by every reader alike.
void StartDocument(void* context)
{
    xmlSAX2StartDocument(context);
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    const xmlCharEncodingHandler* decoder = ctxt->input && ctxt->input->buf ? ctxt->input->buf->encoder : nullptr;
    if (!decoder || !decoder->name || !CarriesState(decoder->name))
        return;
    const QString path = RecordOf(ctxt)->Source->Path();
    const QString reason = u"文字コード %1 には対応していません（読む位置によって読み方の変わる文字コードです）"_s.arg(
        QString::fromLatin1(decoder->name));
    StopWith(ctxt, {ErrorKind::Unreadable, u"「%1」を読み込めません: %2"_s.arg(DisplayPath(path), reason), 0, 0, path,
                    reason});
}

// The reason in Japanese for the errors a user meets; libxml2's own words after a Japanese lead for
// the rare rest.
QString ParseReason(const ParseRecord& record)
{
    if (record.Domain == XML_FROM_I18N)
        return EncodingMismatch;
    switch (record.Code) {
    case XML_ERR_DOCUMENT_EMPTY:
        return u"XML のファイルではありません（最初の要素が見つかりません）"_s;
    case XML_ERR_DOCUMENT_END:
        return u"ルート要素の後に余分な内容があります"_s;
    case XML_ERR_INVALID_CHAR:
        if (record.Undecodable)
            return EncodingMismatch;
        [[fallthrough]];
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
        if (record.Message.startsWith(u"Input is not proper UTF-8"_s))
            return EncodingMismatch;
        return u"XML では使えない文字があります"_s;
    case XML_ERR_INVALID_ENCODING:
        return EncodingMismatch;
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return u"文字コード %1 には対応していません"_s.arg(record.Name1);
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
        return u"& の後が実体参照になっていません（& そのものは &amp; と書きます）"_s;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return u"宣言されていない実体参照 &%1; があります"_s.arg(record.Name1);
    case XML_ERR_NAME_REQUIRED:
        return u"< の後に要素名がありません（< そのものは &lt; と書きます）"_s;
    case XML_ERR_GT_REQUIRED:
        return u"タグが > で閉じられていません"_s;
    case XML_ERR_TAG_NAME_MISMATCH:
        return u"終了タグ </%1> が開始タグ <%2> と対応していません"_s.arg(record.Name2, record.Name1);
    case XML_ERR_TAG_NOT_FINISHED:
        return u"<%1> が閉じられないままファイルが終わっています（途中で切れたファイルです）"_s.arg(record.Name1);
    case XML_ERR_COMMENT_NOT_FINISHED:
    case XML_ERR_CDATA_NOT_FINISHED:
        return u"コメントか CDATA が閉じられないままファイルが終わっています（途中で切れたファイルです）"_s;
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
        return u"属性の値が引用符で囲まれていません"_s;
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
        return u"属性 %1 に値がありません"_s.arg(record.Name1);
    case XML_ERR_LT_IN_ATTRIBUTE:
        return u"属性の値に < があります（&lt; と書きます）"_s;
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return u"同じ属性 %1 が二つあります"_s.arg(record.Name1);
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        return u"名前空間の接頭辞 %1 が宣言されていません"_s.arg(record.Name1);
    case XML_ERR_NO_MEMORY:
        if (record.Message.contains(u"huge text"_s))
            return u"一つのテキストが大きすぎます（上限 1,000,000,000 バイト）"_s;
        return u"メモリが足りません"_s;
    default:
        return u"XML の構文の誤りです: "_s + record.Message;
    }
}

ErrorKind ParseErrorKind(const ParseRecord& record)
{
    if (record.Code == XML_ERR_NO_MEMORY && record.Message.contains(u"huge text"_s))
        return ErrorKind::LimitExceeded;
    return ErrorKind::NotWellFormed;
}

} // namespace

QString DisplayPath(const QString& path)
{
    return DisplayNativePath(path);
}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Web browsers read Shift_JIS as Windows-31J, which also holds the NEC and IBM extensions
        // (①, ㈱) and maps 0x8160 to the full-width tilde; plain Shift_JIS refuses such files.
        // Our own decoder, so that bytes Windows reads load too and a byte that is no character
        // gets its position (libxml2's iconv decoder stops ahead of the parser, where none is known).
        xmlNewCharEncodingHandler("CP932", DecodeWindows31J, EncodeWindows31J);
        for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS", "X-SJIS", "WINDOWS-31J",
                                  "MS932", "X-MS-CP932"})
            xmlAddEncodingAlias("CP932", alias);
    });
}

namespace {

QString OpenFailure(int errorNumber)
{
    // A name whose folder part is a file names no file, as a missing one.
    return SystemReason(errorNumber == ENOTDIR ? ENOENT : errorNumber, FileAccess::Read);
}

} // namespace

QString OpenRegularFile(const QString& path, QFile& file)
{
    const QByteArray native = EncodeNativePath(path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0)
        return OpenFailure(errno);
    if (QString reason = FileTypeReason(info.st_mode); !reason.isEmpty())
        return reason;
    // A FIFO put in the file's place after the look does not hold the open: it fails the second look.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return OpenFailure(errno);
    QString reason = ::fstat(fd, &info) != 0 ? SystemReason(errno, FileAccess::Read) : FileTypeReason(info.st_mode);
    if (reason.isEmpty()) {
        if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            return {};
        reason = DeviceReason(file, FileAccess::Read);
    }
    ::close(fd);
    return reason;
}

ConvertError Input::Open(const QString& path)
{
    path_ = path;
    const QString reason = OpenRegularFile(path, file_);
    if (!reason.isEmpty()) {
        return {
            ErrorKind::Unreadable, u"「%1」を読み込めません: %2"_s.arg(DisplayPath(path), reason), 0, 0, path, reason};
    }
    device_ = &file_;
    size_ = file_.size();
    inBlocks_ = true;
    return {};
}

void Input::Attach(QIODevice& device, const QString& displayPath)
{
    path_ = displayPath;
    device_ = &device;
    size_ = device.isSequential() ? 0 : device.size();
}

void Input::Peek()
{
    peeked_ = true;
    char buffer[4];
    while (head_.size() < 4) {
        const qint64 got = device_->read(buffer, 4 - head_.size());
        if (got <= 0)
            break;
        head_.append(buffer, qsizetype(got));
    }
}

bool Input::HasByteOrderMark()
{
    if (!peeked_)
        Peek();
    return head_.startsWith("\xEF\xBB\xBF") || head_.startsWith("\xFF\xFE") || head_.startsWith("\xFE\xFF");
}

int Input::Read(char* buffer, int length)
{
    if (closed_ || length <= 0)
        return 0;
    if (!peeked_)
        Peek();
    int got = 0;
    if (headUsed_ < head_.size()) {
        got = int(std::min<qsizetype>(length, head_.size() - headUsed_));
        std::copy_n(head_.constData() + headUsed_, got, buffer);
        headUsed_ += got;
    } else {
        const qint64 read = ReadDevice(buffer, length);
        if (read < 0) {
            const auto* file = qobject_cast<const QFileDevice*>(device_);
            readError_ =
                file ? DeviceReason(*file, FileAccess::Read) : MessageReason(device_->errorString(), FileAccess::Read);
            return -1;
        }
        got = int(read);
    }
    if (onlyBlanks_)
        onlyBlanks_ = std::all_of(buffer, buffer + got, IsBlank);
    return got;
}

qint64 Input::ReadDevice(char* buffer, int length)
{
    if (!inBlocks_)
        return device_->read(buffer, length);
    if (blockUsed_ == block_.size()) {
        block_.resize(ReadBlockSize);
        const qint64 read = device_->read(block_.data(), ReadBlockSize);
        block_.resize(std::max<qint64>(read, 0));
        blockUsed_ = 0;
        if (read <= 0)
            return read;
    }
    const int got = int(std::min<qsizetype>(length, block_.size() - blockUsed_));
    std::copy_n(block_.constData() + blockUsed_, got, buffer);
    blockUsed_ += got;
    return got;
}

xmlParserCtxtPtr NewContext(Input& input, ParseRecord& record)
{
    InitLibrary();
    ResetWindows31JFailure();
    record.Source = &input;
    // A byte-order mark decides the encoding; a declaration that disagrees with it (what an editor's
    // "save as UTF-8" leaves behind) is ignored.
    const int options = ParseOptions | (input.HasByteOrderMark() ? XML_PARSE_IGNORE_ENC : 0);
    xmlParserCtxtPtr ctxt =
        xmlCreateIOParserCtxt(nullptr, nullptr, ReadInput, nullptr, &record, XML_CHAR_ENCODING_NONE);
    if (!ctxt)
        return nullptr;
    xmlCtxtUseOptions(ctxt, options);
    ctxt->_private = &record;
    record.Context = ctxt;
    ctxt->sax->serror = RecordError;
    ctxt->sax->warning = nullptr;
    ctxt->sax->error = nullptr;
    ctxt->sax->entityDecl = DeclareEntity;
    ctxt->sax->attributeDecl = DeclareAttribute;
    ctxt->sax->startElementNs = StartElement;
    ctxt->sax->startDocument = StartDocument;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    return ctxt;
}

void StopWith(xmlParserCtxtPtr ctxt, ConvertError error)
{
    ParseRecord* record = RecordOf(ctxt);
    if (!record->Failed())
        record->Stop = std::move(error);
    xmlStopParser(ctxt);
}

void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    ParseRecord* record = RecordOf(ctxt);
    // A namespace error leaves the parser going; it stops here, before the element is built.
    if (record->Failed()) {
        xmlStopParser(ctxt);
        return;
    }
    QString limit;
    if (ctxt->nodeNr >= MaxDepth)
        limit = u"要素の入れ子が深すぎます（上限 %1 段）"_s.arg(MaxDepth);
    else if (attributeCount - defaultedCount > MaxAttributes)
        limit = TooManyAttributes();
    else if (ctxt->nsNr / 2 > MaxAttributes)
        limit = TooManyNamespaces();
    if (!limit.isEmpty()) {
        StopWith(ctxt, LimitError(ctxt, limit));
        return;
    }
    xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
}

bool ParseDocument(xmlParserCtxtPtr ctxt)
{
    // Encoders and the input layer report without a parser context, through the thread's handlers.
    xmlSetStructuredErrorFunc(ctxt, RecordError);
    xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
    xmlParseDocument(ctxt);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    RecordOf(ctxt)->Source->Close();
    const ParseRecord* record = RecordOf(ctxt);
    return ctxt->wellFormed && ctxt->myDoc && !record->Failed() && !record->EncodingBroken;
}

ConvertError ParseFailure(const ParseRecord& record)
{
    if (record.Stop.IsError())
        return record.Stop;
    const QString& path = record.Source->Path();
    const QString shown = DisplayPath(path);
    if (!record.Source->ReadError().isEmpty()) {
        const QString& reason = record.Source->ReadError();
        return {ErrorKind::Unreadable, u"「%1」を読み込めません: %2"_s.arg(shown, reason), 0, 0, path, reason};
    }
    if (record.Code == XML_ERR_OK && record.EncodingBroken) {
        return {ErrorKind::NotWellFormed,
                u"「"_s + shown + u"」は正しい XML ではありません: "_s + EncodingMismatch,
                0,
                0,
                path,
                EncodingMismatch};
    }
    if (record.Code == XML_ERR_OK) {
        const QString reason = u"XML のファイルではありません"_s;
        return {ErrorKind::NotWellFormed, u"「%1」は正しい XML ではありません。"_s.arg(shown), 0, 0, path, reason};
    }
    if (record.Code == XML_ERR_DOCUMENT_EMPTY && record.Source->OnlyBlanksRead()) {
        const QString reason = u"空のファイルです"_s;
        return {ErrorKind::NotWellFormed, u"「%1」は空のファイルです。"_s.arg(shown), 1, 1, path, reason};
    }
    QString reason = ParseReason(record);
    const bool declared = (record.Code == XML_ERR_UNDECLARED_ENTITY || record.Code == XML_WAR_UNDECLARED_ENTITY) &&
                          record.DeclaredEntities.contains(record.Name1);
    if (declared) {
        reason = u"DTD で宣言された実体 &%1; は展開しません（XML の定義済み実体と文字参照だけを読みます）"_s.arg(
            record.Name1);
        return {ErrorKind::EntityRefused,
                PositionedMessage(u"「"_s + shown + u"」を読み込めません"_s, record.Line, record.Column, reason),
                record.Line,
                record.Column,
                path,
                reason};
    }
    const ErrorKind kind = ParseErrorKind(record);
    const QString lead =
        u"「"_s + shown +
        (kind == ErrorKind::NotWellFormed ? u"」は正しい XML ではありません"_s : u"」を読み込めません"_s);
    const int line = std::max(record.Line, 0);
    return {kind, PositionedMessage(lead, line, line > 0 ? record.Column : 0, reason),
            line, line > 0 ? record.Column : 0,
            path, reason};
}

ConvertError NoContainerError(const QString& path)
{
    const QString reason = u"ルート要素に子要素がありません"_s;
    return {ErrorKind::NoContainer,
            u"「%1」には記事の一覧がありません: %2。"_s.arg(DisplayPath(path), reason),
            0,
            0,
            path,
            reason};
}

bool IsBlankText(const xmlNode* node)
{
    if (node->type != XML_TEXT_NODE)
        return false;
    for (const xmlChar* c = node->content; c && *c; ++c) {
        if (!IsBlank(char(*c)))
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
