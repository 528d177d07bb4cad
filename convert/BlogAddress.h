#pragma once

// The blog's address: the one rule both front ends read it by, how an address written in a body is
// compared with it, and what the bodies themselves say the blog's address is.

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <map>

namespace convert {

class ExportIndex;

// The blog's address as the user typed it, ready to have picture names joined to it: the text
// without the blanks around it, an http or https address with a host, ending in "/" (added when
// missing, so "…/b" and "…/b/" both fetch "…/b/x.jpg"). Empty when text is no such address.
QString ReadBlogAddress(const QString& text);

// An address as written in a body ("http://host:port/path", "https:…" or "//host/path"), split as
// URLs are compared: the scheme and the host lower-case, the port made explicit.
struct WebAddress
{
    QString Scheme;          // "http" or "https"; empty for "//host/…"
    QString Host;            // lower-case
    int Port = -1;           // -1: the scheme's own
    qsizetype PathStart = 0; // where the path starts in the text ("/" or the end)

    bool IsValid() const { return !Host.isEmpty(); }
    // The port in use, the scheme's own when none is written (scheme given for "//host").
    int EffectivePort(const QString& scheme) const;
};

// Splits text when the whole of it is an http, https or scheme-relative address without user
// information; an invalid WebAddress otherwise.
WebAddress ParseWebAddress(QStringView text);

// The blog's address split for comparing: addresses below it share its scheme (or leave it out),
// host and port, and their path starts with its path exactly.
class BlogPlace
{
public:
    explicit BlogPlace(const QString& blogUrl); // as ReadBlogAddress reads it
    bool IsValid() const { return address_.IsValid(); }
    // Where the part below the blog starts in text (a whole address), or -1 when text is not below it.
    qsizetype NameStart(QStringView text) const;
    // Where the part below the blog's path starts when text has the same path on another scheme,
    // host or port, or -1.
    qsizetype NameStartElsewhere(QStringView text) const;
    const QString& Url() const { return url_; }

private:
    qsizetype PathEnd(QStringView text, const WebAddress& address) const;

    QString url_;
    WebAddress address_;
    QString encodedPath_; // ending in "/"
    QString decodedPath_;
};

// Calls found(start, end) for the value of every src and href attribute of text (HTML), in order;
// quoted values without their quotes.
void ForEachAddressAttribute(QStringView text, const std::function<void(qsizetype start, qsizetype end)>& found);

// What the bodies' picture addresses say of the blog's address, gathered entry by entry.
class BlogAddressSurvey
{
public:
    // typedUrl: the address the pictures are to come from (maglogURL, --blog-url); may be empty.
    explicit BlogAddressSurvey(const QString& typedUrl);

    // One entry: its decoded bodies, and its picture names (img_file1 to 3), which are relative to
    // the blog's address, so a body address ending in one of them tells the blog's address.
    void Add(const std::array<QString, 2>& bodies, const std::array<QString, 3>& names = {});

    // The picture references below the typed address.
    int OnTyped() const { return onTyped_; }
    // The address the most picture references use when it is not the typed one (same path on
    // another scheme, host or port, or what the names tell), ending in "/"; empty when none.
    QString BodiesAddress() const;
    int BodiesCount() const;

private:
    void AddOne(QStringView body, const std::array<QString, 3>& names);

    BlogPlace typed_;
    int onTyped_ = 0;
    std::map<QString, int> elsewhere_;
};

// When the bodies refer to their pictures on another address than the typed one: a message
// (Japanese, ending in LF) that says so, what differs (http/https, host, port, path), that those
// pictures are neither fetched from the bodies nor rewritten, and which address to give instead;
// typedLabel names where the address was typed ("--blog-url"). Empty when they agree.
QString BlogAddressMismatch(const QString& typedUrl, const BlogAddressSurvey& survey, const QString& typedLabel);
// The same for what a survey found: bodiesUrl used by count picture addresses.
QString BlogAddressMismatch(const QString& typedUrl, const QString& bodiesUrl, int count, const QString& typedLabel);

// The blog's address the export names (blog_url in blog_info after the entries), read as
// ReadBlogAddress does; empty when it names none.
QString ExportBlogAddress(const ExportIndex& index);

} // namespace convert
