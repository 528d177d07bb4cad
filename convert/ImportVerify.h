#pragma once

// Reading a Movable Type import file by the rules of the importer that will read it, and telling
// record by record what it would do wrong. Works on any such file, not only on ours.

#include "ConvertError.h"

#include <QByteArrayView>
#include <QString>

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
    DuplicateEntry,      // notice: the same title and date as an earlier record: skipped as a duplicate
    BlankLinesLost,      // notice: empty lines and indentation of a body are dropped (listed once)
};

constexpr int ImportProblemCount = int(ImportProblem::BlankLinesLost) + 1;

// Whether the problem aborts the import (nothing after it is read).
bool AbortsImport(ImportProblem problem);
// Whether the finding is only worth knowing: nothing the format could keep is lost (what HTML
// shows stays the same, or the export itself holds two posts of one title and date).
bool IsNotice(ImportProblem problem);

struct ImportFinding
{
    ImportProblem Kind = ImportProblem::ByteOrderMark;
    int Record = 0;  // 1-based, as the importer counts the records
    int Line = 0;    // 1-based line of the file
    QString Detail;  // see ImportProblem
    QString Text;    // the line concerned, shortened
};

struct ImportVerification
{
    static constexpr int Listed = 200;

    QString Path;
    ImportTarget Target = ImportTarget::MovableType;
    int RecordCount = 0;
    std::vector<ImportFinding> Findings;       // the first Listed, in file order; a notice only once
    std::array<int, ImportProblemCount> Counts{}; // every finding, by kind
    ConvertError ReadError;                    // the file could not be read

    int ProblemCount() const;
    int NoticeCount() const;
    // Whether the file imports whole: readable, and no finding but notices.
    bool ImportsWhole() const { return !ReadError.IsError() && ProblemCount() == 0; }
};

// Checks the bytes of an import file.
ImportVerification VerifyImportBytes(QByteArrayView bytes, ImportTarget target);

// Checks the file at path; an unreadable file gives ReadError.
ImportVerification VerifyImportFile(const QString& path, ImportTarget target);

// The report as text for a person (Japanese, lines ending in LF).
QString ImportVerificationText(const ImportVerification& verification);

// The report as one JSON document, for scripts.
QByteArray ImportVerificationJson(const ImportVerification& verification);

} // namespace convert
