#include "CheckModes.h"

#include "ExitCode.h"

#include "BlogAddress.h"
#include "ExportCheck.h"
#include "ImportVerify.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include <unistd.h>

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int Whole = Done;
constexpr int NotWhole = InputError;
constexpr int ReportLost = OutputError;

// Writes the report to standard output; false, with a message on standard error, when it could
// not be written whole (a full disk, a closed pipe).
bool PrintReport(const QByteArray& bytes)
{
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return true;
    const QByteArray message = u"perunoa-convert: 報告を標準出力に書き込めません。\n"_s.toUtf8();
    std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
    return false;
}

// Whether the file at path starts as a blog export does (an XML declaration or the <export> element,
// after a byte-order mark and blanks, in UTF-8 or UTF-16): a file --verify was handed by mistake.
bool LooksLikeExport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(512);
    head.removeIf([](char c) { return c == '\0'; }); // UTF-16's ASCII, read byte by byte
    for (const QByteArray& mark : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF")}) {
        if (head.startsWith(mark)) {
            head.remove(0, mark.size());
            break;
        }
    }
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<export");
}

} // namespace

// The report with what --pictures DIR adds: the folder, and the warning when it is missing or
// cannot be written.
QByteArray CheckReport(const CommandLine& line, const convert::ExportCheck& check)
{
    const QString warning =
        PictureFolderCheck(line.Pictures) +
        convert::BlogAddressMismatch(check.BlogUrl, check.BodiesBlogUrl, check.BodiesBlogReferences, u"--blog-url"_s);
    if (!line.Json)
        return (convert::ExportCheckText(check) + warning).toUtf8();
    const QByteArray json = convert::ExportCheckJson(check);
    if (!line.Pictures.Enabled)
        return json;
    QJsonObject report = QJsonDocument::fromJson(json).object();
    QJsonObject pictures = report.value(u"pictures"_s).toObject();
    pictures.insert(u"folder"_s, line.Pictures.Folder);
    const QString folderWarning = PictureFolderCheck(line.Pictures);
    pictures.insert(u"folderWarning"_s, folderWarning.isEmpty() ? QJsonValue() : QJsonValue(folderWarning.trimmed()));
    const QString mismatch =
        convert::BlogAddressMismatch(check.BlogUrl, check.BodiesBlogUrl, check.BodiesBlogReferences, u"--blog-url"_s);
    if (!check.BlogUrl.isEmpty())
        pictures.insert(u"blogUrl"_s, check.BlogUrl);
    pictures.insert(u"blogUrlWarning"_s, mismatch.isEmpty() ? QJsonValue() : QJsonValue(mismatch.trimmed()));
    report.insert(u"pictures"_s, pictures);
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

int RunCheck(const CommandLine& line)
{
    const convert::ExportCheck check = convert::CheckExportFile(
        line.InputPath, line.Form, {}, line.UndatedTime, line.Pictures.Enabled ? line.Pictures.BlogUrl : QString());
    if (!PrintReport(CheckReport(line, check)))
        return ReportLost;
    // A picture folder the run cannot make stops the run before it converts anything.
    return check.ConvertsWhole() && !PictureFolderStopsRun(line.Pictures) ? Whole : NotWhole;
}

int RunVerify(const CommandLine& line)
{
    const auto target = line.Form == convert::RecordForm::WordPress ? convert::ImportTarget::WordPress
                                                                    : convert::ImportTarget::MovableType;
    if (line.InputPath != u"-" && LooksLikeExport(line.InputPath)) {
        const QString path = line.InputPath;
        const QByteArray message =
            u"perunoa-convert: 「%1」はブログのエクスポート (XML) で、インポートファイルではありません。\n"
            u"--verify は変換して保存したファイルを調べます。エクスポートを調べるには perunoa-convert --check %1、\n"
            u"変換するには perunoa-convert %1 -o OUT.txt を実行してください。\n"_s.arg(path)
                .toUtf8();
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
        return NotWhole;
    }
    convert::ImportVerification verification;
    if (line.InputPath == u"-") {
        QFile standardInput;
        if (standardInput.open(STDIN_FILENO, QIODevice::ReadOnly))
            verification = convert::VerifyImportDevice(standardInput, u"標準入力"_s, target);
        else
            verification = convert::VerifyImportFile(line.InputPath, target);
    } else {
        verification = convert::VerifyImportFile(line.InputPath, target);
    }
    if (!PrintReport(line.Json ? convert::ImportVerificationJson(verification)
                               : convert::ImportVerificationText(verification).toUtf8()))
        return ReportLost;
    // Changes to what a reader sees are reported; only what stops the import or loses something fails.
    return verification.KeepsEveryEntry() ? Whole : NotWhole;
}

} // namespace cli
