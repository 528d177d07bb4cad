// The options of publishing into WordPress (--publish and what goes with it), and how they go with
// the others.

#include "CommandLine.h"
#include "OptionValue.h"
#include "PublishStep.h"

#include "NativePath.h"
#include "SystemReason.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

// Must agree with the chain of names in TakePublishOption: its last branch takes whatever is left
// as --publish-jobs, so a name added here without a branch there would be read as a number of
// jobs.
bool NeedsValue(QStringView name)
{
    static const QStringList withValue = {u"--publish"_s, u"--user"_s,       u"--password-file"_s,
                                          u"--state"_s,   u"--author-map"_s, u"--publish-jobs"_s};
    return withValue.contains(name);
}

// A site address as a user types it: http or https, with a host. The REST API is found below it.
QUrl ReadSiteAddress(const QString& text)
{
    // Strict parsing makes a malformed address invalid instead of quietly repairing it; only
    // blanks around it are forgiven.
    QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Every refusal gives the empty URL, which is what TakePublishOption tests for. A user name or
    // password inside the address is refused too, as are a query and a fragment.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    // The path always ends in a slash: /blog becomes /blog/, and an address with no path gets /.
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

// The first line of the password file, its line end removed.
QString ReadPasswordFile(PublishLine& publish)
{
    const QString& path = publish.PasswordFile;
    const QString shown = convert::DisplayNativePath(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"パスワードのファイル「%1」を読めません: %2"_s.arg(
            shown, convert::DeviceReason(file, convert::FileAccess::Read));
    // Takes at most 4096 bytes, whatever the size of the file. An empty file gives an empty line,
    // which the check for an empty password below reports.
    QByteArray line = file.readLine(4096);
    // Only line ends go, LF as well as CRLF; other blanks stay part of the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Stateless makes a character cut off at the end of the line an error, where the default would
    // hold it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when its result is turned into a QString, so hasError means
    // something only after this assignment.
    publish.Password = decoder(line);
    if (decoder.hasError())
        return u"パスワードのファイル「%1」の 1 行目が UTF-8 として読めません。"_s.arg(shown);
    if (publish.Password.isEmpty())
        return u"パスワードのファイル「%1」の 1 行目が空です。WordPress のアプリケーションパスワードを書いてください。"_s
            .arg(shown);
    // A file open to others is only a warning: the password is kept, and the run or the check
    // prints the text before it starts.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (QFileInfo(path).permissions() & others)
        publish.PasswordWarning =
            u"警告: パスワードのファイル「%1」はほかのユーザーも読めます。chmod 600 で自分だけが読めるようにしてください。\n"_s
                .arg(shown);
    return {};
}

} // namespace

// The return value says only whether the argument belongs here; an error shows in problem. A bad
// value therefore still returns true, and the caller has to look at both.
bool TakePublishOption(const QStringList& arguments, qsizetype& index, PublishLine& publish, QString& problem)
{
    const QString& argument = arguments[index];
    if (argument == u"--password" || argument.startsWith(u"--password=")) {
        // Said before anything else: the value is never echoed back.
        problem = u"--password は使えません。コマンドラインの引数はほかのユーザーからも見えるので、アプリケーション"
                  u"パスワードは --password-file FILE か環境変数 PERUNOA_WP_PASSWORD で渡してください。"_s;
        return true;
    }
    // Keeps the first such option as typed, so that FinishPublishOptions can name it when
    // --publish is absent. Later ones leave it alone.
    const auto dependent = [&publish](const QString& name) {
        if (publish.FirstDependent.isEmpty())
            publish.FirstDependent = name;
    };
    if (argument == u"--draft" || argument == u"--no-featured-image" || argument == u"--recreate-missing") {
        // Each flag moves its setting one way only. After --draft, a following --no-featured-image
        // passes through these same lines and leaves Draft true.
        publish.Draft = publish.Draft || argument == u"--draft";
        publish.FeaturedImage = publish.FeaturedImage && argument != u"--no-featured-image";
        publish.RecreateMissing = publish.RecreateMissing || argument == u"--recreate-missing";
        dependent(argument);
        return true;
    }
    const OptionArgument option = SplitOptionArgument(argument);
    const QString& name = option.Name;
    if (!NeedsValue(name))
        return false;
    // The option was recognised even when its value could not be taken, so the answer is still
    // true.
    const std::optional<QString> given = TakeOptionValue(arguments, index, option, problem);
    if (!given)
        return true;
    const QString& value = *given;
    if (name == u"--publish") {
        // Only --publish refuses to be given twice; for the other options with a value the last
        // one wins.
        if (publish.Enabled) {
            problem = u"--publish で投稿する先は一つだけ指定できます。"_s;
            return true;
        }
        publish.Enabled = true;
        publish.Site = ReadSiteAddress(value);
        if (publish.Site.isEmpty())
            problem =
                u"--publish には WordPress のサイトのアドレスを http:// か https:// で始めて指定してください: %1"_s.arg(
                    value);
        return true;
    }
    // Reached only after --publish has returned above, so --publish is never recorded as depending
    // on itself.
    dependent(name);
    if (name == u"--user") {
        publish.User = value;
        if (value.trimmed().isEmpty())
            problem = u"--user には WordPress のユーザー名を指定してください。"_s;
    } else if (name == u"--password-file") {
        publish.PasswordFile = value;
        if (value.isEmpty())
            problem = u"--password-file にはアプリケーションパスワードを書いたファイルを指定してください。"_s;
    } else if (name == u"--state") {
        publish.StatePath = value;
        if (value.isEmpty())
            problem = u"--state には状態ファイルの名前を指定してください。"_s;
    } else if (name == u"--author-map") {
        publish.AuthorMapPath = value;
        if (value.isEmpty())
            problem = u"--author-map には著者の対応を書いたファイルを指定してください。"_s;
    } else {
        bool ok = false;
        // toInt gives 0 for text that is not a number. A bad count is stored all the same, so Jobs
        // is to be used only when problem is empty.
        publish.Jobs = value.toInt(&ok);
        if (!ok || publish.Jobs < 1 || publish.Jobs > MaxPublishJobs)
            problem = u"--publish-jobs には 1 から %1 までの数を指定してください: %2"_s.arg(MaxPublishJobs).arg(value);
    }
    return true;
}

// Entries go into the map as their lines are read, and the map is not cleared first. After a
// problem it may hold the lines before the bad one, so the caller should not use it then.
QString ReadAuthorMap(const QString& path, QHash<QString, QString>& map)
{
    const QString shown = convert::DisplayNativePath(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"著者の対応のファイル「%1」を読めません: %2"_s.arg(
            shown, convert::DeviceReason(file, convert::FileAccess::Read));
    QByteArray bytes = file.readAll();
    // The byte order mark goes before decoding, so that it cannot end up in front of the first
    // author's name or of a "#".
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return u"著者の対応のファイル「%1」が UTF-8 として読めません。"_s.arg(shown);
    // The line each author was first seen on, for the message about a duplicate. Only the blog's
    // names must differ; several of them may share one WordPress user.
    QHash<QString, int> firstLine;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        // This also passes over the empty piece that split leaves after the last line end.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        // value() gives an empty string where a field is missing, so a line with no tab reaches
        // the check below without reading past the list. Two tabs in a row make three fields and
        // are refused.
        const QString from = fields.value(0).trimmed();
        const QString to = fields.value(1).trimmed();
        if (fields.size() != 2 || from.isEmpty() || to.isEmpty())
            return u"著者の対応のファイル「%1」の %2 行目が読めません: 「ブログの著者名<タブ>WordPress のユーザー名」"
                   u"の形で書いてください。"_s.arg(shown)
                       .arg(number);
        if (firstLine.contains(from))
            return u"著者の対応のファイル「%1」の %2 行目: 著者「%3」は %4 行目にもあります。"_s.arg(shown)
                .arg(number)
                .arg(from)
                .arg(firstLine.value(from));
        firstLine.insert(from, number);
        map.insert(from, to);
    }
    return {};
}

// The first conflict found is the only one reported, so the order of the checks decides what the
// user sees. Form changes only once all of them have passed.
QString FinishPublishOptions(CommandLine& line, bool outputGiven)
{
    PublishLine& publish = line.Publish;
    if (!publish.Enabled) {
        if (!publish.FirstDependent.isEmpty())
            return u"%1 は --publish と一緒に指定してください。"_s.arg(publish.FirstDependent);
        return {};
    }
    if (line.Request == CommandLine::Action::Verify)
        return u"--verify と --publish は一緒に使えません。"_s;
    if (outputGiven)
        return u"--publish は記事を WordPress に直接投稿するので、-o は使えません。"_s;
    if (line.Split.Active())
        return u"--split-entries と --split-size は --publish と一緒には使えません。"_s;
    if (line.TargetGiven)
        return u"--publish は WordPress の規則で投稿するので、--target は要りません。"_s;
    // The pairs hold whether each option was given and its name; the loop names the first one
    // given, in this order and not in that of the command line.
    for (const auto& [given, name] : {std::pair{!line.Pictures.RewriteBase.isEmpty(), u"--rewrite-pictures"_s},
                                      std::pair{line.Pictures.Strict, u"--strict"_s},
                                      std::pair{!line.Pictures.ReportPath.isEmpty(), u"--picture-report"_s}}) {
        if (given)
            return u"%1 は --publish と一緒には使えません (投稿されなかった画像は終わりの集計に出ます)。"_s.arg(name);
    }
    if (line.InputPath == u"-")
        return u"--publish ではエクスポートをファイルで指定してください (標準入力からは投稿できません)。"_s;
    if (publish.User.isEmpty())
        return u"--publish には --user で WordPress のユーザー名を指定してください。"_s;
    line.Form = convert::RecordForm::WordPress;
    return {};
}

// The password comes first, and the author map is not opened without one. A password file that was
// named is the only source: if it fails, the environment is not tried instead.
QString ReadPublishFiles(CommandLine& line)
{
    PublishLine& publish = line.Publish;
    if (!publish.Enabled)
        return {};
    if (!publish.PasswordFile.isEmpty()) {
        if (QString problem = ReadPasswordFile(publish); !problem.isEmpty())
            return problem;
    } else {
        // An unset variable and an empty one both give an empty string and the same message.
        publish.Password = qEnvironmentVariable(PasswordVariable);
        if (publish.Password.isEmpty())
            return u"アプリケーションパスワードを --password-file FILE か環境変数 PERUNOA_WP_PASSWORD で指定してください。"_s;
    }
    if (!publish.AuthorMapPath.isEmpty())
        return ReadAuthorMap(publish.AuthorMapPath, publish.AuthorMap);
    return {};
}

// The limits are written out in the text: "1〜8" and "既定 3" repeat MaxPublishJobs and the default
// of PublishLine::Jobs, and have to change along with them.
QString PublishUsageText()
{
    return u"\n"
           "WordPress への投稿 (REST API、WordPress 5.6 以降のアプリケーションパスワード):\n"
           "      --publish SITE       記事と画像を SITE の WordPress に直接投稿する\n"
           "                           (-o、--target、--split-entries、--split-size とは使えない)\n"
           "                           --check と一緒なら、サインインして何が作られるかを報告する (何も作らない)\n"
           "      --user NAME          WordPress のユーザー名\n"
           "      --password-file FILE アプリケーションパスワードを FILE の 1 行目から読む (chmod 600 にしておく)\n"
           "                           省略時は環境変数 PERUNOA_WP_PASSWORD から読む (引数では渡せない)\n"
           "      --state FILE         投稿済みの記事と画像を記録する状態ファイル\n"
           "                           (省略時はエクスポートの隣の EXPORT.wordpress-state.json)\n"
           "                           もう一度実行すると、記録にあるものは作らずに続きから投稿する\n"
           "      --draft              下書きとして投稿する (確かめてから公開するとき)\n"
           "      --no-featured-image  img_file1 をアイキャッチ画像にしない\n"
           "      --author-map FILE    ブログの著者名を WordPress のユーザーに対応させる\n"
           "                           (UTF-8 で 1 行に「著者名<タブ>ユーザー名」、# で始まる行は注釈)\n"
           "                           対応のない著者の記事は --user のユーザーの投稿になる\n"
           "      --recreate-missing   サイトで削除された投稿や画像を作り直す\n"
           "      --publish-jobs N     サイトへ同時に送る要求の数 (1〜8、既定 3; 画像の取得の --jobs とは別)\n"
           "      --pictures DIR、--blog-url URL、--body-pictures、--undated-time も使える:\n"
           "                           画像は取得して DIR に保存し、メディアとしてアップロードして参照を書き換える\n"_s;
}

} // namespace cli
