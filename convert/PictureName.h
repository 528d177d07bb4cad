#pragma once

#include <QStringView>

namespace convert {

// Whether a picture name read from an export may be fetched into the picture folder: a path that
// stays inside it. Refused: an absolute path ("/" or "\" first), a drive letter ("C:"), and a ".."
// segment, backslashes counting as separators too (exports come from a system where they are one).
// An empty name names no picture and is refused as well. The picture retrieval refuses the same.
bool IsSafePictureName(QStringView name);

} // namespace convert
