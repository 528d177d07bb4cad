// The window's path: the export loaded whole, converted, and walked as the preview walks it (names,
// values cut as the preview cuts them, attributes, children). The preview's own model needs Qt
// Widgets; the tree it reads is this one.

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "XmlTree.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

void Walk(const convert::XmlTreeNode& node, int depth, int& budget)
{
    if (--budget < 0 || depth > 300)
        return;
    volatile qsizetype seen = node.Name().size() + node.Value(200).size();
    for (const auto& [name, value] : node.Attributes())
        seen = seen + name.size() + value.size();
    if (!node.HasChildren())
        return;
    for (const convert::XmlTreeNode& child : node.Children())
        Walk(child, depth + 1, budget);
}

} // namespace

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
    Walk(loaded.Document->Tree(), 0, budget);
    const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
    if (run.Error.IsError() && run.Error.Message.isEmpty())
        __builtin_trap();
    return 0;
}
