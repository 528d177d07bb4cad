#include "PictureName.h"

#include <QStringTokenizer>

namespace convert {

bool IsSafePictureName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'/'))
        return false;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 0x80)
        return false;
    for (QChar c : name) {
        if (c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    for (QStringView segment : name.tokenize(u'/')) {
        if (segment == u"..")
            return false;
    }
    return true;
}

} // namespace convert
