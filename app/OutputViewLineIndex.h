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
    void Build(const QString& text);
    // Indexes what was appended to the text indexed before: text is that text with more at its end
    // (a line end split between the two included). Looks again only at the last line indexed, so
    // a text that grows a piece at a time is indexed in about the time of one Build.
    void Extend(const QString& text);

    int Count() const { return static_cast<int>(starts_.size()) - 1; }
    // Offset of line's first character; Start(Count()) is the text length.
    qsizetype Start(int line) const { return starts_[static_cast<size_t>(line)]; }
    // Offset just past line's last character, before its line end; text must be the indexed one.
    qsizetype ContentEnd(const QString& text, int line) const;
    // The line holding position, the last line for the text's end; 0 when there are no lines.
    int LineOf(qsizetype position) const;

private:
    // Adds the starts of the lines after from (a line's start) up to the end of text, then its length.
    void Scan(const QString& text, qsizetype from);

    // One entry a line, then the text length. A deque: an index that grows while the window shows it
    // is never copied whole to grow.
    std::deque<qsizetype> starts_;
};
