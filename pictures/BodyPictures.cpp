/*
 * Finds picture addresses in body text and puts new addresses in their place. The search yields
 * offsets into the text together with a decoded name, or a refusal, and both the request list and
 * the rewriting functions are built on it, so they agree on what counts as a picture. Names are
 * the link between the steps: requests are made by name, results give back the set of arrived
 * names, and only references whose name is in that set or map are replaced. For whole records, a
 * small line-by-line state machine limits the rewriting to body lines.
 */
#include "BodyPictures.h"

#include "BlogAddress.h"
#include "PictureName.h"

#include <QStringDecoder>

#include <QUrl>

#include <array>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

// The part of an address below the blog, percent-decoded as UTF-8 the way the request will encode
// it again; empty with reason set when it cannot be decoded so: an escape that is not UTF-8 (such as
// the overlong "%C0%AE" for "."), or a separator written as an escape ("%2F"), which the request
// and the file would take apart differently.
QString DecodeBodyName(QStringView encoded, QString& reason)
{
    // Letters written plainly and letters written as escapes both become UTF-8 bytes here, so
    // either spelling gives the same name.
    const QByteArray bytes = encoded.toUtf8();
    for (qsizetype at = bytes.indexOf('%'); at >= 0; at = bytes.indexOf('%', at + 1)) {
        const QByteArray escape = bytes.mid(at, 3).toUpper();
        // This has to be checked before decoding: afterwards "a%2Fb.jpg" and "a/b.jpg" would be
        // the same text. Upper-casing the escape catches "%2f" as well.
        if (escape == "%2F" || escape == "%5C") {
            reason = u"区切りの「/」か「\\」を「%1」と書いている"_s.arg(QString::fromLatin1(bytes.mid(at, 3)));
            return {};
        }
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for
    // further input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(decoded);
    if (utf8.hasError()) {
        reason = u"UTF-8 として正しくない「%」エスケープを含む"_s;
        return {};
    }
    return name;
}

} // namespace

std::vector<BodyReference> FindBodyReferences(QStringView text, const QString& blogUrl)
{
    std::vector<BodyReference> references;
    const BlogPlace blog(blogUrl);
    if (!blog.IsValid())
        return references;
    ForEachAddressAttribute(text, [&](qsizetype start, qsizetype end) {
        const QStringView value = text.sliced(start, end - start);
        const qsizetype nameOffset = blog.NameStart(value);
        if (nameOffset < 0)
            return;
        QStringView rest = value.sliced(nameOffset);
        // Tested before the fragment is cut, so a "?" behind a "#" also rules the address out.
        if (rest.contains(u'?'))
            return;
        qsizetype stop = end;
        // The reference ends before the "#", so a rewrite leaves the fragment standing behind the
        // new address: "a.jpg#top" keeps its "#top".
        if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
            rest = rest.first(hash);
            stop = start + nameOffset + hash;
        }
        BodyReference reference{start, start + nameOffset, stop, {}, {}};
        QString reason;
        const QString decoded = DecodeBodyName(rest, reason);
        if (!reason.isEmpty()) {
            // Refused with its reason, unless it does not even look like a picture.
            if (!HasPictureExtension(rest))
                return;
            reference.Name = rest.toString();
            reference.Refusal = reason;
            references.push_back(std::move(reference));
            return;
        }
        const PictureNameVerdict verdict = JudgePictureName(decoded, true);
        using Kind = PictureNameVerdict::Kind;
        if (verdict.What == Kind::Empty || verdict.What == Kind::NotPicture)
            return; // a page or a folder of the blog, not a picture
        // A usable name is the judged path, which requests and rewriting compare; a refused one is
        // only for showing and must not be looked up as a picture.
        reference.Name = verdict.IsUsable() ? verdict.Path : DisplayPictureName(decoded);
        reference.Refusal = verdict.Reason;
        references.push_back(std::move(reference));
    });
    return references;
}

std::vector<PictureRequest> BodyPictureRequests(const std::vector<EntryPictures>& entries, const QString& blogUrl,
                                                const std::vector<PictureRequest>& named)
{
    // Starting with the named requests keeps a picture that a field already asks for from being
    // requested again because a body shows it too.
    QSet<QString> seen;
    for (const PictureRequest& request : named)
        seen.insert(request.Name);
    std::vector<PictureRequest> requests;
    for (const EntryPictures& entry : entries) {
        for (const QString& body : entry.Bodies) {
            for (const BodyReference& reference : FindBodyReferences(body, blogUrl)) {
                if (seen.contains(reference.Name))
                    continue;
                // Refused names are remembered too, so a bad address repeated in several bodies is
                // told once, under the first entry that has it.
                seen.insert(reference.Name);
                QString refusal;
                // Both values go into a single arg call because addresses can hold escapes such as
                // "%20"; with chained calls, the second would take the "%2" in the inserted
                // address for its own placeholder.
                if (!reference.Refusal.isEmpty())
                    refusal = u"本文の画像のアドレス「%1」は使えないので取得しませんでした (%2)。"_s.arg(
                        DisplayPictureName(QStringView(body).sliced(reference.Start, reference.End - reference.Start)),
                        reference.Refusal);
                // A refused reference still becomes a request, carrying its message, so that it is
                // not lost without a word.
                requests.push_back({entry.EntryNumber, reference.Name, true, refusal});
            }
        }
    }
    return requests;
}

QString RewritePictureAddresses(QStringView text, const QString& blogUrl, const QString& newBase,
                                const QSet<QString>& arrived, QStringList* kept, QSet<QString>* rewritten)
{
    QString result;
    // Everything before this offset is already in result. A reference that is left alone does not
    // move it; its text is copied along with the stretch before the next replacement, or with the
    // tail. This relies on references coming in text order without overlapping.
    qsizetype copied = 0;
    for (const BodyReference& reference : FindBodyReferences(text, blogUrl)) {
        if (!reference.Refusal.isEmpty() || !arrived.contains(reference.Name)) {
            if (kept)
                kept->append(reference.Name);
            continue;
        }
        // The new address names the path the file was written to, whatever spelling the old one had.
        result += text.sliced(copied, reference.Start - copied);
        result += newBase + EncodePicturePath(reference.Name);
        copied = reference.End;
        if (rewritten)
            rewritten->insert(reference.Name);
    }
    // A reference that was replaced ends beyond offset 0, so 0 here means that nothing was
    // replaced.
    if (copied == 0)
        return text.toString();
    result += text.sliced(copied);
    return result;
}

QString RewritePictureReferences(QStringView text, const QString& blogUrl, const QHash<QString, QString>& addresses,
                                 QStringList* kept, QSet<QString>* rewritten)
{
    QString result;
    qsizetype copied = 0;
    for (const BodyReference& reference : FindBodyReferences(text, blogUrl)) {
        // A refused reference is not looked up at all: its name is display text and could happen
        // to equal a key of the map.
        const auto address = reference.Refusal.isEmpty() ? addresses.constFind(reference.Name) : addresses.constEnd();
        if (address == addresses.constEnd()) {
            if (kept)
                kept->append(reference.Name);
            continue;
        }
        result += text.sliced(copied, reference.Start - copied);
        // The mapped address goes in exactly as given; unlike a name put below a new base, it is
        // not encoded here.
        result += *address;
        copied = reference.End;
        if (rewritten)
            rewritten->insert(reference.Name);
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
        // The named requests are passed in before anything is appended, so the body search leaves
        // out their names and the named ones stay first.
        std::vector<PictureRequest> more = BodyPictureRequests(entries, options.BlogUrl, requests);
        requests.insert(requests.end(), more.begin(), more.end());
    }
    return requests;
}

QSet<QString> ArrivedPictureNames(const std::vector<PictureResult>& results)
{
    QSet<QString> arrived;
    for (const PictureResult& result : results) {
        // A picture that was already there counts as well; otherwise a repeated run would leave
        // its references on the old address.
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

QString PictureRewriteSummary(qsizetype rewrittenPictures, const QString& newBase)
{
    if (rewrittenPictures == 0)
        return u"本文中の画像のアドレスは書き換えていません (取り戻した画像をブログのアドレスで参照している本文がありませんでした)。\n"_s;
    return u"本文中の画像のアドレスを %1 の下に書き換えました。\n"_s.arg(newBase);
}

// newBase is used as it stands, so it must already end in "/", as PictureRewriteBase returns it.
RecordPictureRewriter::RecordPictureRewriter(QString blogUrl, QString newBase, QSet<QString> arrived)
    : blogUrl_(std::move(blogUrl)), newBase_(std::move(newBase)), arrived_(std::move(arrived))
{}

QString RecordPictureRewriter::Line(QStringView line)
{
    // The state carries over from one call to the next, so one rewriter must see all lines in
    // order. Only a line that is exactly one of these markers opens a body.
    if (line == u"BODY:" || line == u"EXTENDED BODY:") {
        inBody_ = true;
        return line.toString();
    }
    if (line == u"-----")
        inBody_ = false;
    if (!inBody_ || !line.contains(u"//"))
        return line.toString();
    // Collected per line first, because the rewriting adds a name for every reference it leaves;
    // the loop below then keeps each once, in order of first appearance.
    QStringList kept;
    QString rewritten = RewritePictureAddresses(line, blogUrl_, newBase_, arrived_, &kept, &rewritten_);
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

QSet<QString> RecordPictureRewriter::Rewritten() const
{
    return rewritten_;
}

QString RewriteRecordPictures(QStringView records, const QString& blogUrl, const QString& newBase,
                              const QSet<QString>& arrived, QStringList* kept, QSet<QString>* rewritten)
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
        // The CR is kept from the rewriter, whose marker comparisons need the bare line. For
        // "a\r\nb" the first round has end 2, contentEnd 1 and next 3: "a" is rewritten, "\r\n" is
        // copied, and "b" follows with no line end.
        if (contentEnd > start && records[contentEnd - 1] == u'\r')
            --contentEnd;
        result += rewriter.Line(records.sliced(start, contentEnd - start));
        result += records.sliced(contentEnd, next - contentEnd);
        start = next;
    }
    // The caller's list is replaced here, not added to as in RewritePictureAddresses.
    if (kept)
        *kept = rewriter.Kept();
    if (rewritten)
        *rewritten = rewriter.Rewritten();
    return result;
}

} // namespace convert
