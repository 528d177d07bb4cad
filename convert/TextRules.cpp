#include "TextRules.h"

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

struct EntityStep
{
    QStringView Entity;
    QStringView Character;
};

// The order matters: "&amp;" comes twice because the export escapes ampersands twice, and it comes
// first so that "&amp;lt;" becomes "<".
constexpr std::array<EntityStep, 15> EntitySteps{{
    {u"&amp;", u"&"},
    {u"&amp;", u"&"},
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

} // namespace

QString DecodeEntities(QString text)
{
    if (!text.contains(u'&'))
        return text;
    for (const EntityStep& step : EntitySteps) {
        if (text.contains(step.Entity))
            text = ReplaceAllText(text, step.Entity, step.Character);
    }
    return text;
}

QString JoinLines(QStringView text)
{
    QString joined;
    joined.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            joined.append(u' ');
        } else if (c == u'\n') {
            joined.append(u' ');
        } else {
            joined.append(c);
        }
    }
    return joined;
}

} // namespace convert
