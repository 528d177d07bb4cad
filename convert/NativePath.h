#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace convert {

// File names on this system are bytes; most are UTF-8, but a name from a zip made on Windows can be
// Shift_JIS. Such a name is carried in a QString byte for byte: every byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC80 + (byte - 0x80), and turns back into the same byte when
// the file is opened. A valid UTF-8 name gives the plain QString.
QString DecodeNativePath(QByteArrayView bytes);
// The bytes of a path from DecodeNativePath (or of any QString path).
QByteArray EncodeNativePath(const QString& path);
// Whether path carries bytes that are not UTF-8 (and so cannot go through QFile's own names).
bool HasRawBytes(const QString& path);
// The path for messages: every carried byte shown as U+FFFD, separators as the system writes them.
QString DisplayNativePath(const QString& path);

} // namespace convert
