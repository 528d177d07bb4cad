#pragma once

// The picture step of perunoa-convert: its options, and fetching the pictures of the written entries
// after the text is saved.

#include "ConversionRun.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

struct PictureOptions
{
    bool Enabled = false;    // --pictures given
    QString Folder;          // --pictures DIR, ending in "/"
    QString BlogUrl;         // --blog-url URL, ending in "/"
    int Jobs = 4;            // --jobs N
    int TimeoutSeconds = 30; // --timeout SECONDS: connect and stall time-out
    bool Strict = false;     // --strict: exit 4 unless every picture arrived
    bool SkipExisting = false;
    QString ReportPath; // --picture-report FILE
};

// Takes arguments[index] when it is a picture option, with its value (index then points at the last
// argument taken). Returns false for any other argument. A bad value sets problem (Japanese).
bool TakePictureOption(const QStringList& arguments, qsizetype& index, PictureOptions& options, QString& problem);

// Once every argument is read: what is wrong with the picture options together, or empty.
QString CheckPictureOptions(PictureOptions& options);

// The lines of --help about pictures.
QString PictureUsageText();

// The exit status for pictures that did not all arrive under --strict.
constexpr int PicturesMissing = 4;

// Makes the picture folder when it is missing. Returns the problem (Japanese) or empty.
QString PreparePictureFolder(const PictureOptions& options);

// Fetches the pictures of the written entries, reports on standard error (and in the report file),
// and returns the exit status: 0, PicturesMissing, or 3 when the report file cannot be written.
int RetrievePictures(const PictureOptions& options, const std::vector<convert::EntryPictures>& entries);

} // namespace cli
