#pragma once

#include "ConvertError.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace convert {

class ExportDocument;

struct RunCounts
{
    int EntryCount = 0;     // entries seen
    int ConvertedCount = 0; // records written
    int SkippedCount = 0;   // entries left out for an empty title
    int UndatedCount = 0;   // records written with an empty DATE line
};

struct RunProgress
{
    int EntryIndex = 0; // 0-based entry being converted
    int EntryCount = 0;
    int ConvertedCount = 0;
};

// Called from the thread that runs the conversion, once per entry. IsCancelled is asked once per
// entry; returning true stops the run with ErrorKind::Cancelled.
struct RunHooks
{
    std::function<void(const RunProgress&)> Progress;
    std::function<bool()> IsCancelled;
};

// The picture names of one written entry, as read (not decoded).
struct EntryPictures
{
    int EntryNumber = 0; // 1-based
    std::array<QString, 3> Names;
};

struct RunResult
{
    QString Text; // every record, each line ending in CR LF
    std::vector<EntryPictures> Pictures;
    RunCounts Counts;
    ConvertError Error; // set when the run stopped early; Text then holds the records so far
};

// Converts every entry of document into its import record. Reads the document only, so it may run
// on another thread while the document is shown.
RunResult ConvertDocument(const ExportDocument& document, const RunHooks& hooks = {});

} // namespace convert
