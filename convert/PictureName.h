#pragma once

#include <QString>
#include <QStringView>

namespace convert {

// Why a picture name read from an export would leave the picture folder: "絶対パス" ("/" or "\"
// first), "ドライブ名付き" ("C:"), "「..」を含む" (a ".." segment, backslashes counting as separators
// too: exports come from a system where they are one). Empty when the name stays inside the folder.
QString PictureNameRefusal(QStringView name);

// The name without the XML whitespace (blank, TAB, CR, LF) around it, as the release time is read.
QString TrimPictureName(QStringView name);

// Whether a picture name may be fetched into the picture folder: not empty and not refused above.
bool IsSafePictureName(QStringView name);

} // namespace convert
