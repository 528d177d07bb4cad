#pragma once

#include "ConversionRun.h"

#include <QString>

#include <vector>

namespace convert {

// What a finished run says, in the same words on the command line and in the window: the records
// written, then, when there are any, the entries skipped for an empty title and the records written
// without a date. One line each, every line ending in "\n".
QString RunSummary(const RunCounts& counts);

// The summary followed by which entries were skipped and which were written without a date, one
// line each with its entry number, the line where it starts in the export and its title.
QString RunLog(const RunCounts& counts, const std::vector<EntryNote>& notes);

} // namespace convert
