#include "CheckModes.h"

#include "ExportCheck.h"
#include "ImportVerify.h"

#include <QFile>

#include <cstdio>

#include <unistd.h>

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int Whole = 0;
constexpr int NotWhole = 2;
constexpr int ReportLost = 3;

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

} // namespace

int RunCheck(const CommandLine& line)
{
    const convert::ExportCheck check = convert::CheckExportFile(line.InputPath, line.Form);
    if (!PrintReport(line.Json ? convert::ExportCheckJson(check) : convert::ExportCheckText(check).toUtf8()))
        return ReportLost;
    return check.ConvertsWhole() ? Whole : NotWhole;
}

int RunVerify(const CommandLine& line)
{
    const auto target = line.Form == convert::RecordForm::WordPress ? convert::ImportTarget::WordPress
                                                                    : convert::ImportTarget::MovableType;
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
