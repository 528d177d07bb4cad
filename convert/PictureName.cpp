/*
 * Turns a decoded picture name into one relative path or into a refusal with its reason, by text
 * checks alone that touch no disk. JudgePictureName runs them in a fixed order: characters, a
 * leading way out of the folder, removal of empty and "." segments, the same way out on the joined
 * path, then the extension. A usable verdict's Path is what EncodePicturePath expects. No function
 * keeps state, so each can be called on its own.
 */
#include "PictureName.h"

#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace convert {

namespace {

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// The first character no file name may carry as it is, or null.
std::optional<char16_t> BadCharacter(QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.category() == QChar::Other_Control)
            return c.unicode();
        // A valid pair is stepped over whole: U+1F600 is D83D DE00, and without the extra step
        // DE00 would be met next and reported as a lone half.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return c.unicode();
    }
    return std::nullopt;
}

PictureNameVerdict Refused(PictureNameVerdict::Kind kind, QString reason)
{
    PictureNameVerdict verdict;
    verdict.What = kind;
    verdict.Reason = std::move(reason);
    return verdict;
}

} // namespace

PictureNameVerdict JudgePictureName(QStringView name, bool needsPictureExtension)
{
    using Kind = PictureNameVerdict::Kind;
    // Characters first: a NUL cuts the name where the file is opened, so nothing after it may count.
    if (const std::optional<char16_t> bad = BadCharacter(name)) {
        const QString code = u"U+"_s + QString::number(uint(*bad), 16).toUpper().rightJustified(4, u'0');
        return Refused(Kind::BadCharacter, QChar::isSurrogate(*bad) ? u"文字として読めない部分 (%1) を含む"_s.arg(code)
                                                                    : u"制御文字 (%1) を含む"_s.arg(code));
    }
    // Asked on the raw name, because the split below drops empty segments and would turn "/a.jpg"
    // into the harmless-looking "a.jpg".
    if (const QString leaves = PictureNameRefusal(name); !leaves.isEmpty())
        return Refused(Kind::LeavesFolder, leaves);
    QStringList segments;
    for (QStringView segment : name.split(u'/', Qt::SkipEmptyParts)) {
        if (segment != u".")
            segments.append(segment.toString());
    }
    // Reached by "", "." and "./"; a bare "/" was already refused as absolute.
    if (segments.isEmpty())
        return Refused(Kind::Empty, u"ファイル名がない"_s);
    // What is left out may uncover a drive letter ("./C:a.jpg"): the path is judged as it is used.
    const QString path = segments.join(u'/');
    if (const QString leaves = PictureNameRefusal(path); !leaves.isEmpty())
        return Refused(Kind::LeavesFolder, leaves);
    // Judged on the last segment kept, so "a.jpg/" passes as "a.jpg".
    if (needsPictureExtension && !HasPictureExtension(segments.constLast()))
        return Refused(Kind::NotPicture, u"画像の拡張子で終わらない"_s);
    PictureNameVerdict verdict;
    verdict.What = Kind::Usable;
    verdict.Path = path;
    return verdict;
}

QString EncodePicturePath(const QString& path)
{
    // The encoded form is pure ASCII, so reading it as Latin-1 loses nothing: "a b#1.jpg" becomes
    // "a%20b%231.jpg".
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/!$&'()*+,;=:@"));
}

bool HasPictureExtension(QStringView fileName)
{
    static const std::array<QStringView, 8> extensions = {u".jpg",  u".jpeg", u".png", u".gif",
                                                          u".webp", u".bmp",  u".svg", u".jpe"};
    for (QStringView extension : extensions) {
        // The name must be longer than the extension: ".jpg" alone has no stem and does not count.
        if (fileName.size() > extension.size() && fileName.endsWith(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString DisplayPictureName(QStringView name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.category() == QChar::Other_Control && c.unicode() < 0x100) {
            shown += u'%' + QString::number(uint(c.unicode()), 16).toUpper().rightJustified(2, u'0');
        } else if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            shown += c;
            shown += name[++i];
        } else {
            // A lone half becomes U+FFFD, so the shown text is valid Unicode.
            shown += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return shown;
}

QString PictureNameRefusal(QStringView name)
{
    if (!name.isEmpty() && IsSeparator(name[0]))
        return u"絶対パス"_s;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 0x80)
        return u"ドライブ名付き"_s;
    qsizetype segmentStart = 0;
    // Runs one step past the end so that the last segment is compared too: in "a/.." the step at i
    // = 4 compares the two characters from 2. Whole segments are compared, so "a..b" passes.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(name[i]))
            continue;
        if (name.sliced(segmentStart, i - segmentStart) == u"..")
            return u"「..」を含む"_s;
        segmentStart = i + 1;
    }
    return {};
}

QString TrimPictureName(QStringView name)
{
    // Spelled out because QChar::isSpace also accepts others, such as the ideographic space
    // U+3000, which must stay part of the name.
    const auto isXmlSpace = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && isXmlSpace(name[from]))
        ++from;
    while (to > from && isXmlSpace(name[to - 1]))
        --to;
    return name.sliced(from, to - from).toString();
}

bool IsSafePictureName(QStringView name)
{
    return JudgePictureName(name).IsUsable();
}

} // namespace convert
