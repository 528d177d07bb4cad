/*
 * Overwrites the start of a file and restores its times, trying again until the change time
 * differs from the one it had at first.
 */
#include "QuietEdit.h"

#include <QFile>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool EditQuietly(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before;
    // More bytes than the file holds would make it grow, and the size has to stay the same.
    if (::stat(native.constData(), &before) != 0 || before.st_size < bytes.size())
        return false;
    // At 2 ms a try, the clock gets about two seconds or more to move on.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        struct stat after;
        if (!written || ::utimensat(AT_FDCWD, native.constData(), times, 0) != 0 ||
            ::stat(native.constData(), &after) != 0)
            return false;
        // utimensat cannot set the change time back. Once it has moved, the result depends on size
        // and modification time being exactly as before.
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                   after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
