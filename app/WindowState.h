#pragma once

#include "CommandTable.h"
#include "OffThread.h"
#include "RecordsFile.h"
#include "WindowJob.h"

#include "ExportIndex.h"
#include "Publish.h"

#include <QString>

#include <memory>
#include <optional>

// What the window is working on, apart from its widgets: the document loaded (and the first part
// of a large one, shown while the whole is read), the records of the last run, the settings the
// run was started with, its count and log, a file held while the save dialog is open, and the
// command state. Widget-free: the window's handlers read and change it and show the outcome, and it
// is tested without a window. WindowWork keeps the one the window uses.
class WindowState
{
public:
    CommandState Commands = CommandState::NoDocument;
    std::shared_ptr<const convert::ExportIndex> Document;
    std::shared_ptr<const convert::ExportIndex> FirstLook; // shown while a large file is read
    // The records of the last run, in their file (with the pictures' new addresses once rewritten);
    // null before a run and after a new document.
    std::shared_ptr<RecordsFile> Records;
    int ConvertedCount = 0;      // records written by the last run
    QString RunBlogUrl;          // the blog's address of the last run's pictures
    QString RunRewriteBase;      // where the last run's pictures are to live; empty: no rewriting
    QString PicturesStatus;      // how the pictures went, shown once their addresses are rewritten
    QString RunLog;              // what the last run left out or wrote without a date, and more
    bool SavingSplit = false;    // the save under way writes the records in parts
    bool AskingSavePath = false; // the save dialog is open
    // A publishing whose site is being checked: what the user asked for, kept until the check's
    // outcome and the user's yes start it (or drop it).
    std::optional<publish::PublishOptions> PendingPublish;

    // A newly loaded document replaces the one before; the first part shown meanwhile is let go of
    // off the window's thread, and a save name is proposed again.
    void SetDocument(std::shared_ptr<const convert::ExportIndex> document);
    // Lets go of the document, its first part and the records, off the window's thread (as everything
    // large it drops).
    void ReleaseDocument();
    // A run starts: the settings it goes by; the records and the log of the run before are dropped.
    void StartRun(QString blogUrl, QString rewriteBase);
    // A run has ended (complete or not): its records and count are kept.
    void FinishRun(ConvertedRun& run);
    // The records with the pictures' new addresses take the place of the run's.
    void ReplaceRecords(std::shared_ptr<RecordsFile> records)
    {
        FreeOffThread(std::exchange(Records, std::move(records)));
    }
    // more after the log, on a line of its own; the log as it is now. Empty more changes nothing.
    const QString& AddToRunLog(const QString& more);
    // Whether the records may be saved during now: when idle, or while the pictures of a complete
    // run arrive (its records are final).
    bool CanSave(Activity now) const;
    // The name the save dialog proposes, the first time for each document: the export's own name
    // with ".txt" beside it (export.xml gives export.txt); nothing after that or without a document.
    std::optional<QString> ProposeSaveName();
    // A file to load that came while the save dialog was open: kept (a later one replaces it) until
    // taken once the dialog has closed. False when the dialog is not open: load it at once.
    bool HoldWhileAsking(const QString& path);
    QString TakeHeldPath() { return std::exchange(heldPath_, QString()); }

private:
    bool saveNameProposed_ = false;
    QString heldPath_;
};
