#pragma once

// The pictures that bodies reference on the blog's own address, and pointing those references at
// the pictures' new home once they have arrived.

#include "PictureRetrieval.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace convert {

// One address in a text below the blog's address (maglogURL) that names a picture file.
struct BodyReference
{
    qsizetype Start = 0;     // where the address starts in the text
    qsizetype NameStart = 0; // where the part after the blog's address starts
    qsizetype End = 0;
    // That part, percent-decoded as UTF-8 and judged by JudgePictureName: the picture's name below
    // the blog and the picture folder; for a refused reference, the part as it can be shown.
    QString Name;
    QString Refusal; // why the reference cannot be fetched (Japanese phrase); empty when it can
};

// The picture references of text (a decoded body): the values of src and href attributes whose
// whole address lies below blogUrl as URLs are compared (http, https or neither as the blog's
// scheme, the same host and port, the blog's path exactly; BlogPlace), carry no query, and name a
// file with a picture's extension (HasPictureExtension). A reference whose part below the blog is
// not UTF-8 once decoded, writes a separator as an escape, or is refused by JudgePictureName comes
// with its Refusal.
std::vector<BodyReference> FindBodyReferences(QStringView text, const QString& blogUrl);

// The body pictures of the entries as requests, after the named pictures (img_file1 to 3): each name
// once over the whole list, names the entries' own fields already ask for left out.
std::vector<PictureRequest> BodyPictureRequests(const std::vector<EntryPictures>& entries, const QString& blogUrl,
                                                const std::vector<PictureRequest>& named);

// Replaces blogUrl by newBase in every reference of text whose picture arrived; the names of the
// references left as they were (not arrived, refused) are added to kept, those rewritten to
// rewritten.
QString RewritePictureAddresses(QStringView text, const QString& blogUrl, const QString& newBase,
                                const QSet<QString>& arrived, QStringList* kept, QSet<QString>* rewritten = nullptr);

// Points every reference of text below blogUrl whose picture has an address of its own in addresses
// (name -> whole new address, as a media library gives each file one) at that address; the names of
// the references left as they were (no address, refused) are added to kept, those rewritten to
// rewritten.
QString RewritePictureReferences(QStringView text, const QString& blogUrl, const QHash<QString, QString>& addresses,
                                 QStringList* kept = nullptr, QSet<QString>* rewritten = nullptr);

// The pictures a run asks for: the entries' named pictures (PictureRequests), then, with
// options.BodyPictures, those their bodies reference below options.BlogUrl (BodyPictureRequests).
std::vector<PictureRequest> RunPictureRequests(const std::vector<EntryPictures>& entries,
                                               const RetrievalOptions& options);

// The names of the pictures of results that arrived or were already there.
QSet<QString> ArrivedPictureNames(const std::vector<PictureResult>& results);

// The new home of the pictures as the user gives it: an address with a scheme and a host, returned
// ending in "/" (added when missing); empty when text is no such address.
QString PictureRewriteBase(const QString& text);

// What rewriting did, as a line for the run's report (Japanese, ending in LF): that the references
// now point below newBase, or, when no reference was rewritten, that nothing was.
QString PictureRewriteSummary(qsizetype rewrittenPictures, const QString& newBase);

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
    // The names of the pictures whose references were rewritten so far.
    QSet<QString> Rewritten() const;

private:
    QString blogUrl_;
    QString newBase_;
    QSet<QString> arrived_;
    bool inBody_ = false;
    QStringList kept_;
    QSet<QString> rewritten_;
};

// The whole text of import records rewritten as RecordPictureRewriter does (lines ending in LF or
// CR LF, both kept); the names of references left as they were go to kept, each once, and those of
// the pictures whose references were rewritten to rewritten.
QString RewriteRecordPictures(QStringView records, const QString& blogUrl, const QString& newBase,
                              const QSet<QString>& arrived, QStringList* kept = nullptr,
                              QSet<QString>* rewritten = nullptr);

} // namespace convert
