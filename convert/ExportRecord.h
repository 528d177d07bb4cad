#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace convert {

// The values one entry contributes to its record. Author, Title, Body and ExtendedBody are already
// entity-decoded; the others are as read from the export.
struct EntryFields
{
    QString Author;
    QString Title;
    QString Body;
    QString ExtendedBody;
    QString CommentsFlag;
    QString PingsFlag;
    QString ReleaseTime;
};

// The text after "DATE: " for a release time that begins with YYYY-MM-DD HH:MM:SS in ASCII digits:
// "MM/DD/YYYY HH:MM:SS AM" up to hour 11, and the hour less 12 with " PM" from hour 12 on (hour 12
// gives "00:MM:SS PM"). Any other release time, empty included, gives nothing: a record must then
// leave its DATE line empty, because the importer stops the whole import at a date it cannot read.
std::optional<QString> FormatReleaseTime(QStringView releaseTime);

// Appends the 24-line import record of one entry to out, each line ending in CR LF. Line breaks in
// the author and title become blanks; body lines that would read as a field or record separator
// get a TAB appended. Returns false when the release time was unusable and the DATE line was left
// empty.
bool AppendExportRecord(QString& out, const EntryFields& fields);

} // namespace convert
