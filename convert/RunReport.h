#pragma once

#include "RunTypes.h"

#include <QString>

#include <vector>

namespace convert {

// What a finished run says, in the same words on the command line and in the window: the records
// written, then, when there are any, the entries skipped for an empty title, the records written
// without a date, those given a time or moved (WordPress form, with the times given) and those whose
// long lines had to be broken between characters. One line each, every line ending in "\n".
QString RunSummary(const RunCounts& counts);

// The summary followed by which entries each of its lines concerns, one line each with its entry
// number, the line where it starts in the export, its title and the time written where one was given.
// Entries the counts have but the notes do not (a run keeps NotesKeptPerKind of each kind) are told
// as how many more, after those listed.
QString RunLog(const RunCounts& counts, const std::vector<EntryNote>& notes);

// The part of RunLog that names the entries whose long lines were broken between characters (each
// worth a look after the import): a blank line, the heading and a line each for the first 20, then how
// many more; empty when there are none.
QString ForcedBreakList(const RunCounts& counts, const std::vector<EntryNote>& notes);

} // namespace convert
