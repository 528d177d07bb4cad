#include "TextRules.h"

#include "Utf8Text.h"

#include <array>

namespace convert {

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
    View Entity;
    View Character;
};

// Decoded in this order. "&amp;" comes twice, first, because the export escapes ampersands twice, so
// that "&amp;amp;lt;" ends up as "<".
constexpr std::array<EntityStep<QStringView>, 1> Ampersand{{{u"&amp;", u"&"}}};
constexpr std::array<EntityStep<QStringView>, 13> NamedEntities{{
    {u"&nbsp;", u" "},
    {u"&lt;", u"<"},
    {u"&gt;", u">"},
    {u"&quot;", u"\""},
    {u"&rarr;", u"\u2192"},
    {u"&larr;", u"\u2190"},
    {u"&uarr;", u"\u2191"},
    {u"&darr;", u"\u2193"},
    {u"&times;", u"\u00D7"},
    {u"&minus;", u"\uFF0D"},
    {u"&ldquo;", u"\u201C"},
    {u"&rdquo;", u"\u201D"},
    {u"&hellip;", u"\u2026"},
}};

// The same steps for UTF-8 text.
template <size_t Count> struct Utf8Steps
{
    explicit Utf8Steps(const std::array<EntityStep<QStringView>, Count>& steps)
    {
        for (size_t i = 0; i < Count; ++i) {
            storage[i][0] = steps[i].Entity.toUtf8();
            storage[i][1] = steps[i].Character.toUtf8();
            Steps[i] = {storage[i][0], storage[i][1]};
        }
    }
    std::array<std::array<QByteArray, 2>, Count> storage;
    std::array<EntityStep<QByteArrayView>, Count> Steps;
};

// Replaces, left to right, every occurrence of any of the entities, in one pass. This gives the
// same text as one pass per entity in the order of steps: each entity holds a single '&', at its
// start, and ends in ';', so no two occurrences can overlap, and no replacement character can form
// a new occurrence with its neighbours.
template <typename Text, typename View, size_t Count>
bool ReplaceEntities(Text& text, const std::array<EntityStep<View>, Count>& steps)
{
    const View source(text);
    qsizetype ampersand = FindChar(source, '&');
    if (ampersand < 0)
        return false;
    Text result;
    qsizetype copiedUpTo = 0;
    for (; ampersand >= 0; ampersand = FindChar(source, '&', ampersand + 1)) {
        const View rest = source.sliced(ampersand);
        for (const EntityStep<View>& step : steps) {
            if (!StartsWith(rest, step.Entity))
                continue;
            if (result.isNull())
                result.reserve(source.size());
            result.append(source.sliced(copiedUpTo, ampersand - copiedUpTo)).append(step.Character);
            copiedUpTo = ampersand + step.Entity.size();
            ampersand = copiedUpTo - 1;
            break;
        }
    }
    if (result.isNull())
        return false;
    result.append(source.sliced(copiedUpTo));
    text = std::move(result);
    return true;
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
    if (ReplaceEntities(text, Ampersand))
        ReplaceEntities(text, Ampersand);
    ReplaceEntities(text, NamedEntities);
    return text;
}

QByteArray DecodeEntitiesUtf8(QByteArray text)
{
    static const Utf8Steps ampersand(Ampersand);
    static const Utf8Steps named(NamedEntities);
    if (ReplaceEntities(text, ampersand.Steps))
        ReplaceEntities(text, ampersand.Steps);
    ReplaceEntities(text, named.Steps);
    return text;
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
