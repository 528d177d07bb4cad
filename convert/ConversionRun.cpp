#include "ConversionRun.h"

#include "EntryConversion.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "StreamConversion.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <numeric>

namespace convert {

namespace {

// Fewer entries than this a part are converted on the calling thread alone.
constexpr int MinEntriesPerPart = 64;

// The records go to RunHooks::WrittenText in pieces of about this many characters: often enough to
// be seen as they are written, seldom enough to cost nothing.
constexpr qsizetype WrittenTextBatch = 16 * 1024;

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

// Appends part to whole, the parts taken in entry order.
void AppendPart(RunResult& whole, RunResult&& part)
{
    whole.Text.append(part.Text);
    whole.Pictures.insert(whole.Pictures.end(), std::make_move_iterator(part.Pictures.begin()),
                          std::make_move_iterator(part.Pictures.end()));
    whole.Notes.insert(whole.Notes.end(), std::make_move_iterator(part.Notes.begin()),
                       std::make_move_iterator(part.Notes.end()));
    whole.Counts.EntryCount += part.Counts.EntryCount;
    whole.Counts.ConvertedCount += part.Counts.ConvertedCount;
    whole.Counts.SkippedCount += part.Counts.SkippedCount;
    whole.Counts.UndatedCount += part.Counts.UndatedCount;
    whole.Counts.TimeGivenCount += part.Counts.TimeGivenCount;
    whole.Counts.MovedCount += part.Counts.MovedCount;
    whole.Error = std::move(part.Error);
}

} // namespace

QThreadPool& WorkPool()
{
    static QThreadPool pool;
    return pool;
}

// A large document is cut into consecutive parts converted side by side on the work pool
// (as many as it has threads), then joined in order; a part that stops on an error ends the run
// there, as a run entry after entry would. The calling thread only waits for the parts: when it is
// one of the pool's own threads, the parts run on the others, one after another if need be, and a
// pool of a single thread converts the whole document on the calling thread.
RunResult ConvertDocument(const ExportDocument& document, const RunHooks& hooks, RecordForm form)
{
    const int entryCount = document.EntryCount();
    const int threads = std::max(1, WorkPool().maxThreadCount());
    const int parts = form == RecordForm::WordPress ? 1 : std::clamp(entryCount / MinEntriesPerPart, 1, threads);

    WordPressDating dating(hooks.ConversionTime);
    SharedRun shared;
    shared.Document = &document;
    shared.Hooks = &hooks;
    shared.Form = form;
    if (form == RecordForm::WordPress)
        shared.Dating = &dating;
    std::vector<RunResult> results(static_cast<size_t>(parts));
    std::vector<int> partNumbers(static_cast<size_t>(parts));
    std::iota(partNumbers.begin(), partNumbers.end(), 0);
    const auto convertPart = [&](int part) {
        results[size_t(part)] = ConvertPart(shared, part, int(qint64(entryCount) * part / parts),
                                            int(qint64(entryCount) * (part + 1) / parts));
    };
    if (parts == 1) {
        convertPart(0);
    } else {
        try {
            QtConcurrent::blockingMap(&WorkPool(), partNumbers, convertPart);
        } catch (const QUnhandledException& failure) {
            // Hand the caller what was thrown, not the wrapper it travelled in.
            if (failure.exception())
                std::rethrow_exception(failure.exception());
            throw;
        }
    }

    RunResult whole = std::move(results[0]);
    for (int part = 1; part < parts && !whole.Error.IsError(); ++part)
        AppendPart(whole, std::move(results[size_t(part)]));
    return whole;
}

RunResult ConvertIndexedExport(const ExportIndex& index, const RunHooks& hooks, RecordForm form)
{
    RunResult result;
    result.Error = index.CheckUnchanged();
    if (result.Error.IsError())
        return result;
    const int entryCount = index.EntryCount();
    if (hooks.Progress)
        hooks.Progress({0, entryCount, 0});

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
    stream.WrittenPictureBodies = hooks.PictureBodies;
    if (hooks.Progress)
        stream.EntryDone = [&hooks, entryCount](int entryNumber) { hooks.Progress({entryNumber, entryCount, 0}); };
    StreamResult streamed = ConvertExportFile(index.Path(), stream, form);
    result.Counts = streamed.Counts;
    result.Error = std::move(streamed.Error);
    if (ConvertError changed = index.CheckUnchanged(); changed.IsError() && result.Error.Kind != ErrorKind::Cancelled)
        result.Error = std::move(changed);
    return result;
}

} // namespace convert
