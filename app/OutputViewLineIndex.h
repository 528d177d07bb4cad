#pragma once

#include <QString>

#include <deque>

// Where each line of a text starts, found in one quick pass so that a text of several hundred
// megabytes is indexed at once. Lines end in CR LF, LF or a lone CR. An empty text has no lines,
// and a final line end opens no new line.
class OutputViewLineIndex
{
public:
    OutputViewLineIndex();

    // Indexes text; the text itself is not kept.
    void Build(QStringView text);
    // Indexes more that was appended to the text indexed before (a CR LF pair may be split between
    // the two). Looks at the new piece alone, so a text that grows a piece at a time, read from a
    // file, is indexed in the time of one Build without the text before it.
    void Append(QStringView more);

    int Count() const { return static_cast<int>(starts_.size()) - 1; }
    // Offset of line's first character; Start(Count()) is the text length.
    qsizetype Start(int line) const { return starts_[static_cast<size_t>(line)]; }
    // Offset just past line's last character, before its line end; text must be the indexed one.
    qsizetype ContentEnd(QStringView text, int line) const;
    // The length of the text indexed.
    qsizetype Length() const { return starts_.back(); }
    // The line holding position, the last line for the text's end; 0 when there are no lines.
    int LineOf(qsizetype position) const;

private:
    // The text ended in a line end: the next character starts a line.
    bool lineOwed_ = false;
    // The text ended in a CR: an LF next belongs to it.
    bool endsInCr_ = false;

    // One entry a line, then the text length. A deque: an index that grows while the window shows it
    // is never copied whole to grow.
    std::deque<qsizetype> starts_;
};
