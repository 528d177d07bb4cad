#pragma once

#include "ConversionRun.h"
#include "ConvertError.h"
#include "StreamConversion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <ostream>
#include <utility>

// Readable failure output for the Qt types the tests compare (found by argument-dependent lookup).
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);

namespace convert {
void PrintTo(ErrorKind kind, std::ostream* os);
void PrintTo(const ConvertError& error, std::ostream* os);
} // namespace convert

namespace testsupport {

// One folder for the whole test program, removed when it ends.
QString TempDir();

// Writes bytes to a new file in TempDir() and returns its path. With a name the file gets that name
// (an existing file of that name is replaced); without one a unique name ending in ".xml".
QString WriteTempFile(const QByteArray& bytes, const QString& name = {});

// The path of a fixture under tests/data.
QString DataPath(const char* name);

// The whole content of a file; empty when it cannot be read.
QByteArray ReadAll(const QString& path);

// text as XML character data: &, < and > escaped, CR written as a reference so that it survives.
QByteArray XmlText(const QString& text);

// One field of an inline entry: element name and the raw XML between its tags.
using Field = std::pair<QByteArray, QByteArray>;

// "<entry><name>..</name>...</entry>" on one line, fields in the given order.
QByteArray MakeEntry(std::initializer_list<Field> fields);

// A UTF-8 export: declaration, root <export>, container <entries> and each entry on its own line,
// so entry n (1-based) stands on line 3 + n.
QByteArray MakeExport(std::initializer_list<QByteArray> entries);

// What a record should read, field by field, as the converter writes it.
struct ExpectedRecord
{
    QString Author{};
    QString Title{};
    QString Comments = QStringLiteral("1");
    QString Pings = QStringLiteral("1");
    QString Date{}; // the text after "DATE: "; empty: the DATE line is empty
    QString Body{};
    QString ExtendedBody{};

    // The 24 lines, each ending in CR LF.
    QString Text() const;
};

// The lines of text, split at CR LF; the text must end in CR LF (else one unfinished line is added).
QStringList SplitRecordLines(const QString& text);

// Loads path (which must load) and converts the whole document.
convert::RunResult ConvertFile(const QString& path, const convert::RunHooks& hooks = {});

struct StreamOutput
{
    QByteArray Bytes; // every batch handed to WriteRecords, concatenated
    int Batches = 0;
    convert::StreamResult Result;
};

// The time the conversions of the tests give undated entries of the WordPress form.
QDateTime FixedConversionTime();

// Converts path with the streaming reader into records of the given form, collecting the bytes it writes;
// besideParse as StreamHooks::ConvertBesideParse.
StreamOutput StreamFile(const QString& path, convert::RecordForm form = convert::RecordForm::MovableType,
                        bool besideParse = true);

} // namespace testsupport
