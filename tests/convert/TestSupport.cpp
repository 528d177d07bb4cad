/*
 * Shared helpers that carry a test from inline XML to a converted result. Fields become an entry,
 * entries become an export, and the export is written to a temporary folder whose path then goes
 * to either the document conversion or the streaming one. The expected record text is built
 * separately here, so results are compared with an independent layout. The folder and the counter
 * for file names are static and last for the whole program, so files of different tests lie side
 * by side. The printing functions make line breaks and raw bytes visible in failure messages.
 */
#include "TestSupport.h"

#include "ExportDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\r':
            *os << "\\r";
            break;
        case u'\n':
            *os << "\\n";
            break;
        case u'\t':
            *os << "\\t";
            break;
        default:
            *os << QString(c).toUtf8().constData();
        }
    }
    *os << '"';
}

// Bytes are shown in hex so that encoding differences can be seen: "ab" prints as QByteArray(2
// bytes: 61 62).
void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << "QByteArray(" << bytes.size() << " bytes: " << bytes.toHex(' ').constData() << ')';
}

namespace convert {

void PrintTo(ErrorKind kind, std::ostream* os)
{
    // Indexed by the enumerator's numeric value, so the order must match ErrorKind; a kind added
    // there needs its name at the same position here, or the lookup names the wrong kind or reads
    // past the end.
    static const char* const names[] = {"None",          "Unreadable",    "NotWellFormed",
                                        "LimitExceeded", "EntityRefused", "NoContainer",
                                        "FieldNotText",  "Cancelled",     "OutputFailed"};
    *os << "ErrorKind::" << names[static_cast<int>(kind)];
}

void PrintTo(const ConvertError& error, std::ostream* os)
{
    PrintTo(error.Kind, os);
    *os << " line " << error.Line << " column " << error.Column << ' ';
    ::PrintTo(error.Message, os);
}

} // namespace convert

namespace testsupport {

QString TempDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

QString WriteTempFile(const QByteArray& bytes, const QString& name)
{
    // Only unnamed files advance the counter, so the first is fixture-1.xml however many named
    // files came before it.
    static int counter = 0;
    const QString fileName = name.isEmpty() ? u"fixture-%1.xml"_s.arg(++counter) : name;
    const QString path = QDir(TempDir()).filePath(fileName);
    QFile file(path);
    // A short write counts as failure too. The failure is recorded without ending the test, and
    // the caller gets a null path. On success the file is closed when it goes out of scope, before
    // the caller can open the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return {};
    }
    return path;
}

QString DataPath(const char* name)
{
    return QStringLiteral(PERUNOA_TEST_DATA) + u'/' + QString::fromUtf8(name);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray XmlText(const QString& text)
{
    QByteArray xml;
    // Going byte by byte is enough, since every byte of a multi-byte UTF-8 character is 0x80 or
    // above and cannot match one of these ASCII cases.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '&':
            xml += "&amp;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        case '\r':
            // An XML parser turns a literal CR LF into a single LF, so "a\r\n" is written as
            // "a&#13;" followed by the plain LF.
            xml += "&#13;";
            break;
        default:
            xml += c;
        }
    }
    return xml;
}

QByteArray MakeEntry(std::initializer_list<Field> fields)
{
    QByteArray xml = "<entry>";
    // Values go in unescaped, which lets a test place markup or broken XML in a field; plain text
    // should pass through XmlText first.
    for (const Field& field : fields)
        xml += '<' + field.first + '>' + field.second + "</" + field.first + '>';
    xml += "</entry>";
    return xml;
}

QByteArray MakeExport(std::initializer_list<QByteArray> entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export>\n<entries>\n";
    for (const QByteArray& entry : entries)
        xml += entry + '\n';
    xml += "</entries>\n</export>\n";
    return xml;
}

QString ExpectedRecord::Text() const
{
    // Null strings stand for blank lines, and an empty Date still takes up its line, so the
    // positions of later lines do not shift. Body and ExtendedBody are one item each, so line
    // breaks inside them add to the 24 lines.
    const QStringList lines{
        u"AUTHOR: "_s + Author,
        u"TITLE: "_s + Title,
        u"STATUS: Publish"_s,
        u"ALLOW COMMENTS: "_s + Comments,
        u"CONVERT BREAKS: 0"_s,
        u"ALLOW PINGS: "_s + Pings,
        QString(),
        Date.isEmpty() ? QString() : u"DATE: "_s + Date,
        u"-----"_s,
        u"BODY:"_s,
        Body,
        u"-----"_s,
        u"EXTENDED BODY:"_s,
        ExtendedBody,
        u"-----"_s,
        u"EXCERPT:"_s,
        QString(),
        u"-----"_s,
        u"KEYWORDS:"_s,
        QString(),
        u"-----"_s,
        QString(),
        QString(),
        u"--------"_s,
    };
    // join puts CR LF only between lines, so the last one needs its own.
    return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

QStringList SplitRecordLines(const QString& text)
{
    // "a\r\n\r\n" splits into "a", "" and "", and only the last piece is dropped, which keeps the
    // real blank line. An empty text ends up as an empty list.
    QStringList lines = text.split(u"\r\n"_s);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

convert::RunResult ConvertFile(const QString& path, const convert::RunHooks& hooks)
{
    // A failed load marks the test as failed but lets it go on with a default result, so later
    // checks may fail as well.
    convert::LoadResult loaded = convert::ExportDocument::Load(path);
    if (!loaded.Document) {
        ADD_FAILURE() << "cannot load " << path.toStdString() << ": " << loaded.Error.Message.toStdString();
        return {};
    }
    return convert::ConvertDocument(*loaded.Document, hooks);
}

QDateTime FixedConversionTime()
{
    // A constant keeps the output for undated entries independent of the clock. No time zone is
    // given, so it is local time.
    return QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0));
}

StreamOutput StreamFile(const QString& path, convert::RecordForm form, bool besideParse)
{
    StreamOutput output;
    convert::StreamHooks hooks;
    hooks.ConversionTime = FixedConversionTime();
    hooks.ConvertBesideParse = besideParse;
    // The callback appends to the local output by reference, so it is valid only during the call
    // below. Returning a default ConvertError reports no failure, and the conversion carries on.
    hooks.WriteRecords = [&output](QByteArrayView bytes) {
        output.Bytes += bytes;
        ++output.Batches;
        return convert::ConvertError();
    };
    output.Result = convert::ConvertExportFile(path, hooks, form);
    return output;
}

} // namespace testsupport
