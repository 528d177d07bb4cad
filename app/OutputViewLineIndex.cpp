/*
 * Turns a single scan of UTF-16 text into line starts, then answers questions in both directions
 * by mixing kept starts with short rescans. Build resets the state and hands over to Append, which
 * passes the starts in rising order to AddLine; LineOf's search by halves rests on that order.
 * Questions first ask KeptStarts for a whole group and otherwise walk on from GroupStart with
 * NextLineStart, so a text differing from the indexed one gives wrong offsets.
 */
#include "OutputViewLineIndex.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The first index at or after from whose character may end a line (any code below 0x0E), or
// length. Looks at four characters at a time.
qsizetype FindControlCharacter(const char16_t* data, qsizetype from, qsizetype length)
{
    // Each 16-bit lane is tested by subtraction: LF gives 0x000A - 0x000E = 0xFFFC, whose top bit
    // is set, while 'A' gives 0x0041 - 0x000E = 0x0033. Characters from 0x8000 up also keep a top
    // bit, and ~word masks them out.
    constexpr quint64 Lanes = 0x0001000100010001ULL;
    constexpr quint64 HighBits = Lanes * 0x8000U;
    constexpr quint64 Limit = Lanes * 0x000EU;
    qsizetype i = from;
    for (; i + 4 <= length; i += 4) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        // Nonzero exactly when one of the four 16-bit lanes is below Limit's lane value.
        if (((word - Limit) & ~word & HighBits) != 0) {
            // A borrow can mark a lane above the real match, so the exact place is searched from
            // the lowest index. The test guarantees a match among these four, which ends the loop.
            while (data[i] >= 0x000E) {
                ++i;
            }
            return i;
        }
    }
    for (; i < length; ++i) {
        if (data[i] < 0x000E) {
            return i;
        }
    }
    return length;
}

// Just past the first line end at or after from (a CR LF pair as one), or the text's length.
qsizetype NextLineStart(QStringView text, qsizetype from)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype length = text.size();
    for (qsizetype i = from; i < length;) {
        i = FindControlCharacter(data, i, length);
        if (i == length) {
            break;
        }
        // Tabs and other control characters stop the search too; i is already past them, so the
        // loop just goes on.
        const char16_t c = data[i++];
        if (c == u'\r') {
            return i < length && data[i] == u'\n' ? i + 1 : i;
        }
        if (c == u'\n') {
            return i;
        }
    }
    return length;
}

} // namespace

void OutputViewLineIndex::Build(QStringView text)
{
    // last_ may keep old values: AddLine overwrites an entry before a question can reach it
    // through count_.
    count_ = 0;
    length_ = 0;
    blockStarts_.clear();
    groupOffsets_.clear();
    far_.clear();
    dense_.clear();
    lineOwed_ = false;
    endsInCr_ = false;
    Append(text);
}

void OutputViewLineIndex::Append(QStringView more)
{
    if (more.isEmpty()) {
        return;
    }
    const qsizetype base = length_;
    if (base == 0) {
        AddLine(0);
    }
    const qsizetype length = more.size();
    const auto* data = more.utf16();
    qsizetype i = 0;
    // With "a\r" indexed and "\nb" appended, base is 2 and the LF is skipped, so the owed line
    // starts at 3. If the piece is the LF alone, the line stays owed.
    if (std::exchange(endsInCr_, false) && data[0] == u'\n') {
        i = 1;
    }
    if (lineOwed_ && i < length) {
        AddLine(base + i);
        lineOwed_ = false;
    }
    while (i < length) {
        i = FindControlCharacter(reinterpret_cast<const char16_t*>(data), i, length);
        if (i == length) {
            break;
        }
        const char16_t c = data[i++];
        bool pair = false;
        if (c == u'\r' && i < length && data[i] == u'\n') {
            ++i;
            pair = true;
        } else if (c != u'\r' && c != u'\n') {
            continue;
        }
        if (i < length) {
            AddLine(base + i);
        } else {
            lineOwed_ = true;
            endsInCr_ = c == u'\r' && !pair; // the LF may still come
        }
    }
    length_ = base + length;
}

void OutputViewLineIndex::AddLine(qsizetype start)
{
    const int line = count_++;
    const int inGroup = line & (GroupLines - 1);
    if (inGroup == 0) {
        // This must run before last_[0] is overwritten below, while last_ still holds all sixteen
        // starts of the finished group.
        const int group = line >> GroupShift;
        // The group before is complete: one of many characters keeps its starts.
        if (group > 0 && start - last_[0] >= denseFrom_) {
            dense_.emplace(group - 1, last_);
        }
        if (group % BlockGroups == 0) {
            blockStarts_.push_back(start);
            groupOffsets_.push_back(0);
        } else if (const qsizetype distance = start - blockStarts_.back(); distance >= farFrom_) {
            // Distances stored as quint32 stay below farFrom_, so none can be mistaken for the Far
            // marker.
            far_.emplace(group, start);
            groupOffsets_.push_back(Far);
        } else {
            groupOffsets_.push_back(static_cast<quint32>(distance));
        }
    }
    last_[static_cast<size_t>(inGroup)] = start;
}

qsizetype OutputViewLineIndex::GroupStart(int group) const
{
    const quint32 offset = groupOffsets_[static_cast<size_t>(group)];
    if (offset == Far) {
        return far_.at(group);
    }
    return blockStarts_[static_cast<size_t>(group >> BlockShift)] + offset;
}

const OutputViewLineIndex::GroupStarts* OutputViewLineIndex::KeptStarts(int group) const
{
    // The last group may be partly filled; callers check against count_ before reading an entry.
    if (group == GroupCount() - 1) {
        return &last_;
    }
    if (dense_.empty()) {
        return nullptr;
    }
    const auto found = dense_.find(group);
    return found != dense_.end() ? &found->second : nullptr;
}

qsizetype OutputViewLineIndex::Start(QStringView text, int line) const
{
    if (line >= count_) {
        return length_;
    }
    const int group = line >> GroupShift;
    const int inGroup = line & (GroupLines - 1);
    if (const GroupStarts* kept = KeptStarts(group)) {
        return (*kept)[static_cast<size_t>(inGroup)];
    }
    qsizetype start = GroupStart(group);
    for (int i = 0; i < inGroup; ++i) {
        start = NextLineStart(text, start);
    }
    return start;
}

qsizetype OutputViewLineIndex::ContentEnd(QStringView text, int line) const
{
    const qsizetype start = Start(text, line);
    // The next line's start is taken from the index where it is at hand. Otherwise one scan from
    // start finds it, sparing a second walk from the group's start.
    qsizetype end = line + 1 >= count_ || ((line + 1) & (GroupLines - 1)) == 0 || KeptStarts(line >> GroupShift)
                        ? Start(text, line + 1)
                        : NextLineStart(text, start);
    // LF goes before CR, so "ab\r\n" shrinks from 4 to 3 to 2. The check against start keeps an
    // empty line from reaching into the line before.
    if (end > start && text.at(end - 1) == u'\n') {
        --end;
    }
    if (end > start && text.at(end - 1) == u'\r') {
        --end;
    }
    return end;
}

int OutputViewLineIndex::LineOf(QStringView text, qsizetype position) const
{
    if (count_ == 0) {
        return 0;
    }
    // The first group starting after position, by halves; then the lines of the one before.
    int low = 0;
    // Groups below low start at or before position, those from high on start after it. Starts 0,
    // 500, 900 and position 600 end with low at 2, hence group 1.
    int high = GroupCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (GroupStart(middle) <= position) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const int group = std::max(low - 1, 0);
    const GroupStarts* kept = KeptStarts(group);
    const int first = group << GroupShift;
    const int end = std::min(count_, first + GroupLines);
    int line = first;
    qsizetype start = GroupStart(group);
    // The loop stops at the group's or the text's last line, so a position past the end gives the
    // last line.
    while (line + 1 < end) {
        const qsizetype next = kept ? (*kept)[static_cast<size_t>(line + 1 - first)] : NextLineStart(text, start);
        if (next > position) {
            break;
        }
        ++line;
        start = next;
    }
    return line;
}
