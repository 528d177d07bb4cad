#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The converted records as the window shows them (every line ending in CR LF), kept in a temporary
// file instead of memory: private to the user, gone from its folder at once, and removed for good
// when the last holder lets go. One thread appends while others read what was written before it:
// a save or a rewrite reads pieces of it, and the output view maps it and touches only the lines
// it paints, so the window's memory does not grow with the text.
class RecordsFile
{
public:
    // A new empty file in the temporary folder; null when none can be made.
    static std::shared_ptr<RecordsFile> Create();
    ~RecordsFile();
    RecordsFile(const RecordsFile&) = delete;
    RecordsFile& operator=(const RecordsFile&) = delete;

    // Adds text at the end (one thread at a time). False when the disk refused it (full, say): the
    // file then keeps what it had, and every later Append fails too.
    bool Append(QStringView text);
    // The characters written so far; safe to ask from any thread.
    qsizetype Size() const { return size_.load(std::memory_order_acquire); }
    // length characters from position from, as far as they were written; empty past the end or when
    // the file cannot be read.
    QString Read(qsizetype from, qsizetype length) const;
    // Reads the records a piece of at most most characters at a time (more when one line is longer),
    // in order, and hands each to piece, which returns false to stop. A piece ends after a record's
    // last line ("--------") when it holds one, else after a line end: a CR LF pair and a pair of
    // surrogates are never cut. False when piece stopped or the file could not be read.
    bool ForEachPiece(qsizetype most, const std::function<bool(QStringView piece)>& piece) const;
    // The first length characters (at most Size()) as they lie in the file, mapped into memory: a
    // page is read only when it is touched. Valid until the next Map asks for more than is mapped;
    // one thread maps (the window's). Empty when the mapping is refused.
    QStringView Map(qsizetype length);

private:
    explicit RecordsFile(int file) : file_(file) {}

    int file_ = -1;
    std::atomic<qsizetype> size_{0};
    bool failed_ = false; // an Append was refused; under the appending thread
    const char16_t* mapped_ = nullptr;
    size_t mappedBytes_ = 0;
};
