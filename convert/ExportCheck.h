#pragma once

// The report before a conversion: what converting an export will do, found by converting it in
// memory and writing nothing.

#include "ConvertError.h"
#include "ExportRecord.h"

#include <QString>

#include <vector>

namespace convert {

// One entry named in a finding.
struct EntryRef
{
    int Number = 0; // 1-based, among all entries of the export
    QString Title;  // decoded, line breaks joined
    QString Detail; // what the finding says of this entry (a release time, a picture name, ...)
};

// The entries a finding applies to: how many, and the first few of them.
struct EntryList
{
    static constexpr int Listed = 20;

    int Count = 0;
    std::vector<EntryRef> First; // at most Listed, in entry order

    void Add(int number, const QString& title, const QString& detail = {});
};

struct ExportCheck
{
    QString Path;
    RecordForm Form = RecordForm::MovableType;
    int EntryCount = 0;
    int RecordCount = 0;
    EntryList EmptyTitles;     // left out
    EntryList Undated;         // written with an empty DATE line; Detail: the release time as read
    EntryList TimeGiven;       // WordPress form: undated, given a time (WordPressDating); Detail: that time
    EntryList TimeMoved;       // WordPress form: moved off an earlier record's title and time; Detail: the
                               // time written
    EntryList SeparatorLines;  // Movable Type form: body lines that get the TAB
    EntryList MarkupLines;     // WordPress form: body lines that begin with a character reference
    EntryList LongLinesBroken; // WordPress form
    EntryList LongLinesForced; // WordPress form: a long line broken between characters, HTML letting it
                               // nowhere be broken harmlessly
    EntryList JoinedLines;     // titles or authors whose line breaks become blanks; Detail: which
    EntryList LongTitles;      // over TitleLimit characters; Detail: the length
    QString FirstReleaseTime;  // of the records with a date, YYYY-MM-DD HH:MM:SS; empty when there is none
    QString LastReleaseTime;
    int PictureReferences = 0; // picture names of the records, empty ones not counted
    int DistinctPictures = 0;
    int RequestedPictures = 0; // references the retrieval asks the server for (safe names)
    EntryList UnsafePictures;  // Detail: the name (as DisplayPictureName shows it)
    // The blog's address as the bodies' picture addresses give it (BlogAddressSurvey), when it is not
    // BlogUrl; empty when they give none.
    QString BlogUrl; // the address the pictures are to come from, when given (read by ReadBlogAddress)
    QString BodiesBlogUrl;
    int BodiesBlogReferences = 0; // the picture addresses below BodiesBlogUrl
    ConvertError Stop;            // the error that would stop the conversion, if any
    qint64 OutputBytes = 0;       // the size of the file the conversion writes

    static constexpr int TitleLimit = 255;
    // What some services take in one file: WordPress's usual upload limit, and a limit of entries
    // and size others keep.
    static constexpr qint64 UploadLimitBytes = qint64(2) << 20;
    static constexpr int ServiceEntryLimit = 5000;
    static constexpr qint64 ServiceLimitBytes = qint64(100) << 20;

    bool ConvertsWhole() const { return !Stop.IsError(); }
};

// Reads the export at path as the command line converts it, in the given form, and reports what the
// conversion would do. An export that cannot be converted whole gives the findings up to the entry
// where it stops and the error in Stop. Reads the file only.
// conversionTime, undatedTime: as StreamHooks::ConversionTime and StreamHooks::UndatedTime.
// blogUrl: the address the pictures are to come from, compared with the one the bodies use; may be
// empty.
ExportCheck CheckExportFile(const QString& path, RecordForm form = RecordForm::MovableType,
                            const QDateTime& conversionTime = {}, const QDateTime& undatedTime = {},
                            const QString& blogUrl = {});

// The report as text for a person (Japanese, lines ending in LF).
QString ExportCheckText(const ExportCheck& check);

// The report as one JSON document, for scripts.
QByteArray ExportCheckJson(const ExportCheck& check);

} // namespace convert
