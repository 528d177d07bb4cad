#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

class QFileDevice;
class QIODevice;

namespace convert {

struct WriteResult
{
    bool Ok = true;
    QString Message; // Japanese, names the path and the reason; empty when Ok
};

// The bytes of the import file for the converted text: every CR LF pair becomes LF, the rest is
// UTF-8 as it stands (a lone CR or LF stays), without a byte-order mark. Empty text gives no bytes.
QByteArray ToExportBytes(QStringView text);

// Appends ToExportBytes(text) to an open device. The text must not end inside a CR LF pair.
WriteResult WriteExport(QIODevice& device, QStringView text, const QString& displayPath);

// Writes the whole file atomically: on failure an existing file at path stays as it was.
WriteResult WriteExportFile(const QString& path, QStringView text);

// Where a saved file is written. A regular file (or a new one) is written beside the target and
// takes its place only on Commit, so a failure leaves an earlier file as it was; a device or a pipe
// (such as /dev/null), which a rename would replace, is written in place. "-" is standard output.
class ExportDestination
{
public:
    ExportDestination();
    ~ExportDestination(); // cancels what was not committed

    WriteResult Open(const QString& path);
    QIODevice& Device();
    // Writes bytes; on failure the result names the destination and the reason.
    WriteResult Write(QByteArrayView bytes);
    // Finishes the file. Without it, nothing replaces an existing file.
    WriteResult Commit();
    // The name messages use: the path, or 標準出力 for standard output.
    const QString& DisplayName() const { return displayName_; }

private:
    WriteResult Failure() const;

    std::unique_ptr<QFileDevice> device_;
    QString displayName_;
    bool atomic_ = false;
};

// The Japanese message for a file that could not be written.
QString WriteFailureMessage(const QString& path, const QString& reason);

} // namespace convert
