/*
 * Places one picture by way of directory descriptors. Create splits folder and name into a walk,
 * opens the walk's folders one relative to the other, and returns a PictureFile that owns the last
 * folder and a new staging file inside it. Write fills that file, and Commit closes it and renames
 * it relative to the same descriptor, so a folder swapped for a link in the meantime doesn't
 * redirect the rename. A problem met by Write or Commit stays in the object and makes later calls
 * to either fail. The two checks of the picture folder work from its path and create nothing.
 */
#include "PictureFile.h"

#include "ExportWriter.h"
#include "NativePath.h"

#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

QString SystemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

PictureFileProblem Failed(const QString& path, int error)
{
    return {PictureFileProblem::Kind::Failed,
            WriteFailureMessage(path, WriteFailureReason(path, SystemMessage(error)))};
}

PictureFileProblem Failed(const QString& path, const QString& reason)
{
    return {PictureFileProblem::Kind::Failed, WriteFailureMessage(path, reason)};
}

PictureFileProblem LinkInTheWay(const QString& path)
{
    return {PictureFileProblem::Kind::Link,
            u"「%1」はシンボリックリンクなので、その先には画像を書き込みません。"_s.arg(DisplayNativePath(path))};
}

// A failed fstatat answers false, so a missing name counts as no link.
bool IsLink(int folder, const QByteArray& name)
{
    struct stat info = {};
    return fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

using Walk = PictureWalk;

Walk Split(const QString& folder, const QString& name)
{
    return WalkOfPicture(folder, name);
}

// Owns one descriptor, or none at -1, so the early returns of the walk and of Create close what
// they opened. Release gives the descriptor away without closing it.
class FolderHandle
{
public:
    explicit FolderHandle(int fd = -1) : fd_(fd) {}
    ~FolderHandle() { Reset(-1); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Opens the folder that will hold the file, from Root down, refusing links and making missing
// folders when make is set. path receives the path walked so far (for messages).
int OpenLastFolder(const Walk& walk, bool make, QString& path, PictureFileProblem& problem)
{
    path = walk.Root;
    // An empty path can't be opened, so the current folder is named ".". Links are followed here,
    // unlike in the segments below.
    const QByteArray root = walk.Root.isEmpty() ? QByteArray(".") : EncodeNativePath(walk.Root);
    FolderHandle folder(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        const int error = errno;
        // The root itself is not made here, even with make set; only the segments below it are.
        problem = error == ENOENT ? Failed(walk.Root, u"画像保存用フォルダがありません"_s) : Failed(walk.Root, error);
        return -1;
    }
    // Stops before the last segment, which is the file's own name.
    for (qsizetype i = 0; i + 1 < walk.Segments.size(); ++i) {
        path += walk.Segments[i] + u'/';
        const QByteArray segment = EncodeNativePath(walk.Segments[i]);
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // Opened first, made only when missing: most pictures go to folders an earlier one made.
        int next = ::openat(folder.Get(), segment.constData(), flags);
        if (next < 0 && errno == ENOENT && make) {
            // EEXIST means someone else made the folder since the first openat. The second openat
            // uses the same flags, so a link that appeared there is still refused.
            if (::mkdirat(folder.Get(), segment.constData(), 0777) != 0 && errno != EEXIST) {
                problem = Failed(path, errno);
                return -1;
            }
            next = ::openat(folder.Get(), segment.constData(), flags);
        }
        if (next < 0) {
            // Saved first, because the fstatat inside IsLink may overwrite errno.
            const int error = errno;
            // With O_DIRECTORY and O_NOFOLLOW together a link can fail with ENOTDIR, just as a
            // plain file does, so the link has to be ruled out before that error is read.
            if (IsLink(folder.Get(), segment))
                problem = LinkInTheWay(path.chopped(1));
            else if (error == ENOTDIR)
                problem = Failed(path.chopped(1), u"同じ名前のファイルがあってフォルダを作れません"_s);
            else
                problem = Failed(path, error);
            return -1;
        }
        folder.Reset(next);
    }
    return folder.Release();
}

QByteArray StagingName()
{
    return ".perunoa-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
}

} // namespace

// Folder "out/img" with name "2004/./x.jpg" gives Root "out/" and the segments "img2004" and
// "x.jpg". Without a "/" in folder, slash is -1, Root stays empty and mid(0) takes the whole
// folder. A ".." is kept as a segment, so the name must have been judged before.
PictureWalk WalkOfPicture(const QString& folder, const QString& name)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    PictureWalk walk;
    walk.Root = slash >= 0 ? folder.left(slash + 1) : QString();
    const QString rest = folder.mid(slash + 1) + name;
    for (const QString& segment : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (segment != u".")
            walk.Segments.append(segment);
    }
    return walk;
}

QString PictureFolderWarning(const QString& folder)
{
    const QByteArray path = folder.isEmpty() ? QByteArray(".") : EncodeNativePath(folder);
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return u"画像保存用フォルダ「%1」がありません。このままでは画像を保存できません。"_s.arg(
            DisplayNativePath(folder));
    // Adding an entry to a folder takes both write and search permission.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return u"画像保存用フォルダ「%1」に書き込めません。このままでは画像を保存できません。"_s.arg(
            DisplayNativePath(folder));
    return {};
}

PictureFolderState JudgePictureFolder(const QString& folder)
{
    using Kind = PictureFolderState::Kind;
    const QString shown = DisplayNativePath(folder);
    const PictureFolderState cannotMake{Kind::CannotMake, u"画像の保存先フォルダ「%1」を作れません。"_s.arg(shown)};
    QByteArray path = folder.isEmpty() ? QByteArray(".") : EncodeNativePath(folder);
    // Without its final "/", so that a link standing for the folder is seen as one.
    while (path.endsWith('/') && path.size() > 1)
        path.chop(1);
    struct stat info = {};
    if (::lstat(path.constData(), &info) == 0) {
        // lstat also succeeds on a link that leads nowhere; stat follows it and fails, which tells
        // the two apart.
        if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return cannotMake;
        if (::access(path.constData(), W_OK | X_OK) != 0)
            return {Kind::Unwritable, PictureFolderWarning(folder)};
        return {};
    }
    if (errno != ENOENT)
        return cannotMake;
    // Missing: the run makes it and every folder above it that is missing, from the nearest one that exists.
    QByteArray above = path;
    // Climbs one level a turn: "a/b/c" is followed by "a/b", "a" and ".", while an absolute path
    // ends at "/". lstat makes a dangling link stop the climb, and the stat below then rejects it.
    while (true) {
        const qsizetype slash = above.lastIndexOf('/');
        above = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : above.left(slash);
        if (::lstat(above.constData(), &info) == 0)
            break;
        if (errno != ENOENT)
            return cannotMake;
    }
    if (::stat(above.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        ::access(above.constData(), W_OK | X_OK) != 0)
        return cannotMake;
    return {Kind::WillMake,
            u"画像保存用フォルダ「%1」はまだありません。変換のときに作ってから保存します。"_s.arg(shown)};
}

// Takes over both descriptors; the object closes them from here on.
PictureFile::PictureFile(int folder, QByteArray stagingName, QByteArray finalName, int file, QString path)
    : folder_(folder), stagingName_(std::move(stagingName)), finalName_(std::move(finalName)), file_(file),
      path_(std::move(path))
{}

PictureFile::~PictureFile()
{
    // Must come before the folder is closed, since the staging file is unlinked relative to it.
    Discard();
    if (folder_ >= 0)
        ::close(folder_);
}

// Refuses a link or a folder under the final name before any byte is written; a regular file there
// is accepted and replaced by Commit. Subfolders made on the way stay even when a later step
// fails.
std::unique_ptr<PictureFile> PictureFile::Create(const QString& folder, const QString& name,
                                                 PictureFileProblem& problem)
{
    problem = {};
    const Walk walk = Split(folder, name);
    if (walk.Segments.isEmpty()) {
        problem = Failed(folder + name, u"ファイル名がありません"_s);
        return nullptr;
    }
    QString path;
    FolderHandle last(OpenLastFolder(walk, true, path, problem));
    if (last.Get() < 0)
        return nullptr;
    path += walk.Segments.constLast();
    const QByteArray finalName = EncodeNativePath(walk.Segments.constLast());
    struct stat info = {};
    if (fstatat(last.Get(), finalName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            problem = LinkInTheWay(path);
            return nullptr;
        }
        if (S_ISDIR(info.st_mode)) {
            problem = Failed(path, u"同じ名前のフォルダがあります"_s);
            return nullptr;
        }
    }
    QByteArray staging;
    int file = -1;
    // O_EXCL ensures the staging file is a new one, so Discard can't remove somebody else's. Only
    // a name already taken is tried again, up to eight times in all; after the loop errno still
    // belongs to the last openat.
    for (int attempt = 0; attempt < 8 && file < 0; ++attempt) {
        staging = StagingName();
        file = ::openat(last.Get(), staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST)
            break;
    }
    if (file < 0) {
        problem = Failed(path, errno);
        return nullptr;
    }
    return std::unique_ptr<PictureFile>(new PictureFile(last.Release(), staging, finalName, file, path));
}

// A link under the final name counts as absent, so a caller that skips existing pictures goes on
// to Create, which reports the link. A folder of that name counts as existing.
bool PictureFile::Exists(const QString& folder, const QString& name)
{
    const Walk walk = Split(folder, name);
    if (walk.Segments.isEmpty())
        return false;
    QString path;
    PictureFileProblem problem;
    FolderHandle last(OpenLastFolder(walk, false, path, problem));
    if (last.Get() < 0)
        return false;
    struct stat info = {};
    const QByteArray finalName = EncodeNativePath(walk.Segments.constLast());
    return fstatat(last.Get(), finalName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode);
}

bool PictureFile::Write(const char* data, qint64 size)
{
    if (file_ < 0 || problem_.IsProblem())
        return false;
    // write may take less than it was given: if 100000 of 262144 bytes go out, the next turn
    // offers the remaining 162144. size_ counts what was really written, even when a later turn
    // fails.
    while (size > 0) {
        const ssize_t written = ::write(file_, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            problem_ = Failed(path_, errno);
            return false;
        }
        data += written;
        size -= written;
        size_ += written;
    }
    return true;
}

bool PictureFile::Commit()
{
    if (file_ < 0 || problem_.IsProblem())
        return false;
    // Cleared before closing, so that Discard doesn't close the same number again when close
    // reports an error.
    const int file = std::exchange(file_, -1);
    // close can report a write error that came late, so it is checked before the picture gets its
    // name.
    if (::close(file) != 0) {
        problem_ = Failed(path_, errno);
        Discard();
        return false;
    }
    // A link put there while the body arrived is refused too; rename would only replace the link,
    // but the user did not ask for that either.
    if (IsLink(folder_, finalName_)) {
        problem_ = LinkInTheWay(path_);
        Discard();
        return false;
    }
    // Both names lie in one folder, so an existing picture is replaced in a single step and never
    // seen half written.
    if (::renameat(folder_, stagingName_.constData(), folder_, finalName_.constData()) != 0) {
        problem_ = Failed(path_, errno);
        Discard();
        return false;
    }
    // Keeps Discard and the destructor from unlinking the staging name after the rename.
    committed_ = true;
    return true;
}

// Can be called repeatedly: Commit calls it on failure and the destructor calls it again, finding
// file_ at -1 and the name empty. Afterwards Write and Commit return false.
void PictureFile::Discard()
{
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    if (!committed_ && !stagingName_.isEmpty() && folder_ >= 0) {
        ::unlinkat(folder_, stagingName_.constData(), 0);
        stagingName_.clear();
    }
}

} // namespace convert
