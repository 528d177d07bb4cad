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

} // namespace convert
