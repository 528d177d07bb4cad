/*
 * Runs one check or one publishing run as a chain of callbacks. The export is read on a pool
 * thread; signing in follows, and then either a plan is reported or the state file is opened,
 * lookups run one by one, missing pictures are fetched and Pump begins to upload and post. From
 * there each answer records its result and calls Pump again until nothing is left. The state of a
 * run lives in Run, and only its Stop flag is shared with the reading thread. Halt and Finish end
 * a run early or late, and callbacks arriving after that do nothing.
 */
#include "Publish.h"

#include "BodyPictures.h"
#include "HttpClient.h"
#include "PublishEntries.h"
#include "PublishState.h"
#include "SiteApi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace publish {

using namespace Qt::Literals::StringLiterals;

// Added to the whole file name, extension included, so two exports that differ only in their
// extension keep separate records.
QString StatePathFor(const QString& exportPath)
{
    return exportPath + u".wordpress-state.json"_s;
}

namespace {

// A title as WordPress keeps it: it trims what PHP's trim() trims (blank, TAB, LF, CR, NUL, VT).
QString WordPressTrimmed(const QString& title)
{
    // QString::trimmed would not do: it also removes the ideographic blank and other Unicode
    // spaces, which PHP's trim() keeps, and the title comparison in QueueRecovery would then miss
    // the post.
    const auto trimmed = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\0' || c == u'\x0B';
    };
    qsizetype start = 0;
    qsizetype end = title.size();
    while (start < end && trimmed(title[start]))
        ++start;
    while (end > start && trimmed(title[end - 1]))
        --end;
    return title.mid(start, end - start);
}

using pictures::HttpReply;
using pictures::HttpRequest;

// A picture moves only forward through these steps, though it may skip some: one from the state
// file goes straight to Done. Done and Ended are the final ones, and only they let a waiting post
// go.
enum class PictureStep
{
    ToFetch, // not yet in the folder
    Ready,   // in the folder, to be uploaded
    Uploading,
    Done, // uploaded, now or before
    Ended // will not arrive (not fetched, too large, refused)
};

// One per judged name over the whole export, however many entries show it. FirstEntry and Title
// belong to the entry that asked first, and results are reported under that entry.
struct Picture
{
    QString Name; // judged, below the blog and the folder
    QString Path; // in the picture folder
    QString RequestedName;
    bool FromBody = false;
    int FirstEntry = 0;
    QString Title;
    PictureStep Step = PictureStep::ToFetch;
    bool InState = false; // uploaded by an earlier run
    qint64 Id = 0;
    QString Url;
    std::vector<size_t> Waiting; // entries whose post waits for this picture
};

// An entry and what its post still waits for. Pictures holds names that are keys of PictureIndex,
// and the post may be sent once Unresolved is 0.
struct EntryWork
{
    PublishEntry Entry;
    std::vector<QString> Pictures; // judged names, each once
    QString Featured;              // img_file1's judged name; empty when none
    int Unresolved = 0;            // pictures not yet Done or Ended
    bool InState = false;
    bool Posted = false;
};

const QString Cancelled = u"中止しました。"_s;

} // namespace

// Running says that the end has not been reported yet; Stopped says that callbacks must do nothing
// more. Halt sets only Stopped, so Finish can still report afterwards. Callbacks capture this as a
// bare pointer, which is why a replaced Run is deleted later and not at once.
struct Publisher::Run
{
    Publisher* Owner = nullptr;
    PublishOptions Options;
    bool CheckOnly = false;
    bool Running = false;
    bool Stopped = false;
    std::unique_ptr<pictures::HttpClient> Http;
    // Shared rather than a plain member: a cancelled run can be replaced while its pool thread
    // still reads, and that thread's own pointer keeps the flag alive.
    std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QFutureWatcher<ExportEntries>> Reading;
    std::unique_ptr<convert::PictureRetriever> Retriever;
    std::vector<size_t> Fetching; // picture index per retriever request

    SiteCheck Site;
    // Used by a check, which goes on to sign in although the export could not be read; a
    // publishing run finishes with the problem at once.
    QString ExportProblem;
    // Chooses the form of every address Request builds; OnIndex settles it before any other route
    // is asked.
    bool QueryRoute = false;
    qint64 UserId = 0;
    PublishState State;
    std::vector<EntryWork> Entries;
    std::vector<Picture> Pictures;
    // Maps a judged name to its position in Pictures. Positions stay good while the vector grows,
    // which pointers would not.
    QHash<QString, size_t> PictureIndex;
    // Held back until StartPublishing, so that no result is reported before signing in and the
    // lookups have succeeded.
    std::vector<ItemResult> Refused; // pictures refused before they had a name
    // Kept apart because Refused is emptied once reported, while these pictures still count in the
    // progress total.
    int RefusedCount = 0;
    QHash<QString, qint64> AuthorIds; // WordPress user name -> id; 0: none found
    PublishSummary Summary;
    QElapsedTimer Clock;

    // Its size is also the load that Pump compares with Limit, and its being empty is part of how
    // the end is recognized.
    std::map<quint64, std::function<void()>> InFlight; // request id -> what reports it cancelled
    quint64 NextToken = 1;
    std::map<quint64, quint64> Requests; // token -> the client's id
    // Entries before it have been passed by Pump: reported, queued for posting, or left for
    // PictureEnded to queue.
    size_t Cursor = 0;
    // Passed entries whose pictures have all ended; Pump serves them before it looks at further
    // entries.
    std::deque<size_t> ReadyPosts;
    int EntriesDone = 0;
    int PicturesDone = 0;
    int WorkDone = 0; // items that needed a request
    // WordPress makes the month's folder of uploads on the first upload into it, and two first
    // uploads at once race for it (the one that loses answers 500 "Unable to create directory"):
    // until an upload has been answered, only one runs.
    bool UploadAnswered = false;
    int UploadsRunning = 0;

    // --- requests ---------------------------------------------------------------------------

    HttpRequest Request(const QByteArray& method, const QString& route, const QUrlQuery& query = {})
    {
        // The address is fixed here from the current QueryRoute, so a request has to be built
        // after that flag is set and not kept from before.
        HttpRequest request;
        request.Method = method;
        request.Address = RestAddress(Options.Access.Site, QueryRoute, route, query);
        request.User = Options.Access.User;
        request.Password = Options.Access.Password;
        request.Proxy = Options.Access.Proxy;
        request.UserAgent = Options.Access.UserAgent;
        request.RequireBody = false;
        request.Limits.MaxBytes = 64 * 1024 * 1024;
        request.Limits.DeadlineMs = 0;
        // WordPress answers a create only when it is done: an upload's thumbnails take a while on a busy site.
        if (method == "POST")
            request.Limits.ConnectTimeoutMs = 180000;
        request.Headers.append("Accept: application/json");
        return request;
    }

    // Sends request; done runs with its answer unless the run was stopped first, in which case
    // cancelled runs (at once, from Halt).
    void Send(HttpRequest request, std::function<void(const HttpReply&)> done, std::function<void()> cancelled = {})
    {
        // The callback needs a name for its request before Submit has returned the client's id, so
        // the run counts tokens of its own and maps them to those ids for Halt.
        const quint64 token = NextToken++;
        InFlight[token] = cancelled ? std::move(cancelled) : [] {};
        Requests[token] = Http->Submit(std::move(request), Owner, [this, token, done](HttpReply reply) {
            // Taken out before done runs: done usually leads to Pump, which must see the free
            // place, and could otherwise never find InFlight empty at the end. After Halt the maps
            // are already cleared and erasing does nothing.
            InFlight.erase(token);
            Requests.erase(token);
            if (!Stopped)
                done(reply);
        });
    }

    // --- reading the export -----------------------------------------------------------------

    void ReadExport(std::function<void()> next)
    {
        // Reads on a pool thread and continues with next on the owner's thread. Everything after
        // this step needs the entries, their keys and their pictures.
        Reading = std::make_unique<QFutureWatcher<ExportEntries>>();
        QObject::connect(Reading.get(), &QFutureWatcher<ExportEntries>::finished, Owner, [this, next] {
            ExportEntries read = Reading->result();
            if (Stopped)
                return;
            if (!read.Problem.isEmpty()) {
                ExportProblem = read.Problem;
                // A check still signs in, so the site is examined too; FinishCheck then puts the
                // export's problem in front.
                return CheckOnly ? next() : Finish(read.Problem);
            }
            Entries.clear();
            for (PublishEntry& entry : read.Entries)
                Entries.push_back({std::move(entry), {}, {}, 0, false, false});
            // Comes after Entries is filled, because pictures, waiting lists and callbacks all
            // refer to entries by their position, which no longer changes.
            PlacePictures();
            next();
        });
        // The pool thread works on copies and never touches Run, which may be replaced while it is
        // still reading.
        const QString path = Options.ExportPath;
        const QDateTime conversionTime = Options.ConversionTime;
        const QDateTime undatedTime = Options.UndatedTime;
        const std::shared_ptr<std::atomic<bool>> stop = Stop;
        // Set only after the slot is connected, so a very quick end of the reading is not missed.
        Reading->setFuture(QtConcurrent::run([path, conversionTime, undatedTime, stop] {
            return ReadPublishEntries(path, conversionTime, undatedTime, [stop] { return stop->load(); });
        }));
    }

    size_t AddPicture(const convert::PictureRequest& request, const convert::PicturePlace& place, size_t entry)
    {
        // The first request for a name decides its path, its entry and its title; later ones get
        // the same picture back.
        if (const auto found = PictureIndex.constFind(place.Name); found != PictureIndex.constEnd())
            return *found;
        Picture picture;
        picture.Name = place.Name;
        picture.Path = place.Destination;
        picture.RequestedName = request.Name;
        picture.FromBody = request.FromBody;
        picture.FirstEntry = Entries[entry].Entry.EntryNumber;
        picture.Title = Entries[entry].Entry.Title;
        Pictures.push_back(picture);
        PictureIndex.insert(place.Name, Pictures.size() - 1);
        return Pictures.size() - 1;
    }

    // The pictures of every entry: img_file1 to 3 and, with BodyPictures, the body's own, each
    // picture once over the whole export.
    void PlacePictures()
    {
        // Without a folder no picture is known, so nothing is fetched or uploaded and the posts
        // keep the addresses in their text.
        if (Options.Pictures.Folder.isEmpty())
            return;
        // Places are plain joins onto the folder, as the front ends give it: ending in "/".
        if (!Options.Pictures.Folder.endsWith(u'/'))
            Options.Pictures.Folder += u'/';
        const convert::RetrievalOptions& options = Options.Pictures;
        std::vector<convert::EntryPictures> named;
        // Requests name entries by number, and the numbers have gaps where entries were left out:
        // number 3 may be at index 1.
        QHash<int, size_t> byNumber;
        for (size_t i = 0; i < Entries.size(); ++i) {
            const PublishEntry& entry = Entries[i].Entry;
            named.push_back({entry.EntryNumber, entry.PictureNames, {entry.Body, entry.ExtendedBody}});
            byNumber.insert(entry.EntryNumber, i);
        }
        for (const convert::PictureRequest& request : convert::RunPictureRequests(named, options)) {
            const size_t entry = byNumber.value(request.EntryNumber);
            const convert::PicturePlace place =
                convert::PlacePicture(options.BlogUrl, options.Folder, request.Name, request.FromBody);
            // A refused picture gets no Picture and enters no entry's list, so no post waits for
            // it. The refusal of the request itself is reported before that of the place.
            if (!request.Refusal.isEmpty() || !place.IsSafe()) {
                ItemResult refused;
                refused.Kind = ItemKind::Media;
                refused.EntryNumber = request.EntryNumber;
                refused.Title = Entries[entry].Entry.Title;
                refused.PictureName = request.Name;
                refused.Outcome = ItemOutcome::NotFetched;
                refused.Detail = request.Refusal.isEmpty() ? place.Problem : request.Refusal;
                Refused.push_back(refused);
                ++RefusedCount;
                continue;
            }
            AddPicture(request, place, entry);
            EntryWork& work = Entries[entry];
            if (std::find(work.Pictures.begin(), work.Pictures.end(), place.Name) == work.Pictures.end())
                work.Pictures.push_back(place.Name);
        }
        // img_file1 as the featured image: its name as the list of requests trims it.
        for (EntryWork& work : Entries) {
            const std::vector<convert::PictureRequest> first =
                convert::PictureRequests({{work.Entry.EntryNumber, {work.Entry.PictureNames[0], {}, {}}, {}}});
            if (first.empty())
                continue;
            const convert::PicturePlace place = convert::PlacePicture(options.BlogUrl, options.Folder, first[0].Name);
            // Set only for a name in PictureIndex, so StartPost can look it up without asking
            // again. A refused img_file1 leaves it empty and the post goes without a featured
            // image.
            if (place.IsSafe() && PictureIndex.contains(place.Name))
                work.Featured = place.Name;
        }
        // A body picture is asked for once, by the first entry that shows it; later entries wait for it too.
        if (options.BodyPictures) {
            for (EntryWork& work : Entries) {
                for (const QString& text : {work.Entry.Body, work.Entry.ExtendedBody}) {
                    for (const convert::BodyReference& reference : convert::FindBodyReferences(text, options.BlogUrl)) {
                        // Only names that have a Picture are taken. PictureIndex.value would give
                        // 0 for an unknown name, and the entry would then wait for the first
                        // picture instead.
                        if (reference.Refusal.isEmpty() && PictureIndex.contains(reference.Name) &&
                            std::find(work.Pictures.begin(), work.Pictures.end(), reference.Name) ==
                                work.Pictures.end())
                            work.Pictures.push_back(reference.Name);
                    }
                }
            }
        }
    }

    // --- signing in -------------------------------------------------------------------------

    void SignIn(std::function<void()> next)
    {
        // Asks for the API's index, then the user, then the editor's settings. Every path ends in
        // next, with the outcome in Site: the caller has to look at Site.Problem, since next runs
        // after a failure too.
        Site = {};
        Site.PlainHttp = IsPlainHttpOutsideLoopback(Options.Access.Site);
        const QUrl site = Options.Access.Site;
        // Tested before the first request is built, because each request carries the user and
        // password.
        if (!site.isValid() || (site.scheme() != u"http" && site.scheme() != u"https") || site.host().isEmpty()) {
            Site.Problem = u"サイトのアドレス「%1」は http か https のアドレスではありません。WordPress のサイトの"
                           u"アドレス（https://example.com/ など）を指定してください。"_s.arg(site.toString());
            return next();
        }
        QueryRoute = false;
        Send(Request("GET", {}), [this, next](const HttpReply& reply) { OnIndex(reply, next); });
    }

    // A 2xx status is not enough, since a home page or another service may answer with one too;
    // the index has to list the "wp/v2" namespace that the later routes belong to.
    static bool IsRestIndex(const HttpReply& reply)
    {
        return reply.Status >= 200 && reply.Status <= 299 &&
               reply.Json().object().value(u"namespaces"_s).toArray().contains(QJsonValue(u"wp/v2"_s));
    }

    // first: the answer of wp-json/ when this is the answer of ?rest_route=/.
    void OnIndex(const HttpReply& reply, std::function<void()> next, std::optional<HttpReply> first = {})
    {
        // True when an HTTP answer came at all, whatever its status. Without one, a second address
        // on the same server would not help.
        const bool answered = reply.End == pictures::HttpEnd::Whole || reply.End == pictures::HttpEnd::HttpStatus;
        // The second form is tried once: first is set on the way back and stops another round. 401
        // and 403 are taken as they are, since they show that the API is closed rather than
        // missing.
        if (!IsRestIndex(reply) && !first && answered && reply.Status != 401 && reply.Status != 403) {
            // A server that does not hand wp-json/ to WordPress (no pretty permalinks) still answers
            // at ?rest_route=.
            QueryRoute = true;
            return Send(Request("GET", {}),
                        [this, next, reply](const HttpReply& again) { OnIndex(again, next, reply); });
        }
        if (!IsRestIndex(reply)) {
            QueryRoute = false;
            // The reason comes from the first answer when there were two. If wp-json/ gave 404 and
            // the second form an ordinary page with 200, the user reads of the 404.
            SayWhyNoRestApi(first ? *first : reply);
            return next();
        }
        const QJsonObject index = reply.Json().object();
        Site.RestAnswers = true;
        Site.TimeZone = SiteTimeZone(index);
        QUrlQuery query;
        // WordPress gives the user's capabilities only in the edit context, and OnUser decides
        // from them whether posting is possible.
        query.addQueryItem(u"context"_s, u"edit"_s);
        Send(Request("GET", u"wp/v2/users/me"_s, query), [this, next](const HttpReply& me) { OnUser(me, next); });
    }

    void SayWhyNoRestApi(const HttpReply& reply)
    {
        const QString site = Options.Access.Site.toString();
        // Asked first because a status means nothing when no answer arrived. A 2xx status comes
        // here only when the answer was not a REST index, so it points to a wrong address rather
        // than a failure.
        if (reply.End != pictures::HttpEnd::Whole && reply.End != pictures::HttpEnd::HttpStatus)
            Site.Problem = u"サイト「%1」につながりません: %2 アドレスとネットワークを確かめてください。"_s.arg(
                site, reply.Detail);
        else if (reply.Status == 404)
            Site.Problem = u"サイト「%1」に WordPress の REST API が見つかりません (HTTP 404)。サイトのアドレスが"
                           u"正しいか、REST API を止めるプラグインが入っていないか確かめてください。"_s.arg(site);
        else if (reply.Status == 401 || reply.Status == 403)
            Site.Problem = u"サイト「%1」の REST API が使えません (HTTP %2)。REST API を止めるプラグインや"
                           u"設定がないか確かめてください。"_s.arg(site)
                               .arg(reply.Status);
        else if (reply.Status >= 200 && reply.Status <= 299)
            Site.Problem = u"サイト「%1」は WordPress の REST API として答えません。WordPress のサイトのアドレスを"
                           u"指定してください。"_s.arg(site);
        else
            Site.Problem = u"サイト「%1」の REST API が答えません: %2"_s.arg(site, ReplyProblem(reply));
    }

    // 401 and 403 have messages of their own because each asks for something different from the
    // user. Any other status, or an answer without an id, counts as unreadable, so SignedIn is set
    // only for a user who was really named.
    void OnUser(const HttpReply& reply, std::function<void()> next)
    {
        const QString user = Options.Access.User;
        if (reply.Status == 401) {
            Site.Problem =
                u"ユーザー名 %1 かアプリケーションパスワードが違います (HTTP 401)。WordPress の管理画面の"
                u"「ユーザー → プロフィール → アプリケーションパスワード」で作ったパスワードを指定してください。"_s.arg(
                    user);
            return next();
        }
        if (reply.Status == 403) {
            Site.Problem =
                u"ユーザー %1 ではサイトにログインできません (HTTP 403)。ユーザーの権限を確かめてください。"_s.arg(
                    user);
            return next();
        }
        const QJsonObject me = reply.Json().object();
        if (reply.Status < 200 || reply.Status > 299 || !me.contains(u"id"_s)) {
            Site.Problem = u"ユーザー %1 の情報を読めません: %2"_s.arg(user, ReplyProblem(reply));
            return next();
        }
        Site.SignedIn = true;
        UserId = qint64(me.value(u"id"_s).toDouble());
        Site.UserName = me.value(u"name"_s).toString();
        const QJsonObject capabilities = me.value(u"capabilities"_s).toObject();
        Site.CanPublish = capabilities.value(u"publish_posts"_s).toBool();
        Site.CanUpload = capabilities.value(u"upload_files"_s).toBool();
        // The right to publish is needed for drafts as well. A missing right to upload is a
        // problem only when a picture folder is set; the check goes on either way to learn the
        // upload limit.
        if (!Site.CanPublish)
            Site.Problem = u"ユーザー %1 には投稿を公開する権限がありません (HTTP 403)。「投稿者」以上の権限グループの"
                           u"ユーザーを指定してください。"_s.arg(user);
        else if (!Site.CanUpload && !Options.Pictures.Folder.isEmpty())
            Site.Problem = u"ユーザー %1 にはファイルをアップロードする権限がありません (HTTP 403)。「投稿者」以上の"
                           u"権限グループのユーザーを指定するか、画像なしで投稿してください。"_s.arg(user);
        // A failure here is no problem: MaxUploadBytes stays 0, StartUpload skips its own size
        // test, and a file over the limit is recognized from the site's answer.
        Send(Request("GET", u"wp-block-editor/v1/settings"_s), [this, next](const HttpReply& settings) {
            const QJsonValue size = settings.Json().object().value(u"maxUploadFileSize"_s);
            if (settings.Status >= 200 && settings.Status <= 299 && size.isDouble())
                Site.MaxUploadBytes = qint64(size.toDouble());
            next();
        });
    }

    // --- plan -------------------------------------------------------------------------------

    PublishPlan Plan()
    {
        // Counts against what State holds at the moment, so the state file has to be read first;
        // with none, everything is still to be created. PicturesToFetch is a part of
        // PicturesToUpload: of 10 pictures with 4 in the state and 2 more in the folder, 6 are to
        // be uploaded and 4 of those to be fetched.
        PublishPlan plan;
        plan.EntryCount = int(Entries.size());
        for (const EntryWork& work : Entries)
            ++(State.Posts().contains(work.Entry.Key) ? plan.PostsInState : plan.PostsToCreate);
        for (const Picture& picture : Pictures) {
            if (State.Media().contains(picture.Name)) {
                ++plan.PicturesInState;
                continue;
            }
            ++plan.PicturesToUpload;
            if (!QFileInfo::exists(picture.Path))
                ++plan.PicturesToFetch;
        }
        return plan;
    }

    QString StatePath() const
    {
        return Options.StatePath.isEmpty() ? StatePathFor(Options.ExportPath) : Options.StatePath;
    }

    // Running is cleared before the signal, so a slot may call Start straight away. One problem is
    // shown: the export's first, then that of signing in, then that of the state file, which is
    // only read here and never created.
    void FinishCheck()
    {
        Running = false;
        Stopped = true;
        if (!ExportProblem.isEmpty())
            Site.Problem = ExportProblem;
        if (Site.SignedIn || !Entries.empty()) {
            const QString problem = State.Read(StatePath(), Options.Access.Site, Options.Access.User);
            if (!problem.isEmpty() && Site.Problem.isEmpty())
                Site.Problem = problem;
        }
        const PublishPlan plan = Plan();
        emit Owner->CheckFinished(Site, plan);
    }

    // --- before the first create -------------------------------------------------------------

    void AfterSignIn()
    {
        // The order matters. The state file must be open before a lookup can record or forget
        // anything, and InState must be set before QueueRecovery, which passes over entries that
        // have it.
        Summary.Site = Site;
        if (!Site.Problem.isEmpty())
            return Finish(Site.Problem);
        if (QString problem = State.Open(StatePath(), Options.Access.Site, Options.Access.User); !problem.isEmpty())
            return Finish(problem);
        for (EntryWork& work : Entries)
            work.InState = State.Posts().contains(work.Entry.Key);
        QueueAuthors();
        QueueRecovery();
        // The checks list what the state file held when they were queued. A post adopted by a
        // recovery lookup in this run is not among them; it has just been seen on the site.
        if (Options.RecreateMissing)
            QueueMissingChecks();
        RunLookups();
    }

    // Lookups before anything is created, one after another; each calls its argument when done.
    std::deque<std::function<void(std::function<void()>)>> Lookups;

    // A lookup goes on by calling its argument; one that calls Finish instead ends the chain.
    // Running them one at a time lets each recovery see what the one before adopted, so two
    // entries alike cannot claim the same post.
    void RunLookups()
    {
        if (Stopped)
            return;
        if (Lookups.empty())
            return FetchPictures();
        auto lookup = std::move(Lookups.front());
        Lookups.pop_front();
        lookup([this] { RunLookups(); });
    }

    // Asks once for each WordPress user that the map names for an author of this export, even when
    // several authors share one. The id starts at 0, which leaves the posts to the signed-in user
    // if the lookup finds nobody.
    void QueueAuthors()
    {
        QSet<QString> asked;
        for (const EntryWork& work : Entries) {
            const auto mapped = Options.AuthorMap.constFind(work.Entry.Author);
            if (mapped == Options.AuthorMap.constEnd() || asked.contains(*mapped))
                continue;
            const QString name = *mapped;
            asked.insert(name);
            AuthorIds.insert(name, 0);
            Lookups.push_back([this, name](std::function<void()> done) {
                QUrlQuery query;
                // Without context=edit, which only those who may list users are allowed: the user
                // name is then matched by its slug (WordPress's lowercase form of it) or shown name.
                query.addQueryItem(u"search"_s, name);
                query.addQueryItem(u"per_page"_s, u"100"_s);
                Send(Request("GET", u"wp/v2/users"_s, query), [this, name, done](const HttpReply& reply) {
                    // The search also returns partial matches: "Ken" finds "Kenta" as well. So the
                    // slug or the shown name must be equal, and the first such user is taken.
                    for (const QJsonValue& value : reply.Json().array()) {
                        const QJsonObject user = value.toObject();
                        if (user.value(u"slug"_s).toString() == name.toLower() ||
                            user.value(u"name"_s).toString() == name) {
                            AuthorIds.insert(name, qint64(user.value(u"id"_s).toDouble()));
                            break;
                        }
                    }
                    // A failed request has no array to go through and ends here as well; it is
                    // reported as an author without a user and does not stop the run.
                    if (AuthorIds.value(name) == 0) {
                        for (const EntryWork& work : Entries) {
                            if (Options.AuthorMap.value(work.Entry.Author) == name &&
                                !Summary.AuthorsWithoutUser.contains(work.Entry.Author))
                                Summary.AuthorsWithoutUser.append(work.Entry.Author);
                        }
                    }
                    done();
                });
            });
        }
    }

    // Computed again for each answer, since the lookup before may have added an item.
    QSet<qint64> StateIds(const QHash<QString, StateItem>& items) const
    {
        QSet<qint64> ids;
        for (const StateItem& item : items)
            ids.insert(item.Id);
        return ids;
    }

    // What a run that ended between WordPress's answer and the state file's line created is on the
    // site: adopted rather than created a second time.
    void QueueRecovery()
    {
        for (size_t i = 0; i < Entries.size(); ++i) {
            // An intent without a post is the only doubtful case; entries without an intent were
            // never sent and need no lookup.
            if (Entries[i].InState || !State.PostIntents().contains(Entries[i].Entry.Key))
                continue;
            Lookups.push_back([this, i](std::function<void()> done) {
                const PublishEntry& entry = Entries[i].Entry;
                QUrlQuery query;
                if (entry.Dated) {
                    // The very second: a search by words misses titles WordPress reads as operators ("-a").
                    const QDateTime time = QDateTime::fromString(PostDate(entry), Qt::ISODate);
                    // Both ends are left out by WordPress, so 09:30:00 is asked for as after
                    // 09:29:59 and before 09:30:01.
                    query.addQueryItem(u"after"_s, time.addSecs(-1).toString(u"yyyy-MM-ddTHH:mm:ss"_s));
                    query.addQueryItem(u"before"_s, time.addSecs(1).toString(u"yyyy-MM-ddTHH:mm:ss"_s));
                } else {
                    query.addQueryItem(u"search"_s, entry.Title);
                }
                // WordPress lists only published posts unless told otherwise, and the lost one may
                // be a draft or dated in the future.
                query.addQueryItem(u"status"_s, u"any"_s);
                // Needed for the raw title. The rendered one has quotes and other characters
                // replaced and would not equal the export's title.
                query.addQueryItem(u"context"_s, u"edit"_s);
                query.addQueryItem(u"per_page"_s, u"100"_s);
                // The newest first: what was under way was made last, after any older post like it.
                query.addQueryItem(u"orderby"_s, u"id"_s);
                query.addQueryItem(u"order"_s, u"desc"_s);
                Send(Request("GET", u"wp/v2/posts"_s, query), [this, i, done](const HttpReply& reply) {
                    EntryWork& work = Entries[i];
                    // Posts already recorded belong to other entries, perhaps to an exact
                    // duplicate of this one, and must not be adopted twice.
                    const QSet<qint64> taken = StateIds(State.Posts());
                    for (const QJsonValue& value : reply.Json().array()) {
                        const QJsonObject post = value.toObject();
                        const qint64 id = qint64(post.value(u"id"_s).toDouble());
                        const QString title = post.value(u"title"_s).toObject().value(u"raw"_s).toString();
                        // An undated entry's time is chosen afresh by each run: its title must do.
                        if (taken.contains(id) || title != WordPressTrimmed(work.Entry.Title) ||
                            (work.Entry.Dated && post.value(u"date"_s).toString() != PostDate(work.Entry)))
                            continue;
                        if (QString problem = State.AddPost(work.Entry.Key, {id, post.value(u"link"_s).toString()});
                            !problem.isEmpty())
                            return Finish(problem);
                        // From here the entry is treated like one posted by an earlier run and
                        // reported as already there.
                        work.InState = true;
                        break;
                    }
                    done();
                });
            });
        }
        for (size_t p = 0; p < Pictures.size(); ++p) {
            if (State.Media().contains(Pictures[p].Name) || !State.MediaIntents().contains(Pictures[p].Name))
                continue;
            Lookups.push_back([this, p](std::function<void()> done) {
                const QString file = UploadFileName(Pictures[p].Name);
                // The search is wide and the pattern in the answer narrow. For a file
                // "photo.old.jpg" the search is for "photo", while the pattern accepts
                // "photo.old.jpg" and "photo.old-1.jpg" but not "photo.jpg".
                const QString stem = file.section(u'.', 0, 0);
                QUrlQuery query;
                query.addQueryItem(u"search"_s, stem);
                query.addQueryItem(u"per_page"_s, u"100"_s);
                query.addQueryItem(u"orderby"_s, u"id"_s);
                query.addQueryItem(u"order"_s, u"desc"_s);
                Send(Request("GET", u"wp/v2/media"_s, query), [this, p, file, done](const HttpReply& reply) {
                    const QSet<qint64> taken = StateIds(State.Media());
                    const qsizetype dot = file.lastIndexOf(u'.');
                    const QString stem = dot > 0 ? file.left(dot) : file;
                    const QString extension = dot > 0 ? file.mid(dot) : QString();
                    // WordPress adds "-1", "-2" ... to a name it already has.
                    const QRegularExpression same(u"^"_s + QRegularExpression::escape(stem) + u"(-[0-9]+)?"_s +
                                                      QRegularExpression::escape(extension) + u"$"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
                    for (const QJsonValue& value : reply.Json().array()) {
                        const QJsonObject media = value.toObject();
                        const qint64 id = qint64(media.value(u"id"_s).toDouble());
                        const QString url = media.value(u"source_url"_s).toString();
                        // Compares only the last part of the address, since the folders before it
                        // depend on when the file was uploaded.
                        if (taken.contains(id) || !same.match(url.section(u'/', -1)).hasMatch())
                            continue;
                        // Recording it is enough: FetchPictures takes the picture's step, id and
                        // address from State afterwards.
                        if (QString problem = State.AddMedia(Pictures[p].Name, {id, url}); !problem.isEmpty())
                            return Finish(problem);
                        break;
                    }
                    done();
                });
            });
        }
    }

    // With RecreateMissing: what the state file has but the site no longer does is forgotten, so it
    // is created again; asked a hundred at a time.
    void QueueMissingChecks()
    {
        // Collected now and not when the lookups run, because QueueChecks cuts the list into
        // batches that each carry their own keys and ids.
        std::vector<std::pair<QString, qint64>> posts;
        for (const EntryWork& work : Entries) {
            if (const auto found = State.Posts().constFind(work.Entry.Key); found != State.Posts().constEnd())
                posts.emplace_back(work.Entry.Key, found->Id);
        }
        std::vector<std::pair<QString, qint64>> media;
        for (const Picture& picture : Pictures) {
            if (const auto found = State.Media().constFind(picture.Name); found != State.Media().constEnd())
                media.emplace_back(picture.Name, found->Id);
        }
        QueueChecks(posts, u"wp/v2/posts"_s, true);
        QueueChecks(media, u"wp/v2/media"_s, false);
    }

    void QueueChecks(const std::vector<std::pair<QString, qint64>>& items, const QString& route, bool posts)
    {
        // A hundred is the most the REST API returns for one page. 250 items make three requests,
        // for 0 to 99, 100 to 199 and 200 to 249.
        for (size_t start = 0; start < items.size(); start += 100) {
            std::vector<std::pair<QString, qint64>> batch(
                items.begin() + qsizetype(start), items.begin() + qsizetype(std::min(start + 100, items.size())));
            Lookups.push_back([this, batch, route, posts](std::function<void()> done) {
                QStringList ids;
                for (const auto& item : batch)
                    ids.append(QString::number(item.second));
                QUrlQuery query;
                query.addQueryItem(u"include"_s, ids.join(u','));
                query.addQueryItem(u"per_page"_s, u"100"_s);
                query.addQueryItem(u"_fields"_s, u"id"_s);
                // Without it drafts would look deleted and be created again. A post in the trash
                // is not part of "any" and so counts as missing.
                if (posts)
                    query.addQueryItem(u"status"_s, u"any"_s);
                Send(Request("GET", route, query), [this, batch, posts, done](const HttpReply& reply) {
                    // An error must not pass for an empty list: every item of the batch would be
                    // forgotten and then created a second time.
                    if (reply.Status < 200 || reply.Status > 299 || !reply.Json().isArray())
                        return Finish(
                            u"投稿済みの記事と画像がサイトにまだあるか確かめられません: %1"_s.arg(ReplyProblem(reply)));
                    QSet<qint64> there;
                    for (const QJsonValue& value : reply.Json().array())
                        there.insert(qint64(value.toObject().value(u"id"_s).toDouble()));
                    for (const auto& [key, id] : batch) {
                        if (there.contains(id))
                            continue;
                        const QString problem = posts ? State.ForgetPost(key) : State.ForgetMedia(key);
                        if (!problem.isEmpty())
                            return Finish(problem);
                        // InState was set before the lookups ran and has to follow the state.
                        // Pictures need nothing here, as FetchPictures asks State itself.
                        if (posts) {
                            for (EntryWork& work : Entries) {
                                if (work.Entry.Key == key)
                                    work.InState = false;
                            }
                        }
                    }
                    done();
                });
            });
        }
    }

    // --- pictures into the folder --------------------------------------------------------------

    void FetchPictures()
    {
        // Sorts the pictures into those an earlier run uploaded, which need no file any more, and
        // the rest. The rest all go to the retriever, also those already in the folder: it answers
        // AlreadyThere for them, which makes them Ready.
        std::vector<convert::PictureRequest> requests;
        Fetching.clear();
        for (size_t p = 0; p < Pictures.size(); ++p) {
            Picture& picture = Pictures[p];
            if (const auto found = State.Media().constFind(picture.Name); found != State.Media().constEnd()) {
                picture.Step = PictureStep::Done;
                picture.InState = true;
                picture.Id = found->Id;
                picture.Url = found->Address;
                continue;
            }
            requests.push_back({picture.FirstEntry, picture.RequestedName, picture.FromBody});
            // Grows in step with requests. If pictures 0 and 1 are in the state, request 0 is
            // picture 2, and the retriever's results are traced back through this list.
            Fetching.push_back(p);
        }
        // Started after the lookups, so signing in does not count in the elapsed time, while
        // fetching does.
        Clock.start();
        if (requests.empty())
            return StartPublishing();
        // Made as a picture run makes it; when it cannot be, every picture says why.
        QDir().mkpath(Options.Pictures.Folder);
        Retriever = std::make_unique<convert::PictureRetriever>();
        QObject::connect(Retriever.get(), &convert::PictureRetriever::PictureDone, Owner,
                         [this](const convert::PictureResult& result) {
                             Picture& picture = Pictures[Fetching[size_t(result.Index)]];
                             const bool arrived = result.Outcome == convert::PictureOutcome::Arrived ||
                                                  result.Outcome == convert::PictureOutcome::AlreadyThere;
                             picture.Step = arrived ? PictureStep::Ready : PictureStep::Ended;
                             // A picture that did not arrive ends here for good, before the
                             // waiting lists are built, so its posts go out without waiting for
                             // it.
                             if (!arrived && result.Outcome != convert::PictureOutcome::Cancelled)
                                 ReportPicture(picture, ItemOutcome::NotFetched, result.HttpStatus, result.Detail);
                         });
        QObject::connect(Retriever.get(), &convert::PictureRetriever::Progress, Owner,
                         [this](int done, int total) { EmitFetchProgress(done, total); });
        QObject::connect(Retriever.get(), &convert::PictureRetriever::Finished, Owner, [this] {
            // Leaves the retriever's own signal before the publishing starts. A cancel can come in
            // between, so StartPublishing tests Stopped again.
            if (!Stopped)
                QTimer::singleShot(0, Owner, [this] { StartPublishing(); });
        });
        convert::RetrievalOptions options = Options.Pictures;
        // Files fetched by a stopped run are used again rather than asked of the old blog a second
        // time.
        options.SkipExisting = true;
        Retriever->Start(std::move(requests), options);
    }

    // --- uploads and posts ---------------------------------------------------------------------

    int Limit() const { return std::max(1, Options.Jobs) + 2; }

    // First reports what is settled already, then counts what each post waits for. The counts have
    // to be complete before Pump starts an upload, because PictureEnded only counts down.
    void StartPublishing()
    {
        if (Stopped)
            return;
        for (const ItemResult& refused : Refused)
            Report(refused);
        Refused.clear();
        for (const Picture& picture : Pictures) {
            if (picture.InState)
                ReportPicture(picture, ItemOutcome::AlreadyThere, 0, {});
        }
        for (size_t i = 0; i < Entries.size(); ++i) {
            EntryWork& work = Entries[i];
            for (const QString& name : work.Pictures) {
                Picture& picture = Pictures[PictureIndex.value(name)];
                // Only open pictures count. Of three with one Done, one Ended and one Ready,
                // Unresolved becomes 1 and the entry is put on the third one's waiting list.
                if (picture.Step != PictureStep::Done && picture.Step != PictureStep::Ended) {
                    ++work.Unresolved;
                    picture.Waiting.push_back(i);
                }
            }
        }
        Pump();
    }

    // Starts as much work as Limit allows and is called again after each answer. Each round either
    // sends one ready post or passes one entry, starting the uploads it needs. It returns when the
    // places are full, when the first upload has to be awaited, or when the entries are used up.
    void Pump()
    {
        // Limit is two above Jobs, so with 3 jobs five requests may be handed over while the
        // client runs three; the next one is at hand as soon as one ends.
        while (!Stopped && int(InFlight.size()) < Limit()) {
            // Posts go first, so entries are completed before more pictures are begun and a
            // stopped run leaves fewer uploads without a post.
            if (!ReadyPosts.empty()) {
                const size_t next = ReadyPosts.front();
                ReadyPosts.pop_front();
                StartPost(next);
                continue;
            }
            if (Cursor >= Entries.size())
                break;
            EntryWork& work = Entries[Cursor];
            bool waiting = false;
            for (const QString& name : work.Pictures) {
                Picture& picture = Pictures[PictureIndex.value(name)];
                // A picture shared with an earlier entry may be under way or ended already and is
                // not started twice.
                if (picture.Step != PictureStep::Ready)
                    continue;
                // The entry may be left half done here. Cursor stays on it, and the next Pump goes
                // on with those of its pictures that are still Ready.
                if (int(InFlight.size()) >= Limit() || (!UploadAnswered && UploadsRunning > 0)) {
                    waiting = true;
                    break;
                }
                StartUpload(picture);
            }
            if (waiting || Stopped)
                break;
            // Moved before the count is looked at, which queues each post exactly once: here if
            // nothing is open any more, otherwise by PictureEnded, which only queues entries
            // already passed.
            const size_t entry = Cursor++;
            // The existing post is not sent again, though pictures of it that are not in the state
            // have been uploaded by the loop above.
            if (work.InState) {
                ReportPost(entry, ItemOutcome::AlreadyThere, State.Posts().value(work.Entry.Key), 0, {});
            } else if (work.Unresolved == 0) {
                ReadyPosts.push_back(entry);
            }
        }
        // Entries still waiting for a picture need no test of their own: that upload is in flight,
        // so InFlight is not empty.
        if (!Stopped && InFlight.empty() && ReadyPosts.empty() && Cursor >= Entries.size())
            Finish({});
    }

    // The picture must be an element of Pictures, because its index is worked out from its
    // address. The step changes first, so that Pump does not start the same picture again.
    void StartUpload(Picture& picture)
    {
        picture.Step = PictureStep::Uploading;
        const qint64 size = QFileInfo(picture.Path).size();
        // Refused before the intent is written, since nothing is sent and the next run has nothing
        // to look for on the site.
        if (Site.MaxUploadBytes > 0 && size > Site.MaxUploadBytes) {
            return PictureEnded(
                picture, false, ItemOutcome::TooLarge, 0,
                u"%1 バイトあり、サイトが受け付ける %2 バイトを超えるのでアップロードしませんでした。"_s.arg(size).arg(
                    Site.MaxUploadBytes));
        }
        // The intent has to be on the disk before the request leaves; without it a killed run
        // could lead to a second upload.
        if (QString problem = State.IntendMedia(picture.Name); !problem.isEmpty())
            return Finish(problem);
        HttpRequest request = Request("POST", u"wp/v2/media"_s);
        request.BodyFile = picture.Path;
        request.Headers += UploadHeaders(picture.Name);
        const size_t index = size_t(&picture - Pictures.data());
        // Lowered by whichever of the two callbacks below runs, the answer or the cancellation;
        // Send never lets both run.
        ++UploadsRunning;
        Send(
            std::move(request),
            [this, index](const HttpReply& reply) {
                --UploadsRunning;
                // A refusal opens the way for parallel uploads too, otherwise one bad first
                // picture would keep the rest in single file.
                UploadAnswered = true;
                Picture& done = Pictures[index];
                const QJsonObject media = reply.Json().object();
                // Only 201 with an id counts as created. After any other answer the intent stays
                // in the state file, so the next run looks for the picture on the site before it
                // uploads again.
                if (reply.Status == 201 && media.contains(u"id"_s)) {
                    done.Id = qint64(media.value(u"id"_s).toDouble());
                    done.Url = media.value(u"source_url"_s).toString();
                    // Recorded before the waiting posts are let go, so an address used in a post
                    // is already in the state file.
                    if (QString problem = State.AddMedia(done.Name, {done.Id, done.Url}); !problem.isEmpty())
                        return Finish(problem);
                    return PictureEnded(done, true, ItemOutcome::Created, reply.Status, {});
                }
                if (IsTooLargeAnswer(reply))
                    return PictureEnded(done, true, ItemOutcome::TooLarge, reply.Status,
                                        u"サイトのアップロードの上限を超えています: %1"_s.arg(ReplyProblem(reply)));
                PictureEnded(done, true, ItemOutcome::Failed, reply.Status,
                             u"WordPress が画像を受け付けませんでした: %1"_s.arg(ReplyProblem(reply)));
            },
            [this, index] {
                --UploadsRunning;
                ReportPicture(Pictures[index], ItemOutcome::Cancelled, 0, Cancelled);
            });
    }

    // pump false: called from Pump itself, which goes on by itself.
    void PictureEnded(Picture& picture, bool pump, ItemOutcome outcome, int status, const QString& detail)
    {
        // Whatever is not Created is Ended, and the posts go out all the same; for this picture
        // they keep the old address.
        picture.Step = outcome == ItemOutcome::Created ? PictureStep::Done : PictureStep::Ended;
        ++WorkDone;
        ReportPicture(picture, outcome, status, detail);
        for (const size_t entry : picture.Waiting) {
            // The count goes down for every waiting entry, but entries that Pump has not reached
            // are left to it. With Cursor at 5, entry 3 is queued here, while entry 8 is queued
            // when Pump passes it.
            if (--Entries[entry].Unresolved == 0 && entry < Cursor && !Entries[entry].InState)
                ReadyPosts.push_back(entry);
        }
        picture.Waiting.clear();
        if (pump)
            Pump();
    }

    // Called only when all pictures of the entry have ended, since the content is fixed here and
    // is not changed on the site later.
    void StartPost(size_t index)
    {
        EntryWork& work = Entries[index];
        QHash<QString, QString> addresses;
        for (const QString& name : work.Pictures) {
            const Picture& picture = Pictures[PictureIndex.value(name)];
            // Only uploaded pictures get a new address; a reference to any other stays as the blog
            // wrote it.
            if (picture.Step == PictureStep::Done && !picture.Url.isEmpty())
                addresses.insert(name, picture.Url);
        }
        QString content = PostContent(work.Entry);
        // Works on the joined content, so references in the body and in the extended body are both
        // rewritten.
        if (!addresses.isEmpty())
            content = convert::RewritePictureReferences(content, Options.Pictures.BlogUrl, addresses);
        qint64 featured = 0;
        if (Options.FeaturedImage && !work.Featured.isEmpty()) {
            const Picture& picture = Pictures[PictureIndex.value(work.Featured)];
            // A featured image that could not be uploaded leaves the id at 0, and PostFields then
            // omits the field.
            if (picture.Step == PictureStep::Done)
                featured = picture.Id;
        }
        qint64 author = 0;
        // An author without a mapping and one whose user was not found both end with 0, which
        // means the signed-in user.
        if (const auto mapped = Options.AuthorMap.constFind(work.Entry.Author); mapped != Options.AuthorMap.constEnd())
            author = AuthorIds.value(*mapped);
        // Written last before sending: a killed run leaves an intent only for a post that may
        // really have been created.
        if (QString problem = State.IntendPost(work.Entry.Key); !problem.isEmpty())
            return Finish(problem);
        HttpRequest request = Request("POST", u"wp/v2/posts"_s);
        request.Headers.append("Content-Type: application/json; charset=utf-8");
        request.Body = QJsonDocument(PostFields(work.Entry, content, Options.Draft, author, featured))
                           .toJson(QJsonDocument::Compact);
        Send(
            std::move(request),
            [this, index](const HttpReply& reply) {
                EntryWork& done = Entries[index];
                const QJsonObject post = reply.Json().object();
                ++WorkDone;
                if (reply.Status == 201 && post.contains(u"id"_s)) {
                    const StateItem item{qint64(post.value(u"id"_s).toDouble()), post.value(u"link"_s).toString()};
                    // The state file comes before the report. If it cannot be written the run
                    // stops, as later posts could not be recorded either.
                    if (QString problem = State.AddPost(done.Entry.Key, item); !problem.isEmpty())
                        return Finish(problem);
                    ReportPost(index, ItemOutcome::Created, item, reply.Status, {});
                } else {
                    // The intent is kept, so the next run first asks the site whether the post
                    // exists after all, for example when the answer was lost on the way.
                    ReportPost(index, ItemOutcome::Failed, {}, reply.Status,
                               u"WordPress が記事を受け付けませんでした: %1"_s.arg(ReplyProblem(reply)));
                }
                Pump();
            },
            [this, index] { ReportPost(index, ItemOutcome::Cancelled, {}, 0, Cancelled); });
    }

    // --- reports --------------------------------------------------------------------------------

    void Report(const ItemResult& result)
    {
        // Every result passes through here, so the counters, the list of missing items and the two
        // signals agree. The summary is brought up to date before the signals, because a slot may
        // cancel the run. Cancelled items count as done and are listed as missing, but are not
        // failures.
        const bool arrived = result.Outcome == ItemOutcome::Created || result.Outcome == ItemOutcome::AlreadyThere;
        if (result.Kind == ItemKind::Post) {
            ++EntriesDone;
            if (result.Outcome == ItemOutcome::Created)
                ++Summary.PostsCreated;
            else if (result.Outcome == ItemOutcome::AlreadyThere)
                ++Summary.PostsAlreadyThere;
            else if (result.Outcome != ItemOutcome::Cancelled)
                ++Summary.PostsFailed;
        } else {
            ++PicturesDone;
            if (result.Outcome == ItemOutcome::Created)
                ++Summary.MediaCreated;
            else if (result.Outcome == ItemOutcome::AlreadyThere)
                ++Summary.MediaAlreadyThere;
            else if (result.Outcome != ItemOutcome::Cancelled)
                ++Summary.MediaFailed;
        }
        if (!arrived)
            Summary.Missing.push_back(result);
        emit Owner->ItemDone(result);
        EmitProgress();
    }

    // item is empty for a post that was not created, which gives the result the id 0 and no link.
    void ReportPost(size_t index, ItemOutcome outcome, const StateItem& item, int status, const QString& detail)
    {
        const EntryWork& work = Entries[index];
        ItemResult result;
        result.Kind = ItemKind::Post;
        result.EntryNumber = work.Entry.EntryNumber;
        result.Title = work.Entry.Title;
        result.Outcome = outcome;
        result.RemoteId = item.Id;
        result.Link = QUrl(item.Address);
        result.HttpStatus = status;
        result.Detail = detail;
        Report(result);
    }

    // A picture shown by several entries is reported once, under the first; RemoteId is 0 unless
    // it was uploaded.
    void ReportPicture(const Picture& picture, ItemOutcome outcome, int status, const QString& detail)
    {
        ItemResult result;
        result.Kind = ItemKind::Media;
        result.EntryNumber = picture.FirstEntry;
        result.Title = picture.Title;
        result.PictureName = picture.Name;
        result.Outcome = outcome;
        result.RemoteId = picture.Id;
        result.Link = QUrl(picture.Url);
        result.HttpStatus = status;
        result.Detail = detail;
        Report(result);
    }

    // Leaves RemainingMs at -1: how long fetching takes says nothing about the uploads and posts
    // that follow.
    void EmitFetchProgress(int fetched, int toFetch)
    {
        PublishProgress progress;
        progress.EntryCount = int(Entries.size());
        progress.PictureCount = int(Pictures.size()) + RefusedCount;
        progress.Fetching = true;
        progress.PicturesFetched = fetched;
        progress.PicturesToFetch = toFetch;
        progress.ElapsedMs = Clock.isValid() ? Clock.elapsed() : 0;
        emit Owner->Progress(progress);
    }

    void EmitProgress()
    {
        PublishProgress progress;
        progress.EntriesDone = EntriesDone;
        progress.EntryCount = int(Entries.size());
        progress.PicturesDone = PicturesDone;
        progress.PictureCount = int(Pictures.size()) + RefusedCount;
        progress.ElapsedMs = Clock.isValid() ? Clock.elapsed() : 0;
        const int total = progress.EntryCount + progress.PictureCount;
        const int done = progress.EntriesDone + progress.PicturesDone;
        // Only items that needed work set the pace. With 100 items, 40 done, 30 of those already
        // there and 20 s gone, WorkDone is 10 and the estimate is 20000 * 60 / 10 = 120000 ms.
        // Dividing by all 40 would promise far too little.
        if (WorkDone > 0 && done <= total)
            progress.RemainingMs = progress.ElapsedMs * (total - done) / std::max(1, WorkDone);
        emit Owner->Progress(progress);
    }

    // --- the end ---------------------------------------------------------------------------------

    // Stops what is in flight: its items are reported Cancelled, the state file keeps what was made.
    void Halt()
    {
        // Both flags come first: Stopped silences answers and retriever results that still arrive,
        // and Stop makes the pool thread give up reading.
        Stopped = true;
        Stop->store(true);
        std::map<quint64, std::function<void()>> inFlight;
        // Emptied before any callback runs, because these report items, and a slot may call back
        // into the run while the loop is going on.
        inFlight.swap(InFlight);
        // Dropped before the cancellations are reported, so no item gets an answer after it was
        // called cancelled.
        for (const auto& [token, request] : Requests)
            Http->Drop(request);
        Requests.clear();
        if (Retriever && Retriever->IsRunning())
            Retriever->Cancel();
        for (auto& [token, cancelled] : inFlight)
            cancelled();
    }

    // Every publishing run ends here, and the test of Running keeps Finished to one signal even if
    // a slot or a late callback leads here again.
    void Finish(const QString& problem)
    {
        if (!Running)
            return;
        // Halt reports what is in flight, and these reports must be in the summary before it is
        // sorted and sent. After Cancel it has run already.
        if (!Stopped)
            Halt();
        Running = false;
        Summary.Problem = problem;
        Summary.Site = Site;
        // Of 10 entries with 6 reported, 4 were not reached. Posts cancelled in flight were
        // reported and are not among them.
        Summary.PostsNotReached = int(Entries.size()) - std::min(int(Entries.size()), EntriesDone);
        // Stable, so a post and its pictures keep the order in which they were reported within one
        // entry.
        std::stable_sort(Summary.Missing.begin(), Summary.Missing.end(),
                         [](const ItemResult& a, const ItemResult& b) { return a.EntryNumber < b.EntryNumber; });
        if (CheckOnly)
            return;
        emit Owner->Finished(Summary);
    }
};

Publisher::Publisher(QObject* parent) : QObject(parent) {}

// Tells the pool thread to stop and then waits for it, so destruction can take until the reading
// next asks for the flag. No Finished is sent from here.
Publisher::~Publisher()
{
    if (run_) {
        run_->Stopped = true;
        run_->Stop->store(true);
        if (run_->Reading)
            run_->Reading->waitForFinished();
    }
}

// Expects that no run is going on; Check and Start test this first. Each run gets an HTTP client,
// counters and a stop flag of its own, so nothing of the run before reaches the new one.
Publisher::Run* Publisher::NewRun(const PublishOptions& options, bool checkOnly)
{
    if (run_) {
        // The run before may still be on the stack below a slot of its own signal: deleted later.
        std::shared_ptr<Run> old(run_.release());
        // The empty function only holds the last pointer to the old run, which is deleted when the
        // timer has fired and drops it.
        QTimer::singleShot(0, this, [old] {});
    }
    run_ = std::make_unique<Run>();
    Run* run = run_.get();
    run->Owner = this;
    run->Options = options;
    run->CheckOnly = checkOnly;
    run->Running = true;
    run->Http = std::make_unique<pictures::HttpClient>();
    // At least one, as a limit of 0 or less would leave no room for any request.
    run->Http->SetMaxRunning(std::max(1, options.Jobs));
    return run;
}

// Ignored while a check or run is going on. The export is read before signing in, since the plan
// needs its keys and picture names.
void Publisher::Check(const PublishOptions& options)
{
    if (IsRunning())
        return;
    Run* run = NewRun(options, true);
    run->ReadExport([run] { run->SignIn([run] { run->FinishCheck(); }); });
}

// Takes the same first two steps as Check and turns off only after signing in. A call during a run
// is ignored without a signal.
void Publisher::Start(const PublishOptions& options)
{
    if (IsRunning())
        return;
    Run* run = NewRun(options, false);
    run->ReadExport([run] { run->SignIn([run] { run->AfterSignIn(); }); });
}

void Publisher::Cancel()
{
    if (!IsRunning())
        return;
    // Set before Halt and Finish, so the summary sent with Finished already says that the run was
    // cancelled.
    run_->Summary.Cancelled = true;
    run_->Halt();
    // A cancelled check ends silently: neither CheckFinished nor Finished is sent, so the caller
    // has to reset its own display.
    if (run_->CheckOnly) {
        run_->Running = false;
        return;
    }
    run_->Finish({});
}

bool Publisher::IsRunning() const
{
    return run_ && run_->Running;
}

} // namespace publish
