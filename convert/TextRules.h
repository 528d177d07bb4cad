#pragma once

#include <QString>
#include <QStringView>

namespace convert {

// Returns source with every occurrence of pattern replaced by replacement, searching left to right,
// case-sensitively, without overlaps; inserted text is never searched again. Linear in the size of
// source. An empty source or an empty pattern gives source unchanged.
QString ReplaceAllText(QStringView source, QStringView pattern, QStringView replacement);

// Decodes the HTML entities the blog export leaves in its text after XML parsing: "&amp;" twice
// (the export escapes ampersands twice), then &nbsp; &lt; &gt; &quot; &rarr; &larr; &uarr; &darr;
// &times; &minus; &ldquo; &rdquo; &hellip;, in that order. Every other entity and every numeric
// reference stays as it is. An empty text gives an empty text.
QString DecodeEntities(QString text);

// Joins the lines of text with one blank for each line break (CR LF, LF or a lone CR), so that a
// value fits on one header line of a record.
QString JoinLines(QStringView text);

} // namespace convert
