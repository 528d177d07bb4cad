// The command line's path: the export streamed, converted and written to a sink that keeps nothing.

#include "StreamConversion.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    qsizetype written = 0;
    convert::StreamHooks hooks;
    hooks.WriteRecords = [&written](QByteArrayView records) {
        written += records.size();
        return convert::ConvertError();
    };
    const convert::StreamResult result = convert::ConvertExportStream(input, QStringLiteral("fuzz.xml"), hooks);
    // Every error is told in words.
    if (result.Error.IsError() && result.Error.Message.isEmpty())
        __builtin_trap();
    return 0;
}
