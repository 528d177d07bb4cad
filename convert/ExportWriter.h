#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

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

// The Japanese message for a file that could not be written.
QString WriteFailureMessage(const QString& path, const QString& reason);

} // namespace convert
