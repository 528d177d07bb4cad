/*
 * Runs a publication, or only its check, by driving an asynchronous Publisher from a local event
 * loop until its closing signal arrives. Both entry points build their options in OptionsFor, copy
 * the result out of the signal, and turn it into a report and an exit status. The check writes
 * text or JSON to standard output; a run reports on standard error. During a run, a signal handler
 * leaves the signal's number in a shared variable, which a timer reads to cancel the publisher.
 * The handlers must therefore be in place before the publisher starts.
 */
#include "PublishStep.h"

#include "CommandLine.h"
#include "ExitCode.h"
#include "ProgressBar.h"

#include "NativePath.h"
#include "Publish.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

void PrintTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Used by the check and the run alike, so the plan the check reports rests on the same settings as
// a run with the same options.
publish::PublishOptions OptionsFor(const CommandLine& line)
{
    const PublishLine& given = line.Publish;
    publish::PublishOptions options;
    options.Access.Site = given.Site;
    options.Access.User = given.User;
    options.Access.Password = given.Password;
    options.ExportPath = line.InputPath;
    options.StatePath = given.StatePath;
    options.Draft = given.Draft;
    options.FeaturedImage = given.FeaturedImage;
    options.RecreateMissing = given.RecreateMissing;
    options.AuthorMap = given.AuthorMap;
    options.Jobs = given.Jobs;
    if (line.Pictures.Enabled) {
        options.Pictures = RetrievalFor(line.Pictures);
        // A picture fetched by an earlier run is uploaded from the folder, not fetched again.
        options.Pictures.SkipExisting = true;
    }
    options.ConversionTime = QDateTime::currentDateTime();
    options.UndatedTime = line.UndatedTime;
    return options;
}

// Ctrl+C or SIGTERM during a run: the handler only notes the signal; a timer on the event loop
// cancels the run, which then ends as usual with what it created kept in the state file. A second
// one ends the program at once, as the signal does by default.
volatile std::sig_atomic_t stopSignal = 0;

// Does only what is allowed inside a signal handler. The first signal's number stays, since the
// second returns early, so the exit status follows the first. The raised signal is blocked while
// its handler runs and takes effect on return.
extern "C" void OnStopSignal(int signal)
{
    if (stopSignal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopSignal = signal;
}

// Handles the two signals for as long as it lives, then puts the earlier handling back. The noted
// signal is one variable for the whole program, so only one of these may exist at a time.
class StopSignals
{
public:
    StopSignals()
    {
        // Cleared before the handlers go in; the other way round, a signal arriving in between
        // would be lost.
        stopSignal = 0;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInterrupt_);
        sigaction(SIGTERM, &action, &previousTerminate_);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &previousInterrupt_, nullptr);
        sigaction(SIGTERM, &previousTerminate_, nullptr);
    }
    // A copy would put the earlier handling back a second time, when it is destroyed.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Caught() const { return stopSignal; }

private:
    struct sigaction previousInterrupt_ = {};
    struct sigaction previousTerminate_ = {};
};

QString YesNo(bool yes)
{
    return yes ? u"あり"_s : u"なし"_s;
}

// Divides as double to keep one decimal: 1572864 bytes show as 1.5 MB and 1536 as 1.5 KB.
QString SizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return u"%1 MB"_s.arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    if (bytes >= 1024)
        return u"%1 KB"_s.arg(double(bytes) / 1024, 0, 'f', 1);
    return u"%1 バイト"_s.arg(bytes);
}

// The state file as named to the user, in both check reports and in the message after an
// interruption.
QString StatePathOf(const CommandLine& line)
{
    return line.Publish.StatePath.isEmpty() ? publish::StatePathFor(line.InputPath) : line.Publish.StatePath;
}

const QString PlainHttpWarning =
    u"警告: このサイトは http で、パスワードが暗号化されずに送られます。https のアドレスを使ってください。"_s;

// The rights, upload limit and time zone appear only after a successful sign-in. A limit of zero
// or less means the site gave none.
QString CheckText(const CommandLine& line, const publish::SiteCheck& site, const publish::PublishPlan& plan)
{
    QString text = u"WordPress のサイト: %1\n"_s.arg(line.Publish.Site.toDisplayString());
    text += u"REST API: %1\n"_s.arg(site.RestAnswers ? u"応答あり"_s : u"応答なし"_s);
    text += site.SignedIn
                ? u"サインイン: できました (%1)\n"_s.arg(site.UserName.isEmpty() ? line.Publish.User : site.UserName)
                : u"サインイン: できません\n"_s;
    if (site.SignedIn) {
        text += u"投稿の権限: %1\n"_s.arg(YesNo(site.CanPublish));
        text += u"アップロードの権限: %1\n"_s.arg(YesNo(site.CanUpload));
        text += u"アップロードの上限: %1\n"_s.arg(site.MaxUploadBytes > 0 ? SizeText(site.MaxUploadBytes)
                                                                          : u"サイトが示していません"_s);
        text += u"サイトのタイムゾーン: %1\n"_s.arg(site.TimeZone.isEmpty() ? u"不明"_s : site.TimeZone);
    }
    text += u"記事: %1 件 (新しく投稿する %2 件、前の実行で投稿済み %3 件)\n"_s.arg(plan.EntryCount)
                .arg(plan.PostsToCreate)
                .arg(plan.PostsInState);
    if (line.Pictures.Enabled)
        text +=
            u"画像: 新しくアップロードする %1 枚 (うち元のブログから取得する %2 枚)、前の実行でアップロード済み %3 枚\n"_s
                .arg(plan.PicturesToUpload)
                .arg(plan.PicturesToFetch)
                .arg(plan.PicturesInState);
    text += PictureFolderCheck(line.Pictures);
    text += u"状態ファイル: %1\n"_s.arg(convert::DisplayNativePath(StatePathOf(line)));
    if (site.PlainHttp)
        text += PlainHttpWarning + u'\n';
    if (!site.Problem.isEmpty())
        text += u"問題: %1\n"_s.arg(site.Problem);
    text += u"何も作成していません。\n"_s;
    return text;
}

// Unlike the text, this keeps the sign-in keys whether or not sign-in worked: an unknown name,
// limit or time zone is null, not left out. Only "pictures" depends on the options.
QByteArray CheckJson(const CommandLine& line, const publish::SiteCheck& site, const publish::PublishPlan& plan)
{
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    QJsonObject report{
        {u"site"_s, line.Publish.Site.toString()},
        {u"restApi"_s, site.RestAnswers},
        {u"signedIn"_s, site.SignedIn},
        {u"userName"_s, orNull(site.UserName)},
        {u"canPublish"_s, site.CanPublish},
        {u"canUpload"_s, site.CanUpload},
        {u"maxUploadBytes"_s, site.MaxUploadBytes > 0 ? QJsonValue(double(site.MaxUploadBytes)) : QJsonValue()},
        {u"timeZone"_s, orNull(site.TimeZone)},
        {u"plainHttpWarning"_s, site.PlainHttp ? QJsonValue(PlainHttpWarning) : QJsonValue()},
        {u"problem"_s, orNull(site.Problem)},
        {u"stateFile"_s, StatePathOf(line)},
        {u"entries"_s, plan.EntryCount},
        {u"posts"_s, QJsonObject{{u"toCreate"_s, plan.PostsToCreate}, {u"inState"_s, plan.PostsInState}}},
    };
    if (line.Pictures.Enabled) {
        const QString folderWarning = PictureFolderCheck(line.Pictures).trimmed();
        report.insert(u"pictures"_s, QJsonObject{{u"folder"_s, line.Pictures.Folder},
                                                 {u"folderWarning"_s,
                                                  folderWarning.isEmpty() ? QJsonValue() : QJsonValue(folderWarning)},
                                                 {u"toUpload"_s, plan.PicturesToUpload},
                                                 {u"toFetch"_s, plan.PicturesToFetch},
                                                 {u"inState"_s, plan.PicturesInState}});
    }
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

// Fetching has its own count and shows no time left. Otherwise the parts join up as in "記事 3/10
// 画像 2/5  残り 約 2 分", without the pictures when there are none and without the time while it is
// unknown.
QString ProgressText(const publish::PublishProgress& progress)
{
    if (progress.Fetching)
        return u"画像の取得 %1/%2"_s.arg(progress.PicturesFetched).arg(progress.PicturesToFetch);
    QString text = u"記事 %1/%2"_s.arg(progress.EntriesDone).arg(progress.EntryCount);
    if (progress.PictureCount > 0)
        text += u"  画像 %1/%2"_s.arg(progress.PicturesDone).arg(progress.PictureCount);
    if (const QString remaining = RemainingText(progress.RemainingMs); !remaining.isEmpty())
        text += u"  "_s + remaining;
    return text;
}

} // namespace

int RunPublishCheck(const CommandLine& line)
{
    if (!line.Publish.PasswordWarning.isEmpty())
        PrintTo(stderr, line.Publish.PasswordWarning);
    publish::Publisher publisher;
    publish::SiteCheck site;
    publish::PublishPlan plan;
    // Check may emit its signal before it returns. A quit then comes too early to end a loop that
    // is not yet running, so exec is entered only while this is still false.
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&publisher, &publish::Publisher::CheckFinished,
                     [&](const publish::SiteCheck& found, const publish::PublishPlan& planned) {
                         site = found;
                         plan = planned;
                         finished = true;
                         loop.quit();
                     });
    publisher.Check(OptionsFor(line));
    if (!finished)
        loop.exec();
    const QByteArray report = line.Json ? CheckJson(line, site, plan) : CheckText(line, site, plan).toUtf8();
    const bool written = std::fwrite(report.constData(), 1, size_t(report.size()), stdout) == size_t(report.size());
    // Output is buffered, so a full disk may show only at the flush; all three results are needed
    // to know that the report arrived.
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
        PrintTo(stderr, u"perunoa-convert: 報告を標準出力に書き込めません。\n"_s);
        return OutputError;
    }
    // A picture folder the run cannot make stops the run before it creates anything.
    return site.Problem.isEmpty() && !PictureFolderStopsRun(line.Pictures) ? Done : PublishStopped;
}

int RunPublish(const CommandLine& line)
{
    if (!line.Publish.PasswordWarning.isEmpty())
        PrintTo(stderr, line.Publish.PasswordWarning);
    // Comes before the publisher exists, so a folder that cannot be made ends the run with nothing
    // created on the site.
    if (line.Pictures.Enabled) {
        if (const QString problem = PreparePictureFolder(line.Pictures); !problem.isEmpty()) {
            PrintTo(stderr, u"perunoa-convert: "_s + problem + u'\n');
            return OutputError;
        }
    }
    publish::Publisher publisher;
    ProgressBar bar(!line.Quiet);
    publish::PublishSummary summary;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&publisher, &publish::Publisher::Progress, [&](const publish::PublishProgress& progress) {
        // Skips building the text while the bar is hidden; Show makes the same test again.
        if (!bar.Showing())
            return;
        if (progress.Fetching)
            bar.Show(u"取得"_s, progress.PicturesFetched, progress.PicturesToFetch, ProgressText(progress));
        else
            bar.Show(u"投稿"_s, progress.EntriesDone + progress.PicturesDone,
                     progress.EntryCount + progress.PictureCount, ProgressText(progress));
    });
    QObject::connect(&publisher, &publish::Publisher::Finished, [&](const publish::PublishSummary& done) {
        summary = done;
        finished = true;
        loop.quit();
    });

    // Lives to the end of the function, so a signal that comes while the summary is printed is
    // still noted and decides the exit status.
    StopSignals stops;
    bool cancelled = false;
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [&] {
        // The timer keeps firing after the signal while the publisher winds down; cancelled limits
        // this to one Cancel.
        if (stops.Caught() != 0 && !cancelled) {
            cancelled = true;
            publisher.Cancel();
        }
    });
    // Looks ten times a second, so a stop takes effect within about 100 ms while the event loop is
    // running.
    signalWatch.start(100);
    publisher.Start(OptionsFor(line));
    if (!finished)
        loop.exec();
    signalWatch.stop();
    // Blanks the bar first, or the summary would start on top of what is left of it.
    bar.Finish();

    // The summary lists what did not arrive: it is printed even with -q when anything is missing.
    if (!line.Quiet || !summary.Complete())
        PrintTo(stderr, publish::SummaryText(summary));
    // Tested before Problem and Complete, so an interrupted run gets its own exit status whatever
    // else went wrong. A signal caught too late to cancel anything counts as well.
    if (summary.Cancelled || stops.Caught() != 0) {
        PrintTo(stderr, u"中断しました。作成済みの記事と画像は状態ファイル「%1」に記録してあります。"
                        u"もう一度同じように実行すると続きから投稿します。\n"_s.arg(
                            convert::DisplayNativePath(StatePathOf(line))));
        // A run cancelled with no SIGTERM noted counts as interrupted.
        return stops.Caught() == SIGTERM ? Terminated : Interrupted;
    }
    if (!summary.Problem.isEmpty())
        return PublishStopped;
    return summary.Complete() ? Done : NotAllPublished;
}

} // namespace cli
