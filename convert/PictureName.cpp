#include "PictureName.h"

using namespace Qt::Literals::StringLiterals;

namespace convert {

QString PictureNameRefusal(QStringView name)
{
    if (name.startsWith(u'/') || name.startsWith(u'\\'))
        return u"絶対パス"_s;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 0x80)
        return u"ドライブ名付き"_s;
    qsizetype segmentStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != u'/' && name[i] != u'\\')
            continue;
        if (name.sliced(segmentStart, i - segmentStart) == u"..")
            return u"「..」を含む"_s;
        segmentStart = i + 1;
    }
    return {};
}

QString TrimPictureName(QStringView name)
{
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
    return !name.isEmpty() && PictureNameRefusal(name).isEmpty();
}

} // namespace convert
