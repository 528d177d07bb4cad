// libFuzzer target: arbitrary bytes as an import file, read by both importers' rules, whole and as a
// stream in small pieces. Reading must never crash, the two ways must agree, and the report must
// hold no raw control character. Built with clang and -fsanitize=fuzzer,address,undefined, linked
// with the conversion library.
#include "ImportVerify.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

// A device that hands out at most a few bytes a read, so records arrive cut anywhere.
class TrickleDevice : public QBuffer
{
public:
    using QBuffer::QBuffer;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        return QBuffer::readData(data, std::min<qint64>(maxSize, 7));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (convert::ImportTarget target : {convert::ImportTarget::MovableType, convert::ImportTarget::WordPress}) {
        const convert::ImportVerification whole = convert::VerifyImportBytes(bytes, target);
        TrickleDevice device(&bytes);
        device.open(QIODevice::ReadOnly);
        const convert::ImportVerification streamed = convert::VerifyImportDevice(device, QStringLiteral("in"), target);
        if (streamed.ReadError.IsError() || streamed.RecordCount != whole.RecordCount ||
            streamed.Counts != whole.Counts || streamed.ImportsWhole() != whole.ImportsWhole())
            std::abort();
        const QString text = convert::ImportVerificationText(whole);
        for (QChar c : text) {
            if ((c.unicode() < 0x20 && c != u'\n') || c.unicode() == 0x7F)
                std::abort();
        }
        convert::ImportVerificationJson(whole);
    }
    return 0;
}
