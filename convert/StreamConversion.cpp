#include "StreamConversion.h"

#include "EntryConversion.h"
#include "XmlSupport.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace convert {

// Takes closed entries from the parser, converts them in entry order and hands the records to the
// sink. The parser's thread alone builds and frees nodes (the tree's name dictionary is not shared
// safely): an entry converted on another thread comes back to it to be freed.
class EntryQueue
{
public:
    virtual ~EntryQueue() = default;
    // entry is unlinked from the tree and now the queue's.
    virtual void Add(xmlNodePtr entry, int entryNumber) = 0;
    virtual bool Failed() = 0;
    // Converts what is queued, hands on the last records and frees every entry. The first error
    // of the conversion or of the sink, if any.
    virtual ConvertError Finish() = 0;
};

namespace {

// Records are handed to the sink in batches of about this many bytes.
constexpr qsizetype BatchSize = 256 * 1024;

// At most this many closed entries wait for the converting thread; the parser waits beyond it.
constexpr size_t MaxWaitingEntries = 64;

// Text is QByteArray for the saved file's bytes, QString for the text the window shows. Converts one
// closed entry at a time into the batch of records and hands full batches to the sink, on whichever
// thread calls it.
template <typename Text> class EntrySink
{
public:
    EntrySink(const QString& path, const StreamHooks& hooks, RecordForm form, RunCounts& counts, int lineOffset)
        : hooks_(hooks), batchLength_(hooks.BatchLength > 0 ? hooks.BatchLength : BatchSize)
    {
        batch_.reserve(batchLength_ + batchLength_ / 4);
        context_ = EntryContext<Text>{path, &batch_, &counts, nullptr};
        context_.Form = form;
        // Only the WordPress form needs the moment of the conversion, which asks the system for the
        // local time: the Movable Type form's pieces on the pool need none of it.
        if (form == RecordForm::WordPress)
            context_.Dating = &dating_.emplace(hooks.ConversionTime, hooks.UndatedTime);
        if (hooks.WrittenPictures) {
            context_.Pictures = &pictures_;
            context_.PictureBodies = hooks.WrittenPictureBodies;
        }
        if constexpr (std::is_same_v<Text, QByteArray>) {
            if (hooks.InspectEntry)
                context_.Inspect = &hooks.InspectEntry; // called on the converting thread, entry after entry
        }
        context_.Notes = hooks.Notes;
        context_.LineOffset = lineOffset;
    }

    ConvertError Convert(const xmlNode* entry, int entryNumber)
    {
        if (hooks_.IsCancelled && hooks_.IsCancelled())
            return CancelledError();
        ConvertError error = ConvertEntry(entry, entryNumber, context_);
        for (const EntryPictures& pictures : pictures_)
            hooks_.WrittenPictures(pictures);
        pictures_.clear();
        if (hooks_.EntryDone)
            hooks_.EntryDone(entryNumber);
        if (!error.IsError() && batch_.size() >= batchLength_)
            error = Flush();
        return error;
    }

    ConvertError Flush()
    {
        if (batch_.isEmpty())
            return {};
        ConvertError error;
        if constexpr (std::is_same_v<Text, QString>)
            error = hooks_.WriteText(batch_);
        else if (hooks_.WriteRecords)
            error = hooks_.WriteRecords(batch_);
        batch_.resize(0); // keeps the capacity for the next batch
        return error;
    }

private:
    const StreamHooks& hooks_;
    std::optional<WordPressDating> dating_;
    const qsizetype batchLength_; // records wait until the batch is this long
    Text batch_;
    EntryContext<Text> context_;
    std::vector<EntryPictures> pictures_; // of the entry just converted, when the caller wants them
};

// Converts each closed entry as the parser hands it over and frees it: one thread does all the work.
template <typename Text> class InlineConverter : public EntryQueue
{
public:
    InlineConverter(const QString& path, const StreamHooks& hooks, RecordForm form, RunCounts& counts, int lineOffset)
        : sink_(path, hooks, form, counts, lineOffset)
    {}

    ~InlineConverter() override { Finish(); }

    void Add(xmlNodePtr entry, int entryNumber) override
    {
        if (!failed_) {
            if (ConvertError error = sink_.Convert(entry, entryNumber); error.IsError()) {
                failed_ = true;
                error_ = std::move(error);
            }
        }
        xmlFreeNode(entry);
    }

    bool Failed() override { return failed_; }

    ConvertError Finish() override
    {
        if (!finished_) {
            finished_ = true;
            // Records before an entry's error are handed on too: they are the records so far.
            if (error_.Kind != ErrorKind::OutputFailed) {
                if (ConvertError error = sink_.Flush(); error.IsError() && !failed_) {
                    failed_ = true;
                    error_ = std::move(error);
                }
            }
        }
        return error_;
    }

private:
    EntrySink<Text> sink_;
    bool failed_ = false;
    bool finished_ = false;
    ConvertError error_;
};

// Converts closed entries on a thread of its own while the parser reads on, in entry order, and
// hands the records to the sink from that thread. The parser's thread alone builds and frees
// nodes (the tree's name dictionary is not shared safely): converted entries come back to it to be
// freed. The converting thread only reads the entries it is given, which are unlinked from the tree.
template <typename Text> class EntryConverter : public EntryQueue
{
public:
    EntryConverter(const QString& path, const StreamHooks& hooks, RecordForm form, RunCounts& counts, int lineOffset)
        : sink_(path, hooks, form, counts, lineOffset)
    {
        thread_ = std::thread([this] { Run(); });
    }

    ~EntryConverter() override { Finish(); }

    // Queues entry (already unlinked); frees the entries converted since the last hand-over.
    // Entries go over in groups, so the two threads meet only now and then.
    void Add(xmlNodePtr entry, int entryNumber) override
    {
        group_.emplace_back(entry, entryNumber);
        if (group_.size() >= GroupSize)
            HandOver();
    }

    bool Failed() override
    {
        std::lock_guard lock(mutex_);
        return failed_;
    }

    ConvertError Finish() override
    {
        if (thread_.joinable()) {
            HandOver();
            {
                std::lock_guard lock(mutex_);
                finished_ = true;
            }
            entryAdded_.notify_one();
            thread_.join();
            for (xmlNodePtr node : converted_)
                xmlFreeNode(node);
            converted_.clear();
        }
        return error_;
    }

private:
    static constexpr size_t GroupSize = 16;

    void HandOver()
    {
        std::vector<xmlNodePtr> converted;
        bool wasEmpty = false;
        {
            std::unique_lock lock(mutex_);
            roomFreed_.wait(lock, [this] { return waiting_.size() < MaxWaitingEntries || failed_; });
            wasEmpty = waiting_.empty();
            waiting_.insert(waiting_.end(), group_.begin(), group_.end());
            converted.swap(converted_);
        }
        group_.clear();
        if (wasEmpty)
            entryAdded_.notify_one();
        for (xmlNodePtr node : converted)
            xmlFreeNode(node);
    }

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            entryAdded_.wait(lock, [this] { return !waiting_.empty() || finished_; });
            if (waiting_.empty())
                break;
            const auto [entry, entryNumber] = waiting_.front();
            const bool wasFull = waiting_.size() >= MaxWaitingEntries;
            waiting_.pop_front();
            const bool skip = failed_;
            lock.unlock();
            if (wasFull)
                roomFreed_.notify_one();
            ConvertError error;
            if (!skip)
                error = sink_.Convert(entry, entryNumber);
            lock.lock();
            converted_.push_back(entry);
            if (error.IsError() && !failed_) {
                failed_ = true;
                error_ = std::move(error);
            }
        }
        lock.unlock();
        roomFreed_.notify_all();
        // Records before an entry's error are handed on too: they are the records so far.
        if (error_.Kind != ErrorKind::OutputFailed) {
            if (ConvertError error = sink_.Flush(); error.IsError() && !failed_) {
                failed_ = true;
                error_ = std::move(error);
            }
        }
    }

    EntrySink<Text> sink_;
    std::mutex mutex_;
    std::condition_variable entryAdded_;
    std::condition_variable roomFreed_;
    std::vector<std::pair<xmlNodePtr, int>> group_; // the parser's, not yet handed over
    std::deque<std::pair<xmlNodePtr, int>> waiting_;
    std::vector<xmlNodePtr> converted_;
    bool finished_ = false;
    bool failed_ = false;
    ConvertError error_;
    std::thread thread_;
};

template <typename Text>
std::unique_ptr<EntryQueue> MakeConverter(const QString& path, const StreamHooks& hooks, RecordForm form,
                                          RunCounts& counts, int lineOffset)
{
    if (hooks.ConvertBesideParse)
        return std::make_unique<EntryConverter<Text>>(path, hooks, form, counts, lineOffset);
    return std::make_unique<InlineConverter<Text>>(path, hooks, form, counts, lineOffset);
}

// The parser builds the tree through libxml2's own SAX2 handlers, wrapped: text, comments and
// processing instructions are built only inside the fields of entries (nothing else is read), each
// entry is converted and freed as it closes, and every other element outside the container is freed
// as it closes. Only the root, the container, the entry being read and the open elements around the
// parser's position are ever in memory, whatever else the export holds.
struct StreamState
{
    const StreamHooks* Hooks = nullptr;
    StreamResult Result;
    EntryQueue* Converter = nullptr;
    xmlNodePtr Container = nullptr;
    bool ContainerClosed = false;
    int EntryNumber = 0;
    // Whether the parser stands directly inside a field of an entry, where the text is read; kept up
    // to date at every element's start and end, so each piece of text asks only this.
    bool InFieldText = false;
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

// Whether the parser is inside a field of an entry (or deeper), where text is read.
bool InsideField(xmlParserCtxtPtr ctxt)
{
    const StreamState& state = StateOf(ctxt);
    return ctxt->nodeNr >= 4 && state.Container && !state.ContainerClosed && ctxt->nodeTab[1] == state.Container;
}

// Only the text right inside a field is ever read: nothing of an entry's other children (its tags, say),
// nor of an element inside a field, which makes the field more than text whatever it holds.
void UpdateInFieldText(xmlParserCtxtPtr ctxt)
{
    StreamState& state = StateOf(ctxt);
    state.InFieldText = ctxt->nodeNr == 4 && InsideField(ctxt) && ctxt->node && IsFieldName(ctxt->node->name);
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
    UpdateInFieldText(ctxt);
}

void Characters(void* context, const xmlChar* text, int length)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (StateOf(ctxt).InFieldText && !StopIfFailed(ctxt))
        xmlSAX2Characters(context, text, length);
}

void CData(void* context, const xmlChar* text, int length)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    if (StateOf(ctxt).InFieldText && !StopIfFailed(ctxt))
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
    // The container holds nothing but entries (its text is never built), so once the entry is
    // unlinked the parser never appends to a node the other thread reads.
    xmlUnlinkNode(entry);
    state.Converter->Add(entry, ++state.EntryNumber);
    if (state.Converter->Failed())
        xmlStopParser(ctxt); // the converter's error is the result
}

void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    StreamState& state = StateOf(ctxt);
    const xmlNodePtr closing = ctxt->node;
    const int depth = ctxt->nodeNr;
    xmlSAX2EndElementNs(context, localName, prefix, uri);
    UpdateInFieldText(ctxt);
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

StreamResult Convert(xml::Input& input, const StreamHooks& hooks, RecordForm form, const PiecePlace& place = {})
{
    StreamState state;
    state.Hooks = &hooks;
    state.FileSize = input.Size();
    state.EntryNumber = place.EntriesBefore;
    std::unique_ptr<EntryQueue> converter;
    if (hooks.WriteText)
        converter = MakeConverter<QString>(input.Path(), hooks, form, state.Result.Counts, place.LineOffset);
    else
        converter = MakeConverter<QByteArray>(input.Path(), hooks, form, state.Result.Counts, place.LineOffset);
    state.Converter = converter.get();

    xml::ParseRecord record;
    record.Owner = &state;
    record.IsCancelled =
        hooks.IsCancelled; // asked before each piece of the file too, for a long stretch without entries
    xmlParserCtxtPtr ctxt = xml::NewContext(input, record);
    if (!ctxt) {
        converter->Finish();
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

    // An entry's error comes before any error the parser met after it.
    ConvertError converted = converter->Finish();
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);

    if (converted.IsError())
        state.Result.Error = std::move(converted);
    else if (record.Stop.Kind == ErrorKind::Cancelled)
        state.Result.Error = CancelledError();
    else if (!wellFormed)
        state.Result.Error = xml::ParseFailure(record);
    else if (!state.Container)
        state.Result.Error = xml::NoContainerError(input.Path());
    if (!state.Result.Error.IsError() && hooks.Progress)
        hooks.Progress(state.FileSize, state.FileSize);
    return state.Result;
}

} // namespace

TakenEntryConversion::TakenEntryConversion(const QString& path, StreamHooks hooks, RecordForm form)
    : hooks_(std::move(hooks))
{
    if (hooks_.WriteText)
        converter_ = MakeConverter<QString>(path, hooks_, form, result_.Counts, 0);
    else
        converter_ = MakeConverter<QByteArray>(path, hooks_, form, result_.Counts, 0);
}

TakenEntryConversion::~TakenEntryConversion()
{
    Finish();
}

void TakenEntryConversion::Take(_xmlNode* entry, int entryNumber)
{
    if (converter_ && !converter_->Failed()) {
        converter_->Add(entry, entryNumber);
        return;
    }
    // Stopped or finished: nothing more is converted, and the entry still goes on this thread.
    xmlFreeNode(entry);
}

void TakenEntryConversion::Finish()
{
    if (!converter_)
        return;
    ConvertError error = converter_->Finish();
    converter_.reset();
    if (error.IsError() && !result_.Error.IsError())
        result_.Error = std::move(error);
}

StreamResult ConvertExportFile(const QString& path, const StreamHooks& hooks, RecordForm form)
{
    xml::Input input;
    StreamResult result;
    result.Error = input.Open(path);
    return result.Error.IsError() ? result : Convert(input, hooks, form);
}

StreamResult ConvertExportStream(QIODevice& device, const QString& displayPath, const StreamHooks& hooks,
                                 RecordForm form)
{
    xml::Input input;
    input.Attach(device, displayPath);
    return Convert(input, hooks, form);
}

StreamResult ConvertExportPiece(QIODevice& piece, const QString& path, const PiecePlace& place,
                                const StreamHooks& hooks, RecordForm form)
{
    xml::Input input;
    input.Attach(piece, path);
    return Convert(input, hooks, form, place);
}

} // namespace convert
