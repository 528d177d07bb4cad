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

// The line with the blanks, TABs, CRs, LFs, NULs and vertical tabs that WordPress (PHP's trim) takes
// from both ends removed.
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
    bool RawText = false;     // of these, inside one whose text is not markup (all but <pre>, <listing>)

    // Whether a line starting here shows its blanks: text of a <pre> or <listing>.
    bool ShowsBlanks() const { return In == Mode::Text && KeepsBlanks && !RawText; }
};

// One place where a long line is broken: the piece ends at Position; the next begins there, or
// after the character at Position when DropsChar (a blank that the line break replaces). When
// InsertsComment, the piece ends in "<!--" and the next begins with "-->": the line break is inside a
// comment, which no reader sees.
struct LineCut
{
    qsizetype Position = 0;
    bool DropsChar = false;
    bool InsertsComment = false;
};

// The bytes a comment cut adds: "<!--" to one piece and "-->" to the next.
constexpr qsizetype CommentCutBytes = 7;

// The cuts that break line into pieces of at most maxBytes UTF-8 bytes each (a comment cut's bytes
// not counted), where HTML allows it: inside a tag before its '>' or at a blank between attributes,
// inside a comment, and at a blank in text outside elements whose blanks matter. Where no such place
// lies within the limit, text (of <pre> too, never of <textarea>, <script> and the like) is cut
// between two characters with a comment around the line break. Where none of these is possible (an
// attribute value, the text of <script>, <style> or <textarea>), the piece is cut where it does the
// least harm, always between two characters, and forced is set. No piece is ever longer than
// maxBytes. Advances state over the line. A line within the limit gives no cuts.
template <typename View>
std::vector<LineCut> CutLongLine(View line, qsizetype maxBytes, HtmlLineState& state, bool& forced);

// Advances state over line without cutting it.
template <typename View> void ScanHtmlLine(View line, HtmlLineState& state);

// Whether body holds a <pre> or <listing> start tag (in any case): only then do its blanks show.
template <typename View> bool HasPreformattedText(View body);

// Whether body holds "<!--more", where WordPress cuts a post's teaser; and body with a blank after
// every "<!--" of them ("<!-- more"), which keeps the comment and stops the cut.
template <typename View> bool HasMoreComment(View body);
QString WithoutMoreComment(QStringView body);
QByteArray WithoutMoreComment(QByteArrayView body);

// The title as WordPress's database compares titles when it looks for a post that already exists:
// case, voicing and other marks, hiragana against katakana, small against full-size kana, half against
// full width and trailing blanks make no difference, and characters the collation gives no weight
// (zero-width and other format characters, variation selectors, most controls) are left out. Two
// titles are the same to it when their keys are equal. Measured: exactly the characters MariaDB's
// collation ignores, what --verify needs to say what a real import loses. Cautious: also every mark,
// control and format character, which other versions of the collation may ignore; the converter moves
// a needless date rather than lose a post.
enum class TitleKeyWidth
{
    Measured,
    Cautious,
};
QString WordPressTitleKey(QStringView title, TitleKeyWidth width = TitleKeyWidth::Measured);

// Whether WordPress leaves title (as a TITLE line holds it, before its trim) out of its duplicate
// check, as PHP's empty() does: "" and "0" after the trim. Such a post is matched on its date alone.
template <typename View> bool WordPressTitleIsEmpty(View title);

} // namespace convert
