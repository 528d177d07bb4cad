#pragma once

#include <QString>
#include <QStringView>

namespace convert {

// What one decoded picture name may be. The command line, the window, the named pictures
// (img_file1 to 3) and the pictures found in bodies all go through JudgePictureName, so the name the
// server is asked for and the file written below the picture folder are always the same path.
struct PictureNameVerdict
{
    enum class Kind
    {
        Usable,
        Empty,        // nothing left of the name
        LeavesFolder, // absolute, drive letter, a ".." segment
        BadCharacter, // NUL or another control character, or half of a surrogate pair
        NotPicture,   // asked for a picture's extension, and the file written would not have one
    };
    Kind What = Kind::Empty;
    // The name as both the request and the file use it: its folders separated by "/", with the empty
    // and "." segments left out ("./a//b.jpg" is "a/b.jpg"). Empty unless Usable.
    QString Path;
    // Why it is not usable (Japanese, a short phrase such as "「..」を含む"); empty when Usable.
    QString Reason;

    bool IsUsable() const { return What == Kind::Usable; }
};

// Judges a decoded picture name (XML whitespace already trimmed). Refused: an empty name; one that
// leaves the picture folder ("絶対パス" for "/" or "\" first, "ドライブ名付き" for "C:", "「..」を含む"
// for a ".." segment, backslashes counting as separators too: exports come from a system where they
// are one); NUL and every other control character, and a lone surrogate, which no file name can
// hold as it is. With needsPictureExtension the last segment of Path, the file that is written,
// must end in a picture's extension (HasPictureExtension).
PictureNameVerdict JudgePictureName(QStringView name, bool needsPictureExtension = false);

// A judged path (PictureNameVerdict::Path) as it goes into an address below the blog or the new
// home of the pictures: every character outside a path segment's own set percent-encoded as UTF-8,
// "%", "?" and "#" included, so it can neither end the path nor be read as an escape.
QString EncodePicturePath(const QString& path);

// Whether a file name ends in a picture's extension: jpg, jpeg, jpe, png, gif, webp, bmp, svg, in
// any case.
bool HasPictureExtension(QStringView fileName);

// The name for messages: each control character shown as its percent escape ("%00"), so that a NUL
// or a line break in a name cannot cut or break the line that names it.
QString DisplayPictureName(QStringView name);

// Why a picture name would leave the picture folder (the LeavesFolder reasons above), or empty.
QString PictureNameRefusal(QStringView name);

// The name without the XML whitespace (blank, TAB, CR, LF) around it, as the release time is read.
QString TrimPictureName(QStringView name);

// Whether a picture name may be fetched into the picture folder: JudgePictureName finds it usable.
bool IsSafePictureName(QStringView name);

} // namespace convert
