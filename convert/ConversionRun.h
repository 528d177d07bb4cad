#pragma once

#include "ExportRecord.h"
#include "RunTypes.h"
#include "WorkPool.h"

namespace convert {

class ExportDocument;
class ExportIndex;
class PreparedConversion;

// Converts every entry of document into its import record in the given form, in entry order (the
// WordPress form on one thread: each record's time depends on the records before it). Reads
// the document only, so it may run on another thread while the document is shown. A large document
// is converted on the threads of WorkPool(); an exception thrown there reaches the caller.
RunResult ConvertDocument(const ExportDocument& document, const RunHooks& hooks = {},
                          RecordForm form = RecordForm::MovableType);

// The same run over the file an index was built from, read again with the streaming conversion the
// command line uses (so memory does not grow with the file). A file that changed since it was
// indexed, before or during the run, is refused with an error naming it. Progress comes once before
// the first entry and after each entry (after each batch of records when they were prepared), from
// the conversion's own thread. The Movable Type form is converted in pieces on the threads of
// WorkPool() when the file allows it; records prepared while the file was read (prepared, may be
// null) are handed over instead when the run fetches no pictures.
RunResult ConvertIndexedExport(const ExportIndex& index, const RunHooks& hooks = {},
                               RecordForm form = RecordForm::MovableType, const PreparedConversion* prepared = nullptr);

} // namespace convert
