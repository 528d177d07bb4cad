#include "PreparedConversion.h"

#include "EntryConversion.h"
#include "NativePath.h"
#include "StreamConversion.h"

#include <QDir>
#include <QThreadPool>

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

// The records are kept, and handed over, in batches of about this many characters.
constexpr qsizetype BatchLength = 16 * 1024;

// A run that would keep more notes than this (an export of millions of undated entries) is given
// up: its notes alone would hold more memory than the rest of the window.
constexpr size_t MaxNotes = 100'000;

// How often a caller waiting for the run hears how far it has come.
constexpr auto ProgressInterval = std::chrono::milliseconds(50);

struct Batch
{
    qint64 End = 0;    // where the batch ends in the file of records
    int LastEntry = 0; // the last entry converted before it was written
};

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

struct PreparedConversion::State
{
    QString Path;
    std::atomic<bool> Stopped{false};
    std::atomic<int> EntriesDone{0};

    std::mutex Mutex;
    std::condition_variable Ended;
    bool Started = false;  // under Mutex
    bool Finished = false; // under Mutex; what follows is read only once it is true
    bool Usable = false;

    int Records = -1; // the file of records
    std::vector<Batch> Batches;
    std::vector<EntryNote> Notes;
    RunCounts Counts;
    ConvertError Error;
    ExportIndex::FileStamp Stamp; // the file converted, the same before and after

    ~State()
    {
        if (Records >= 0)
            ::close(Records);
    }

    void Run()
    {
        {
            std::lock_guard lock(Mutex);
            Started = true;
        }
        const bool usable = !Stopped.load() && Convert();
        if (!usable) {
            std::vector<Batch>().swap(Batches);
            std::vector<EntryNote>().swap(Notes);
        }
        {
            std::lock_guard lock(Mutex);
            Usable = usable;
            Finished = true;
        }
        Ended.notify_all();
    }

    bool Convert()
    {
        Records = OpenUnnamedFile();
        if (Records < 0)
            return false;
        Stamp = ExportIndex::StampOfFile(Path);
        bool kept = true;
        qint64 written = 0;
        StreamHooks hooks;
        hooks.WriteText = [&](QStringView text) {
            const QByteArray bytes = text.toUtf8();
            kept = kept && WriteAll(Records, bytes);
            written += bytes.size();
            Batches.push_back({written, EntriesDone.load(std::memory_order_relaxed)});
            return kept ? ConvertError() : CancelledError();
        };
        hooks.BatchLength = BatchLength;
        hooks.EntryDone = [this](int entryNumber) { EntriesDone.store(entryNumber, std::memory_order_relaxed); };
        hooks.Notes = &Notes;
        hooks.IsCancelled = [&] { return Stopped.load(std::memory_order_relaxed) || Notes.size() > MaxNotes; };
        hooks.ConvertBesideParse = false; // the window's own reading of the file runs beside it
        StreamResult streamed = ConvertExportFile(Path, hooks);
        Counts = streamed.Counts;
        Error = std::move(streamed.Error);
        return kept && Error.Kind != ErrorKind::Cancelled && ExportIndex::StampOfFile(Path) == Stamp;
    }
};

std::shared_ptr<PreparedConversion> PreparedConversion::Start(const QString& path)
{
    auto state = std::make_shared<State>();
    state->Path = path;
    WorkPool().start([state] { state->Run(); });
    return std::shared_ptr<PreparedConversion>(new PreparedConversion(std::move(state)));
}

PreparedConversion::~PreparedConversion()
{
    Stop();
}

void PreparedConversion::Stop()
{
    state_->Stopped = true;
}

bool PreparedConversion::HandOver(const ExportIndex& index, const RunHooks& hooks, RunResult& result) const
{
    State& state = *state_;
    const int entryCount = index.EntryCount();
    {
        std::unique_lock lock(state.Mutex);
        if (!state.Started) // behind other work on the pool: converting again does not wait for it
            return false;
        while (!state.Finished) {
            if (hooks.IsCancelled && hooks.IsCancelled())
                return false;
            if (hooks.Progress) {
                lock.unlock();
                hooks.Progress({state.EntriesDone.load(std::memory_order_relaxed), entryCount, 0});
                lock.lock();
            }
            state.Ended.wait_for(lock, ProgressInterval);
        }
        if (!state.Usable || state.Stamp != index.Stamp())
            return false;
    }

    qint64 from = 0;
    int handedOver = entryCount;
    bool cancelled = false;
    for (const Batch& batch : state.Batches) {
        QByteArray bytes(batch.End - from, Qt::Uninitialized);
        if (!ReadAt(state.Records, from, bytes)) {
            result.Error = {ErrorKind::Unexpected, u"変換した記事を一時ファイルから読み戻せませんでした。"_s};
            handedOver = batch.LastEntry;
            break;
        }
        if (hooks.Progress)
            hooks.Progress({batch.LastEntry, entryCount, 0});
        // Stopped: the batch, already made, still goes; nothing after it.
        cancelled = hooks.IsCancelled && hooks.IsCancelled();
        if (hooks.WrittenText)
            hooks.WrittenText(QString::fromUtf8(bytes));
        else
            result.Text.append(QString::fromUtf8(bytes));
        from = batch.End;
        if (cancelled) {
            handedOver = batch.LastEntry;
            break;
        }
    }
    if (handedOver == entryCount && !result.Error.IsError()) {
        result.Counts = state.Counts;
        result.Notes = state.Notes;
        result.Error = state.Error;
        return true;
    }
    // Stopped part of the way: the counts and notes of the entries handed over.
    std::copy_if(state.Notes.begin(), state.Notes.end(), std::back_inserter(result.Notes),
                 [handedOver](const EntryNote& note) { return note.EntryNumber <= handedOver; });
    result.Counts.EntryCount = std::min(handedOver, state.Counts.EntryCount);
    result.Counts.SkippedCount = int(std::count_if(result.Notes.begin(), result.Notes.end(), [](const EntryNote& note) {
        return note.NoteKind == EntryNote::Kind::SkippedForEmptyTitle;
    }));
    result.Counts.UndatedCount = int(std::count_if(result.Notes.begin(), result.Notes.end(), [](const EntryNote& note) {
        return note.NoteKind == EntryNote::Kind::WrittenWithoutDate;
    }));
    result.Counts.ConvertedCount = result.Counts.EntryCount - result.Counts.SkippedCount;
    if (cancelled)
        result.Error = CancelledError();
    return true;
}

} // namespace convert
