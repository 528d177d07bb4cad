#pragma once

// Reading a Movable Type import file by the rules of the importer that will read it, and telling
// record by record what it would do wrong. Works on any such file, not only on ours.

#include "ConvertError.h"

#include <QByteArrayView>
#include <QString>

class QIODevice;

#include <array>
#include <vector>

namespace convert {

enum class ImportTarget
{
    MovableType, // Movable Type's own importer
    WordPress,   // WordPress's importer of the same format
};

enum class ImportProblem
{
    // both importers
    ByteOrderMark,       // the first author is lost
    LongTitle,           // Detail: the length
                         // Movable Type
    CrLfLineEnds,        // separator lines end in CR LF: not found, records merge (said once a file)
    SeparatorWithBlanks, // "--------" or "-----" followed by blanks: records or fields merge
    UnreadableDate,      // aborts the import
    UnreadableStatus,    // aborts the import
    UnreadablePings,     // aborts the import
    LowerCaseMeridiem,   // read as AM
    TwoDigitYear,        // 1900 added
    DateOutOfRange,      // reaches the database as written
    StrayMetadataLine,   // a metadata line that is no key: the rest of a value with a line break
    RepeatedKey,         // Detail: the key; the last value wins
    FieldEndedEarly,     // a body line "-----" ends the field: the text after it is lost
    NoKeys,              // a record without a single key: the rest of a body cut at "--------"
    NoSections,          // a record without "-----": skipped without a word
                         // WordPress
    Date1970,            // dated 1970-01-01
    BodyLineIsKey,       // Detail: the key; taken from the text as that key
    BodyLineIsSection,   // switches the section
    EscapedSeparator,    // "-----" + TAB ends the body ("--------" + TAB the record)
    LostAfterSeparator,  // text after a separator that is no section name is lost
    LoneZero,            // a line holding only "0" is glued to the next
    LongLine,            // longer than read at once: cut into pieces
    DuplicateEntry,      // the same title (as WordPress compares titles) and date as an earlier record, or
                         // no date and a title an earlier record has: skipped as a duplicate
    UnknownStatus,       // a STATUS WordPress does not know: the post shows in no list
    LastRecordUnsaved,   // the last record has no "--------" line: the post is never saved
                         // both importers
    InvalidUtf8,         // not UTF-8: Movable Type stores U+FFFD, WordPress does not store the post
    LoneCrLineEnds,      // lines end in a lone CR: the importers see one long line (said once a file)
                         // WordPress, changes: every entry is kept, but a reader sees something else
    PreformattedChanged, // blank lines or indentation of <pre> text are dropped (once a record)
    MoreInBody,          // a "<!--more" inside BODY: WordPress cuts the teaser there (once a record)
                         // WordPress, notices
    UndatedTitle,        // no date: matched on its title against every post already in the blog
    BlankLinesLost,      // empty lines and indentation of a body are dropped (listed once)
};

constexpr int ImportProblemCount = int(ImportProblem::BlankLinesLost) + 1;

// Whether the problem aborts the import (nothing after it is read).
bool AbortsImport(ImportProblem problem);
// Whether the finding is only worth knowing: nothing is lost that the page would show.
bool IsNotice(ImportProblem problem);
// Whether the finding keeps the entry but changes what a reader sees of it.
bool IsChange(ImportProblem problem);

struct ImportFinding
{
    ImportProblem Kind = ImportProblem::ByteOrderMark;
    int Record = 0; // 1-based, as the importer counts the records
    int Line = 0;   // 1-based line of the file
    QString Detail; // see ImportProblem
    QString Text;   // the line concerned, shortened
};

struct ImportVerification
{
    static constexpr int Listed = 200;

    QString Path;
    ImportTarget Target = ImportTarget::MovableType;
    int RecordCount = 0;
    std::vector<ImportFinding> Findings;          // the first Listed, in file order; a notice only once
    std::array<int, ImportProblemCount> Counts{}; // every finding, by kind
    ConvertError ReadError;                       // the file could not be read

    int ProblemCount() const; // findings that stop the import or lose something
    int ChangeCount() const;  // findings that change what a reader sees
    int NoticeCount() const;
    // Whether every entry is imported: readable, and no finding but changes and notices.
    bool KeepsEveryEntry() const { return !ReadError.IsError() && ProblemCount() == 0; }
    // Whether the file imports whole, as written: readable, and no finding but notices.
    bool ImportsWhole() const { return KeepsEveryEntry() && ChangeCount() == 0; }
};

// The longest record (and, for WordPress, line) the file reader takes. One blog post, pictures
// excluded, is a few megabytes at most; 64 MiB leaves a wide margin for hand-made files while a file
// that never ends a record (a device, a stray binary file) is refused before it takes much memory.
constexpr qint64 MaxImportRecordBytes = qint64(64) << 20;

// Checks the bytes of an import file.
ImportVerification VerifyImportBytes(QByteArrayView bytes, ImportTarget target);

// Checks the file at path (a name from DecodeNativePath too), read as a stream, a record at a time;
// an unreadable file, or a record longer than MaxImportRecordBytes, gives ReadError.
ImportVerification VerifyImportFile(const QString& path, ImportTarget target);
// The same for an open device, named displayPath; recordLimit as MaxImportRecordBytes.
ImportVerification VerifyImportDevice(QIODevice& device, const QString& displayPath, ImportTarget target,
                                      qint64 recordLimit = MaxImportRecordBytes);

// The report as text for a person (Japanese, lines ending in LF).
QString ImportVerificationText(const ImportVerification& verification);

// The report as one JSON document, for scripts.
QByteArray ImportVerificationJson(const ImportVerification& verification);

} // namespace convert
