#include "TextRules.h"

#include "Utf8Text.h"

#include <array>

namespace convert {

using namespace Qt::Literals::StringLiterals;

QString ReplaceAllText(QStringView source, QStringView pattern, QStringView replacement)
{
    if (pattern.isEmpty())
        return source.toString();
    qsizetype found = source.indexOf(pattern);
    if (found < 0)
        return source.toString();

    QString result;
    result.reserve(source.size());
    qsizetype from = 0;
    while (found >= 0) {
        result.append(source.mid(from, found - from));
        result.append(replacement);
        from = found + pattern.size();
        found = source.indexOf(pattern, from);
    }
    result.append(source.mid(from));
    return result;
}

namespace {

template <typename View> struct EntityStep
{
    View Name; // without the leading '&'
    View Character;
};

// After "&amp;" (twice, as the export escapes ampersands twice), these, in this order.
constexpr std::array<EntityStep<QStringView>, 13> NamedEntities{{
    {u"nbsp;", u" "},
    {u"lt;", u"<"},
    {u"gt;", u">"},
    {u"quot;", u"\""},
    {u"rarr;", u"\u2192"},
    {u"larr;", u"\u2190"},
    {u"uarr;", u"\u2191"},
    {u"darr;", u"\u2193"},
    {u"times;", u"\u00D7"},
    {u"minus;", u"\uFF0D"},
    {u"ldquo;", u"\u201C"},
    {u"rdquo;", u"\u201D"},
    {u"hellip;", u"\u2026"},
}};

// The same table for UTF-8 text.
struct Utf8Entities
{
    Utf8Entities()
    {
        for (size_t i = 0; i < NamedEntities.size(); ++i) {
            storage[i] = {NamedEntities[i].Name.toUtf8(), NamedEntities[i].Character.toUtf8()};
            Steps[i] = {storage[i][0], storage[i][1]};
        }
    }
    std::array<std::array<QByteArray, 2>, NamedEntities.size()> storage;
    std::array<EntityStep<QByteArrayView>, NamedEntities.size()> Steps;
};

// Decodes in one pass what the steps do one after another: replace every "&amp;" by "&", do it
// again on the result, then replace each named entity in turn. Every entity holds a single '&', at
// its start, and no step puts an '&' anywhere but where one was, so each '&' can be settled on its
// own: the two "&amp;" passes take up to two "amp;" that follow it, and only if no third follows
// (the '&' then stands before "amp;", which no later step matches) can a named entity follow it.
template <typename Text, typename View, size_t Count>
Text DecodeInOnePass(Text text, const std::array<EntityStep<View>, Count>& named)
{
    const View source(text);
    qsizetype ampersand = FindChar(source, '&');
    if (ampersand < 0)
        return text;
    Text result;
    qsizetype copiedUpTo = 0;
    while (ampersand >= 0) {
        qsizetype after = ampersand + 1;
        int amps = 0;
        while (amps < 3 && StartsWithAscii(source.sliced(after), "amp;"_L1)) {
            after += 4;
            ++amps;
        }
        View character;
        if (amps == 3) {
            after -= 4; // the third "amp;" stays as it is
        } else {
            for (const EntityStep<View>& step : named) {
                if (StartsWith(source.sliced(after), step.Name)) {
                    character = step.Character;
                    after += step.Name.size();
                    break;
                }
            }
        }
        if (amps > 0 || !character.isEmpty()) {
            if (result.isNull())
                result.reserve(source.size());
            result.append(source.sliced(copiedUpTo, ampersand - copiedUpTo));
            if (character.isEmpty())
                AppendAscii(result, '&');
            else
                result.append(character);
            copiedUpTo = after;
        }
        ampersand = FindChar(source, '&', std::max(after, ampersand + 1));
    }
    if (result.isNull())
        return text;
    result.append(source.sliced(copiedUpTo));
    return result;
}

template <typename Text, typename View> Text JoinLinesOf(View text)
{
    Text joined;
    joined.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            AppendAscii(joined, ' ');
        } else if (text[i] == u'\n') {
            AppendAscii(joined, ' ');
        } else {
            joined.append(text[i]);
        }
    }
    return joined;
}

} // namespace

QString DecodeEntities(QString text)
{
    return DecodeInOnePass(std::move(text), NamedEntities);
}

QByteArray DecodeEntitiesUtf8(QByteArray text)
{
    static const Utf8Entities named;
    return DecodeInOnePass(std::move(text), named.Steps);
}

QString JoinLines(QStringView text)
{
    if (FindChar(text, '\n') < 0 && FindChar(text, '\r') < 0)
        return text.toString();
    return JoinLinesOf<QString>(text);
}

QByteArray JoinLinesUtf8(QByteArrayView text)
{
    if (FindChar(text, '\n') < 0 && FindChar(text, '\r') < 0)
        return text.toByteArray();
    return JoinLinesOf<QByteArray>(text);
}

} // namespace convert
