// The whole document's path, which the index is held to: the export loaded whole, converted, and
// walked as the preview walks it (names, values cut as the preview cuts them, attributes,
// children). The preview's own model needs Qt Widgets; the tree it reads is this one.

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "TreeWalk.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    const convert::LoadResult loaded = convert::ExportDocument::Load(input, QStringLiteral("fuzz.xml"));
    if (!loaded.Document) {
        if (loaded.Error.Message.isEmpty())
            __builtin_trap();
        return 0;
    }
    int budget = 20000;
    fuzz::Walk(loaded.Document->Tree(), 0, budget);
    const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
    if (run.Error.IsError() && run.Error.Message.isEmpty())
        __builtin_trap();
    return 0;
}
