#pragma once

#include <QString>

#include <array>
#include <deque>
#include <limits>
#include <unordered_map>

// Where each line of a text starts, found in one quick pass so that a text of several hundred
// megabytes is indexed at once. Lines end in CR LF, LF or a lone CR. An empty text has no lines,
// and a final line end opens no new line.
//
// Records of millions of entries have a hundred million lines, so only every sixteenth line's start
// is kept (about a quarter of a byte a line); a line between two kept starts is found by looking
// for the line ends after the one before it in the text indexed, which the questions take. A group
// of sixteen lines that spans many characters keeps every start, so a question never reads more
// than a few pages of the text.
class OutputViewLineIndex
{
public:
    OutputViewLineIndex() = default;
    // A group start this far or further from the first of its block is kept in full, and a group
    // spanning denseFrom characters or more keeps every start; only a test sets them lower than the
    // defaults, to reach these cases without a text of several gigabytes.
    explicit OutputViewLineIndex(quint32 farFrom, qsizetype denseFrom = DenseSpan)
        : farFrom_(farFrom), denseFrom_(denseFrom)
    {}

    // Indexes text; the text itself is not kept.
    void Build(QStringView text);
    // Indexes more that was appended to the text indexed before (a CR LF pair may be split between
    // the two). Looks at the new piece alone, so a text that grows a piece at a time, read from a
    // file, is indexed in the time of one Build without the text before it.
    void Append(QStringView more);

    int Count() const { return count_; }
    // Offset of line's first character; Start(text, Count()) is the text length. text must be the
    // one indexed (every question below takes it).
    qsizetype Start(QStringView text, int line) const;
    // Offset just past line's last character, before its line end.
    qsizetype ContentEnd(QStringView text, int line) const;
    // The length of the text indexed.
    qsizetype Length() const { return length_; }
    // The line holding position, the last line for the text's end; 0 when there are no lines.
    int LineOf(QStringView text, qsizetype position) const;

private:
    // The text ended in a line end: the next character starts a line.
    bool lineOwed_ = false;
    // The text ended in a CR: an LF next belongs to it.
    bool endsInCr_ = false;

    // The lines come in groups of GroupLines, the groups in blocks of BlockGroups: each block's first
    // start is kept in full and each group's first start as its distance from that one. A distance of
    // farFrom_ or more (lines of gigabytes) is marked Far and the start kept in full in far_.
    static constexpr int GroupShift = 4;
    static constexpr int GroupLines = 1 << GroupShift;
    static constexpr int BlockShift = 6;
    static constexpr int BlockGroups = 1 << BlockShift;
    static constexpr quint32 Far = std::numeric_limits<quint32>::max();
    static constexpr qsizetype DenseSpan = 16 * 1024;

    using GroupStarts = std::array<qsizetype, GroupLines>;

    void AddLine(qsizetype start);
    int GroupCount() const { return static_cast<int>(groupOffsets_.size()); }
    qsizetype GroupStart(int group) const;
    // Every start of group when it keeps them (the last group, or one of many characters), else null.
    const GroupStarts* KeptStarts(int group) const;

    quint32 farFrom_ = Far;
    qsizetype denseFrom_ = DenseSpan;
    int count_ = 0;
    qsizetype length_ = 0;
    // Deques: an index that grows while the window shows it is never copied whole to grow.
    std::deque<qsizetype> blockStarts_; // the first line's start of each block
    std::deque<quint32> groupOffsets_;  // one a group: its start less its block's first start, or Far
    std::unordered_map<int, qsizetype> far_;
    std::unordered_map<int, GroupStarts> dense_; // groups spanning denseFrom_ characters or more
    GroupStarts last_{};                         // the starts of the last group's lines
};
