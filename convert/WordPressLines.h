#pragma once

// How WordPress's importer of the Movable Type format reads a body line, and how a line is written
// so that it reads it as the text it is. Not part of the public interface of the library.

#include <QByteArrayView>
#include <QStringView>

#include <vector>

namespace convert {

// WordPress reads a file a piece of at most this many bytes at a time: a line longer than this,
// line feed included, is cut into several.
constexpr qsizetype WordPressReadBytes = 8191;

// The line with the blanks, TABs, CRs and NULs that WordPress trims from both ends removed.
template <typename View> View TrimForWordPress(View line);

// Whether WordPress, after trimming, would take line for something other than text: a separator
// ("-----", "--------"), a section name ("BODY:", ...), a key ("STATUS: ...", ...), or a lone "0"
// (which it glues to the next line).
template <typename View> bool WordPressReadsAsMarkup(View line);

// Whether WordPress, after trimming, would take line for a key and which: the key with its colon
// (e.g. "STATUS:"), or an empty view.
template <typename View> QLatin1StringView WordPressKeyOf(View line);

// The bytes line takes in UTF-8.
qsizetype Utf8Size(QStringView line);
inline qsizetype Utf8Size(QByteArrayView line)
{
    return line.size();
}

// Where HTML lets a body line be broken: what the scan of the lines before has left open (a tag,
// a quoted attribute value, a comment, a <pre> or other element whose blanks matter).
struct HtmlLineState
{
    enum class Mode
    {
        Text,
        Tag,
        Quoted,
        Comment,
    };
    Mode In = Mode::Text;
    char16_t Quote = 0;
    bool KeepsBlanks = false; // inside <pre>, <textarea>, <script>, <style>, <xmp> or <listing>
};

// One place where a long line is broken: the piece ends at Position; the next begins there, or
// after the character at Position when DropsChar (a blank that the line break replaces).
struct LineCut
{
    qsizetype Position = 0;
    bool DropsChar = false;
};

// The cuts that break line into pieces of at most maxBytes UTF-8 bytes each, where HTML allows it:
// inside a tag before its '>' or at a blank between attributes, inside a comment at a blank, and
// at a blank in text outside elements whose blanks matter. Where no such place lies within the
// limit, the piece is cut at the first place after it and unbreakable is set. Advances state over
// the line. A line within the limit gives no cuts.
template <typename View>
std::vector<LineCut> CutLongLine(View line, qsizetype maxBytes, HtmlLineState& state, bool& unbreakable);

// Advances state over line without cutting it.
template <typename View> void ScanHtmlLine(View line, HtmlLineState& state);

} // namespace convert
