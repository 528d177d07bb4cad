#pragma once

#include "ConvertError.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

class QFileDevice;
class QIODevice;

namespace convert {

class DescriptorOutput;

// The bytes of the import file for the converted text: every CR LF pair becomes LF, the rest is
// UTF-8 as it stands (a lone CR or LF stays), without a byte-order mark. Empty text gives no bytes.
QByteArray ToExportBytes(QStringView text);
// Saved bytes as text the window shows: UTF-8 decoded, every LF after a CR, so that every line
// ends in CR LF. ToExportBytes gives the bytes back.
QString FromExportBytes(QByteArrayView bytes);

// Appends ToExportBytes(text) to an open device. The text must not end inside a CR LF pair. A failed
// write gives ErrorKind::OutputFailed naming displayPath and the device's reason.
ConvertError WriteExport(QIODevice& device, QStringView text, const QString& displayPath);

// Writes the whole file atomically: on failure an existing file at path stays as it was, and the
// error (ErrorKind::OutputFailed) names path and the reason in Japanese.
ConvertError WriteExportFile(const QString& path, QStringView text);

// Where a saved file is written. A regular file (or a new one) is written beside the target and
// takes its place only on Commit, so a failure leaves an earlier file as it was; a device or a pipe
// (such as /dev/null), which a rename would replace, is written in place. "-" is standard output.
class ExportDestination
{
public:
    ExportDestination();
    ~ExportDestination(); // cancels what was not committed

    // Every failure is ErrorKind::OutputFailed, naming the destination and the reason in Japanese.
    ConvertError Open(const QString& path);
    QIODevice& Device();
    ConvertError Write(QByteArrayView bytes);
    // Finishes the file. Without it, nothing replaces an existing file.
    ConvertError Commit();
    // The name messages use: the path, or 標準出力 for standard output.
    const QString& DisplayName() const { return displayName_; }

private:
    ConvertError OpenByBytes(const QString& path);
    ConvertError Attach();
    ConvertError Failure() const;

    std::unique_ptr<QFileDevice> device_;      // opens and commits the file; null for standard output
    std::unique_ptr<DescriptorOutput> output_; // writes every byte, keeping the system's reason
    QString displayName_;
    QString checkedPath_; // the path the failure reasons look at
    bool atomic_ = false;
    // A name that is not UTF-8: written as stagingName_ in the folder directory_, then renamed.
    int directory_ = -1;
    QByteArray stagingName_;
    QByteArray finalName_;
};

// The Japanese message for a file that could not be written.
QString WriteFailureMessage(const QString& path, const QString& reason);

// The reason a file at path could not be written, in Japanese for the common cases (no such folder,
// a folder in the way, no permission, a read-only file system, a full disk), told from the
// system's message and the state of the path; the system's own words otherwise.
QString WriteFailureReason(const QString& path, const QString& systemMessage);

} // namespace convert
