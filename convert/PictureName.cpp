#include "PictureName.h"

namespace convert {

bool IsSafePictureName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\'))
        return false;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 0x80)
        return false;
    qsizetype segmentStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != u'/' && name[i] != u'\\')
            continue;
        if (name.sliced(segmentStart, i - segmentStart) == u"..")
            return false;
        segmentStart = i + 1;
    }
    return true;
}

} // namespace convert
