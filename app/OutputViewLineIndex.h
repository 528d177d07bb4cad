#pragma once

#include <QString>

#include <deque>
#include <limits>
#include <unordered_map>

// Where each line of a text starts, found in one quick pass so that a text of several hundred
// megabytes is indexed at once. Lines end in CR LF, LF or a lone CR. An empty text has no lines,
// and a final line end opens no new line.
class OutputViewLineIndex
{
public:
    OutputViewLineIndex() = default;
    // A line start this far or further from the first of its block is kept in full; only a test sets
    // it lower than the default, to reach that case without a text of several gigabytes.
    explicit OutputViewLineIndex(quint32 farFrom) : farFrom_(farFrom) {}

    // Indexes text; the text itself is not kept.
    void Build(QStringView text);
    // Indexes more that was appended to the text indexed before (a CR LF pair may be split between
    // the two). Looks at the new piece alone, so a text that grows a piece at a time, read from a
    // file, is indexed in the time of one Build without the text before it.
    void Append(QStringView more);

    int Count() const { return static_cast<int>(offsets_.size()); }
    // Offset of line's first character; Start(Count()) is the text length.
    qsizetype Start(int line) const;
    // Offset just past line's last character, before its line end; text must be the indexed one.
    qsizetype ContentEnd(QStringView text, int line) const;
    // The length of the text indexed.
    qsizetype Length() const { return length_; }
    // The line holding position, the last line for the text's end; 0 when there are no lines.
    int LineOf(qsizetype position) const;

private:
    // The text ended in a line end: the next character starts a line.
    bool lineOwed_ = false;
    // The text ended in a CR: an LF next belongs to it.
    bool endsInCr_ = false;

    // Records of millions of entries have tens of millions of lines, so a line start takes four bytes:
    // the lines come in blocks of BlockLines, each block's first start is kept in full and every
    // line's start as its distance from that one. A distance of farFrom_ or more (lines of gigabytes)
    // is marked Far and the start kept in full in far_.
    static constexpr int BlockShift = 10;
    static constexpr int BlockLines = 1 << BlockShift;
    static constexpr quint32 Far = std::numeric_limits<quint32>::max();

    void AddLine(qsizetype start);

    quint32 farFrom_ = Far;
    qsizetype length_ = 0;
    // Deques: an index that grows while the window shows it is never copied whole to grow.
    std::deque<qsizetype> blockStarts_; // the first line's start of each block
    std::deque<quint32> offsets_;       // one a line: its start less its block's first start, or Far
    std::unordered_map<int, qsizetype> far_;
};
