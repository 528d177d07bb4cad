/*
 * Turns the publishing dialog's answers into the options of a run, and the results of the site
 * check, the progress and the summary into Japanese texts. The functions keep no state and show
 * nothing; each works from its arguments alone. An address has to pass ReadSiteAddress first,
 * because PublishOptionsFor takes the parsed URL and ignores the typed one. Optional facts add
 * their own fragment to a text, so a sentence has to read properly with or without them.
 */
#include "PublishJob.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace {

QString YesNo(bool yes)
{
    return yes ? u"はい"_s : u"いいえ"_s;
}

// A size for a person: "2 MB", "512 KB".
QString SizeText(qint64 bytes)
{
    // Three significant digits in the C locale, so the decimal point is the same everywhere:
    // 2621440 bytes give "2.5 MB".
    if (bytes >= 1024 * 1024)
        return u"%1 MB"_s.arg(QLocale::c().toString(double(bytes) / (1024 * 1024), 'g', 3));
    // Whole kilobytes, the remainder dropped: 1535 bytes give "1 KB".
    if (bytes >= 1024)
        return u"%1 KB"_s.arg(bytes / 1024);
    return u"%1 バイト"_s.arg(bytes);
}

// "約3分", "約40秒"
QString DurationText(qint64 milliseconds)
{
    // Rounded up, so 1 ms already counts as one second and a run with time left never reads as 0
    // seconds.
    const qint64 seconds = (milliseconds + 999) / 1000;
    // Minutes are cut off, not rounded: 3725 seconds give 1 hour and 2 minutes.
    if (seconds >= 3600)
        return u"約%1時間%2分"_s.arg(seconds / 3600).arg(seconds % 3600 / 60);
    // Rounded to the nearest minute: 89 seconds give 1, 90 give 2.
    if (seconds >= 60)
        return u"約%1分"_s.arg((seconds + 30) / 60);
    return u"約%1秒"_s.arg(seconds);
}

} // namespace

std::optional<QUrl> ReadSiteAddress(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Has to come before parsing: "blog.example.jp" alone would parse as a relative path with no
    // host, and "localhost:8080" as the scheme "localhost".
    if (!text.contains(u"://"_s))
        text.prepend(u"https://"_s);
    // StrictMode rejects malformed characters instead of quietly mending them, so isValid below
    // reports them.
    QUrl site(text, QUrl::StrictMode);
    const QString scheme = site.scheme().toLower();
    if (!site.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || site.host().isEmpty() ||
        !site.userInfo().isEmpty() || site.hasQuery() || site.hasFragment())
        return std::nullopt;
    site.setScheme(scheme);
    if (!site.path().endsWith(u'/'))
        site.setPath(site.path() + u'/');
    return site;
}

QString SiteAddressAdvice()
{
    return u"サイトのアドレスは https://blog.example.jp/ のように指定してください。"_s;
}

// Reports one problem at a time, the address first.
QString PublishAnswersProblem(const PublishAnswers& answers)
{
    if (!ReadSiteAddress(answers.Site))
        return SiteAddressAdvice();
    if (answers.User.trimmed().isEmpty() || answers.Password.isEmpty())
        return u"ユーザー名とアプリケーションパスワードを入れてください。"_s;
    return {};
}

// The user name is copied as it stands, so it should already be trimmed, as PublishDialog::Answers
// does. SavePassword is not passed on to the run.
publish::PublishOptions PublishOptionsFor(const PublishAnswers& answers, const QUrl& site, const QString& exportPath,
                                          std::optional<convert::RetrievalOptions> pictures,
                                          const QDateTime& conversionTime, const QDateTime& undatedTime)
{
    publish::PublishOptions options;
    options.Access.Site = site;
    options.Access.User = answers.User;
    options.Access.Password = answers.Password;
    options.ExportPath = exportPath;
    options.Draft = answers.Draft;
    options.FeaturedImage = answers.FeaturedImage;
    // The picture settings' proxy also serves the access to the site. It is copied first, because
    // the move leaves *pictures in an unspecified state. Without picture settings both fields keep
    // their defaults.
    if (pictures) {
        options.Access.Proxy = pictures->Proxy;
        options.Pictures = std::move(*pictures);
    }
    options.ConversionTime = conversionTime;
    options.UndatedTime = undatedTime;
    return options;
}

QString SiteRefusedMessage(const publish::SiteCheck& site)
{
    return u"WordPressに投稿できません。サイトには何も作っていません。\n\n"_s + site.Problem;
}

QString SiteCheckQuestion(const publish::SiteCheck& site, const publish::PublishPlan& plan, bool draft)
{
    QString text = u"サイトを確認しました。\n\n"_s;
    text += u"ユーザー: %1\n"_s.arg(site.UserName);
    text += u"投稿できる: %1　画像をアップロードできる: %2\n"_s.arg(YesNo(site.CanPublish), YesNo(site.CanUpload));
    // A limit of 0 or less names no size, so the line is left out.
    if (site.MaxUploadBytes > 0)
        text += u"アップロードできる大きさ: %1 まで\n"_s.arg(SizeText(site.MaxUploadBytes));
    if (!site.TimeZone.isEmpty())
        text += u"サイトのタイムゾーン: %1\n"_s.arg(site.TimeZone);
    text += u'\n';
    // With 10 entries, 7 to create and 3 in the state, this says 7 of 10 will be made and 3 were
    // posted before. The sentence is left open here; the next statement closes it either way.
    text += u"%1記事のうち %2 件を%3として作ります"_s.arg(plan.EntryCount)
                .arg(plan.PostsToCreate)
                .arg(draft ? u"下書き"_s : u"公開の投稿"_s);
    text += plan.PostsInState > 0 ? u" (%1 件は前回までに投稿済み)。\n"_s.arg(plan.PostsInState) : u"。\n"_s;
    // Also entered when nothing is left to upload but earlier pictures exist, so the user sees
    // that they are accounted for.
    if (plan.PicturesToUpload > 0 || plan.PicturesInState > 0) {
        text += u"画像を %1 枚アップロードします"_s.arg(plan.PicturesToUpload);
        if (plan.PicturesToFetch > 0)
            text += u" (うち %1 枚は元のブログから取り戻してから)"_s.arg(plan.PicturesToFetch);
        text += plan.PicturesInState > 0 ? u"。%1 枚はアップロード済みです。\n"_s.arg(plan.PicturesInState) : u"。\n"_s;
    }
    if (site.PlainHttp)
        text += u"\n注意: このサイトは https ではないため、パスワードが暗号化されずに送られます。\n"_s;
    text += u"\n投稿を始めますか？"_s;
    return text;
}

QString PublishProgressText(const publish::PublishProgress& progress)
{
    // Fetching has its own pair of counts and returns early, so no posts or remaining time appear
    // in that phase.
    if (progress.Fetching)
        return u"WordPressに載せる画像を取得しています (%1/%2)"_s.arg(progress.PicturesFetched)
            .arg(progress.PicturesToFetch);
    QString text = u"WordPressに投稿しています (記事 %1/%2"_s.arg(progress.EntriesDone).arg(progress.EntryCount);
    if (progress.PictureCount > 0)
        text += u"、画像 %1/%2"_s.arg(progress.PicturesDone).arg(progress.PictureCount);
    // A negative value means the time is not known yet; 120000 adds "、残り約2分".
    if (progress.RemainingMs >= 0)
        text += u"、残り%1"_s.arg(DurationText(progress.RemainingMs));
    return text + u")"_s;
}

QString PublishEndStatus(const publish::PublishSummary& summary)
{
    // The order decides what is told: a problem hides the counts and any cancellation, and a
    // cancelled run does not mention failures.
    if (!summary.Problem.isEmpty())
        return u"WordPressへの投稿を続けられませんでした。"_s;
    // 3 posts and 5 pictures give "3記事と5画像"; without pictures only the posts are named.
    QString counts = u"%1記事"_s.arg(summary.PostsCreated);
    if (summary.MediaCreated > 0)
        counts += u"と%1画像"_s.arg(summary.MediaCreated);
    if (summary.Cancelled)
        return u"WordPressへの投稿を中止しました（%1を投稿しました）。"_s.arg(counts);
    QString status = u"WordPressへ%1を投稿しました。"_s.arg(counts);
    if (summary.PostsFailed > 0 || summary.MediaFailed > 0)
        status += u"（届かなかったもの: 記事%1、画像%2。変換の記録を見てください）"_s.arg(summary.PostsFailed)
                      .arg(summary.MediaFailed);
    return status;
}
