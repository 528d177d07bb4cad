#pragma once

#include <QString>

class QFileDevice;

namespace convert {

// What was being done with the file when the system refused: one error reads differently for the
// two (a missing name is a missing file when reading, a missing folder when saving).
enum class FileAccess
{
    Read,
    Write,
};

// The one place where the system's reasons become Japanese: every message about a file that could
// not be opened, read or written takes its reason from here.

// The reason for the system's error number (errno), in Japanese. An error number without a reason
// of its own gives a Japanese sentence with the system's words in brackets; 0 gives "原因不明のエラー".
QString SystemReason(int errorNumber, FileAccess access);

// The reason for a message of the system (strerror) or of Qt's file classes (errorString(), such
// as "file to open is a directory"), in Japanese. Qt's "Unknown error" and an empty message give
// "原因不明のエラー".
QString MessageReason(const QString& message, FileAccess access);

// The reason a file device that failed gives: its message, or a full disk when the device reports
// a resource error without a usable message (Qt drops the message of a write that failed on close).
QString DeviceReason(const QFileDevice& device, FileAccess access);

// Why a file of the given type (st_mode from stat) is not read as an export: a named pipe, a device
// or a socket may keep a reader waiting for ever, so only a regular file is read. Empty for a
// regular file; a folder gives the folder reason of SystemReason.
QString FileTypeReason(unsigned int mode);

} // namespace convert
