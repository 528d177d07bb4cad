// Picture names from an export and picture addresses from a body, judged, placed and rewritten as a
// run does: traps when a name that is taken would be written outside the picture folder (a ".."
// segment, a NUL, a separator in a segment), or when the server would be asked for another path
// than the file that is written.
//
// The first byte chooses how the rest is read: 0 an img_file name (UTF-8), 1 a name as raw UTF-16
// (lone surrogates, every control character), 2 the part of a body address below the blog, 3 a whole
// body.

#include "BodyPictures.h"
#include "NativePath.h"
#include "PictureFile.h"
#include "PictureName.h"
#include "PictureRetrieval.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

const QString Blog = QStringLiteral("http://blog.example.jp/b/");
const QString Folder = QStringLiteral("/p/");
const QString NewBase = QStringLiteral("https://new.example/");

[[noreturn]] void Fail()
{
    __builtin_trap();
}

// A name that is taken: the file lands below the folder, and the request asks for exactly its path.
void CheckPlace(const QString& name, bool fromBody)
{
    const convert::PicturePlace place = convert::PlacePicture(Blog, Folder, name, fromBody);
    if (!place.IsSafe())
        return;
    if (place.Destination != Folder + place.Name)
        Fail();
    const convert::PictureWalk walk = convert::WalkOfPicture(Folder, place.Name);
    if (walk.Root != Folder || walk.Segments.isEmpty())
        Fail();
    QByteArrayList fileSegments;
    for (const QString& segment : walk.Segments) {
        const QByteArray bytes = convert::EncodeNativePath(segment);
        if (bytes.isEmpty() || bytes == "." || bytes == ".." || bytes.contains('/') || bytes.contains('\0'))
            Fail();
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                Fail();
        }
        fileSegments.append(bytes);
    }
    if (fromBody && !convert::HasPictureExtension(walk.Segments.constLast()))
        Fail();

    const QUrl& address = place.Address;
    if (!address.isValid() || address.scheme() != QStringLiteral("http") ||
        address.host() != QStringLiteral("blog.example.jp") || address.port() != -1 || address.hasQuery() ||
        address.hasFragment())
        Fail();
    const QString path = address.path(QUrl::FullyEncoded);
    if (!path.startsWith(QStringLiteral("/b/")))
        Fail();
    const QByteArrayList requestSegments = path.mid(3).toLatin1().split('/');
    if (requestSegments.size() != fileSegments.size())
        Fail();
    for (qsizetype i = 0; i < requestSegments.size(); ++i) {
        // A server takes "." and ".." (written plainly or escaped) as steps, and "%2F" as a separator.
        const QByteArray decoded = QByteArray::fromPercentEncoding(requestSegments[i]);
        if (decoded != fileSegments[i])
            Fail();
    }
}

void CheckBody(const QString& body)
{
    QSet<QString> names;
    for (const convert::BodyReference& reference : convert::FindBodyReferences(body, Blog)) {
        if (reference.Start < 0 || reference.Start > reference.NameStart || reference.NameStart > reference.End ||
            reference.End > body.size())
            Fail();
        if (!reference.Refusal.isEmpty())
            continue;
        // A reference that is taken is a usable name: the retrieval never refuses it afterwards.
        if (!convert::PlacePicture(Blog, Folder, reference.Name, true).IsSafe())
            Fail();
        CheckPlace(reference.Name, true);
        names.insert(reference.Name);
    }
    // The rewritten body points at the new home of exactly the path each file was written to.
    QSet<QString> rewritten;
    const QString after = convert::RewritePictureAddresses(body, Blog, NewBase, names, nullptr, &rewritten);
    if (rewritten != names)
        Fail();
    for (const QString& name : names) {
        if (!after.contains(NewBase + convert::EncodePicturePath(name)))
            Fail();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    switch (data[0] % 4) {
    case 0: {
        const QString name = convert::TrimPictureName(QString::fromUtf8(rest, length));
        CheckPlace(name, false);
        CheckPlace(name, true);
        break;
    }
    case 1: {
        const QString name(reinterpret_cast<const QChar*>(rest), length / 2);
        CheckPlace(name, false);
        CheckPlace(name, true);
        break;
    }
    case 2:
        CheckBody(QStringLiteral("<img src=\"") + Blog + QString::fromUtf8(rest, length) + QStringLiteral("\">"));
        break;
    default:
        CheckBody(QString::fromUtf8(rest, length));
        break;
    }
    return 0;
}
