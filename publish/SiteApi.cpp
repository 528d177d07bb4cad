/*
 * Builds addresses and upload headers for a WordPress REST API and turns its replies into text and
 * decisions. The functions keep no state between calls that a caller could notice, so they can be
 * called in any order. UploadHeaders takes its plain ASCII file name from UploadFileName. On the
 * reply side, ReplyProblem reads the JSON body through WordPressMessage and IsTooLargeAnswer
 * through WordPressCode.
 */
#include "SiteApi.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace publish {

using namespace Qt::Literals::StringLiterals;

QUrl RestAddress(const QUrl& site, bool queryRoute, const QString& route, const QUrlQuery& query)
{
    QUrl address = site;
    QString path = address.path();
    // A site path of /blog becomes /blog/, so the route wp/v2/posts ends up at
    // /blog/wp-json/wp/v2/posts. An empty path becomes a single slash.
    if (!path.endsWith(u'/'))
        path += u'/';
    QUrlQuery full;
    if (queryRoute) {
        address.setPath(path);
        // The route goes in before the caller's items, which then follow as further parameters of
        // the same query.
        full.addQueryItem(u"rest_route"_s, u"/"_s + route);
    } else {
        address.setPath(path + u"wp-json/"_s + route);
    }
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        full.addQueryItem(key, value);
    // This replaces whatever query the site address carried. A null string removes the query
    // altogether, so no lone question mark is left at the end.
    address.setQuery(full.isEmpty() ? QString() : full.query(QUrl::FullyEncoded), QUrl::StrictMode);
    address.setFragment({});
    return address;
}

bool IsPlainHttpOutsideLoopback(const QUrl& site)
{
    // QUrl keeps the scheme in lower case, so no case folding is needed here. Any other scheme, or
    // none, answers false.
    if (site.scheme() != u"http")
        return false;
    // QUrl returns an IPv6 host without its brackets, which is why ::1 is compared bare.
    const QString host = site.host().toLower();
    return !(host == u"localhost" || host.endsWith(u".localhost") || host.startsWith(u"127.") || host == u"::1");
}

QString UploadFileName(const QString& name)
{
    const QString last = name.section(u'/', -1);
    // The first character must be a letter or digit, so a name starting with a dot takes the
    // hashed form below.
    static const QRegularExpression plain(u"^[A-Za-z0-9][A-Za-z0-9._-]*$"_s);
    if (plain.match(last).hasMatch())
        return last;
    // A dot at position 0 starts no extension: a last segment of ".jpg" gives "picture-" and the
    // hash alone.
    const qsizetype dot = last.lastIndexOf(u'.');
    QString extension = dot > 0 ? last.mid(dot).toLower() : QString();
    static const QRegularExpression plainExtension(u"^\\.[a-z0-9]{1,8}$"_s);
    if (!plainExtension.match(extension).hasMatch())
        extension.clear();
    // The whole name is hashed, not just its last segment, so pictures with the same unusual file
    // name in different folders get different upload names. The same name gives the same 12 hex
    // digits each time.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return u"picture-"_s + QString::fromLatin1(hash) + extension;
}

QList<QByteArray> UploadHeaders(const QString& name)
{
    const QString last = name.section(u'/', -1);
    // Only the name is looked at, so no such file has to exist on disk. An unknown extension goes
    // out as application/octet-stream.
    QString type = QMimeDatabase().mimeTypeForFile(last, QMimeDatabase::MatchExtension).name();
    if (type.isEmpty() || type == u"application/octet-stream")
        type = u"application/octet-stream"_s;
    // WordPress reads filename=; filename*= keeps the name whole for any reader of RFC 6266.
    return {"Content-Type: " + type.toLatin1(), "Content-Disposition: attachment; filename*=UTF-8''" +
                                                    QUrl::toPercentEncoding(last) + "; filename=\"" +
                                                    UploadFileName(name).toLatin1() + '"'};
}

QString SiteTimeZone(const QJsonObject& index)
{
    const QString zone = index.value(u"timezone_string"_s).toString();
    if (!zone.isEmpty())
        return zone;
    // The offset is accepted as a number or as text. A missing or unreadable one counts as 0 and
    // gives "UTC".
    const QJsonValue offset = index.value(u"gmt_offset"_s);
    const double hours = offset.isString() ? offset.toString().toDouble() : offset.toDouble();
    if (hours == 0)
        return u"UTC"_s;
    // A negative number brings its own sign, so only positive ones need the plus: 5.75 gives
    // "UTC+5.75".
    return (hours > 0 ? u"UTC+"_s : u"UTC"_s) + QString::number(hours);
}

QString WordPressMessage(const pictures::HttpReply& reply)
{
    return reply.Json().object().value(u"message"_s).toString();
}

QString WordPressCode(const pictures::HttpReply& reply)
{
    return reply.Json().object().value(u"code"_s).toString();
}

QString ReplyProblem(const pictures::HttpReply& reply)
{
    // The status is trusted as the site's answer only for these two endings. A transfer that broke
    // off after a status had arrived is explained by Detail instead.
    if (reply.Status != 0 && (reply.End == pictures::HttpEnd::Whole || reply.End == pictures::HttpEnd::HttpStatus)) {
        const QString message = WordPressMessage(reply);
        if (!message.isEmpty())
            return u"%1 (HTTP %2)"_s.arg(message).arg(reply.Status);
        return u"サイトが HTTP %1 を返しました。"_s.arg(reply.Status);
    }
    return reply.Detail.isEmpty() ? u"サイトから応答がありません。"_s : reply.Detail;
}

bool IsTooLargeAnswer(const pictures::HttpReply& reply)
{
    if (reply.Status == 413)
        return true;
    // The code is looked at whatever the status is. A reply without one gives an empty string,
    // which matches none of the names below.
    const QString code = WordPressCode(reply);
    // A body over PHP's post_max_size reaches WordPress empty: it then finds no data.
    return code == u"rest_upload_file_too_big" || code == u"rest_upload_limited_space" ||
           code == u"rest_upload_user_quota_exceeded" || code == u"rest_upload_no_data";
}

} // namespace publish
