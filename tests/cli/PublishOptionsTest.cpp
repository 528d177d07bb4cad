// perunoa-convert --publish: the options, what goes with what, and where the password may come from.
// Nothing here reaches a site (tests/publish_cli publishes into a real one).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// One finished run of the converter. The defaults stand for a run that did not finish normally:
// the tests expect exit codes 0, 1 or 6, so -1 matches none of them.
struct ConverterRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// password: the value of PERUNOA_WP_PASSWORD; null: not set at all.
ConverterRun Convert(const QStringList& arguments, const QString& password = {})
{
    // The child gets the caller's environment apart from the password variable. It is removed
    // first, so a password set in the shell that runs the tests cannot turn the "no password" case
    // into a valid command.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"PERUNOA_WP_PASSWORD"_s);
    // The test is for null and not for empty: an empty string that is not null would still set the
    // variable, which is a different case from a variable that is absent.
    if (!password.isNull())
        environment.insert(u"PERUNOA_WP_PASSWORD"_s, password);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments);
    // Closing the channel gives the child an end of input at once, so a run that reads standard
    // input, as the "-" case might, ends instead of waiting for the timeout.
    process.closeWriteChannel();
    // Two minutes is the limit for one run. After the kill a second wait lets the process end
    // before its QProcess is destroyed, and the default result then fails the caller's check of
    // the exit code.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The exit code means nothing after a crash, so -1 replaces it. Both streams are decoded as
    // UTF-8 whatever the locale, because the Japanese messages are compared character by
    // character.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Builds all that standard error should hold after a usage error: program name, problem and the
// pointer to --help. Callers compare it with EXPECT_EQ, so a warning printed before or after the
// message makes the test fail too.
QString UsageError(const QString& problem)
{
    return u"perunoa-convert: "_s + problem + u"\n使い方は perunoa-convert --help で表示できます。\n"_s;
}

// Gives each test its own temporary directory, removed along with the fixture. The fatal assertion
// in SetUp keeps the test body from running when the directory could not be made.
class PublishOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Writes a file and returns its full path; writing a name again replaces the old content. The
    // default permissions are the owner's alone, because a password file that others may read adds
    // a warning to standard error, which most callers compare whole.
    QString Write(const QString& name, const QByteArray& bytes,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QFile::setPermissions(path, permissions);
        return path;
    }

    // A publishing command that lacks only the password. The extra options go last, so a second
    // --publish among them follows the first one, which is how the "two sites" case is made.
    QStringList Publishing(const QStringList& more = {}) const
    {
        return QStringList{QString::fromUtf8(PERUNOA_SAMPLE), u"--publish"_s, u"https://blog.example.jp/"_s,
                           u"--user"_s, u"hanako"_s} +
               more;
    }

    QTemporaryDir dir_;
};

// One command line that must be refused. Problem is only the middle of the message; UsageError
// puts the program name and the help line around it.
struct Refusal
{
    const char* Name;
    QStringList More; // after EXPORT --publish SITE --user NAME, unless Whole
    QString Problem;
    bool Whole = false; // More is the whole argument list
};

// No row supplies a password, so each would also qualify for the error of the last row. A row
// therefore shows two things: that its combination is refused, and that this is reported ahead of
// the missing password.
TEST_F(PublishOptionsTest, OptionsThatDoNotGoTogetherAreUsageErrors)
{
    const QString sample = QString::fromUtf8(PERUNOA_SAMPLE);
    const std::vector<Refusal> refusals = {
        {"password as an argument",
         {u"--password"_s, u"Secret123"_s},
         u"--password は使えません。コマンドラインの引数はほかのユーザーからも見えるので、アプリケーションパスワードは "
         u"--password-file FILE か環境変数 PERUNOA_WP_PASSWORD で渡してください。"_s},
        {"password attached",
         {u"--password=Secret123"_s},
         u"--password は使えません。コマンドラインの引数はほかのユーザーからも見えるので、アプリケーションパスワードは "
         u"--password-file FILE か環境変数 PERUNOA_WP_PASSWORD で渡してください。"_s},
        {"no user",
         {sample, u"--publish"_s, u"https://blog.example.jp/"_s},
         u"--publish には --user で WordPress のユーザー名を指定してください。"_s,
         true},
        {"an output file",
         {u"-o"_s, u"out.txt"_s},
         u"--publish は記事を WordPress に直接投稿するので、-o は使えません。"_s},
        {"split files",
         {u"--split-entries"_s, u"10"_s},
         u"--split-entries と --split-size は --publish と一緒には使えません。"_s},
        {"a target",
         {u"--target"_s, u"wordpress"_s},
         u"--publish は WordPress の規則で投稿するので、--target は要りません。"_s},
        {"a report of pictures",
         {u"--pictures"_s, u"pics"_s, u"--blog-url"_s, u"http://old.example.jp/"_s, u"--picture-report"_s, u"r.tsv"_s},
         u"--picture-report は --publish と一緒には使えません (投稿されなかった画像は終わりの集計に出ます)。"_s},
        {"strict pictures",
         {u"--pictures"_s, u"pics"_s, u"--blog-url"_s, u"http://old.example.jp/"_s, u"--strict"_s},
         u"--strict は --publish と一緒には使えません (投稿されなかった画像は終わりの集計に出ます)。"_s},
        {"rewritten pictures",
         {u"--pictures"_s, u"pics"_s, u"--blog-url"_s, u"http://old.example.jp/"_s, u"--rewrite-pictures"_s,
          u"https://new.example.jp/img/"_s},
         u"--rewrite-pictures は --publish と一緒には使えません (投稿されなかった画像は終わりの集計に出ます)。"_s},
        {"standard input",
         {u"-"_s, u"--publish"_s, u"https://blog.example.jp/"_s, u"--user"_s, u"hanako"_s},
         u"--publish ではエクスポートをファイルで指定してください (標準入力からは投稿できません)。"_s,
         true},
        {"verify", {u"--verify"_s}, u"--verify と --publish は一緒に使えません。"_s},
        {"format without check", {u"--format"_s, u"json"_s}, u"--format は --check か --verify と一緒に使います。"_s},
        {"two sites",
         {u"--publish"_s, u"https://other.example.jp/"_s},
         u"--publish で投稿する先は一つだけ指定できます。"_s},
        {"no scheme",
         {sample, u"--publish"_s, u"blog.example.jp"_s, u"--user"_s, u"hanako"_s},
         u"--publish には WordPress のサイトのアドレスを http:// か https:// で始めて指定してください: blog.example.jp"_s,
         true},
        {"ftp",
         {sample, u"--publish"_s, u"ftp://blog.example.jp/"_s, u"--user"_s, u"hanako"_s},
         u"--publish には WordPress のサイトのアドレスを http:// か https:// で始めて指定してください: "
         u"ftp://blog.example.jp/"_s,
         true},
        {"no jobs", {u"--publish-jobs"_s, u"0"_s}, u"--publish-jobs には 1 から 8 までの数を指定してください: 0"_s},
        {"too many jobs",
         {u"--publish-jobs"_s, u"9"_s},
         u"--publish-jobs には 1 から 8 までの数を指定してください: 9"_s},
        {"empty user",
         {sample, u"--publish"_s, u"https://blog.example.jp/"_s, u"--user"_s, u" "_s},
         u"--user には WordPress のユーザー名を指定してください。"_s,
         true},
        {"draft alone", {sample, u"--draft"_s}, u"--draft は --publish と一緒に指定してください。"_s, true},
        {"state alone",
         {sample, u"-o"_s, u"out.txt"_s, u"--state"_s, u"s.json"_s},
         u"--state は --publish と一緒に指定してください。"_s,
         true},
        {"author map alone",
         {sample, u"--author-map"_s, u"authors.txt"_s},
         u"--author-map は --publish と一緒に指定してください。"_s,
         true},
        {"check with a download option",
         {u"--check"_s, u"--pictures"_s, u"pics"_s, u"--body-pictures"_s},
         u"--check と一緒に使える画像のオプションは --pictures と --blog-url だけです: --body-pictures"_s},
        {"no password",
         {},
         u"アプリケーションパスワードを --password-file FILE か環境変数 PERUNOA_WP_PASSWORD で指定してください。"_s},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        // Rows marked Whole replace the arguments from Publishing, since a case such as "no user"
        // or "draft alone" cannot be made by adding options to a complete command.
        const ConverterRun run = Convert(refusal.Whole ? refusal.More : Publishing(refusal.More));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, UsageError(refusal.Problem));
        EXPECT_TRUE(run.Out.isEmpty());
        // Only the two --password rows hold this text. The check stands apart from the comparison
        // of the message, so the rule that a password is not echoed stays tested if the wording
        // and its expectation change together.
        EXPECT_FALSE(run.Err.contains(u"Secret123"_s));
    }
}

// The file's first line alone decides. An empty line, or one that is not UTF-8, ends the run with
// exit code 1, even with a usable password in the environment.
TEST_F(PublishOptionsTest, ThePasswordFileMustGiveAPassword)
{
    const QString empty = Write(u"empty"_s, "\n");
    // The first line holds nothing but its CR LF. The text on the second line must not be taken in
    // its place.
    const QString blankFirst = Write(u"blank-first"_s, "\r\nsecond line\n");
    // In UTF-8 the byte E9 opens a sequence of three bytes, but a line feed follows it here, so
    // the line cannot be decoded.
    const QString notUtf8 = Write(u"latin1"_s, "caf\xe9\n");
    const QString missing = dir_.filePath(u"missing"_s);
    const std::vector<std::pair<QString, QString>> cases = {
        {empty,
         u"パスワードのファイル「%1」の 1 行目が空です。WordPress のアプリケーションパスワードを書いてください。"_s.arg(
             empty)},
        {blankFirst,
         u"パスワードのファイル「%1」の 1 行目が空です。WordPress のアプリケーションパスワードを書いてください。"_s.arg(
             blankFirst)},
        {notUtf8, u"パスワードのファイル「%1」の 1 行目が UTF-8 として読めません。"_s.arg(notUtf8)},
    };
    for (const auto& [path, problem] : cases) {
        SCOPED_TRACE(path.toStdString());
        // The environment's password does not stand in for a file that gives none.
        const ConverterRun run = Convert(Publishing({u"--password-file"_s, path}), u"from-the-environment"_s);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, UsageError(problem));
    }
    // A file that cannot be opened gets another message. Its end, after the colon, is the system's
    // reason and differs between platforms, so only the part up to there is compared.
    const ConverterRun run = Convert(Publishing({u"--password-file"_s, missing}));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.startsWith(u"perunoa-convert: パスワードのファイル「%1」を読めません: "_s.arg(missing)))
        << run.Err.toStdString();
}

struct AuthorMapCase
{
    const char* Name;
    QByteArray Text;
    QString Problem; // %1: the file
};

TEST_F(PublishOptionsTest, AnAuthorMapWithABadLineNamesTheLine)
{
    const QString shape = u"の形で書いてください。"_s;
    const std::vector<AuthorMapCase> cases = {
        {"no tab", "# 著者の対応\n山田花子\thanako\n佐藤 太郎 taro\n",
         u"著者の対応のファイル「%1」の 3 行目が読めません: 「ブログの著者名<タブ>WordPress のユーザー名」"_s + shape},
        {"three fields", "山田花子\thanako\textra\n",
         u"著者の対応のファイル「%1」の 1 行目が読めません: 「ブログの著者名<タブ>WordPress のユーザー名」"_s + shape},
        {"no user", "\n\n山田花子\t \n",
         u"著者の対応のファイル「%1」の 3 行目が読めません: 「ブログの著者名<タブ>WordPress のユーザー名」"_s + shape},
        {"twice", "山田花子\thanako\r\n佐藤 太郎\ttaro\r\n山田花子\tyamada\r\n",
         u"著者の対応のファイル「%1」の 3 行目: 著者「山田花子」は 1 行目にもあります。"_s},
        {"not UTF-8", "\x8e\x52\x93\x63\thanako\n", u"著者の対応のファイル「%1」が UTF-8 として読めません。"_s},
    };
    for (const AuthorMapCase& mapCase : cases) {
        SCOPED_TRACE(mapCase.Name);
        const QString path = Write(u"authors.txt"_s, mapCase.Text);
        // A password is given so that the map is the only thing wrong with the command; otherwise
        // the missing password could be the problem reported.
        const ConverterRun run = Convert(Publishing({u"--author-map"_s, path}), u"app-password"_s);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, UsageError(mapCase.Problem.arg(path)));
    }
}

TEST_F(PublishOptionsTest, APasswordFileOthersMayReadIsWarnedAbout)
{
    // The mode is 0644: group and others may read the file. That brings a warning but does not
    // stop the run, which goes on to contact the site.
    const QString open = Write(u"password"_s, "abcd efgh ijkl mnop\n",
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Nothing listens on port 1: the check says the site does not answer.
    const ConverterRun run = Convert({u"--check"_s, QString::fromUtf8(PERUNOA_SAMPLE), u"--publish"_s,
                                      u"http://127.0.0.1:1/"_s, u"--user"_s, u"hanako"_s, u"--password-file"_s, open});

    // The help text lists 6 for a site that cannot be published to, which sets this result apart
    // from the 1 of a usage error.
    EXPECT_EQ(run.ExitCode, 6) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.startsWith(u"警告: パスワードのファイル「%1」はほかのユーザーも読めます。chmod 600 "
                                   u"で自分だけが読めるようにしてください。\n"_s.arg(open)))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(u"REST API: 応答なし\n"_s)) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith(u"何も作成していません。\n"_s)) << run.Out.toStdString();
    // Only the first two groups of the password are looked for, so a message that showed it
    // shortened would be caught as well.
    EXPECT_FALSE(run.Out.contains(u"abcd efgh"_s));
    EXPECT_FALSE(run.Err.contains(u"abcd efgh"_s));
}

TEST_F(PublishOptionsTest, TheHelpTellsHowToPublish)
{
    const ConverterRun run = Convert({u"--help"_s});

    EXPECT_EQ(run.ExitCode, 0);
    // The lines are compared with their indentation and line end, so the alignment of the columns
    // in the help is tested along with the wording.
    for (const QString& line :
         {u"      --password-file FILE アプリケーションパスワードを FILE の 1 行目から読む (chmod 600 にしておく)\n"_s,
          u"                           省略時は環境変数 PERUNOA_WP_PASSWORD から読む (引数では渡せない)\n"_s,
          u"      --publish-jobs N     サイトへ同時に送る要求の数 (1〜8、既定 3; 画像の取得の --jobs とは別)\n"_s,
          u"            / 5 投稿されなかった記事か画像がある (--publish) / 6 サイトに投稿できない・続けられない\n"_s}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(run.Out.contains(line));
    }
}

} // namespace
