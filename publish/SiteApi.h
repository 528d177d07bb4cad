#pragma once

// The REST API of a WordPress site as publishing speaks to it: addresses, uploads' names and the
// Japanese words for what the site answered.

#include "HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace publish {

// The address of route ("wp/v2/posts", "" for the index) below site: site/wp-json/ROUTE, or with
// queryRoute site/?rest_route=/ROUTE for a site whose pretty permalinks are off; query added.
QUrl RestAddress(const QUrl& site, bool queryRoute, const QString& route, const QUrlQuery& query = {});

// Whether site is plain http to a host other than this machine (the password travels in clear).
bool IsPlainHttpOutsideLoopback(const QUrl& site);

// The file name an upload gives WordPress for a picture named name (its last segment): the name
// itself when it is plain ASCII that WordPress keeps as it is, otherwise "picture-" and a hash of
// the name with its extension, so that it can be found again.
QString UploadFileName(const QString& name);

// The headers of an upload of the picture named name: Content-Type from its extension and
// Content-Disposition with both the UTF-8 name (filename*) and UploadFileName (filename).
QList<QByteArray> UploadHeaders(const QString& name);

// The site's time zone as it names it: timezone_string, or "UTC+9", "UTC-3.5" from gmt_offset.
QString SiteTimeZone(const QJsonObject& index);

// WordPress's own message in an error answer ({"code": ..., "message": ...}); empty when none.
QString WordPressMessage(const pictures::HttpReply& reply);
QString WordPressCode(const pictures::HttpReply& reply);

// Why a request did not get a usable answer, in Japanese: WordPress's message with the status, or
// the HTTP layer's reason.
QString ReplyProblem(const pictures::HttpReply& reply);

// Whether an upload's answer says the file is larger than the site takes.
bool IsTooLargeAnswer(const pictures::HttpReply& reply);

} // namespace publish
