/*
 * Carries the window's document and records from load to run to save. A new document or a new run
 * clears the log, and large objects being replaced or dropped go through FreeOffThread.
 */
#include "WindowState.h"

#include "WindowWork.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

void WindowState::SetDocument(std::shared_ptr<const convert::ExportIndex> document)
{
    FreeOffThread(std::exchange(Document, std::move(document)));
    FreeOffThread(std::move(FirstLook));
    saveNameProposed_ = false;
    RunLog.clear();
}

void WindowState::ReleaseDocument()
{
    FreeOffThread(std::move(Document));
    FreeOffThread(std::move(FirstLook));
    FreeOffThread(std::move(Records));
}

void WindowState::StartRun(QString blogUrl, QString rewriteBase)
{
    RunBlogUrl = std::move(blogUrl);
    RunRewriteBase = std::move(rewriteBase);
    RunLog.clear();
    FreeOffThread(std::move(Records));
    ConvertedCount = 0;
}

void WindowState::FinishRun(ConvertedRun& run)
{
    // Shares the run's records rather than moving them, so the run still holds them afterwards.
    FreeOffThread(std::exchange(Records, run.Records));
    ConvertedCount = run.Run.Counts.ConvertedCount;
}

const QString& WindowState::AddToRunLog(const QString& more)
{
    // A line break is added only where the log lacks one: "a" and "a\n" followed by "b" both give
    // "a\nb".
    if (!more.isEmpty())
        RunLog = RunLog.isEmpty() || RunLog.endsWith(u'\n') ? RunLog + more : RunLog + u'\n' + more;
    return RunLog;
}

bool WindowState::CanSave(Activity now) const
{
    return now == Activity::Idle || (now == Activity::Retrieving && Commands == CommandState::Converted);
}

std::optional<QString> WindowState::ProposeSaveName()
{
    // Without a document the test stops before the exchange, so the single proposal is not used
    // up.
    if (!Document || std::exchange(saveNameProposed_, true))
        return std::nullopt;
    const QFileInfo source(Document->Path());
    return source.dir().filePath(source.completeBaseName() + u".txt"_s);
}

bool WindowState::HoldWhileAsking(const QString& path)
{
    if (!AskingSavePath)
        return false;
    heldPath_ = path;
    return true;
}
