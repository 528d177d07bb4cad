#include "ConversionRun.h"

#include "EntryConversion.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "PreparedConversion.h"
#include "StreamConversion.h"

#include <QBuffer>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace convert {

namespace {

// Fewer entries than this a part are converted on the calling thread alone.
constexpr int MinEntriesPerPart = 64;

// The records go to RunHooks::WrittenText in pieces of about this many characters: often enough to
// be seen as they are written, seldom enough to cost nothing.
constexpr qsizetype WrittenTextBatch = 16 * 1024;

// At most this many pieces of an indexed export are converted or wait to be handed on at once, so
// that memory stays small when one thread falls behind.
constexpr size_t MaxPiecesAhead = 4;

// What the parts of one run share.
struct SharedRun
{
    const ExportDocument* Document = nullptr;
    const RunHooks* Hooks = nullptr;
    RecordForm Form = RecordForm::MovableType;
    WordPressDating* Dating = nullptr;
    std::atomic<int> EntriesStarted{0};
    std::atomic<int> Converted{0};
    std::atomic<int> FirstStoppedPart{INT_MAX}; // parts after it need not finish
};

// Converts entries [begin, end) as part number part of the run.
RunResult ConvertPart(SharedRun& shared, int part, int begin, int end)
{
    RunResult result;
    EntryContext<QString> context{shared.Document->Path(), &result.Text, &result.Counts, &result.Pictures, shared.Form};
    context.Notes = &result.Notes;
    context.Dating = shared.Dating;
    const RunHooks& hooks = *shared.Hooks;
    const int entryCount = shared.Document->EntryCount();
    for (int index = begin; index < end && part <= shared.FirstStoppedPart.load(); ++index) {
        if (hooks.IsCancelled && hooks.IsCancelled()) {
            result.Error = CancelledError();
        } else {
            if (hooks.Progress)
                hooks.Progress({shared.EntriesStarted.fetch_add(1), entryCount, shared.Converted.load()});
            const int convertedBefore = result.Counts.ConvertedCount;
            result.Error = ConvertEntry(shared.Document->Entry(index), index + 1, context);
            shared.Converted.fetch_add(result.Counts.ConvertedCount - convertedBefore);
        }
        if (result.Error.IsError()) {
            int stopped = shared.FirstStoppedPart.load();
            while (part < stopped && !shared.FirstStoppedPart.compare_exchange_weak(stopped, part)) {
            }
            break;
        }
    }
    return result;
}

// Widens the span of times given to undated records in whole by those of a later part.
void AddTimesGiven(RunCounts& whole, const RunCounts& part)
{
    if (part.FirstTimeGiven.isEmpty())
        return;
    if (whole.FirstTimeGiven.isEmpty() || part.FirstTimeGiven < whole.FirstTimeGiven)
        whole.FirstTimeGiven = part.FirstTimeGiven;
    if (whole.LastTimeGiven.isEmpty() || part.LastTimeGiven > whole.LastTimeGiven)
        whole.LastTimeGiven = part.LastTimeGiven;
    whole.UndatedTimeTold = whole.UndatedTimeTold || part.UndatedTimeTold;
}

// Appends the notes of a later part to those of the parts before, as long as fewer than
// NotesKeptPerKind of their kind are kept: the run keeps the first of each kind, as one part would.
void KeepNotes(std::vector<EntryNote>& kept, std::vector<EntryNote>&& later)
{
    if (later.empty())
        return;
    std::array<int, size_t(EntryNote::Kind::LineForced) + 1> keptOf{}; // by kind, the last kind last
    for (const EntryNote& note : kept)
        ++keptOf[size_t(note.NoteKind)];
    for (EntryNote& note : later) {
        if (keptOf[size_t(note.NoteKind)]++ < NotesKeptPerKind)
            kept.push_back(std::move(note));
    }
}

// Adds what a later part of the run found (its pictures, notes and counts) to whole.
void AddFindings(RunResult& whole, std::vector<EntryPictures>&& pictures, std::vector<EntryNote>&& notes,
                 const RunCounts& counts)
{
    whole.Pictures.insert(whole.Pictures.end(), std::make_move_iterator(pictures.begin()),
                          std::make_move_iterator(pictures.end()));
    KeepNotes(whole.Notes, std::move(notes));
    whole.Counts.EntryCount += counts.EntryCount;
    whole.Counts.ConvertedCount += counts.ConvertedCount;
    whole.Counts.SkippedCount += counts.SkippedCount;
    whole.Counts.UndatedCount += counts.UndatedCount;
    whole.Counts.TimeGivenCount += counts.TimeGivenCount;
    whole.Counts.MovedCount += counts.MovedCount;
    whole.Counts.ForcedBreakCount += counts.ForcedBreakCount;
    AddTimesGiven(whole.Counts, counts);
}

// Appends part to whole, the parts taken in entry order.
void AppendPart(RunResult& whole, RunResult&& part)
{
    whole.Text.append(part.Text);
    AddFindings(whole, std::move(part.Pictures), std::move(part.Notes), part.Counts);
    whole.Error = std::move(part.Error);
}

// One piece of an indexed export, converted.
struct ConvertedPiece
{
    QString Text;
    std::vector<qsizetype> RecordEnds; // where each entry's record ends in Text, entry after entry
    std::vector<EntryPictures> Pictures;
    std::vector<EntryNote> Notes;
    RunCounts Counts;
    ConvertError Error;
};

ConvertedPiece ConvertPiece(const ExportIndex& index, const EntryPiece& piece, const RunHooks& hooks)
{
    ConvertedPiece converted;
    int lineOffset = 0;
    QByteArray document = index.PieceDocument(piece, lineOffset);
    if (document.isEmpty()) { // the file can no longer be read as it was indexed
        converted.Error = index.ChangedError();
        return converted;
    }
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    StreamHooks stream;
    // Each record comes at once, right after its entry was reported done: its end is known.
    stream.BatchLength = 1;
    stream.EntryDone = [&converted](int) { converted.RecordEnds.push_back(converted.Text.size()); };
    stream.WriteText = [&converted](QStringView text) {
        converted.Text.append(text);
        converted.RecordEnds.back() = converted.Text.size();
        return ConvertError();
    };
    if (hooks.KeepPictures)
        stream.WrittenPictures = [&converted](const EntryPictures& pictures) {
            converted.Pictures.push_back(pictures);
        };
    stream.WrittenPictureBodies = hooks.PictureBodies;
    stream.Notes = &converted.Notes;
    stream.IsCancelled = hooks.IsCancelled;
    stream.ConvertBesideParse = false; // the pieces are what runs side by side
    StreamResult streamed = ConvertExportPiece(buffer, index.Path(), {piece.FirstEntry, lineOffset}, stream);
    converted.Counts = streamed.Counts;
    converted.Error = std::move(streamed.Error);
    // A piece that reads otherwise than when it was indexed comes from a file that changed.
    if (!converted.Error.IsError() && converted.Counts.EntryCount != piece.EndEntry - piece.FirstEntry)
        converted.Error = index.ChangedError();
    return converted;
}

// The pieces of one run over an indexed export, shared by the thread that runs it and the helpers it
// starts on the work pool. Each thread takes the next piece not yet taken; the pieces are handed on
// in order by the run's own thread. Held by the helpers too: one that starts only after the run
// ended finds it closed and does nothing.
class PieceQueue
{
public:
    PieceQueue(const ExportIndex& index, std::vector<EntryPiece> pieces, const RunHooks& hooks)
        : index_(index), hooks_(hooks), pieces_(std::move(pieces)), converted_(pieces_.size()),
          endPiece_(pieces_.size())
    {}

    // A helper's work: converts pieces until none is left to take.
    void Help()
    {
        std::unique_lock lock(mutex_);
        if (closed_)
            return;
        ++helpers_;
        while (!closed_) {
            changed_.wait(lock, [this] { return closed_ || nextPiece_ >= endPiece_ || CanTakePiece(); });
            if (closed_ || nextPiece_ >= endPiece_)
                break;
            ConvertNextPiece(lock);
        }
        --helpers_;
        changed_.notify_all();
    }

    // The run's own work: converts pieces too while the next one to hand on is not ready, and hands
    // each piece to deliver, in order, until the last one or the first that stopped. Then waits for
    // the helpers to leave.
    void Run(const std::function<bool(ConvertedPiece&&, const EntryPiece&)>& deliver)
    {
        std::unique_lock lock(mutex_);
        try {
            while (delivered_ < endPiece_) {
                if (converted_[delivered_]) {
                    std::unique_ptr<ConvertedPiece> piece = std::move(converted_[delivered_]);
                    const size_t number = delivered_++;
                    changed_.notify_all();
                    lock.unlock();
                    const bool goOn = deliver(std::move(*piece), pieces_[number]);
                    lock.lock();
                    if (!goOn)
                        endPiece_ = std::min(endPiece_, delivered_);
                } else if (CanTakePiece()) {
                    ConvertNextPiece(lock);
                } else {
                    changed_.wait(lock);
                }
            }
        } catch (...) {
            Close(lock);
            throw;
        }
        Close(lock);
        if (thrown_)
            std::rethrow_exception(thrown_);
    }

private:
    bool CanTakePiece() const { return nextPiece_ < endPiece_ && nextPiece_ < delivered_ + MaxPiecesAhead; }

    // Converts the next piece with the lock let go; a piece that stops (an error, a cancellation, a
    // failure thrown) is the last to be handed on.
    void ConvertNextPiece(std::unique_lock<std::mutex>& lock)
    {
        const size_t number = nextPiece_++;
        lock.unlock();
        std::unique_ptr<ConvertedPiece> piece;
        std::exception_ptr thrown;
        try {
            piece = std::make_unique<ConvertedPiece>(ConvertPiece(index_, pieces_[number], hooks_));
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown) {
            if (!thrown_)
                thrown_ = thrown;
            endPiece_ = std::min(endPiece_, number);
        } else {
            if (piece->Error.IsError())
                endPiece_ = std::min(endPiece_, number + 1);
            converted_[number] = std::move(piece);
        }
        changed_.notify_all();
    }

    void Close(std::unique_lock<std::mutex>& lock)
    {
        closed_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return helpers_ == 0; });
    }

    const ExportIndex& index_;
    const RunHooks& hooks_;
    const std::vector<EntryPiece> pieces_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<ConvertedPiece>> converted_; // converted, not yet handed on
    size_t nextPiece_ = 0;
    size_t delivered_ = 0;
    size_t endPiece_; // no piece from here on is converted or handed on
    int helpers_ = 0;
    bool closed_ = false;
    std::exception_ptr thrown_;
};

// The Movable Type form of an indexed export, its pieces converted side by side on the calling
// thread and on the work pool's others, and handed on in order as one run entry after entry would:
// the same progress after each entry, the records in batches at record ends, nothing handed on after
// the first error.
void ConvertIndexedPieces(const ExportIndex& index, std::vector<EntryPiece> pieces, const RunHooks& hooks,
                          RunResult& result)
{
    auto queue = std::make_shared<PieceQueue>(index, std::move(pieces), hooks);
    const int helpers = WorkPool().ThreadCount() - 1;
    for (int i = 0; i < helpers; ++i)
        WorkPool().Start([queue] { queue->Help(); });

    const int entryCount = index.EntryCount();
    bool cancelled = false;
    queue->Run([&](ConvertedPiece&& piece, const EntryPiece& place) {
        qsizetype handedOn = 0;
        const auto handOn = [&](qsizetype end) {
            if (end > handedOn)
                hooks.WrittenText(QStringView(piece.Text).sliced(handedOn, end - handedOn));
            handedOn = end;
        };
        for (size_t i = 0; i < piece.RecordEnds.size() && !cancelled; ++i) {
            if (hooks.Progress)
                hooks.Progress({place.FirstEntry + int(i) + 1, entryCount, 0});
            // Stopped: no entry after this one is started; the piece's records, already made, go on.
            cancelled = hooks.IsCancelled && hooks.IsCancelled();
            if (hooks.WrittenText && piece.RecordEnds[i] - handedOn >= WrittenTextBatch)
                handOn(piece.RecordEnds[i]);
        }
        if (hooks.WrittenText)
            handOn(piece.Text.size());
        else
            result.Text.append(piece.Text);
        AddFindings(result, std::move(piece.Pictures), std::move(piece.Notes), piece.Counts);
        if (cancelled && !piece.Error.IsError())
            piece.Error = CancelledError();
        result.Error = std::move(piece.Error);
        return !result.Error.IsError();
    });
}

} // namespace

// A large document is cut into consecutive parts converted side by side on the work pool
// (as many as it has threads), then joined in order; a part that stops on an error ends the run
// there, as a run entry after entry would. The calling thread converts parts too, so a run on one of
// the pool's own threads waits for no free one, and a pool of a single thread converts the whole
// document on the calling thread.
RunResult ConvertDocument(const ExportDocument& document, const RunHooks& hooks, RecordForm form)
{
    const int entryCount = document.EntryCount();
    const int threads = WorkPool().ThreadCount();
    const int parts = form == RecordForm::WordPress ? 1 : std::clamp(entryCount / MinEntriesPerPart, 1, threads);

    std::optional<WordPressDating> dating; // the local time is asked for only where it is used
    SharedRun shared;
    shared.Document = &document;
    shared.Hooks = &hooks;
    shared.Form = form;
    if (form == RecordForm::WordPress)
        shared.Dating = &dating.emplace(hooks.ConversionTime, hooks.UndatedTime);
    std::vector<RunResult> results(static_cast<size_t>(parts));
    const auto convertPart = [&](int part) {
        results[size_t(part)] = ConvertPart(shared, part, int(qint64(entryCount) * part / parts),
                                            int(qint64(entryCount) * (part + 1) / parts));
    };
    if (parts == 1) {
        convertPart(0);
    } else {
        WorkPool().Map(parts, convertPart);
    }

    RunResult whole = std::move(results[0]);
    for (int part = 1; part < parts && !whole.Error.IsError(); ++part)
        AppendPart(whole, std::move(results[size_t(part)]));
    return whole;
}

namespace {

// The whole file read again on one thread, with the streaming conversion the command line uses.
void ConvertIndexedFile(const ExportIndex& index, const RunHooks& hooks, RecordForm form, RunResult& result)
{
    StreamHooks stream;
    stream.WriteText = [&result, &hooks](QStringView text) {
        if (hooks.WrittenText)
            hooks.WrittenText(text);
        else
            result.Text.append(text);
        return ConvertError();
    };
    if (hooks.WrittenText)
        stream.BatchLength = WrittenTextBatch;
    if (hooks.KeepPictures)
        stream.WrittenPictures = [&result](const EntryPictures& pictures) { result.Pictures.push_back(pictures); };
    stream.Notes = &result.Notes;
    stream.IsCancelled = hooks.IsCancelled;
    stream.ConversionTime = hooks.ConversionTime;
    stream.UndatedTime = hooks.UndatedTime;
    stream.WrittenPictureBodies = hooks.PictureBodies;
    if (hooks.Progress) {
        stream.EntryDone = [&hooks, entryCount = index.EntryCount()](int entryNumber) {
            hooks.Progress({entryNumber, entryCount, 0});
        };
    }
    StreamResult streamed = ConvertExportFile(index.Path(), stream, form);
    result.Counts = streamed.Counts;
    result.Error = std::move(streamed.Error);
}

} // namespace

RunResult ConvertIndexedExport(const ExportIndex& index, const RunHooks& hooks, RecordForm form,
                               const PreparedConversion* prepared)
{
    RunResult result;
    result.Error = index.CheckUnchanged();
    if (result.Error.IsError())
        return result;
    if (hooks.Progress)
        hooks.Progress({0, index.EntryCount(), 0});

    const bool movableType = form == RecordForm::MovableType;
    if (!(movableType && prepared && !hooks.KeepPictures && prepared->HandOver(index, hooks, result))) {
        // The WordPress form runs on one thread: each record's time depends on the records before it.
        std::vector<EntryPiece> pieces;
        if (movableType && WorkPool().ThreadCount() > 1)
            pieces = index.EntryPieces();
        if (pieces.size() > 1)
            ConvertIndexedPieces(index, std::move(pieces), hooks, result);
        else
            ConvertIndexedFile(index, hooks, form, result);
    }
    if (ConvertError changed = index.CheckUnchanged(); changed.IsError() && result.Error.Kind != ErrorKind::Cancelled)
        result.Error = std::move(changed);
    return result;
}

} // namespace convert
