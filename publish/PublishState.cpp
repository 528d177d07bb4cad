/*
 * Keeps a journal of what was created on the site, together with the same facts in memory. Load
 * replays the lines in order into four hashes, and both Read and Open build on it; Open also
 * leaves the file ready for Append. Every later change updates its hash first and then appends one
 * line, so replaying the file gives the same hashes again. Open must have succeeded before an
 * Intend, Add or Forget call can reach the disk.
 */
#include "PublishState.h"

#include "NativePath.h"
#include "SystemReason.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace publish {

using namespace Qt::Literals::StringLiterals;

namespace {

// Marks the first line as belonging to this format; Load refuses a file whose "state" has any
// other value.
const QString Kind = u"perunoa-wordpress-state"_s;

QString Shown(const QString& path)
{
    return convert::DisplayNativePath(path);
}

} // namespace

// Keeps QFile out of the header. The constructor and destructor are defined below it because the
// unique_ptr needs the complete type to delete it.
struct PublishState::File
{
    QFile Device;
};

PublishState::PublishState() = default;
PublishState::~PublishState() = default;

// The result is both written to the first line and compared with it on the next run, so it must
// stay the same for the same site. Credentials, query and fragment are cut off, and an address
// typed without its last slash names the same site as one with it.
QString PublishState::SiteName(const QUrl& site)
{
    QString name = site.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (!name.endsWith(u'/'))
        name += u'/';
    return name;
}

// Later lines win over earlier ones: an item that was created, forgotten and created again ends up
// with the last id. exists becomes true only when the first line is whole and names this site and
// user, and that is what tells Open to append rather than start afresh.
QString PublishState::Load(const QString& path, const QUrl& site, const QString& user, bool& exists, bool& endsWithLine)
{
    posts_.clear();
    media_.clear();
    postIntents_.clear();
    mediaIntents_.clear();
    exists = false;
    endsWithLine = true;
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return u"状態ファイル「%1」を読めません: %2"_s.arg(Shown(path),
                                                           convert::DeviceReason(file, convert::FileAccess::Read));
    const QByteArray bytes = file.readAll();
    // "a\nb\n" splits into "a", "b" and an empty piece, "a\nb" into "a" and "b"; either way the
    // last piece is not a finished line. An empty file leaves no lines at all.
    QList<QByteArray> lines = bytes.split('\n');
    // What follows the last line end was being written when a run was killed: it never counted.
    lines.removeLast();
    endsWithLine = bytes.isEmpty() || bytes.endsWith('\n');
    bool first = true;
    for (const QByteArray& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The first line that is not blank has to be the header, so no item is taken from a
        // foreign file.
        if (first) {
            if (line.isEmpty())
                continue;
            first = false;
            if (object.value(u"state"_s).toString() != Kind)
                return u"「%1」は WordPress への投稿の状態ファイルではありません。別の状態ファイルを指定してください。"_s
                    .arg(Shown(path));
            const QString fileSite = object.value(u"site"_s).toString();
            const QString fileUser = object.value(u"user"_s).toString();
            if (fileSite != SiteName(site) || fileUser != user)
                return u"状態ファイル「%1」は別の投稿先（%2、ユーザー "
                       u"%3）の記録です。二つのサイトの記録を混ぜないよう、"
                       u"このサイトには別の状態ファイルを指定してください。"_s.arg(Shown(path), fileSite, fileUser);
            exists = true;
            continue;
        }
        if (object.isEmpty())
            continue; // a line torn by a kill, completed by the next run's line end
        // Intent and forget lines carry the kind as a value, as in {"intent":"post","key":K}; a
        // created item carries it as the name, as in {"post":K,"id":7}. A created item also
        // settles its intent, so only creations without a known result stay in the intent hashes.
        const QString intent = object.value(u"intent"_s).toString();
        const QString forget = object.value(u"forget"_s).toString();
        if (intent == u"post")
            postIntents_.insert(object.value(u"key"_s).toString(), true);
        else if (intent == u"media")
            mediaIntents_.insert(object.value(u"name"_s).toString(), true);
        else if (forget == u"post")
            posts_.remove(object.value(u"key"_s).toString());
        else if (forget == u"media")
            media_.remove(object.value(u"name"_s).toString());
        else if (object.contains(u"post"_s)) {
            const QString key = object.value(u"post"_s).toString();
            // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53.
            posts_.insert(key, {qint64(object.value(u"id"_s).toDouble()), object.value(u"link"_s).toString()});
            postIntents_.remove(key);
        } else if (object.contains(u"media"_s)) {
            const QString name = object.value(u"media"_s).toString();
            media_.insert(name, {qint64(object.value(u"id"_s).toDouble()), object.value(u"url"_s).toString()});
            mediaIntents_.remove(name);
        }
    }
    if (first)
        exists = false; // not one whole line: killed while the first was written
    return {};
}

// The two flags matter only for writing and are dropped here; the file is neither created nor
// changed.
QString PublishState::Read(const QString& path, const QUrl& site, const QString& user)
{
    bool exists = false;
    bool endsWithLine = true;
    return Load(path, site, user, exists, endsWithLine);
}

// Nothing is opened for writing until Load has accepted the file, so the record of another site or
// user stays untouched.
QString PublishState::Open(const QString& path, const QUrl& site, const QString& user)
{
    bool exists = false;
    bool endsWithLine = true;
    if (QString problem = Load(path, site, user, exists, endsWithLine); !problem.isEmpty())
        return problem;
    path_ = path;
    file_ = std::make_unique<File>();
    file_->Device.setFileName(path);
    // A file without one whole line counts as not existing and is emptied, then gets a new first
    // line.
    const QIODevice::OpenMode mode = exists ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file_->Device.open(mode)) {
        const QString reason = convert::DeviceReason(file_->Device, convert::FileAccess::Write);
        file_.reset();
        return u"状態ファイル「%1」に書き込めません: %2"_s.arg(Shown(path), reason);
    }
    if (exists && !endsWithLine) {
        // The torn line keeps a line of its own, so it spoils no later one.
        if (file_->Device.write("\n") != 1 || !file_->Device.flush())
            return u"状態ファイル「%1」に書き込めません: %2"_s.arg(
                Shown(path), convert::DeviceReason(file_->Device, convert::FileAccess::Write));
    }
    // The header goes through Append as well, so it is on the disk before any item line can
    // follow.
    if (!exists)
        return Append(QJsonObject{{u"state"_s, Kind}, {u"site"_s, SiteName(site)}, {u"user"_s, user}});
    return {};
}

// Compact JSON escapes line feeds inside strings, so one object is always one line, as the split
// in Load requires. A problem from here has to stop the run: the callers have already changed
// their hash, and memory would then know more than the file.
QString PublishState::Append(const QJsonObject& line)
{
    if (!file_)
        return u"状態ファイルが開かれていません。"_s;
    QFile& device = file_->Device;
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if (device.write(bytes) != bytes.size() || !device.flush())
        return u"状態ファイル「%1」に書き込めません: %2"_s.arg(
            Shown(path_), convert::DeviceReason(device, convert::FileAccess::Write));
    // flush only hands the bytes to the system; fdatasync returns once they are on the disk. It
    // reports through errno rather than through the QFile, hence the other source for the reason.
    if (::fdatasync(device.handle()) != 0)
        return u"状態ファイル「%1」に書き込めません: %2"_s.arg(
            Shown(path_), convert::SystemReason(errno, convert::FileAccess::Write));
    return {};
}

// Has to succeed before the request is sent. Otherwise a run killed in between would leave a post
// on the site that the next run knows nothing of.
QString PublishState::IntendPost(const QString& key)
{
    postIntents_.insert(key, true);
    return Append({{u"intent"_s, u"post"_s}, {u"key"_s, key}});
}

QString PublishState::IntendMedia(const QString& name)
{
    mediaIntents_.insert(name, true);
    return Append({{u"intent"_s, u"media"_s}, {u"name"_s, name}});
}

// The one line both records the post and ends its intent; Load applies the same two steps.
QString PublishState::AddPost(const QString& key, const StateItem& post)
{
    posts_.insert(key, post);
    postIntents_.remove(key);
    return Append({{u"post"_s, key}, {u"id"_s, double(post.Id)}, {u"link"_s, post.Address}});
}

QString PublishState::AddMedia(const QString& name, const StateItem& media)
{
    media_.insert(name, media);
    mediaIntents_.remove(name);
    return Append({{u"media"_s, name}, {u"id"_s, double(media.Id)}, {u"url"_s, media.Address}});
}

// The earlier line stays in the file; the forget line after it takes the post out again on replay.
QString PublishState::ForgetPost(const QString& key)
{
    posts_.remove(key);
    return Append({{u"forget"_s, u"post"_s}, {u"key"_s, key}});
}

QString PublishState::ForgetMedia(const QString& name)
{
    media_.remove(name);
    return Append({{u"forget"_s, u"media"_s}, {u"name"_s, name}});
}

} // namespace publish
