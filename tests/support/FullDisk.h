#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A small file system of the test's own that can be filled up: a tmpfs mounted on a temporary
// folder, unmounted again when the object goes. Mounting needs the right to (root, say); without
// it Mounted() is false and Problem() tells why, so the test can skip with that message.
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const QString& Problem() const { return problem_; }
    // The mounted folder.
    QString Path() const { return folder_.path(); }
    // Writes a file (before Fill) and returns its path.
    QString Write(const QString& name, const QByteArray& bytes);
    // Takes up every free byte, so that the next write fails with "no space left on device".
    void Fill();
    // Takes up all but about bytes of the free space (whole pages of 4096), so that a write fails
    // part way, once those are used.
    void FillLeaving(qint64 bytes);

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString problem_;
};
