#include "SameFile.h"

#include "NativePath.h"

#include <filesystem>
#include <system_error>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

std::filesystem::path NativePath(const QString& path)
{
    return std::filesystem::path(EncodeNativePath(path).toStdString());
}

} // namespace

bool IsSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    std::error_code error;
    const bool same = std::filesystem::equivalent(NativePath(first), NativePath(second), error);
    return same && !error;
}

QString SameFileRefusal(const QString& outputPath)
{
    return u"「%1」は読み込んだエクスポートファイルそのものです。上書きするとエクスポートが失われるので、"
           u"書き出しません。別の名前を指定してください。"_s.arg(DisplayNativePath(outputPath));
}

} // namespace convert
