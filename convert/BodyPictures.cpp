/*
 * Searches body text for the blog's address followed by a picture file name, wherever it stands,
 * not only in HTML attributes. FindBodyReferences returns offsets and percent-decoded names, and
 * the other two functions both work from its result, so a picture is requested and later rewritten
 * under the same name. The rewriting needs the set of names that arrived and changes only the
 * blog's part of those addresses.
 */
#include "BodyPictures.h"

#include "PictureName.h"

#include <QUrl>

#include <array>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// "//host/path/" of the blog's address, the part every reference must carry.
QString BlogStem(const QString& blogUrl)
{
    const QUrl url(blogUrl.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return {};
    QString stem = u"//"_s + url.authority(QUrl::FullyEncoded) + url.path(QUrl::FullyEncoded);
    if (!stem.endsWith(u'/'))
        stem += u'/';
    return stem;
}

bool EndsAddress(QChar c)
{
    return c.isSpace() || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'(' || c == u')' || c == u'\\' ||
           c == u'[' || c == u']' || c == u'{' || c == u'}' || c == u'|' || c == u'^' || c == u'`';
}

bool IsPictureFile(QStringView name)
{
    static const std::array<QStringView, 8> extensions = {u".jpg",  u".jpeg", u".png", u".gif",
                                                          u".webp", u".bmp",  u".svg", u".jpe"};
    for (QStringView extension : extensions) {
        if (name.endsWith(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

std::vector<BodyReference> FindBodyReferences(QStringView text, const QString& blogUrl)
{
    std::vector<BodyReference> references;
    const QString stem = BlogStem(blogUrl);
    if (stem.isEmpty())
        return references;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(stem, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        from = at + stem.size();
        qsizetype start = at;
        if (at >= 6 && text.mid(at - 6, 6).compare(u"https:", Qt::CaseInsensitive) == 0)
            start = at - 6;
        else if (at >= 5 && text.mid(at - 5, 5).compare(u"http:", Qt::CaseInsensitive) == 0)
            start = at - 5;
        // Part of a longer host ("//xblog.example.jp") or of something else ("a//blog...") is not a reference.
        if (start > 0 && !EndsAddress(text[start - 1]) && text[start - 1] != u'=')
            continue;
        qsizetype end = from;
        while (end < text.size() && !EndsAddress(text[end]))
            ++end;
        QStringView rest = text.sliced(from, end - from);
        // from stays just after the stem, so an address inside the query is still found: in
        // "//host/b/go?u=//host/b/x.jpg" the second one counts, as "=" may stand before it.
        if (rest.contains(u'?'))
            continue;
        qsizetype stop = end;
        if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
            rest = rest.first(hash);
            stop = from + hash;
        }
        const QString name = QUrl::fromPercentEncoding(rest.toUtf8());
        if (name.isEmpty() || !IsPictureFile(name))
            continue;
        references.push_back({start, from, stop, name});
        from = end;
    }
    return references;
}

std::vector<PictureRequest> BodyPictureRequests(const std::vector<EntryPictures>& entries, const QString& blogUrl,
                                                const std::vector<PictureRequest>& named)
{
    QSet<QString> seen;
    for (const PictureRequest& request : named)
        seen.insert(request.Name);
    std::vector<PictureRequest> requests;
    for (const EntryPictures& entry : entries) {
        for (const QString& body : entry.Bodies) {
            for (const BodyReference& reference : FindBodyReferences(body, blogUrl)) {
                // The first entry that mentions a name makes the request, under its own entry
                // number.
                if (seen.contains(reference.Name))
                    continue;
                seen.insert(reference.Name);
                requests.push_back({entry.EntryNumber, reference.Name, true});
            }
        }
    }
    return requests;
}

QString RewritePictureAddresses(QStringView text, const QString& blogUrl, const QString& newBase,
                                const QSet<QString>& arrived, QStringList* kept)
{
    QString result;
    qsizetype copied = 0;
    for (const BodyReference& reference : FindBodyReferences(text, blogUrl)) {
        // Nothing is copied here: copied stays put, so the unchanged address goes out with the
        // next slice. kept gets the name once per reference, repeats included.
        if (!arrived.contains(reference.Name)) {
            if (kept)
                kept->append(reference.Name);
            continue;
        }
        result += text.sliced(copied, reference.Start - copied);
        // Only Start to NameStart is replaced and the name keeps its written spelling, so newBase
        // must bring its own closing "/".
        result += newBase;
        copied = reference.NameStart;
    }
    // NameStart always lies past the stem, so 0 means that no reference was replaced.
    if (copied == 0)
        return text.toString();
    result += text.sliced(copied);
    return result;
}

} // namespace convert
