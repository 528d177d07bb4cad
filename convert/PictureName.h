#pragma once

#include <QStringView>

namespace convert {

// Whether a picture name read from an export may be fetched into the picture folder: a relative
// path that stays inside it. Refused: an empty name, an absolute path, a drive letter, a ".."
// segment, a backslash (a second separator on some systems), and control characters.
bool IsSafePictureName(QStringView name);

} // namespace convert
