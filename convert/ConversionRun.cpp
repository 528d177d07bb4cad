#include "ConversionRun.h"

#include "EntryConversion.h"
#include "ExportDocument.h"

namespace convert {

using namespace Qt::Literals::StringLiterals;

RunResult ConvertDocument(const ExportDocument& document, const RunHooks& hooks)
{
    RunResult result;
    EntryContext<QString> context{document.Path(), &result.Text, &result.Counts, &result.Pictures};
    const int entryCount = document.EntryCount();
    for (int index = 0; index < entryCount; ++index) {
        if (hooks.IsCancelled && hooks.IsCancelled()) {
            result.Error = CancelledError();
            break;
        }
        if (hooks.Progress)
            hooks.Progress({index, entryCount, result.Counts.ConvertedCount});
        result.Error = ConvertEntry(document.Entry(index), index + 1, context);
        if (result.Error.IsError())
            break;
    }
    return result;
}

} // namespace convert
