#include "OutputViewLineIndex.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The first index at or after from whose character may end a line (any code below 0x0E), or
// length. Looks at four characters at a time.
qsizetype FindControlCharacter(const char16_t* data, qsizetype from, qsizetype length)
{
    constexpr quint64 Lanes = 0x0001000100010001ULL;
    constexpr quint64 HighBits = Lanes * 0x8000U;
    constexpr quint64 Limit = Lanes * 0x000EU;
    qsizetype i = from;
    for (; i + 4 <= length; i += 4) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        // Nonzero exactly when one of the four 16-bit lanes is below Limit's lane value.
        if (((word - Limit) & ~word & HighBits) != 0) {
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

} // namespace

void OutputViewLineIndex::Build(QStringView text)
{
    length_ = 0;
    blockStarts_.clear();
    offsets_.clear();
    far_.clear();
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
    const int line = Count();
    if (line % BlockLines == 0) {
        blockStarts_.push_back(start);
        offsets_.push_back(0);
        return;
    }
    const qsizetype distance = start - blockStarts_.back();
    if (distance >= farFrom_) {
        far_.emplace(line, start);
        offsets_.push_back(Far);
    } else {
        offsets_.push_back(static_cast<quint32>(distance));
    }
}

qsizetype OutputViewLineIndex::Start(int line) const
{
    if (line == Count()) {
        return length_;
    }
    const quint32 offset = offsets_[static_cast<size_t>(line)];
    if (offset == Far) {
        return far_.at(line);
    }
    return blockStarts_[static_cast<size_t>(line >> BlockShift)] + offset;
}

qsizetype OutputViewLineIndex::ContentEnd(QStringView text, int line) const

{
    const qsizetype start = Start(line);
    qsizetype end = Start(line + 1);
    if (end > start && text.at(end - 1) == u'\n') {
        --end;
    }
    if (end > start && text.at(end - 1) == u'\r') {
        --end;
    }
    return end;
}

int OutputViewLineIndex::LineOf(qsizetype position) const
{
    if (Count() == 0) {
        return 0;
    }
    // The first line starting after position, by halves.
    int low = 0;
    int high = Count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (Start(middle) <= position) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::clamp(low - 1, 0, Count() - 1);
}
