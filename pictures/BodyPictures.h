#pragma once

// The pictures that bodies reference on the blog's own address, and pointing those references at
// the pictures' new home once they have arrived.

#include "PictureRetrieval.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace convert {

// One address in a text that starts with the blog's address (maglogURL: its host and path prefix,
// with http:, https: or neither before the "//") and names a picture file below it.
struct BodyReference
{
    qsizetype Start = 0;     // where the address starts in the text
    qsizetype NameStart = 0; // where the part after the blog's address starts
    qsizetype End = 0;
    QString Name; // that part, percent-decoded: the picture's name below the blog and the picture folder
};

// The picture references of text (a decoded body): addresses on blogUrl's host below its path whose
// file name ends in a picture's extension (jpg, jpeg, png, gif, webp, bmp, svg, in any case) and that
// carry no query. Other hosts are never taken.
std::vector<BodyReference> FindBodyReferences(QStringView text, const QString& blogUrl);

// The body pictures of the entries as requests, after the named pictures (img_file1 to 3): each name
// once over the whole list, names the entries' own fields already ask for left out.
std::vector<PictureRequest> BodyPictureRequests(const std::vector<EntryPictures>& entries, const QString& blogUrl,
                                                const std::vector<PictureRequest>& named);

// Replaces blogUrl by newBase in every reference of text whose picture arrived; the names of the
// references left as they were (not arrived) are added to kept.
QString RewritePictureAddresses(QStringView text, const QString& blogUrl, const QString& newBase,
                                const QSet<QString>& arrived, QStringList* kept);

// The pictures a run asks for: the entries' named pictures (PictureRequests), then, with
// options.BodyPictures, those their bodies reference below options.BlogUrl (BodyPictureRequests).
std::vector<PictureRequest> RunPictureRequests(const std::vector<EntryPictures>& entries,
                                               const RetrievalOptions& options);

// The names of the pictures of results that arrived or were already there.
QSet<QString> ArrivedPictureNames(const std::vector<PictureResult>& results);

// The new home of the pictures as the user gives it: an address with a scheme and a host, returned
// ending in "/" (added when missing); empty when text is no such address.
QString PictureRewriteBase(const QString& text);

// Rewrites import records one line at a time, in order: in the body lines (after "BODY:" or
// "EXTENDED BODY:", up to a "-----" line) the references on blogUrl whose picture arrived point at
// newBase (RewritePictureAddresses); every other character stays as it was.
class RecordPictureRewriter
{
public:
    RecordPictureRewriter(QString blogUrl, QString newBase, QSet<QString> arrived);

    // One line without its line end; the line as it is to be written.
    QString Line(QStringView line);
    // The names of the references left as they were (their picture did not arrive), each once.
    QStringList Kept() const;

private:
    QString blogUrl_;
    QString newBase_;
    QSet<QString> arrived_;
    bool inBody_ = false;
    QStringList kept_;
};

// The whole text of import records rewritten as RecordPictureRewriter does (lines ending in LF or
// CR LF, both kept); the names of references left as they were go to kept, each once.
QString RewriteRecordPictures(QStringView records, const QString& blogUrl, const QString& newBase,
                              const QSet<QString>& arrived, QStringList* kept = nullptr);

} // namespace convert
