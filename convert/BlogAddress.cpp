/*
 * Brings the typed blog address to one form and compares it with the picture addresses written in
 * entry bodies. ParseWebAddress splits an address but keeps an offset into the original text, and
 * BlogPlace uses that offset to say where the part below the blog begins. BlogAddressSurvey walks
 * the src and href values of the bodies and counts a picture under the typed address, or under
 * another base when its path or a picture name reveals one. The base with the highest count feeds
 * BlogAddressMismatch, which words the difference for the user. ExportBlogAddress separately reads
 * the address the export itself carries.
 */
#include "BlogAddress.h"

#include "ExportIndex.h"
#include "PictureName.h"
#include "XmlTree.h"

#include <QStringList>
#include <QUrl>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

int DefaultPort(const QString& scheme)
{
    return scheme == u"https" ? 443 : 80;
}

// "scheme://host[:port]" of an address, the port left out when it is the scheme's own.
QString Origin(const WebAddress& address, const QString& fallbackScheme)
{
    const QString scheme = address.Scheme.isEmpty() ? fallbackScheme : address.Scheme;
    // QUrl hands out an IPv6 host without its brackets; they go back on here, or its colons would
    // run into the port.
    const QString host = address.Host.contains(u':') ? u'[' + address.Host + u']' : address.Host;
    const int port = address.EffectivePort(scheme);
    return scheme + u"://"_s + host + (port == DefaultPort(scheme) ? QString() : u':' + QString::number(port));
}

QStringView LocalName(QStringView name)
{
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

QString NodeText(const XmlTreeNode& node)
{
    QString text;
    for (const XmlTreeNode& child : node.Children()) {
        if (child.NodeKind() == XmlTreeNode::Kind::Text || child.NodeKind() == XmlTreeNode::Kind::CData)
            text += child.Value();
    }
    return text;
}

bool IsBlogUrlElement(const XmlTreeNode& node)
{
    return !node.IsNull() && node.NodeKind() == XmlTreeNode::Kind::Element && LocalName(node.Name()) == u"blog_url";
}

} // namespace

QString ReadBlogAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    // A query or fragment is refused because a picture name appended after it would not land in
    // the path.
    if (trimmed.isEmpty() || !url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    return trimmed.endsWith(u'/') ? trimmed : trimmed + u'/';
}

int WebAddress::EffectivePort(const QString& scheme) const
{
    return Port >= 0 ? Port : DefaultPort(Scheme.isEmpty() ? scheme : Scheme);
}

WebAddress ParseWebAddress(QStringView text)
{
    QString scheme;
    qsizetype at = 0;
    if (text.startsWith(u"http:", Qt::CaseInsensitive)) {
        scheme = u"http"_s;
        at = 5;
    } else if (text.startsWith(u"https:", Qt::CaseInsensitive)) {
        scheme = u"https"_s;
        at = 6;
    }
    if (!text.sliced(at).startsWith(u"//"))
        return {};
    at += 2;
    qsizetype end = at;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    const QStringView authority = text.sliced(at, end - at);
    if (authority.isEmpty() || authority.contains(u'@'))
        return {};
    // The scheme set here only lets QUrl check the host and port; the one really written, possibly
    // none, stays in scheme. No port is filled in from it: port(-1) gives -1 when none is written.
    QUrl url;
    url.setScheme(u"http"_s);
    url.setAuthority(authority.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    WebAddress address;
    address.Scheme = scheme;
    address.Host = url.host().toLower();
    address.Port = url.port(-1);
    address.PathStart = end;
    return address;
}

BlogPlace::BlogPlace(const QString& blogUrl) : url_(ReadBlogAddress(blogUrl))
{
    if (url_.isEmpty())
        return;
    address_ = ParseWebAddress(url_);
    const QUrl url(url_, QUrl::TolerantMode);
    // Both spellings are kept because a body may write the path either way: "/日記/" is 4 characters
    // decoded and 20 encoded, so PathEnd must add the length of the one that matched.
    encodedPath_ = url.path(QUrl::FullyEncoded);
    decodedPath_ = url.path(QUrl::FullyDecoded);
    if (!encodedPath_.endsWith(u'/'))
        encodedPath_ += u'/';
    if (!decodedPath_.endsWith(u'/'))
        decodedPath_ += u'/';
}

// The closing "/" of the stored paths makes the match stop at a folder: "/b/" matches "/b/x.jpg"
// but not "/bc/x.jpg". Case counts here, unlike in the host.
qsizetype BlogPlace::PathEnd(QStringView text, const WebAddress& address) const
{
    const QStringView path = text.sliced(address.PathStart);
    if (path.startsWith(encodedPath_))
        return address.PathStart + encodedPath_.size();
    if (path.startsWith(decodedPath_))
        return address.PathStart + decodedPath_.size();
    return -1;
}

qsizetype BlogPlace::NameStart(QStringView text) const
{
    const WebAddress address = ParseWebAddress(text);
    if (!IsValid() || !address.IsValid() || (!address.Scheme.isEmpty() && address.Scheme != address_.Scheme) ||
        address.Host != address_.Host ||
        address.EffectivePort(address_.Scheme) != address_.EffectivePort(address_.Scheme))
        return -1;
    return PathEnd(text, address);
}

qsizetype BlogPlace::NameStartElsewhere(QStringView text) const
{
    const WebAddress address = ParseWebAddress(text);
    if (!IsValid() || !address.IsValid() || NameStart(text) >= 0)
        return -1;
    return PathEnd(text, address);
}

void ForEachAddressAttribute(QStringView text, const std::function<void(qsizetype start, qsizetype end)>& found)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    while ((at = text.indexOf(u'<', at)) >= 0) {
        ++at;
        // Passes over "</p>", "<!--" and a bare "<". Tags inside an HTML comment are still read,
        // since the next "<" is looked at like any other.
        if (at >= size || !text[at].isLetter())
            continue;
        while (at < size && !IsHtmlSpace(text[at]) && text[at] != u'>' && text[at] != u'/')
            ++at;
        // The attributes of the tag, up to its ">"; a value may hold "<", ">" and "=".
        while (at < size) {
            while (at < size && (IsHtmlSpace(text[at]) || text[at] == u'/'))
                ++at;
            if (at >= size || text[at] == u'>')
                break;
            // The name is empty only when a stray "=" stands here; that is consumed below, so each
            // round moves forward.
            const qsizetype nameStart = at;
            while (at < size && !IsHtmlSpace(text[at]) && text[at] != u'=' && text[at] != u'>' && text[at] != u'/')
                ++at;
            const QStringView name = text.sliced(nameStart, at - nameStart);
            while (at < size && IsHtmlSpace(text[at]))
                ++at;
            // An attribute without a value, such as hidden: at already stands on what follows, so
            // the loop goes on from there.
            if (at >= size || text[at] != u'=')
                continue;
            ++at;
            while (at < size && IsHtmlSpace(text[at]))
                ++at;
            qsizetype start = at;
            qsizetype end = at;
            if (at < size && (text[at] == u'"' || text[at] == u'\'')) {
                start = at + 1;
                end = text.indexOf(text[at], start);
                if (end < 0)
                    return; // an unclosed value: nothing after it is markup
                at = end + 1;
            } else {
                // An unquoted value may contain "/", so only a blank or ">" ends it: src=/a/b.jpg
                // is taken whole.
                while (at < size && !IsHtmlSpace(text[at]) && text[at] != u'>')
                    ++at;
                end = at;
            }
            if (name.compare(u"src", Qt::CaseInsensitive) == 0 || name.compare(u"href", Qt::CaseInsensitive) == 0)
                found(start, end);
        }
    }
}

// With an empty typedUrl, typed_ is invalid, so nothing counts as typed and only the picture names
// can reveal an address.
BlogAddressSurvey::BlogAddressSurvey(const QString& typedUrl) : typed_(typedUrl) {}

void BlogAddressSurvey::Add(const std::array<QString, 2>& bodies, const std::array<QString, 3>& names)
{
    for (const QString& body : bodies)
        AddOne(body, names);
}

void BlogAddressSurvey::AddOne(QStringView body, const std::array<QString, 3>& names)
{
    ForEachAddressAttribute(body, [&](qsizetype start, qsizetype end) {
        const QStringView value = body.sliced(start, end - start);
        const WebAddress address = ParseWebAddress(value);
        if (!address.IsValid())
            return;
        QStringView path = value.sliced(address.PathStart);
        if (path.contains(u'?'))
            return;
        if (const qsizetype hash = path.indexOf(u'#'); hash >= 0)
            path = path.first(hash);
        // Decoded for the extension test and the name comparison only; the offsets used below
        // belong to value, not to this string.
        const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
        if (!HasPictureExtension(QStringView(decoded).sliced(decoded.lastIndexOf(u'/') + 1)))
            return;
        if (typed_.NameStart(value) >= 0) {
            ++onTyped_;
            return;
        }
        const QString fallbackScheme = typed_.IsValid() ? ParseWebAddress(typed_.Url()).Scheme : u"http"_s;
        if (const qsizetype nameStart = typed_.NameStartElsewhere(value); nameStart >= 0) {
            const QString blogPath = value.sliced(address.PathStart, nameStart - address.PathStart).toString();
            ++elsewhere_[Origin(address, fallbackScheme) + blogPath];
            return;
        }
        // The names are relative to the blog's address: what comes before one of them is that address.
        for (const QString& raw : names) {
            // The "/" in front keeps the name "x.jpg" from matching "/b/max.jpg". The first name
            // that fits decides, so a value is counted once.
            const PictureNameVerdict name = JudgePictureName(TrimPictureName(raw));
            if (!name.IsUsable() || !decoded.endsWith(u'/' + name.Path))
                continue;
            // From "/b/img/x.jpg" and the name "img/x.jpg" this leaves "/b/", its closing "/"
            // included.
            const QString blogPath = decoded.chopped(name.Path.size());
            // The path was decoded above, so it is encoded again to form an address; the listed
            // characters may stand bare in a path.
            ++elsewhere_[Origin(address, fallbackScheme) +
                         QString::fromLatin1(QUrl::toPercentEncoding(blogPath, "/!$&'()*+,;=:@"))];
            return;
        }
    });
}

QString BlogAddressSurvey::BodiesAddress() const
{
    QString best;
    int most = 0;
    for (const auto& [address, count] : elsewhere_) {
        if (count > most && address != typed_.Url()) {
            best = address;
            most = count;
        }
    }
    return best;
}

int BlogAddressSurvey::BodiesCount() const
{
    const auto found = elsewhere_.find(BodiesAddress());
    return found == elsewhere_.end() ? 0 : found->second;
}

QString BlogAddressMismatch(const QString& typedUrl, const BlogAddressSurvey& survey, const QString& typedLabel)
{
    return BlogAddressMismatch(typedUrl, survey.BodiesAddress(), survey.BodiesCount(), typedLabel);
}

QString BlogAddressMismatch(const QString& typedUrl, const QString& bodies, int count, const QString& typedLabel)
{
    const QString typed = ReadBlogAddress(typedUrl);
    if (bodies.isEmpty() || typed.isEmpty() || bodies == typed)
        return {};
    const WebAddress their = ParseWebAddress(bodies);
    const WebAddress ours = ParseWebAddress(typed);
    QStringList differences;
    if (their.Scheme != ours.Scheme)
        differences.append(u"プロトコル (http/https) "_s);
    if (their.Host != ours.Host)
        differences.append(u"ホスト名"_s);
    // Between different schemes the default ports differ anyway, 80 against 443, so the port is
    // named only when the schemes agree.
    if (their.EffectivePort(their.Scheme) != ours.EffectivePort(ours.Scheme) && their.Scheme == ours.Scheme)
        differences.append(u"ポート番号"_s);
    if (QStringView(bodies).sliced(their.PathStart) != QStringView(typed).sliced(ours.PathStart))
        differences.append(u"パス"_s);
    // One arg call with all the texts fills the markers in a single pass; chained calls would take
    // a "%20" inside an encoded address for a marker.
    return u"本文の画像のアドレス %1 件は %2 の下にあり、%3 の %4 とは%5が違います。"
           "本文中のその画像は取り戻さず、アドレスも書き換えません。"
           "ブログ自身から取り戻すには %3 に %2 を指定してください。\n"_s.arg(
               QString::number(count), bodies, typedLabel, typed, differences.join(u'と'));
}

QString ExportBlogAddress(const ExportIndex& index)
{
    XmlTreeNode root;
    for (const XmlTreeNode& child : index.Tree().Children()) {
        if (child.NodeKind() == XmlTreeNode::Kind::Element) {
            root = child;
            break;
        }
    }
    if (root.IsNull())
        return {};
    // The first blog_url settles the result, even when its text is no usable address and the
    // answer is empty.
    for (const XmlTreeNode& info : root.Children()) {
        if (info.NodeKind() != XmlTreeNode::Kind::Element || LocalName(info.Name()) != u"blog_info")
            continue;
        // Without a list the children are read from the node itself; with one, a child is either
        // kept as a node or stored and parsed when its turn comes.
        const int list = index.ListOf(info);
        if (list < 0) {
            for (const XmlTreeNode& field : info.Children()) {
                if (IsBlogUrlElement(field))
                    return ReadBlogAddress(NodeText(field));
            }
            continue;
        }
        for (int position = 0; position < index.ChildCount(list); ++position) {
            const IndexChild child = index.Child(list, position);
            if (!child.IsStored()) {
                if (IsBlogUrlElement(child.Kept))
                    return ReadBlogAddress(NodeText(child.Kept));
                continue;
            }
            const std::shared_ptr<const ParsedElement> parsed = index.Parse(list, child.Element);
            if (parsed && IsBlogUrlElement(parsed->Node()))
                return ReadBlogAddress(NodeText(parsed->Node()));
        }
    }
    return {};
}

} // namespace convert
