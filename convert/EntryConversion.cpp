/*
 * Turns one entry node of a parsed XML tree into an import record, appended to the caller's buffer
 * as QString or as UTF-8 bytes. ConvertEntry finds the field elements, reads each as a view into
 * the tree, decodes the entities and hands the fields to the record writer; what the writer
 * reports back decides which counts and notes change. State that lasts beyond one entry, such as
 * the counts and the dating, lives in the EntryContext the caller passes in. The views point into
 * the tree, which must stay unchanged until ConvertEntry returns.
 */
#include "EntryConversion.h"

#include "ExportRecord.h"
#include "NativePath.h"
#include "TextRules.h"
#include "Utf8Text.h"
#include "XmlSupport.h"

#include <QDir>

#include <array>
#include <string_view>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// These values index FieldNames as well as the node and value arrays, so a new field needs its
// name at the same position in that table.
enum FieldIndex
{
    AuthorField,
    TitleField,
    SummaryField,
    ContentsField,
    CommentsFlagField,
    PingsFlagField,
    ReleaseTimeField,
    Picture1Field,
    Picture2Field,
    Picture3Field,
    FieldCount,
};

// In the order the fields are read; the first one that fails is the one reported.
constexpr std::array<std::string_view, FieldCount> FieldNames{
    "name",      "title",        "summary",   "contents",  "com_flg",
    "track_flg", "relese_dtime", "img_file1", "img_file2", "img_file3",
};

// Asked for every child of every entry: the lengths are compared before any character.
int FieldIndexOf(const xmlChar* localName)
{
    const std::string_view name(reinterpret_cast<const char*>(localName));
    for (int i = 0; i < FieldCount; ++i) {
        if (name == FieldNames[static_cast<size_t>(i)])
            return i;
    }
    return -1;
}

// A child lies in the entry's namespace when both have the same namespace address, compared
// without regard to case; an entry outside any namespace accepts every child. Field names have no
// prefix, so a qualified name can only match through its local name.
bool InEntryNamespace(const xmlNode* entry, const xmlNode* child)
{
    if (!entry->ns || !entry->ns->href)
        return true;
    // Inside a namespaced entry, a child without a namespace is not taken as a field.
    return child->ns && child->ns->href && xmlStrcasecmp(child->ns->href, entry->ns->href) == 0;
}

// The first child element for each field name.
std::array<const xmlNode*, FieldCount> FindFields(const xmlNode* entry)
{
    std::array<const xmlNode*, FieldCount> fields{};
    for (const xmlNode* child = entry->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !InEntryNamespace(entry, child))
            continue;
        const int index = FieldIndexOf(child->name);
        // A later child of the same name is ignored altogether: a second title is neither read nor
        // checked for its content.
        if (index >= 0 && !fields[static_cast<size_t>(index)])
            fields[static_cast<size_t>(index)] = child;
    }
    return fields;
}

bool HasCData(const xmlNode* field)
{
    for (const xmlNode* child = field->children; child; child = child->next) {
        if (child->type == XML_CDATA_SECTION_NODE)
            return true;
    }
    return false;
}

// The text of a field, as UTF-8: its only text or CDATA child, every character of it. Only blank
// text beside a CDATA section (the indentation around it) is not counted. A missing or empty field
// reads as empty text. The bytes belong to the field's node.
bool ReadFieldText(const xmlNode* field, QByteArrayView& text)
{
    text = {};
    if (!field)
        return true;
    // With a CDATA section present, a line break, the section "abc" and another line break read as
    // "abc". Without one, blank text counts as the field's text and is kept.
    const bool skipBlanks = HasCData(field);
    const xmlNode* only = nullptr;
    for (const xmlNode* child = field->children; child; child = child->next) {
        if (skipBlanks && xml::IsBlankText(child))
            continue;
        // Two counted children make the field unreadable, for example text followed by a nested
        // element, or two CDATA sections in a row.
        if (only)
            return false;
        only = child;
    }
    if (!only)
        return true;
    if (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE)
        return false;
    // The length comes from the terminating zero of the node's content; null content gives an
    // empty view.
    text = QByteArrayView(reinterpret_cast<const char*>(only->content));
    return true;
}

ConvertError FieldNotTextError(const QString& path, int entryNumber, int line, int field)
{
    const QString reason = u"要素は単一テキストノードを含んでいません"_s;
    // The path is joined outside the arg() chain, so a "%1" in a file name is not taken for a
    // placeholder. The line is that of the entry, not of the field.
    return {ErrorKind::FieldNotText,
            u"「"_s + DisplayNativePath(path) +
                u"」の %1 件めの記事（%2 行）の %3: "_s.arg(entryNumber)
                    .arg(line)
                    .arg(QLatin1StringView(FieldNames[static_cast<size_t>(field)].data(),
                                           qsizetype(FieldNames[static_cast<size_t>(field)].size()))) +
                reason,
            line,
            0,
            path,
            reason};
}

// Where entry starts in the export, when what was parsed is a piece of it.
template <typename Text> int EntryLine(const xmlNode* entry, const EntryContext<Text>& context)
{
    return static_cast<int>(xmlGetLineNo(entry)) + context.LineOffset;
}

// Wraps the bytes without copying them, so the result, and whatever still shares its data, must
// not outlive the tree node.
QByteArray RawBytes(QByteArrayView bytes)
{
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

// Only the four prose fields have their entities decoded; the two flags and the release time are
// passed on as they were read.
EntryFields MakeFields(std::array<QByteArrayView, FieldCount>& values)
{
    const auto text = [&](int field) { return QString::fromUtf8(values[static_cast<size_t>(field)]); };
    return {DecodeEntities(text(AuthorField)),
            DecodeEntities(text(TitleField)),
            DecodeEntities(text(SummaryField)),
            DecodeEntities(text(ContentsField)),
            text(CommentsFlagField),
            text(PingsFlagField),
            text(ReleaseTimeField)};
}

// The two overloads let ConvertEntry make one call for both text types. It takes the result as
// whether the record was dated from its entry, and reads the details from notes.
bool AppendRecord(QString& records, const EntryFields& fields, RecordForm form, RecordNotes& notes,
                  WordPressDating* dating)
{
    return AppendExportRecord(records, fields, form, &notes, dating);
}

// The bytes stay in the tree's nodes; only what the entities change is copied.
EntryFieldsUtf8 MakeFieldsUtf8(std::array<QByteArrayView, FieldCount>& values)
{
    return {DecodeEntitiesUtf8(RawBytes(values[AuthorField])),
            DecodeEntitiesUtf8(RawBytes(values[TitleField])),
            DecodeEntitiesUtf8(RawBytes(values[SummaryField])),
            DecodeEntitiesUtf8(RawBytes(values[ContentsField])),
            values[CommentsFlagField],
            values[PingsFlagField],
            values[ReleaseTimeField]};
}

bool AppendRecord(QByteArray& records, const EntryFieldsUtf8& fields, RecordForm form, RecordNotes& notes,
                  WordPressDating* dating)
{
    return AppendExportRecordUtf8(records, fields, form, &notes, dating);
}

// Hands the callback views into the tree, the decoded fields and the id attribute. They end with
// the call or soon after, so a callback must copy whatever it wants to keep.
void Inspect(const EntryContext<QByteArray>& context, const xmlNode* entry, int entryNumber,
             const EntryFieldsUtf8& fields, const std::array<QByteArrayView, FieldCount>& values, bool written,
             const RecordNotes& notes)
{
    EntryInspection inspection;
    inspection.EntryNumber = entryNumber;
    inspection.Line = EntryLine(entry, context);
    inspection.Author = fields.Author;
    inspection.Title = fields.Title;
    inspection.Body = fields.Body;
    inspection.ExtendedBody = fields.ExtendedBody;
    inspection.ReleaseTime = fields.ReleaseTime;
    inspection.CommentsFlag = values[CommentsFlagField];
    inspection.PingsFlag = values[PingsFlagField];
    xmlChar* idAttribute = nullptr;
    // The first entry_id child with readable, non-empty text wins. One that is empty or holds
    // nested elements is passed over without an error, and the id attribute is the fallback.
    for (const xmlNode* child = entry->children; child; child = child->next) {
        QByteArrayView text;
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST "entry_id") &&
            ReadFieldText(child, text) && !text.isEmpty()) {
            inspection.EntryId = text;
            break;
        }
    }
    if (inspection.EntryId.isEmpty()) {
        // xmlGetProp returns an allocated copy that EntryId only points to, so it is freed after
        // the callback has returned, not here.
        idAttribute = xmlGetProp(entry, BAD_CAST "id");
        if (idAttribute)
            inspection.EntryId = QByteArrayView(reinterpret_cast<const char*>(idAttribute));
    }
    inspection.PictureNames = {values[Picture1Field], values[Picture2Field], values[Picture3Field]};
    inspection.Written = written;
    inspection.Notes = notes;
    (*context.Inspect)(inspection);
    xmlFree(idAttribute);
}

std::array<QString, 3> PictureNames(const std::array<QByteArrayView, FieldCount>& values)
{
    return {QString::fromUtf8(values[Picture1Field]), QString::fromUtf8(values[Picture2Field]),
            QString::fromUtf8(values[Picture3Field])};
}

// Widens the span of times given to undated records by one.
void NoteTimeGiven(RunCounts& counts, const QString& time, bool told)
{
    // The times are compared as text, which agrees with time order for a form such as 2024-01-31
    // 09:00:00. An empty bound means that no time was noted yet.
    if (counts.FirstTimeGiven.isEmpty() || time < counts.FirstTimeGiven)
        counts.FirstTimeGiven = time;
    if (counts.LastTimeGiven.isEmpty() || time > counts.LastTimeGiven)
        counts.LastTimeGiven = time;
    counts.UndatedTimeTold = told;
}

} // namespace

// Looks at the local name alone; the namespace test that FindFields applies is not made here.
bool IsFieldName(const xmlChar* localName)
{
    // entry_id is no field of a record, but publishing tells entries apart by it.
    return FieldIndexOf(localName) >= 0 || xmlStrEqual(localName, BAD_CAST "entry_id");
}

// Counts and Records must be set; Notes, Pictures and Inspect are optional. An entry skipped for
// its empty title is no error: it returns an empty ConvertError, just as a converted one does.
template <typename Text> ConvertError ConvertEntry(const xmlNode* entry, int entryNumber, EntryContext<Text>& context)
{
    const std::array<const xmlNode*, FieldCount> nodes = FindFields(entry);
    std::array<QByteArrayView, FieldCount> values;
    // All fields are read before anything is counted or written, so a failing entry leaves the
    // context untouched. A malformed picture field fails the entry even when its title is empty.
    for (int i = 0; i < FieldCount; ++i) {
        if (!ReadFieldText(nodes[static_cast<size_t>(i)], values[static_cast<size_t>(i)]))
            return FieldNotTextError(context.Path, entryNumber, EntryLine(entry, context), i);
    }

    RunCounts& counts = *context.Counts;
    ++counts.EntryCount;
    // The lambda lets one const variable take the type that fits Text. In the UTF-8 case the
    // fields may still share the memory of the tree's nodes.
    const auto fields = [&] {
        if constexpr (std::is_same_v<Text, QString>)
            return MakeFields(values);
        else
            return MakeFieldsUtf8(values);
    }();
    // count: the notes of kind so far, this one included.
    const auto note = [&](EntryNote::Kind kind, int count, const QString& time = {}) {
        // The counts go on past the limit while the notes stop: entry NotesKeptPerKind + 1 of a
        // kind is counted but leaves no note.
        if (context.Notes && count <= NotesKeptPerKind) {
            const int line = EntryLine(entry, context);
            if constexpr (std::is_same_v<Text, QString>)
                context.Notes->push_back({kind, entryNumber, line, JoinLines(fields.Title), time});
            else
                context.Notes->push_back({kind, entryNumber, line, JoinLines(QString::fromUtf8(fields.Title)), time});
        }
    };
    RecordNotes notes;
    // Tested after decoding, and only for length zero, so a title made of spaces still gives a
    // record.
    const bool written = !fields.Title.isEmpty();
    if (!written) {
        ++counts.SkippedCount;
        note(EntryNote::Kind::SkippedForEmptyTitle, counts.SkippedCount);
    } else {
        ++counts.ConvertedCount;
        // A record ends up in exactly one of three groups: dated from its entry, given a time, or
        // undated. The last two have counts of their own; the first is what remains of
        // ConvertedCount.
        const bool dated = AppendRecord(*context.Records, fields, context.Form, notes, context.Dating);
        if (!dated && notes.DateGiven) {
            ++counts.TimeGivenCount;
            // Dating is dereferenced here, so it must be set whenever the writer can report
            // DateGiven.
            NoteTimeGiven(counts, notes.WrittenTime, context.Dating->UndatedTimeGiven());
            note(EntryNote::Kind::TimeGiven, counts.TimeGivenCount, notes.WrittenTime);
        } else if (!dated) {
            ++counts.UndatedCount;
            note(EntryNote::Kind::WrittenWithoutDate, counts.UndatedCount);
        }
        // A given time that was also moved is counted under TimeGiven only, so that one record
        // does not appear in both groups.
        if (notes.DateMoved && dated) {
            ++counts.MovedCount;
            note(EntryNote::Kind::TimeMoved, counts.MovedCount, notes.WrittenTime);
        }
        if (notes.LongLineForced) {
            ++counts.ForcedBreakCount;
            note(EntryNote::Kind::LineForced, counts.ForcedBreakCount);
        }
    }
    // Runs before the return for skipped entries, so the callback sees those too, with written
    // false. The QString form never calls it.
    if constexpr (std::is_same_v<Text, QByteArray>) {
        if (context.Inspect)
            Inspect(context, entry, entryNumber, fields, values, written, notes);
    }
    if (!written)
        return {};
    if (context.Pictures) {
        // Each written entry adds one element, even when its three picture names are empty. The
        // names are converted to QString, so they outlast the tree.
        context.Pictures->push_back({entryNumber, PictureNames(values), {}});
        if (context.PictureBodies) {
            if constexpr (std::is_same_v<Text, QString>)
                context.Pictures->back().Bodies = {fields.Body, fields.ExtendedBody};
            else
                context.Pictures->back().Bodies = {QString::fromUtf8(fields.Body),
                                                   QString::fromUtf8(fields.ExtendedBody)};
        }
    }
    return {};
}

// The template is defined in this source file, so other sources can link only against the text
// types instantiated here.
template ConvertError ConvertEntry(const xmlNode*, int, EntryContext<QString>&);
template ConvertError ConvertEntry(const xmlNode*, int, EntryContext<QByteArray>&);

template <typename Text> ConvertError ConvertEntry(EntryNode entry, int entryNumber, EntryContext<Text>& context)
{
    // The cast is unchecked: the handle must hold a pointer to a libxml2 node.
    return ConvertEntry(static_cast<const xmlNode*>(entry.Handle()), entryNumber, context);
}

template ConvertError ConvertEntry(EntryNode, int, EntryContext<QString>&);
template ConvertError ConvertEntry(EntryNode, int, EntryContext<QByteArray>&);

ConvertError CancelledError()
{
    // Path and Reason stay empty, since no file is at fault.
    return {ErrorKind::Cancelled, u"変換を中止しました。"_s};
}

} // namespace convert
