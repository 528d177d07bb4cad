/*
 * Keeps a growing UTF-16 text in a temporary file instead of in memory. Append writes behind the
 * current end and only then raises size_, while the reading methods take the size once and stay
 * within it, so they never see half a piece. Reads and writes name their own offsets and share no
 * file position. Positions and lengths count UTF-16 units and become bytes only for the system
 * calls.
 */
#include "RecordsFile.h"

#include "NativePath.h"

#include <QDir>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype CharBytes = qsizetype(sizeof(char16_t));
// The mapping grows by at least this much, so that a text growing a piece at a time is not mapped
// again on every piece.
constexpr size_t SmallestMapping = size_t(64) << 20;

} // namespace

// Returns null when the file cannot be created. The name is removed at once; the open descriptor
// keeps the data until it is closed, so nothing is left behind even if the process dies.
std::shared_ptr<RecordsFile> RecordsFile::Create()
{
    QByteArray name = convert::EncodeNativePath(QDir::temp().filePath(u"perunoa-shown-XXXXXX"_s));
    const int file = ::mkostemp(name.data(), O_CLOEXEC);
    if (file < 0)
        return nullptr;
    ::unlink(name.constData());
    return std::shared_ptr<RecordsFile>(new RecordsFile(file));
}

// Views handed out by Map end here with the mapping.
RecordsFile::~RecordsFile()
{
    if (mapped_ != nullptr)
        ::munmap(const_cast<char16_t*>(mapped_), mappedBytes_);
    ::close(file_);
}

bool RecordsFile::Append(QStringView text)
{
    // After one failed write nothing more is accepted, so the text never continues past a gap;
    // what came before stays readable.
    if (failed_)
        return false;
    const auto* bytes = reinterpret_cast<const char*>(text.utf16());
    qint64 left = text.size() * CharBytes;
    // The offset comes from the size before this text, so two Appends must not overlap in time.
    off_t at = off_t(Size() * CharBytes);
    while (left > 0) {
        const ssize_t written = ::pwrite(file_, bytes, size_t(left), at);
        if (written < 0 && errno == EINTR)
            continue;
        // Bytes of this text already written stay uncounted, because size_ is not raised.
        if (written <= 0) {
            failed_ = true;
            return false;
        }
        bytes += written;
        left -= written;
        at += written;
    }
    // Release order makes the written bytes visible to a reader that acquires the new size.
    size_.fetch_add(text.size(), std::memory_order_release);
    return true;
}

QString RecordsFile::Read(qsizetype from, qsizetype length) const
{
    const qsizetype size = Size();
    // With a size of 10, from 8 and length 5 give the last 2 units.
    from = std::clamp<qsizetype>(from, 0, size);
    length = std::clamp<qsizetype>(length, 0, size - from);
    QString text(length, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<char*>(text.data());
    for (qint64 done = 0; done < length * CharBytes;) {
        const ssize_t got =
            ::pread(file_, bytes + done, size_t(length * CharBytes - done), off_t(from * CharBytes + done));
        if (got < 0 && errno == EINTR)
            continue;
        // An error or an early end gives an empty text, never a partly filled one.
        if (got <= 0)
            return QString();
        done += got;
    }
    return text;
}

// Returns false when a read fails or when piece asks to stop. A piece can be longer than most,
// since the carried rest is put before the next read.
bool RecordsFile::ForEachPiece(qsizetype most, const std::function<bool(QStringView piece)>& piece) const
{
    const qsizetype size = Size();
    most = std::max<qsizetype>(most, 2);
    QString carried; // the end of the piece before, after its last cut
    for (qsizetype at = 0; at < size || !carried.isEmpty();) {
        const QString read = Read(at, std::min(most, size - at));
        if (read.isEmpty() && at < size)
            return false;
        at += read.size();
        QString text = carried.isEmpty() ? read : carried + read;
        carried.clear();
        qsizetype cut = text.size();
        // Before the end, the cut prefers the last record end, then the last line end. Without
        // either, text gathers to four times most and is then cut anyway, one unit earlier if that
        // would split "\r\n" or a surrogate pair. "AB\n--------\r\nCD" is cut at 13, and "CD" is
        // carried over.
        if (at < size) {
            static const QString recordEnd = u"\n--------\r\n"_s;
            if (const qsizetype end = text.lastIndexOf(recordEnd); end >= 0)
                cut = end + recordEnd.size();
            else if (const qsizetype line = text.lastIndexOf(u'\n'); line >= 0)
                cut = line + 1;
            else if (text.size() < most * 4)
                cut = 0; // one long line: read on
            else if (text.back() == u'\r' || text.back().isHighSurrogate())
                cut = text.size() - 1;
        }
        carried = text.sliced(cut);
        // The view points into text and is valid only during the call.
        if (cut > 0 && !piece(QStringView(text).first(cut)))
            return false;
    }
    return true;
}

// The view lasts until a later call has to map more, which unmaps the old range. An empty view
// means either no text or a failed mapping.
QStringView RecordsFile::Map(qsizetype length)
{
    length = std::clamp<qsizetype>(length, 0, Size());
    if (length == 0)
        return {};
    const size_t needed = size_t(length * CharBytes);
    if (needed > mappedBytes_) {
        if (mapped_ != nullptr)
            ::munmap(const_cast<char16_t*>(mapped_), mappedBytes_);
        // Cleared before mapping anew, so that after a failure the next call starts afresh and the
        // destructor unmaps nothing.
        mapped_ = nullptr;
        mappedBytes_ = 0;
        // Room to grow: the pages past the end of the file are never touched before they are written.
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        // Doubled, but at least 64 MiB, then rounded up to whole pages: 10 MiB needed maps 64, 40
        // maps 80.
        const size_t bytes = (std::max(needed * 2, SmallestMapping) + page - 1) / page * page;
        void* mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, file_, 0);
        if (mapping == MAP_FAILED)
            return {};
        mapped_ = static_cast<const char16_t*>(mapping);
        mappedBytes_ = bytes;
    }
    return QStringView(mapped_, length);
}
