#include "WordPressLines.h"

#include "Utf8Text.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// Lines that switch WordPress to another section when they are the whole line.
constexpr std::array SectionNames{"BODY:"_L1,     "EXTENDED BODY:"_L1, "EXCERPT:"_L1,
                                  "KEYWORDS:"_L1, "COMMENT:"_L1,       "PING:"_L1};

// Keys WordPress takes from any line that begins with them, in a body too. Longer keys first, so
// that "PRIMARY CATEGORY:" is named before "CATEGORY:" could be.
constexpr std::array WordPressKeys{
    "PRIMARY CATEGORY:"_L1,
    "ALLOW COMMENTS:"_L1,
    "CONVERT BREAKS:"_L1,
    "ALLOW PINGS:"_L1,
    "BLOG NAME:"_L1,
    "START BODY:"_L1,
    "NO ENTRY:"_L1,
    "CATEGORY:"_L1,
    "BASENAME:"_L1,
    "AUTHOR:"_L1,
    "STATUS:"_L1,
    "TITLE:"_L1,
    "EMAIL:"_L1,
    "DATE:"_L1,
    "TAGS:"_L1,
    "URL:"_L1,
    "IP:"_L1,
};

template <typename Unit> bool IsTrimmed(Unit c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\0' || c == u'\v';
}

template <typename Unit> char16_t Code(Unit c)
{
    if constexpr (std::is_same_v<Unit, QChar>)
        return c.unicode();
    else
        return char16_t(static_cast<unsigned char>(c));
}

template <typename View> bool EqualsAscii(View text, QLatin1StringView ascii)
{
    return text.size() == ascii.size() && StartsWithAscii(text, ascii);
}

template <typename View> bool AllDashes(View text)
{
    for (auto c : text) {
        if (c != u'-')
            return false;
    }
    return true;
}

char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Which of the elements whose blanks matter the tag name starting at from in line names: 0 none,
// 1 <pre> or <listing> (their text is markup), 2 one whose text is not (<textarea>, <script>, ...).
template <typename View> int NamesBlankKeepingElement(View line, qsizetype from)
{
    static constexpr std::array Names{"pre"_L1, "listing"_L1, "textarea"_L1, "script"_L1, "style"_L1, "xmp"_L1};
    qsizetype end = from;
    while (end < line.size() && IsAsciiLetter(Code(line[end])))
        ++end;
    const qsizetype length = end - from;
    for (size_t n = 0; n < Names.size(); ++n) {
        const QLatin1StringView name = Names[n];
        if (name.size() != length)
            continue;
        bool same = true;
        for (qsizetype i = 0; i < length && same; ++i)
            same = Lower(Code(line[from + i])) == char16_t(name[i].unicode());
        if (same)
            return n < 2 ? 1 : 2;
    }
    return 0;
}

template <typename View> char16_t CodeAt(View line, qsizetype i)
{
    return i < line.size() ? Code(line[i]) : char16_t(0);
}

// Whether the character at i begins a character of its own: not the second half of a surrogate pair
// nor a UTF-8 continuation byte.
bool StartsCharacter(QChar c)
{
    return !c.isLowSurrogate();
}

bool StartsCharacter(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Whether a comment may go before the character at i of text: not inside a character reference
// ("&amp;", "&#45;") and not right after a '<', which the comment would take away.
template <typename View> bool CommentAllowedAt(View line, qsizetype i)
{
    if (i == 0 || !StartsCharacter(line[i]) || Code(line[i - 1]) == u'<')
        return false;
    constexpr qsizetype LongestReference = 32;
    for (qsizetype k = i - 1; k >= 0 && k >= i - LongestReference; --k) {
        const char16_t c = Code(line[k]);
        if (c == u'&')
            return false;
        if (c == u';' || c == u' ' || c == u'\t' || c == u'<' || c == u'>')
            return true;
    }
    return true;
}

// Whether a cut may go before the character at i of line, and whether it replaces that character.
template <typename View> bool CutAllowedAt(View line, qsizetype i, const HtmlLineState& state, bool& dropsChar)
{
    const char16_t c = Code(line[i]);
    const bool blank = c == u' ' || c == u'\t';
    dropsChar = blank;
    switch (state.In) {
    case HtmlLineState::Mode::Tag:
        // "<br/" + line break + ">" would leave a stray solidus; the blank before it serves.
        return blank || (c == u'>' && i > 0 && Code(line[i - 1]) != u'/' && Code(line[i - 1]) != u'<');
    case HtmlLineState::Mode::Comment:
        // anywhere in its text, but never between the dashes that open or close it
        dropsChar = false;
        return i > 0 && StartsCharacter(line[i]) && c != u'-' && Code(line[i - 1]) != u'-';
    case HtmlLineState::Mode::Quoted:
        return false;
    case HtmlLineState::Mode::Text:
        return blank && !state.KeepsBlanks;
    }
    return false;
}

// Moves state past the character at i; returns how many characters were taken.
template <typename View> qsizetype Advance(View line, qsizetype i, HtmlLineState& state)
{
    const char16_t c = Code(line[i]);
    switch (state.In) {
    case HtmlLineState::Mode::Text:
        if (c == u'<') {
            const char16_t next = CodeAt(line, i + 1);
            if (state.RawText && next != u'/')
                return 1; // the text of <script>, <textarea>, ... holds no markup but its end tag
            if (next == u'!' && CodeAt(line, i + 2) == u'-' && CodeAt(line, i + 3) == u'-') {
                state.In = HtmlLineState::Mode::Comment;
                return 4;
            }
            if (IsAsciiLetter(next)) {
                state.In = HtmlLineState::Mode::Tag;
                if (const int element = NamesBlankKeepingElement(line, i + 1); element > 0) {
                    state.KeepsBlanks = true;
                    state.RawText = element == 2;
                }
            } else if (next == u'/' && IsAsciiLetter(CodeAt(line, i + 2))) {
                state.In = HtmlLineState::Mode::Tag;
                if (NamesBlankKeepingElement(line, i + 2) > 0) {
                    state.KeepsBlanks = false;
                    state.RawText = false;
                }
            } else if (next == u'!' || next == u'?') {
                state.In = HtmlLineState::Mode::Tag;
            }
        }
        return 1;
    case HtmlLineState::Mode::Tag:
        if (c == u'>')
            state.In = HtmlLineState::Mode::Text;
        else if (c == u'"' || c == u'\'') {
            state.In = HtmlLineState::Mode::Quoted;
            state.Quote = c;
        }
        return 1;
    case HtmlLineState::Mode::Quoted:
        if (c == state.Quote)
            state.In = HtmlLineState::Mode::Tag;
        return 1;
    case HtmlLineState::Mode::Comment:
        if (c == u'-' && CodeAt(line, i + 1) == u'-' && CodeAt(line, i + 2) == u'>') {
            state.In = HtmlLineState::Mode::Text;
            return 3;
        }
        return 1;
    }
    return 1;
}

// Where no harmless break lies within the limit (an attribute value, the text of <script>, <style> or
// <textarea>, a tag without blanks), how little harm a line break before the character at i does:
// 2 it replaces a blank, 1 it follows a punctuation mark after which code and lists break freely,
// 0 it falls between two other characters; -1 never there: inside a character, a character reference
// or an end tag, after a '<' or next to a blank (which WordPress would trim away).
template <typename View> int ForcedCutRank(View line, qsizetype i, const HtmlLineState& state)
{
    if (i == 0 || !StartsCharacter(line[i]))
        return -1;
    const char16_t c = Code(line[i]);
    const char16_t before = Code(line[i - 1]);
    if (before == u'<' || before == u' ' || before == u'\t')
        return -1;
    constexpr qsizetype LongestReference = 32;
    constexpr qsizetype LongestEndTag = 10; // "</textarea"
    for (qsizetype k = i - 1; k >= 0 && k >= i - LongestReference; --k) {
        const char16_t back = Code(line[k]);
        if (back == u'&' && state.In != HtmlLineState::Mode::Comment)
            return -1;
        if (back == u'<' && state.RawText && i - k <= LongestEndTag)
            return -1;
        if (back == u';' || back == u' ' || back == u'\t' || back == u'>')
            break;
    }
    if (c == u' ' || c == u'\t')
        return 2;
    switch (before) {
    case u';':
    case u',':
    case u'{':
    case u'}':
    case u')':
    case u'/':
    case u'?':
    case u'=':
        return 1;
    default:
        return 0;
    }
}

qsizetype Utf8Width(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800 || QChar::isSurrogate(u)) // a surrogate pair takes four bytes, two per half
        return 2;
    return 3;
}

qsizetype Utf8Width(char)
{
    return 1;
}

} // namespace

template <typename View> View TrimForWordPress(View line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && IsTrimmed(line[begin]))
        ++begin;
    while (end > begin && IsTrimmed(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

template <typename View> QLatin1StringView WordPressKeyOf(View line)
{
    const View trimmed = TrimForWordPress(line);
    for (QLatin1StringView key : WordPressKeys) {
        if (StartsWithAscii(trimmed, key))
            return key;
    }
    return {};
}

template <typename View> bool WordPressReadsAsMarkup(View line)
{
    const View trimmed = TrimForWordPress(line);
    if (trimmed.isEmpty())
        return false;
    if ((trimmed.size() == 5 || trimmed.size() == 8) && AllDashes(trimmed))
        return true;
    if (trimmed.size() == 1 && Code(trimmed[0]) == u'0')
        return true;
    for (QLatin1StringView name : SectionNames) {
        if (EqualsAscii(trimmed, name))
            return true;
    }
    return !WordPressKeyOf(trimmed).isEmpty();
}

qsizetype Utf8Size(QStringView line)
{
    qsizetype bytes = 0;
    for (QChar c : line)
        bytes += Utf8Width(c);
    return bytes;
}

template <typename View> void ScanHtmlLine(View line, HtmlLineState& state)
{
    for (qsizetype i = 0; i < line.size();)
        i += Advance(line, i, state);
}

template <typename View>
std::vector<LineCut> CutLongLine(View line, qsizetype maxBytes, HtmlLineState& state, bool& forced)
{
    std::vector<LineCut> cuts;
    if (line.size() <= maxBytes / 3 || Utf8Size(line) <= maxBytes) {
        ScanHtmlLine(line, state);
        return cuts;
    }
    // A piece is cut once it comes within this many bytes of the limit: more than one step of the scan
    // takes ("<!--", a surrogate pair), so what follows the cut always fits.
    constexpr qsizetype Margin = 8;
    qsizetype pieceStart = 0; // in bytes, as every position below
    qsizetype done = 0;       // bytes of the line before character i
    struct Candidate
    {
        LineCut Cut;
        qsizetype Bytes = -1;
    };
    // The last places within the limit: a blank or tag, one for a comment, and where neither exists,
    // the places that do the least harm (ForcedCutRank), then any place between two characters.
    Candidate best, bestComment, anywhere;
    std::array<Candidate, 3> leastHarm;
    const auto cutAt = [&](const Candidate& candidate) {
        cuts.push_back(candidate.Cut);
        pieceStart = candidate.Bytes + (candidate.Cut.DropsChar ? Utf8Width(line[candidate.Cut.Position]) : 0);
        best = bestComment = anywhere = {};
        leastHarm = {};
    };
    for (qsizetype i = 0; i < line.size();) {
        if (done > pieceStart) {
            bool dropsChar = false;
            if (CutAllowedAt(line, i, state, dropsChar))
                best = {{i, dropsChar, false}, done};
            else if (state.In == HtmlLineState::Mode::Text && !state.RawText && CommentAllowedAt(line, i))
                bestComment = {{i, false, true}, done};
            else if (const int rank = ForcedCutRank(line, i, state); rank >= 0)
                leastHarm[size_t(rank)] = {{i, rank == 2, false}, done};
            if (StartsCharacter(line[i]))
                anywhere = {{i, false, false}, done};
        }
        const qsizetype start = i;
        i += Advance(line, i, state);
        qsizetype after = done;
        for (qsizetype k = start; k < i && k < line.size(); ++k)
            after += Utf8Width(line[k]);
        if (after - pieceStart > maxBytes - Margin && i < line.size()) {
            if (best.Bytes >= 0) {
                cutAt(best);
            } else if (bestComment.Bytes >= 0) {
                cutAt(bestComment);
            } else {
                // Nothing harmless within the limit: a place between characters that breaks no word,
                // reference or end tag, one well into the piece where there is such a place.
                const Candidate* chosen = &anywhere;
                for (int rank = 2; rank >= 0; --rank) {
                    const Candidate& candidate = leastHarm[size_t(rank)];
                    if (candidate.Bytes >= 0 && (rank == 0 || candidate.Bytes - pieceStart >= maxBytes / 2)) {
                        chosen = &candidate;
                        break;
                    }
                }
                if (chosen->Bytes >= 0) {
                    cutAt(*chosen);
                    forced = true;
                }
            }
        }
        done = after;
    }
    return cuts;
}

template <typename View> bool HasPreformattedText(View body)
{
    for (qsizetype at = FindChar(body, '<'); at >= 0; at = FindChar(body, '<', at + 1)) {
        if (NamesBlankKeepingElement(body, at + 1) == 1)
            return true;
    }
    return false;
}

template <typename View> bool HasMoreComment(View body)
{
    for (qsizetype at = FindChar(body, '<'); at >= 0; at = FindChar(body, '<', at + 1)) {
        if (StartsWithAscii(body.sliced(at), "<!--more"_L1))
            return true;
    }
    return false;
}

QString WithoutMoreComment(QStringView body)
{
    QString text = body.toString();
    return text.replace(u"<!--more"_s, u"<!-- more"_s);
}

QByteArray WithoutMoreComment(QByteArrayView body)
{
    QByteArray text = body.toByteArray();
    return text.replace("<!--more", "<!-- more");
}

namespace {

// Characters the collation gives no weight at all, beyond the marks, controls and format characters
// their categories name: fillers, the rest of the variation selectors' and tags' blocks.
bool HasNoWeight(char32_t u)
{
    switch (QChar::category(u)) {
    case QChar::Mark_NonSpacing: // voicing marks, accents, variation selectors
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format: // zero-width characters, direction marks, the soft hyphen, tags
        return true;
    default:
        break;
    }
    return u == 0x115F || u == 0x1160 || u == 0x3164 || u == 0xFFA0 || (u >= 0xFFF0 && u <= 0xFFF8) ||
           (u >= 0x2060 && u <= 0x206F) || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0000 && u <= 0xE0FFF);
}

// The code points MariaDB's utf8mb4_unicode_520_ci (the collation WordPress gives its tables) weighs
// as nothing, measured one by one on MariaDB 10.11 ('ab' against 'a' + the character + 'b'). Tabs, line
// ends, U+0085 and the soft hyphen are not among them: those count.
struct CodeRange
{
    char32_t First;
    char32_t Last;
};
constexpr CodeRange NoWeightRanges[] = {
    {0x1, 0x8},         {0xE, 0x1F},        {0x7F, 0x84},       {0x86, 0x9F},       {0x300, 0x362},
    {0x483, 0x489},     {0x591, 0x5BD},     {0x5BF, 0x5BF},     {0x5C1, 0x5C2},     {0x5C4, 0x5C5},
    {0x5C7, 0x5C7},     {0x600, 0x603},     {0x610, 0x61A},     {0x64B, 0x65E},     {0x670, 0x670},
    {0x6D6, 0x6E4},     {0x6E7, 0x6E8},     {0x6EA, 0x6ED},     {0x70F, 0x70F},     {0x711, 0x711},
    {0x730, 0x74A},     {0x7EB, 0x7F3},     {0x818, 0x819},     {0x81C, 0x82D},     {0x900, 0x903},
    {0x93C, 0x93C},     {0x951, 0x954},     {0x981, 0x983},     {0x9BC, 0x9BC},     {0xA01, 0xA03},
    {0xA3C, 0xA3C},     {0xA70, 0xA71},     {0xA81, 0xA83},     {0xABC, 0xABC},     {0xB01, 0xB03},
    {0xB3C, 0xB3C},     {0xB82, 0xB82},     {0xC01, 0xC03},     {0xC82, 0xC83},     {0xCBC, 0xCBC},
    {0xD02, 0xD03},     {0xD82, 0xD83},     {0xE47, 0xE4E},     {0xEC8, 0xECD},     {0xF18, 0xF19},
    {0xF35, 0xF35},     {0xF37, 0xF37},     {0xF39, 0xF39},     {0xF7E, 0xF7F},     {0xF82, 0xF83},
    {0xF86, 0xF87},     {0xFC6, 0xFC6},     {0x1036, 0x1038},   {0x108D, 0x108D},   {0x135F, 0x135F},
    {0x17C6, 0x17D1},   {0x17D3, 0x17D3},   {0x17DD, 0x17DD},   {0x180B, 0x180D},   {0x1939, 0x193B},
    {0x1A74, 0x1A7C},   {0x1A7F, 0x1A7F},   {0x1B00, 0x1B04},   {0x1B34, 0x1B34},   {0x1B6B, 0x1B73},
    {0x1B80, 0x1B82},   {0x1C37, 0x1C37},   {0x1CD0, 0x1CE8},   {0x1CED, 0x1CED},   {0x1CF2, 0x1CF2},
    {0x1DC0, 0x1DC9},   {0x1DCB, 0x1DD1},   {0x1DFD, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x206A, 0x206F},   {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},   {0x302A, 0x302F},
    {0x3099, 0x309A},   {0xA66F, 0xA672},   {0xA67C, 0xA67D},   {0xA6F0, 0xA6F1},   {0xA80B, 0xA80B},
    {0xA880, 0xA881},   {0xA8E0, 0xA8F1},   {0xA92B, 0xA92D},   {0xA980, 0xA983},   {0xA9B3, 0xA9B3},
    {0xAABF, 0xAABF},   {0xAAC1, 0xAAC1},   {0xABEC, 0xABEC},   {0xFB1E, 0xFB1E},   {0xFC5E, 0xFC63},
    {0xFCF2, 0xFCF4},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE26},   {0xFE70, 0xFE74},   {0xFE76, 0xFE7F},
    {0xFEFF, 0xFEFF},   {0xFF9E, 0xFF9F},   {0xFFF9, 0xFFFB},   {0x101FD, 0x101FD}, {0x10A0D, 0x10A0F},
    {0x10A38, 0x10A3A}, {0x11080, 0x11082}, {0x110BA, 0x110BA}, {0x110BD, 0x110BD}, {0x1D165, 0x1D169},
    {0x1D16D, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}};

bool MeasuredNoWeight(char32_t u)
{
    const auto* range = std::upper_bound(std::begin(NoWeightRanges), std::end(NoWeightRanges), u,
                                         [](char32_t value, const CodeRange& r) { return value < r.First; });
    return range != std::begin(NoWeightRanges) && u <= std::prev(range)->Last;
}

// Small kana as the full-size ones, katakana already (hiragana were moved up by 0x60 before).
char32_t FullSizeKana(char32_t u)
{
    switch (u) {
    case 0x30A1:
    case 0x30A3:
    case 0x30A5:
    case 0x30A7:
    case 0x30A9:
    case 0x30C3:
    case 0x30E3:
    case 0x30E5:
    case 0x30E7:
    case 0x30EE:
        return u + 1;
    case 0x30F5:
        return 0x30AB;
    case 0x30F6:
        return 0x30B1;
    default:
        break;
    }
    // the small katakana of the Ainu extension: ㇰ ㇱ ㇲ ㇳ ㇴ ㇵ ㇶ ㇷ ㇸ ㇹ ㇺ ㇻ ㇼ ㇽ ㇾ ㇿ
    static constexpr char16_t Ainu[] = {u'ク', u'シ', u'ス', u'ト', u'ヌ', u'ハ', u'ヒ', u'フ',
                                        u'ヘ', u'ホ', u'ム', u'ラ', u'リ', u'ル', u'レ', u'ロ'};
    if (u >= 0x31F0 && u <= 0x31FF)
        return Ainu[u - 0x31F0];
    return u;
}

} // namespace

QString WordPressTitleKey(QStringView title, TitleKeyWidth width)
{
    const QString decomposed = title.toString().normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (char32_t u : decomposed.toUcs4()) {
        if (MeasuredNoWeight(u) || (width == TitleKeyWidth::Cautious && HasNoWeight(u)))
            continue;
        if ((u >= 0x3041 && u <= 0x3096) || u == 0x309D || u == 0x309E)
            u += 0x60; // hiragana as katakana
        u = FullSizeKana(u);
        if (QChar::requiresSurrogates(u)) {
            key.append(QChar::highSurrogate(u));
            key.append(QChar::lowSurrogate(u));
        } else {
            key.append(QChar(char16_t(u)));
        }
    }
    key = key.toCaseFolded();
    // letters the collation weighs as two
    key.replace(u"ß"_s, u"ss"_s).replace(u"æ"_s, u"ae"_s).replace(u"œ"_s, u"oe"_s);
    while (!key.isEmpty() && key.back() == u' ')
        key.chop(1);
    return key;
}

template <typename View> bool WordPressTitleIsEmpty(View title)
{
    const View trimmed = TrimForWordPress(title);
    return trimmed.isEmpty() || (trimmed.size() == 1 && Code(trimmed[0]) == u'0');
}

template QStringView TrimForWordPress(QStringView);
template QByteArrayView TrimForWordPress(QByteArrayView);
template bool WordPressReadsAsMarkup(QStringView);
template bool WordPressReadsAsMarkup(QByteArrayView);
template QLatin1StringView WordPressKeyOf(QStringView);
template QLatin1StringView WordPressKeyOf(QByteArrayView);
template void ScanHtmlLine(QStringView, HtmlLineState&);
template void ScanHtmlLine(QByteArrayView, HtmlLineState&);
template std::vector<LineCut> CutLongLine(QStringView, qsizetype, HtmlLineState&, bool&);
template std::vector<LineCut> CutLongLine(QByteArrayView, qsizetype, HtmlLineState&, bool&);
template bool HasPreformattedText(QStringView);
template bool HasPreformattedText(QByteArrayView);
template bool HasMoreComment(QStringView);
template bool HasMoreComment(QByteArrayView);
template bool WordPressTitleIsEmpty(QStringView);
template bool WordPressTitleIsEmpty(QByteArrayView);

} // namespace convert
