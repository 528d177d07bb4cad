#pragma once

#include <QString>

namespace convert {

// Whether the two paths name one and the same existing file, however they are spelled (symbolic
// links, relative paths, hard links): the files' identity is compared, not their names. False when
// either file does not exist or cannot be looked at.
bool IsSameFile(const QString& first, const QString& second);

// Whether the open file descriptor is the regular file at path (standard input redirected from the
// export, say). False for a pipe, a terminal or a device, and when either cannot be looked at.
bool IsSameFile(int descriptor, const QString& path);

// Whether two open file descriptors are one and the same regular file.
bool IsSameFile(int first, int second);

// The Japanese message that refuses to write the import text over the export at outputPath.
QString SameFileRefusal(const QString& outputPath);

} // namespace convert
