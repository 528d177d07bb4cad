/*
 * Tells whether two paths, a path and an open descriptor, or two descriptors lead to the same
 * file, and words the refusal to overwrite the export. Failed lookups count as not the same, so
 * false does not prove the files differ.
 */
#include "SameFile.h"

#include "NativePath.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

std::filesystem::path NativePath(const QString& path)
{
    return std::filesystem::path(EncodeNativePath(path).toStdString());
}

bool SameRegularFile(const struct stat& first, const struct stat& second)
{
    // Inode numbers are unique only within one device, so both fields must match.
    return S_ISREG(first.st_mode) && S_ISREG(second.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

bool IsSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    // With an error code passed in, a missing file is reported here instead of thrown as a
    // filesystem error.
    std::error_code error;
    const bool same = std::filesystem::equivalent(NativePath(first), NativePath(second), error);
    return same && !error;
}

bool IsSameFile(int descriptor, const QString& path)
{
    struct stat open = {};
    struct stat named = {};
    return !path.isEmpty() && fstat(descriptor, &open) == 0 && stat(EncodeNativePath(path).constData(), &named) == 0 &&
           SameRegularFile(open, named);
}

bool IsSameFile(int first, int second)
{
    struct stat one = {};
    struct stat other = {};
    return fstat(first, &one) == 0 && fstat(second, &other) == 0 && SameRegularFile(one, other);
}

QString SameFileRefusal(const QString& outputPath)
{
    return u"「%1」は読み込んだエクスポートファイルそのものです。上書きするとエクスポートが失われるので、"
           u"書き出しません。別の名前を指定してください。"_s.arg(DisplayNativePath(outputPath));
}

} // namespace convert
