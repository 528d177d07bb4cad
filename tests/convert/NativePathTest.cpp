#include "NativePath.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file name's bytes survive the trip through a QString, whatever they are.
TEST(NativePath, CarriesEveryByteOfAName)
{
    struct NameCase
    {
        const char* What;
        QByteArray Bytes;
        QString Shown;
    };
    const NameCase cases[] = {
        {"UTF-8", "/home/taro/日本.xml", u"/home/taro/日本.xml"_s},
        {"Shift_JIS", "/tmp/\x93\xfa\x96\x7b.xml", u"/tmp/\uFFFD\uFFFD\uFFFD{.xml"_s},
        {"cut UTF-8 sequence", "a\xE6\x97", u"a\uFFFD\uFFFD"_s},
        {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"_s},
        {"empty", "", QString()},
        // U+1F4F7 ends in the low surrogate U+DCF7, which was taken for the carried byte 0xF7.
        {"an emoji whose low half looks like a carried byte", "\xF0\x9F\x93\xB7.jpg", u"\U0001F4F7.jpg"_s},
        {"a byte right after such an emoji", "\xF0\x9F\x93\xB7\xF7", u"\U0001F4F7\uFFFD"_s},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString carried = convert::DecodeNativePath(c.Bytes);
        EXPECT_EQ(convert::EncodeNativePath(carried), c.Bytes);
        EXPECT_EQ(convert::DisplayNativePath(carried), c.Shown);
        EXPECT_EQ(convert::HasRawBytes(carried), QString::fromUtf8(c.Bytes).toUtf8() != c.Bytes);
    }
}

} // namespace
