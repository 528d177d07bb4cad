#include "TextRules.h"
#include "Utf8Text.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::Literals::StringLiterals;
using convert::DecodeEntities;
using convert::JoinLines;
using convert::ReplaceAllText;

namespace {

struct ReplaceCase
{
    QString Source;
    QString Pattern;
    QString Replacement;
    QString Expected;
};

TEST(ReplaceAllText, ReplacesLeftToRightWithoutOverlapOrRescanning)
{
    const ReplaceCase cases[] = {
        {u"aaa"_s, u"aa"_s, u"b"_s, u"ba"_s},         // no overlap: the second "aa" starts inside the first
        {u"aaaa"_s, u"aa"_s, u"b"_s, u"bb"_s},        // two whole occurrences
        {u"aaaa"_s, u"aa"_s, u"a"_s, u"aa"_s},        // the inserted "a" + next "a" is not a new match
        {u"abc"_s, u"b"_s, u"bb"_s, u"abbc"_s},       // inserted text is never searched again
        {u"a"_s, u"a"_s, u"aa"_s, u"aa"_s},           // replacement holding the pattern
        {u"abab"_s, u"ab"_s, QString(), QString()},   // removal of everything
        {u"xabx"_s, u"ab"_s, QString(), u"xx"_s},     // removal in the middle
        {u"abc"_s, u"x"_s, u"y"_s, u"abc"_s},         // not found
        {u"ab"_s, u"abc"_s, u"y"_s, u"ab"_s},         // pattern longer than the source
        {u"abc"_s, u"abc"_s, u"xyz"_s, u"xyz"_s},     // the whole source
        {u"aXa"_s, u"x"_s, u"y"_s, u"aXa"_s},         // case-sensitive
        {u"AMP amp"_s, u"amp"_s, u"&"_s, u"AMP &"_s}, // case-sensitive
        {u"a\r\n\r\nb\r\n"_s, u"\r\n"_s, u"\n"_s, u"a\n\nb\n"_s},
        {u"\r\r\n\n"_s, u"\r\n"_s, u"\n"_s, u"\r\n\n"_s}, // lone CR and lone LF around a pair stay
        {u"😀x😀"_s, u"😀"_s, u"-"_s, u"-x-"_s},             // characters outside the BMP
        {u"𠮷野家"_s, u"野"_s, u"の"_s, u"𠮷の家"_s},
        {QString(), u"a"_s, u"b"_s, QString()},    // empty source
        {QString(), QString(), u"b"_s, QString()}, // empty source and pattern
        {u"abc"_s, QString(), u"x"_s, u"abc"_s},   // empty pattern: unchanged
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Source) + " / " + testing::PrintToString(c.Pattern) + " -> " +
                     testing::PrintToString(c.Replacement));
        EXPECT_EQ(ReplaceAllText(c.Source, c.Pattern, c.Replacement), c.Expected);
    }
}

TEST(ReplaceAllText, EmptySourceGivesEmptyResult)
{
    EXPECT_TRUE(ReplaceAllText(QString(), u"a"_s, u"b"_s).isEmpty());
    EXPECT_TRUE(ReplaceAllText(u""_s, u"a"_s, u"b"_s).isEmpty());
}

TEST(ReplaceAllText, HandlesManyOccurrencesInALongText)
{
    const QString line = u"本文の一行\r\n"_s;
    const QString expectedLine = u"本文の一行\n"_s;
    QString source;
    QString expected;
    for (int i = 0; i < 200000; ++i) {
        source += line;
        expected += expectedLine;
    }
    EXPECT_EQ(ReplaceAllText(source, u"\r\n"_s, u"\n"_s), expected);
}

struct DecodeCase
{
    QString Text;
    QString Expected;
};

TEST(DecodeEntities, DecodesEveryNamedEntityOfTheTable)
{
    const DecodeCase cases[] = {
        {u"&amp;"_s, u"&"_s},
        {u"&nbsp;"_s, u" "_s},
        {u"&lt;"_s, u"<"_s},
        {u"&gt;"_s, u">"_s},
        {u"&quot;"_s, u"\""_s},
        {u"&rarr;"_s, u"\u2192"_s},
        {u"&larr;"_s, u"\u2190"_s},
        {u"&uarr;"_s, u"\u2191"_s},
        {u"&darr;"_s, u"\u2193"_s},
        {u"&times;"_s, u"\u00D7"_s},
        {u"&minus;"_s, u"\uFF0D"_s},
        {u"&ldquo;"_s, u"\u201C"_s},
        {u"&rdquo;"_s, u"\u201D"_s},
        {u"&hellip;"_s, u"\u2026"_s},
        {u"東京&rarr;大阪"_s, u"東京→大阪"_s},
        {u"A&nbsp;&nbsp;B"_s, u"A  B"_s},
        {u"&quot;quoted&quot;"_s, u"\"quoted\""_s},
        {u"&lt;strong&gt;タグ&lt;/strong&gt;"_s, u"<strong>タグ</strong>"_s},
        {u"&ldquo;引用文&rdquo;続きます&hellip;"_s, u"“引用文”続きます…"_s},
        {u"3&times;4 と 気温&minus;5度"_s, u"3×4 と 気温－5度"_s},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(DecodeEntities(c.Text), c.Expected);
    }
}

TEST(DecodeEntities, DecodesAmpersandsExactlyTwiceThenTheRest)
{
    // Each step replaces every occurrence once, left to right, and never looks at its own output.
    const DecodeCase cases[] = {
        {u"A &amp;amp; B"_s, u"A & B"_s},
        {u"&amp;amp;"_s, u"&"_s},
        {u"&amp;amp;amp;"_s, u"&amp;"_s},       // three levels of escaping keep one
        {u"&amp;amp;amp;lt;"_s, u"&amp;lt;"_s}, // so no "&lt;" appears for step 4
        {u"&amp;lt;p&amp;gt;"_s, u"<p>"_s},
        {u"&amp;amp;lt;"_s, u"<"_s},
        {u"&amp;rarr;"_s, u"→"_s},
        {u"&amp;nbsp;"_s, u" "_s},
        {u"&amp;&amp;amp;"_s, u"&&"_s},
        {u"&&amp;;"_s, u"&&;"_s},
        {u"&amp;amp"_s, u"&amp"_s},     // no semicolon after the second "amp"
        {u"&amp;copy;"_s, u"&copy;"_s}, // decoded ampersand, unknown entity stays
        {u"Q&amp;amp;A"_s, u"Q&A"_s},
        {u"AT&T"_s, u"AT&T"_s},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(DecodeEntities(c.Text), c.Expected);
    }
}

TEST(DecodeEntities, LeavesUnknownEntitiesAndReferencesAlone)
{
    const QString unchanged[] = {
        u"&copy;"_s, u"&reg;"_s,       u"&#169;"_s, u"&#x3042;"_s, u"&#38;"_s,  u"&AMP;"_s,   u"&Amp;"_s,  u"&LT;"_s,
        u"&Rarr;"_s, u"&hellip"_s,     u"&lt"_s,    u"&ampamp;"_s, u"&amp ;"_s, u"& amp;"_s,  u"&NBSP;"_s, u"&"_s,
        u"&;"_s,     u"&copy; 2008"_s, u"plain"_s,  u"ＡＭＰ"_s,   u"&euro;"_s, u"&mdash;"_s, u"&apos;"_s, u"a&b;c"_s,
    };
    for (const QString& text : unchanged) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(DecodeEntities(text), text);
    }
}

// The decoder settles every '&' in one pass; it must give what the fifteen replacements give when
// they run one after another over the whole text.
TEST(DecodeEntities, EqualsTheReplacementsRunOneAfterAnother)
{
    const QStringList steps[] = {
        {u"&amp;"_s, u"&"_s},   {u"&amp;"_s, u"&"_s},   {u"&nbsp;"_s, u" "_s},   {u"&lt;"_s, u"<"_s},
        {u"&gt;"_s, u">"_s},    {u"&quot;"_s, u"\""_s}, {u"&rarr;"_s, u"→"_s},   {u"&larr;"_s, u"←"_s},
        {u"&uarr;"_s, u"↑"_s},  {u"&darr;"_s, u"↓"_s},  {u"&times;"_s, u"×"_s},  {u"&minus;"_s, u"－"_s},
        {u"&ldquo;"_s, u"“"_s}, {u"&rdquo;"_s, u"”"_s}, {u"&hellip;"_s, u"…"_s},
    };
    const QString pieces[] = {u"&"_s,    u"amp;"_s,   u"lt;"_s,   u"gt"_s, u";"_s,  u"a"_s,      u"nbsp;"_s,
                              u"&amp"_s, u"hellip"_s, u"quot;"_s, u"x"_s,  u"&&"_s, u"times;"_s, u"rarr;"_s};
    std::mt19937 random(20080704);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int i = 0, count = int(random() % 9); i < count; ++i)
            text += pieces[pick(random)];
        QString expected = text;
        for (const QStringList& step : steps)
            expected = ReplaceAllText(expected, step[0], step[1]);
        ASSERT_EQ(DecodeEntities(text), expected) << "text: " << text.toStdString();
        ASSERT_EQ(convert::DecodeEntitiesUtf8(text.toUtf8()), expected.toUtf8()) << "text: " << text.toStdString();
    }
}

TEST(DecodeEntities, EmptyTextGivesEmptyText)
{
    EXPECT_TRUE(DecodeEntities(QString()).isEmpty());
    EXPECT_TRUE(DecodeEntities(u""_s).isEmpty());
}

TEST(DecodeEntities, KeepsCharactersOutsideJapaneseCodePages)
{
    EXPECT_EQ(DecodeEntities(u"😀 𠮷 한 é&amp;amp;髙 ～〜"_s), u"😀 𠮷 한 é&髙 ～〜"_s);
}

TEST(JoinLines, TurnsEachLineBreakIntoOneBlank)
{
    const DecodeCase cases[] = {
        {u"a\r\nb"_s, u"a b"_s},
        {u"a\nb"_s, u"a b"_s},
        {u"a\rb"_s, u"a b"_s},
        {u"a\r\n\r\nb"_s, u"a  b"_s},
        {u"a\n\rb"_s, u"a  b"_s},   // LF then a lone CR: two breaks
        {u"a\r\r\nb"_s, u"a  b"_s}, // a lone CR then CR LF: two breaks
        {u"\r\n"_s, u" "_s},
        {u"a\r"_s, u"a "_s},
        {u"\na"_s, u" a"_s},
        {u"山田\r\n花子"_s, u"山田 花子"_s},
        {u"tab\tstays"_s, u"tab\tstays"_s},
        {u"no break"_s, u"no break"_s},
        {QString(), QString()},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(JoinLines(c.Text), c.Expected);
    }
}

} // namespace
