#include "PreparedConversion.h"

#include "EntryConversion.h"
#include "ExportWriter.h"
#include "NativePath.h"
#include "StreamConversion.h"
#include "WorkPool.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// The records are written to their file in blocks of about this many bytes, and handed over in
// batches of about this many bytes of UTF-8.
constexpr qsizetype WriteBlock = 256 * 1024;
constexpr qint64 HandOverBatch = 32 * 1024;

// A run that keeps this many notes (an export of millions of undated entries) is given up: a kind of
// them may have reached NotesKeptPerKind, past which they are only counted, and a run stopped while
// handed over could then not tell its counts at the entry it stopped at.
constexpr size_t MaxNotes = NotesKeptPerKind - 1;

// How often a caller waiting for the run asks whether it should stop waiting.
constexpr auto WaitInterval = std::chrono::milliseconds(50);

// A file no other process can open: removed from its folder at once, readable by its descriptor only.
int OpenUnnamedFile()
{
    QByteArray name = EncodeNativePath(QDir::temp().filePath(u"perunoa-records-XXXXXX"_s));
    const int file = ::mkostemp(name.data(), O_CLOEXEC);
    if (file >= 0)
        ::unlink(name.constData());
    return file;
}

bool WriteAll(int file, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(file, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

bool ReadAt(int file, qint64 offset, QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t got = ::pread(file, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

struct PreparedConversion::State : EntryTaker
{
    QString Path;
    std::atomic<bool> Stopped{false};

    std::mutex Mutex;
    std::condition_variable Ended;
    bool Finished = false; // under Mutex; what follows is read only once it is true
    bool Usable = false;

    int Records = -1; // the file of records, unless KeepText keeps them
    // Where the records go instead, as the text the window shows (FromIndexBuild with keepText).
    std::function<bool(QStringView text)> KeepText;
    bool Opened = false; // the records have somewhere to go
    std::vector<qint64>
        RecordEnds; // where each entry's record ends in it (characters of the kept text), entry after entry
    std::vector<EntryNote> Notes;
    RunCounts Counts;
    ConvertError Error;
    ExportIndex::FileStamp Stamp; // the file converted, the same before and after

    // While converting: records not yet written to the file (or kept), the bytes (characters) made so
    // far, and whether every block went to the file.
    QByteArray Block;
    QString TextBlock;
    qint64 Written = 0;
    bool Kept = true;
    // The entries an index build takes (FromIndexBuild).
    std::unique_ptr<TakenEntryConversion> Taken;

    ~State() override
    {
        if (Records >= 0)
            ::close(Records);
    }

    // Opens the file of records (unless they are kept elsewhere) and notes which file is converted;
    // false when there is no room.
    bool Open()
    {
        if (KeepText) {
            TextBlock.reserve(WriteBlock + WriteBlock / 4);
        } else {
            Records = OpenUnnamedFile();
            if (Records < 0)
                return false;
            Block.reserve(WriteBlock + WriteBlock / 4);
        }
        Stamp = ExportIndex::StampOfFile(Path);
        Opened = true;
        return true;
    }

    void FlushBlock()
    {
        if (KeepText) {
            Kept = Kept && (TextBlock.isEmpty() || KeepText(TextBlock));
            TextBlock.resize(0);
            return;
        }
        Kept = Kept && WriteAll(Records, Block);
        Block.resize(0);
    }

    // The hooks that keep the records in the file, entry after entry.
    StreamHooks RecordHooks()
    {
        StreamHooks hooks;
        // Each record comes at once, right after its entry was reported done: its end is known.
        hooks.BatchLength = 1;
        hooks.EntryDone = [this](int) { RecordEnds.push_back(Written); };
        if (KeepText) {
            // Made at once in the form the window shows, so that nothing is converted again.
            hooks.WriteText = [this](QStringView text) {
                TextBlock += text;
                Written += text.size();
                RecordEnds.back() = Written;
                if (TextBlock.size() >= WriteBlock)
                    FlushBlock();
                return Kept ? ConvertError() : CancelledError();
            };
        } else {
            hooks.WriteRecords = [this](QByteArrayView bytes) {
                Block += bytes;
                Written += bytes.size();
                RecordEnds.back() = Written;
                if (Block.size() >= WriteBlock)
                    FlushBlock();
                return Kept ? ConvertError() : CancelledError();
            };
        }
        hooks.Notes = &Notes;
        hooks.IsCancelled = [this] { return Stopped.load(std::memory_order_relaxed) || Notes.size() > MaxNotes; };
        return hooks;
    }

    // The conversion is over: whether its records can be handed over.
    bool Complete(StreamResult streamed)
    {
        FlushBlock();
        Counts = streamed.Counts;
        Error = std::move(streamed.Error);
        return Kept && Error.Kind != ErrorKind::Cancelled && Notes.size() <= MaxNotes &&
               ExportIndex::StampOfFile(Path) == Stamp;
    }

    void End(bool usable)
    {
        if (!usable) {
            std::vector<qint64>().swap(RecordEnds);
            std::vector<EntryNote>().swap(Notes);
        }
        QByteArray().swap(Block);
        QString().swap(TextBlock);
        {
            std::lock_guard lock(Mutex);
            Usable = usable;
            Finished = true;
        }
        Ended.notify_all();
    }

    void Run() { End(!Stopped.load() && Convert()); }

    bool Convert()
    {
        if (!Open())
            return false;
        StreamHooks hooks = RecordHooks();
        hooks.ConvertBesideParse = false; // the window's own reading of the file runs beside it
        return Complete(ConvertExportFile(Path, hooks));
    }

    // Fed by the index build, on its thread.
    void Take(_xmlNode* entry, int entryNumber) override { Taken->Take(entry, entryNumber); }

    void Finish() override
    {
        if (!Taken)
            return;
        Taken->Finish();
        const StreamResult streamed = Taken->Result();
        Taken.reset();
        End(Opened && !Stopped.load() && Complete(streamed));
    }
};

std::shared_ptr<PreparedConversion> PreparedConversion::Start(const QString& path)
{
    auto state = std::make_shared<State>();
    state->Path = path;
    WorkPool().Start([state] { state->Run(); });
    return std::shared_ptr<PreparedConversion>(new PreparedConversion(std::move(state)));
}

std::shared_ptr<PreparedConversion> PreparedConversion::FromIndexBuild(const QString& path)
{
    return FromIndexBuild(path, nullptr);
}

std::shared_ptr<PreparedConversion> PreparedConversion::FromIndexBuild(const QString& path,
                                                                       std::function<bool(QStringView text)> keepText)
{
    auto state = std::make_shared<State>();
    state->Path = path;
    state->KeepText = std::move(keepText);
    // Without a file for the records, nothing is kept; the entries are still taken and let go of.
    state->Open();
    StreamHooks hooks = state->RecordHooks();
    if (!state->Opened)
        hooks.IsCancelled = [] { return true; };
    // The entries are converted as the reading thread meets them: no thread waits on another, which
    // costs the least when the other cores are busy.
    hooks.ConvertBesideParse = false;
    state->Taken = std::make_unique<TakenEntryConversion>(path, std::move(hooks));
    return std::shared_ptr<PreparedConversion>(new PreparedConversion(std::move(state)));
}

EntryTaker* PreparedConversion::Taker() const
{
    return state_.get();
}

PreparedConversion::~PreparedConversion()
{
    Stop();
}

void PreparedConversion::Stop()
{
    state_->Stopped = true;
}

namespace {

// The conversion has ended (under state.Mutex): whether its records are those of index.
bool IsUsableFor(const PreparedConversion::State& state, const ExportIndex& index)
{
    if (!state.Finished || !state.Usable || state.Stamp != index.Stamp() || !index.IsComplete())
        return false;
    // Every entry of the index has its record, unless the run ended on an entry's error.
    return state.Error.IsError() || state.RecordEnds.size() == size_t(index.EntryCount());
}

} // namespace

bool PreparedConversion::IsReadyFor(const ExportIndex& index) const
{
    std::lock_guard lock(state_->Mutex);
    return IsUsableFor(*state_, index);
}

bool PreparedConversion::KeepsTextElsewhere() const
{
    return bool(state_->KeepText);
}

// The records go over as a run entry after entry would hand them: progress after each entry, whole
// records in batches, nothing after an entry where the caller stopped.
bool PreparedConversion::HandOver(const ExportIndex& index, const RunHooks& hooks, RunResult& result) const
{
    State& state = *state_;
    {
        // Started on the pool before any run that waits for it, so it is never queued behind one.
        std::unique_lock lock(state.Mutex);
        while (!state.Finished) {
            if (hooks.IsCancelled && hooks.IsCancelled())
                return false;
            state.Ended.wait_for(lock, WaitInterval);
        }
        if (!IsUsableFor(state, index) || (state.KeepText && !hooks.KeptText))
            return false;
    }

    const int entryCount = index.EntryCount();
    const std::vector<qint64>& ends = state.RecordEnds;
    qint64 handedOver = 0;
    const auto handOverTo = [&](qint64 end) {
        if (end <= handedOver)
            return true;
        QByteArray bytes(end - handedOver, Qt::Uninitialized);
        if (!ReadAt(state.Records, handedOver, bytes))
            return false;
        if (hooks.WrittenText)
            hooks.WrittenText(FromExportBytes(bytes));
        else
            result.Text.append(FromExportBytes(bytes));
        handedOver = end;
        return true;
    };
    int entries = 0; // entries whose records went over
    bool cancelled = false;
    bool readBack = true;
    if (state.KeepText) {
        // The text is in place already: only where it ends moves on.
        while (entries < int(ends.size()) && !cancelled) {
            const qint64 end = ends[size_t(entries++)];
            if (hooks.Progress)
                hooks.Progress({entries, entryCount, 0});
            cancelled = hooks.IsCancelled && hooks.IsCancelled();
            if (cancelled || end - handedOver >= HandOverBatch || entries == int(ends.size())) {
                hooks.KeptText(end);
                handedOver = end;
            }
        }
    }
    while (entries < int(ends.size()) && !cancelled && readBack) {
        const qint64 end = ends[size_t(entries++)];
        if (hooks.Progress)
            hooks.Progress({entries, entryCount, 0});
        cancelled = hooks.IsCancelled && hooks.IsCancelled();
        if (cancelled || end - handedOver >= HandOverBatch || entries == int(ends.size()))
            readBack = handOverTo(end);
    }
    if (!readBack) {
        result.Error = {ErrorKind::Unexpected, u"変換した記事を一時ファイルから読み戻せませんでした。"_s};
        return true;
    }
    if (!cancelled) {
        result.Counts = state.Counts;
        result.Notes = state.Notes;
        result.Error = state.Error;
        return true;
    }
    // Stopped part of the way: the counts and notes of the entries handed over.
    std::copy_if(state.Notes.begin(), state.Notes.end(), std::back_inserter(result.Notes),
                 [entries](const EntryNote& note) { return note.EntryNumber <= entries; });
    const auto notesOf = [&result](EntryNote::Kind kind) {
        return int(std::count_if(result.Notes.begin(), result.Notes.end(),
                                 [kind](const EntryNote& note) { return note.NoteKind == kind; }));
    };
    result.Counts.EntryCount = std::min(entries, state.Counts.EntryCount);
    result.Counts.SkippedCount = notesOf(EntryNote::Kind::SkippedForEmptyTitle);
    result.Counts.UndatedCount = notesOf(EntryNote::Kind::WrittenWithoutDate);
    result.Counts.ConvertedCount = result.Counts.EntryCount - result.Counts.SkippedCount;
    result.Error = CancelledError();
    return true;
}

} // namespace convert
