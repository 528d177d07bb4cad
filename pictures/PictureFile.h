#pragma once

// Writing one picture below the picture folder without ever going through a symbolic link: every
// folder of the name is opened (and made when missing) from the picture folder down with links
// refused, and the body goes to a hidden temporary file in the last folder that is renamed over the
// picture's own name only once it is whole.

#include <QByteArray>
#include <QString>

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

// A warning (Japanese) when the picture folder is missing or cannot be written, or empty. An empty
// folder (the current one) is looked at as it is.
QString PictureFolderWarning(const QString& folder);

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
