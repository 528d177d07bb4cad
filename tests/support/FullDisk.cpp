/*
 * Mounts a 256 KiB tmpfs over a temporary folder and uses up its space with a file named filler,
 * so that writes inside it run out of room. The constructor mounts it or records a reason for
 * Problem(), and the destructor detaches what was mounted.
 */
#include "FullDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

FullDisk::FullDisk()
{
    const QByteArray path = QFile::encodeName(folder_.path());
    if (!folder_.isValid()) {
        problem_ = QStringLiteral("no temporary folder");
        return;
    }
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=256k,mode=0700") != 0) {
        problem_ = QStringLiteral("a small file system cannot be mounted here: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

FullDisk::~FullDisk()
{
    // Detaching works even while a file in the mount is still open. This body runs before folder_
    // is destroyed, so the plain directory is back when it gets removed.
    if (mounted_)
        ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

QString FullDisk::Write(const QString& name, const QByteArray& bytes)
{
    const QString path = Path() + u'/' + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void FullDisk::Fill()
{
    const int fd = ::open(QFile::encodeName(Path() + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // A whole block can be refused while less would still fit, so the remainder is taken byte by
    // byte.
    while (::write(fd, block.constData(), 1) > 0) {
    }
    ::close(fd);
}

void FullDisk::FillLeaving(qint64 bytes)
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(Path()).constData(), &info) != 0)
        return;
    const qint64 page = 4096;
    qint64 left = qint64(info.f_bavail) * qint64(info.f_frsize) - bytes;
    // Rounded down to whole pages: with 262144 bytes free and 10000 wanted, 252144 becomes 249856,
    // which leaves 12288.
    left -= left % page;
    const int fd = ::open(QFile::encodeName(Path() + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(int(page), 'f');
    while (left > 0 && ::write(fd, block.constData(), size_t(block.size())) > 0)
        left -= page;
    ::close(fd);
}
