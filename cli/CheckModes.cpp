#include "CheckModes.h"

#include "ExportCheck.h"
#include "ImportVerify.h"

#include <cstdio>

namespace cli {

namespace {

constexpr int Whole = 0;
constexpr int NotWhole = 2;

void PrintReport(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int RunCheck(const CommandLine& line)
{
    const convert::ExportCheck check = convert::CheckExportFile(line.InputPath, line.Form);
    PrintReport(line.Json ? convert::ExportCheckJson(check) : convert::ExportCheckText(check).toUtf8());
    return check.ConvertsWhole() ? Whole : NotWhole;
}

int RunVerify(const CommandLine& line)
{
    const auto target = line.Form == convert::RecordForm::WordPress ? convert::ImportTarget::WordPress
                                                                    : convert::ImportTarget::MovableType;
    const convert::ImportVerification verification = convert::VerifyImportFile(line.InputPath, target);
    PrintReport(line.Json ? convert::ImportVerificationJson(verification)
                          : convert::ImportVerificationText(verification).toUtf8());
    return verification.ImportsWhole() ? Whole : NotWhole;
}

} // namespace cli
