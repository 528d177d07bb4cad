#pragma once

// Converting one entry node into its record: the step both the whole-document run and the streaming
// reader take for every entry. Not part of the public interface of the library.

#include "RunTypes.h"
#include "ExportDocument.h"
#include "StreamConversion.h"

#include <libxml/tree.h>

namespace convert {

// Where the records of a run go: the text the window shows (QString, lines ending in CR LF) or the
// bytes of the saved file (QByteArray, UTF-8 with LF).
template <typename Text> struct EntryContext
{
    QString Path;            // the export, for messages
    Text* Records = nullptr; // records are appended here
    RunCounts* Counts = nullptr;
    std::vector<EntryPictures>* Pictures = nullptr; // may be null
    RecordForm Form = RecordForm::MovableType;
    const std::function<void(const EntryInspection&)>* Inspect = nullptr; // may be null; UTF-8 runs only
    std::vector<EntryNote>* Notes = nullptr;                              // may be null
    WordPressDating* Dating = nullptr; // the WordPress form's times; null: release times as they are
    bool PictureBodies = false;        // with Pictures: the decoded bodies go along, for the pictures they reference
    int LineOffset = 0;                // added to an entry's line in what was parsed gives its line in the export
};

// Reads the fields of entry (entryNumber is 1-based) and appends its record unless its decoded title
// is empty. Counts the outcome. A field that is not plain text gives ErrorKind::FieldNotText and
// appends nothing.
template <typename Text> ConvertError ConvertEntry(const xmlNode* entry, int entryNumber, EntryContext<Text>& context);
template <typename Text> ConvertError ConvertEntry(EntryNode entry, int entryNumber, EntryContext<Text>& context);

// Whether the text of an entry's child of this local name is read: the fields a record is made of, and
// entry_id, which publishing tells entries apart by.
bool IsFieldName(const xmlChar* localName);

// The error a run ends with when its caller cancelled it.
ConvertError CancelledError();

} // namespace convert
