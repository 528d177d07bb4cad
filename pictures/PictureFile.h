#pragma once

// Writing one picture below the picture folder without ever going through a symbolic link: every
// folder of the name is opened (and made when missing) from the picture folder down with links
// refused, and the body goes to a hidden temporary file in the last folder that is renamed over the
// picture's own name only once it is whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace convert {

// Why a picture could not be placed: Link when a symbolic link stands where the name leads (the
// name is then refused), Failed when the folder or file cannot be made or written.
struct PictureFileProblem
{
    enum class Kind
    {
        None,
        Link,
        Failed,
    };
    Kind What = Kind::None;
    QString Detail; // Japanese

    bool IsProblem() const { return What != Kind::None; }
};

// The folder a picture's walk starts from and the rest of the path below it. The picture folder is
// joined to the name as it is (a folder without its final "/" gives "/picsa.jpg"), so the walk
// starts at the last "/" of the folder; that folder may itself be reached through links. Empty and
// "." segments are left out.
struct PictureWalk
{
    QString Root;         // empty: the current folder
    QStringList Segments; // the folders below Root, then the file's own name
};
PictureWalk WalkOfPicture(const QString& folder, const QString& name);

// A warning (Japanese) when the picture folder is missing or cannot be written, or empty. An empty
// folder (the current one) is looked at as it is.
QString PictureFolderWarning(const QString& folder);

// What a command-line run finds of its picture folder before it starts, judged once for --check and
// for the run alike: Ready (a folder it can write in), Unwritable (a folder it cannot write in; the
// run goes on and every picture fails), WillMake (missing, and the nearest folder above it that
// exists can be written in), CannotMake (something that is not a folder is in the way, a link
// that leads nowhere, or no writable folder above). Message (Japanese, no final LF) for all but Ready.
struct PictureFolderState
{
    enum class Kind
    {
        Ready,
        Unwritable,
        WillMake,
        CannotMake,
    };
    Kind What = Kind::Ready;
    QString Message;
};
PictureFolderState JudgePictureFolder(const QString& folder);

class PictureFile
{
public:
    ~PictureFile(); // removes the temporary file unless it was committed
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Opens the temporary file for folder + name, making the subfolders the name asks for. The picture
    // folder itself may be a link (the user chose it); below it nothing may be one. name must be safe
    // (IsSafePictureName); "/" separates its folders.
    static std::unique_ptr<PictureFile> Create(const QString& folder, const QString& name, PictureFileProblem& problem);

    // Whether folder + name already names something, links below the folder never followed.
    static bool Exists(const QString& folder, const QString& name);

    bool Write(const char* data, qint64 size); // false: see Problem()
    bool Commit();                             // renames the file into place; false: see Problem()
    void Discard();                            // removes the temporary file now
    qint64 Size() const { return size_; }
    const PictureFileProblem& Problem() const { return problem_; }

private:
    PictureFile(int folder, QByteArray stagingName, QByteArray finalName, int file, QString path);

    int folder_ = -1; // the last folder of the name, opened without following links
    QByteArray stagingName_;
    QByteArray finalName_;
    int file_ = -1;
    QString path_; // for messages
    qint64 size_ = 0;
    bool committed_ = false;
    PictureFileProblem problem_;
};

} // namespace convert
