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
        if (!arrived.contains(reference.Name)) {
            if (kept)
                kept->append(reference.Name);
            continue;
        }
        result += text.sliced(copied, reference.Start - copied);
        result += newBase;
        copied = reference.NameStart;
    }
    if (copied == 0)
        return text.toString();
    result += text.sliced(copied);
    return result;
}

std::vector<PictureRequest> RunPictureRequests(const std::vector<EntryPictures>& entries,
                                               const RetrievalOptions& options)
{
    std::vector<PictureRequest> requests = PictureRequests(entries);
    if (options.BodyPictures) {
        std::vector<PictureRequest> more = BodyPictureRequests(entries, options.BlogUrl, requests);
        requests.insert(requests.end(), more.begin(), more.end());
    }
    return requests;
}

QSet<QString> ArrivedPictureNames(const std::vector<PictureResult>& results)
{
    QSet<QString> arrived;
    for (const PictureResult& result : results) {
        if (result.Outcome == PictureOutcome::Arrived || result.Outcome == PictureOutcome::AlreadyThere)
            arrived.insert(result.Request.Name);
    }
    return arrived;
}

QString PictureRewriteBase(const QString& text)
{
    const QUrl base(text, QUrl::StrictMode);
    if (text.isEmpty() || !base.isValid() || base.scheme().isEmpty() || base.host().isEmpty())
        return {};
    return text.endsWith(u'/') ? text : text + u'/';
}

RecordPictureRewriter::RecordPictureRewriter(QString blogUrl, QString newBase, QSet<QString> arrived)
    : blogUrl_(std::move(blogUrl)), newBase_(std::move(newBase)), arrived_(std::move(arrived))
{}

QString RecordPictureRewriter::Line(QStringView line)
{
    if (line == u"BODY:" || line == u"EXTENDED BODY:") {
        inBody_ = true;
        return line.toString();
    }
    if (line == u"-----")
        inBody_ = false;
    if (!inBody_ || !line.contains(u"//"))
        return line.toString();
    QStringList kept;
    QString rewritten = RewritePictureAddresses(line, blogUrl_, newBase_, arrived_, &kept);
    for (const QString& name : kept) {
        if (!kept_.contains(name))
            kept_.append(name);
    }
    return rewritten;
}

QStringList RecordPictureRewriter::Kept() const
{
    return kept_;
}

QString RewriteRecordPictures(QStringView records, const QString& blogUrl, const QString& newBase,
                              const QSet<QString>& arrived, QStringList* kept)
{
    RecordPictureRewriter rewriter(blogUrl, newBase, arrived);
    QString result;
    result.reserve(records.size());
    qsizetype start = 0;
    while (start < records.size()) {
        qsizetype end = records.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? records.size() : end + 1;
        if (end < 0)
            end = records.size();
        qsizetype contentEnd = end;
        if (contentEnd > start && records[contentEnd - 1] == u'\r')
            --contentEnd;
        result += rewriter.Line(records.sliced(start, contentEnd - start));
        result += records.sliced(contentEnd, next - contentEnd);
        start = next;
    }
    if (kept)
        *kept = rewriter.Kept();
    return result;
}

} // namespace convert
