// perunoa-convert --publish against a real WordPress (scripts/wordpress-local, with a limit on the
// size of an upload) and an old blog's pictures on a local HTTP server
// (tests/support/picture_site.py): a 300-entry generated export goes in whole, exactly once, through
// a wrong password, a check, a run stopped with Ctrl+C, a run killed half-way and the runs after.
//
// The tests of PublishJourney build on one another and run in the order they are written: each
// names what the earlier ones left on the site.
#include "ExportRecord.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the converter as a child process and judges each run by its exit code, its output and
// what the site then holds. PublishWorld prepares the site, the picture server and the export once
// before the first test and stops the site and the server after the last; the tests reach it
// through World. What should be on the site comes from IntendedPosts, built from the converter's
// own file output and the export, and what is there comes from ReadSite. The first test must run
// first, because it fills FirstPosts, which ReadSite and PostCount leave out of their results.
constexpr int Entries = 300;
constexpr int UploadLimit = 200000;                   // the site refuses a larger upload (413)
constexpr int OversizeBytes = 300000;                 // the one picture over it
const QString UndatedTime = u"2013-01-01 00:00:00"_s; // the same for every run, so every run dates alike
const QString OversizeName = u"big/oversize.jpg"_s;
const QString OversizeTitle = u"大きな画像の記事"_s;

struct ProgramRun
{
    int ExitCode = -1; // -1: did not start, ran over its time or crashed
    QByteArray Out;
    QByteArray Err;
};

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 600000)
{
    // A failed start, a timeout and a crash all give ExitCode -1, so a caller that compares with a
    // real exit code needs no separate check. Err then tells the start error or begins with the
    // timeout message.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, {}, process.errorString().toUtf8()};
    // A child that reads its standard input gets end of file at once instead of waiting there
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAllStandardOutput(), "ran over its time\n" + process.readAllStandardError()};
    }
    // QProcess gives a meaningful exitCode only after a normal exit. A child ended by a signal it
    // did not handle counts as a crash and becomes -1.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

QString Source(const QString& path)
{
    return QString::fromUtf8(PERUNOA_SOURCE_DIR) + u'/' + path;
}

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened and an empty file both give an empty array, so a caller for
    // whom the difference matters has to check for emptiness itself.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The site, the picture server and the export, for the whole run of this program.
class PublishWorld : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The steps depend on one another: the site gives the password, the picture server gives
        // the port, the port makes the blog's address, and the export is generated with that
        // address. The first step that fails records its reason and ends the set-up; nothing is
        // reported here, each test does that in its own SetUp.
        const ProgramRun check = RunProgram(Source(u"scripts/wordpress-local"_s), {u"check"_s});
        // Only exit code 3 counts as missing packages, which may skip the tests. After another
        // code the set-up goes on, and a failure of start is then kept as an error, which fails
        // them.
        if (check.ExitCode == 3) {
            missing_ = QString::fromUtf8(check.Err).trimmed();
            return;
        }
        if (!folder_.isValid())
            return Fail(u"no temporary folder"_s);
        // The database runs as the user mysql when the tests run as root: it must reach the site.
        QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) | QFile::ReadOther | QFile::ExeOther |
                                                  QFile::ReadGroup | QFile::ExeGroup);
        const QString dir = folder_.filePath(u"site"_s);
        const ProgramRun start = RunProgram(Source(u"scripts/wordpress-local"_s),
                                            {u"start"_s, dir, u"--upload-limit"_s, QString::number(UploadLimit)},
                                            QProcessEnvironment::systemEnvironment(), 300000);
        if (start.ExitCode != 0)
            return Fail(u"scripts/wordpress-local start failed: "_s + QString::fromUtf8(start.Err));
        // Set only after start has succeeded, because TearDown takes a non-empty siteDir_ as the
        // sign that there is a site to stop.
        siteDir_ = dir;
        for (const QByteArray& line : ReadAll(dir + u"/site.env"_s).split('\n')) {
            // The line is cut at its first equals sign, so a value may hold more of them: A=b=c
            // gives A and b=c. An empty line gives -1 and a line that begins with the sign gives
            // 0, and both are passed over.
            if (const qsizetype at = line.indexOf('='); at > 0)
                values_[QString::fromUtf8(line.left(at))] = QString::fromUtf8(line.mid(at + 1));
        }
        if (Value(u"WORDPRESS_APP_PASSWORD"_s).isEmpty())
            return Fail(u"no application password in site.env"_s);

        pictureServer_ = std::make_unique<QProcess>();
        pictureServer_->start(u"python3"_s, {Source(u"tests/support/picture_site.py"_s), u"--oversize"_s,
                                             QString::number(OversizeBytes), u"--log"_s, PictureLog()});
        // Waiting for the process to start is not enough: the port is known only when the server
        // has written its first line, which is read next.
        if (!pictureServer_->waitForStarted(30000) || !pictureServer_->waitForReadyRead(60000))
            return Fail(u"the picture server did not start"_s);
        const int port = pictureServer_->readLine().trimmed().toInt();
        // The address ends in a slash, and the tests append a picture's name to it directly. The
        // server's log holds the path alone, as in /blog/big/oversize.jpg.
        blogUrl_ = u"http://127.0.0.1:%1/blog/"_s.arg(port);

        exportPath_ = folder_.filePath(u"blog.xml"_s);
        // The entry count and the seed are fixed arguments. The address changes with the port, so
        // the export is generated anew for each run of this program.
        const ProgramRun generate =
            RunProgram(u"python3"_s, {QString::fromUtf8(PERUNOA_GENERATOR), u"--entries"_s, QString::number(Entries),
                                      u"--seed"_s, u"29"_s, u"--body-bytes"_s, u"800"_s, u"--wordpress-shapes"_s,
                                      u"--blog-url"_s, blogUrl_, u"-o"_s, exportPath_});
        if (generate.ExitCode != 0)
            return Fail(u"gen_export.py failed: "_s + QString::fromUtf8(generate.Err));
        // One entry more, with a picture over the site's limit.
        QByteArray xml = ReadAll(exportPath_);
        // The text ends with the closing tag that it replaces below, so the document stays well
        // formed and the new entry becomes the last one. The search text has to match the
        // generator's indentation of that tag exactly.
        const QByteArray extra = "    <entry id=\"9999\">\n      <name>山田花子</name>\n      <title>" +
                                 OversizeTitle.toUtf8() +
                                 "</title>\n      <summary>&lt;p&gt;大きな写真です。&lt;/p&gt;</summary>\n"
                                 "      <com_flg>1</com_flg>\n      <track_flg>0</track_flg>\n"
                                 "      <relese_dtime>2012-12-24 20:00:00</relese_dtime>\n      <img_file1>" +
                                 OversizeName.toUtf8() + "</img_file1>\n    </entry>\n  </entries>";
        xml.replace("  </entries>", extra);
        QFile file(exportPath_);
        // The number of bytes written is compared too, so an export cut short is reported here and
        // not as a puzzling mismatch in a later test.
        if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
            return Fail(u"cannot write the export"_s);
        file.close();

        passwordFile_ = folder_.filePath(u"password"_s);
        QFile password(passwordFile_);
        if (!password.open(QIODevice::WriteOnly))
            return Fail(u"cannot write the password file"_s);
        password.write(Value(u"WORDPRESS_APP_PASSWORD"_s).toUtf8() + '\n');
        password.close();
        // The file holds the real application password, so only its owner may read or write it.
        QFile::setPermissions(passwordFile_, QFile::ReadOwner | QFile::WriteOwner);
    }

    void TearDown() override
    {
        // This also has to work after a set-up that ended early: the server pointer is still null
        // if that step was not reached, and siteDir_ is empty if the site did not start.
        if (pictureServer_) {
            pictureServer_->kill();
            pictureServer_->waitForFinished();
        }
        if (!siteDir_.isEmpty())
            RunProgram(Source(u"scripts/wordpress-local"_s), {u"stop"_s, siteDir_});
        siteDir_.clear();
    }

    bool Usable(QString& why) const
    {
        // Missing packages take precedence as the reason. The world is usable only when neither
        // text was set.
        why = missing_.isEmpty() ? error_ : missing_;
        return missing_.isEmpty() && error_.isEmpty();
    }
    bool PackagesMissing() const { return !missing_.isEmpty(); }

    // An unknown name gives an empty string, which is how SetUp notices that site.env had no
    // password.
    QString Value(const QString& name) const { return values_.value(name); }
    QString Folder() const { return folder_.path(); }
    QString ExportPath() const { return exportPath_; }
    QString PasswordFile() const { return passwordFile_; }
    QString BlogUrl() const { return blogUrl_; }
    QString PictureLog() const { return folder_.filePath(u"pictures.log"_s); }
    QString Pictures() const { return folder_.filePath(u"pictures"_s); }
    // The runs made with Arguments name no state file, so this is where the tests expect the
    // converter to put it: beside the export, under the export's name with a suffix.
    QString StatePath() const { return folder_.filePath(u"blog.xml.wordpress-state.json"_s); }

    // Every run's standard output and error, for the test that looks for the password in them.
    std::vector<QByteArray> Outputs;
    QSet<qint64> FirstPosts; // the posts the site was made with ("Hello world!")

private:
    // Keeps the reason for Usable. It returns void so that SetUp can record a failure and leave in
    // one statement.
    void Fail(const QString& why) { error_ = why; }

    // The folder is deleted with everything in it when this object is destroyed. The site and the
    // picture server keep files there, so TearDown has to stop them before that.
    QTemporaryDir folder_;
    QString siteDir_;
    QString missing_;
    QString error_;
    QMap<QString, QString> values_;
    std::unique_ptr<QProcess> pictureServer_;
    QString blogUrl_;
    QString exportPath_;
    QString passwordFile_;
};

// Set in main before the tests run. The helper functions and the fixture use it without a null
// check.
PublishWorld* World = nullptr;

// ReadSite fills this by position, so a field added or moved here must be added or moved there
// too. Featured is 0 for a post without a featured image, and Author is the user's id on the site.
struct Post
{
    qint64 Id = 0;
    QString Title;
    QString Date;
    QString Content;
    QString Status;
    QString Comments;
    QString Pings;
    qint64 Featured = 0;
    qint64 Author = 0;
};

struct Media
{
    qint64 Id = 0;
    QString Url;
};

struct SiteContents
{
    std::vector<Post> Posts; // the posts made by the tests
    std::vector<Media> Items;
    bool Read = false;
};

SiteContents ReadSite()
{
    // The site is read by a PHP script that prints JSON. When that fails, both lists are empty,
    // just as for a site without content, so a test that expects nothing there should look at Read
    // as well.
    SiteContents site;
    const ProgramRun dump =
        RunProgram(u"php"_s, {Source(u"tests/publish_cli/site-dump.php"_s), World->Value(u"WORDPRESS_ROOT"_s)});
    EXPECT_EQ(dump.ExitCode, 0) << dump.Err.toStdString();
    const QJsonObject all = QJsonDocument::fromJson(dump.Out).object();
    site.Read = dump.ExitCode == 0 && !all.isEmpty();
    for (const QJsonValue& value : all.value(u"posts"_s).toArray()) {
        const QJsonObject post = value.toObject();
        const qint64 id = post.value(u"id"_s).toInteger();
        // The posts that came with the site are dropped here. Media items are not filtered, so the
        // tests count on a new site having none.
        if (World->FirstPosts.contains(id))
            continue;
        site.Posts.push_back({id, post.value(u"title"_s).toString(), post.value(u"date"_s).toString(),
                              post.value(u"content"_s).toString(), post.value(u"status"_s).toString(),
                              post.value(u"comments"_s).toString(), post.value(u"pings"_s).toString(),
                              post.value(u"featured"_s).toInteger(), post.value(u"author"_s).toInteger()});
    }
    for (const QJsonValue& value : all.value(u"media"_s).toArray()) {
        const QJsonObject item = value.toObject();
        site.Items.push_back({item.value(u"id"_s).toInteger(), item.value(u"url"_s).toString()});
    }
    return site;
}

// The number of posts on the site, cheaply (while a run goes on).
int PostCount()
{
    // Asks the database directly, which is quick enough to repeat while a run goes on. The -N
    // option leaves out the column heading, so the output is the bare number: 41 rows with one
    // post of the site's own give 40. A failed query gives -1, which stays below the threshold in
    // StopHalfWay.
    const ProgramRun count = RunProgram(
        u"mariadb"_s, {u"--no-defaults"_s, u"--socket="_s + World->Value(u"WORDPRESS_SOCKET"_s), u"-u"_s, u"root"_s,
                       u"-N"_s, u"-e"_s, u"SELECT COUNT(*) FROM wordpress.wp_posts WHERE post_type = 'post'"_s});
    return count.ExitCode == 0 ? count.Out.trimmed().toInt() - int(World->FirstPosts.size()) : -1;
}

// One record of what the converter writes for the WordPress form: what a post should be.
struct Intended
{
    QString Title;
    QString Date; // as WordPress stores it: "2008-07-04 00:05:09"
    QString Body;
    QString Extended;
    QString Comments; // open, closed
    QString Pings;
};

QString Section(const QString& record, const QString& name)
{
    // The line end before the name makes the match exact: a search for BODY does not stop at
    // EXTENDED BODY, where a blank comes before the word. It is also why Records starts each
    // record with a line end.
    const QString head = u"\n"_s + name + u":\n"_s;
    const qsizetype at = record.indexOf(head);
    if (at < 0)
        return {};
    const qsizetype from = at + head.size();
    // The section runs up to the next line of five hyphens, or to the end of the record when there
    // is none. A section that is not there gives an empty string, the same as an empty one.
    const qsizetype end = record.indexOf(u"\n-----\n"_s, from);
    return record.mid(from, end < 0 ? -1 : end - from);
}

QString Field(const QString& record, const QString& name)
{
    // The first line with the name wins, so a header field is found before a line of the body that
    // happens to look like one. A missing field and an empty one both give an empty string.
    static const QRegularExpression line(u"^([A-Z ]+): (.*)$"_s, QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(record); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        if (found.captured(1) == name)
            return found.captured(2);
    }
    return {};
}

// The relese_dtime text of every entry of the export the converter writes, in order (empty when
// there is none).
QStringList ReleaseTimes(const QString& exportPath)
{
    QFile file(exportPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QStringList times;
    QStringList titles;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"entry") {
            // Each entry gets an empty place in both lists as soon as it opens, so the two stay in
            // step when an entry lacks a time or a title. Elements that come before the first
            // entry are ignored.
            times.append(QString());
            titles.append(QString());
        } else if (xml.name() == u"relese_dtime" && !times.isEmpty()) {
            times.last() = xml.readElementText();
        } else if (xml.name() == u"title" && !titles.isEmpty()) {
            titles.last() = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    QStringList written;
    for (qsizetype i = 0; i < times.size(); ++i) {
        // The result then lines up with the converter's records: titles A, empty, B give the times
        // of the first and third entries, at positions 0 and 1.
        if (!titles[i].isEmpty()) // the converter leaves out an entry with an empty title
            written.append(times[i]);
    }
    return written;
}

// The records the converter writes of the export, each starting with a line end.
QStringList Records(const QStringList& more)
{
    const ProgramRun convert =
        RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), QStringList{World->ExportPath(), u"-q"_s} + more);
    EXPECT_EQ(convert.ExitCode, 0) << convert.Err.toStdString();
    QStringList records;
    // Splitting takes away the line end before each separator line, and the text after it starts
    // without one. The line end put before the output serves the first record, the others get
    // theirs in the loop, and the blank rest after the last separator is dropped.
    for (const QString& record : (u"\n"_s + QString::fromUtf8(convert.Out)).split(u"\n--------\n"_s)) {
        if (!record.trimmed().isEmpty())
            records.append(record.startsWith(u'\n') ? record : u"\n"_s + record);
    }
    return records;
}

// What a post of every entry should be (the untitled ones are left out). The WordPress form's
// records give every entry's title, flags and, for an entry without a release time, its date; a
// post with a release time is dated at it (the form moves an entry one second away from another of
// the same title and time, which only its importer needs). The bodies are those of the Movable Type
// form, which writes them as they are, where the WordPress form writes references its importer
// needs.
std::vector<Intended> IntendedPosts()
{
    std::vector<Intended> posts;
    const QStringList times = ReleaseTimes(World->ExportPath());
    const QStringList plain = Records({});
    // The number of posts gathered so far is also the index into the plain records and the release
    // times, so the three lists are walked together. It must be read before push_back.
    for (const QString& record : Records({u"--target"_s, u"wordpress"_s, u"--undated-time"_s, UndatedTime})) {
        Intended post;
        post.Title = Field(record, u"TITLE"_s).trimmed(); // WordPress keeps no blanks around a title
        // Turns the form's 12-hour date into the site's 24-hour one: 07/04/2008 12:05:09 AM
        // becomes 2008-07-04 00:05:09. A date that cannot be parsed becomes an empty string and
        // matches no post.
        post.Date = QDateTime::fromString(Field(record, u"DATE"_s), u"MM/dd/yyyy hh:mm:ss AP"_s)
                        .toString(u"yyyy-MM-dd HH:mm:ss"_s);
        // An index past the end gives an empty string, so lists of different length show up as
        // failed expectations and not as a crash. The titles are compared to prove that both
        // records belong to the same entry.
        const QString& same = plain.value(qsizetype(posts.size()));
        EXPECT_EQ(Field(same, u"TITLE"_s).trimmed(), post.Title);
        post.Body = Section(same, u"BODY"_s);
        post.Extended = Section(same, u"EXTENDED BODY"_s);
        if (const auto release = convert::FindReleaseTime(QStringView(times.value(qsizetype(posts.size())))))
            post.Date = release->toString();
        post.Comments = Field(record, u"ALLOW COMMENTS"_s) == u"1" ? u"open"_s : u"closed"_s;
        post.Pings = Field(record, u"ALLOW PINGS"_s) == u"1" ? u"open"_s : u"closed"_s;
        posts.push_back(post);
    }
    // Both forms write the same entries: the records and the entries go side by side.
    EXPECT_EQ(times.size(), qsizetype(posts.size()));
    // With the check above, this catches lists longer than the WordPress form's, which the loop
    // would not notice.
    EXPECT_EQ(plain.size(), qsizetype(posts.size()));
    return posts;
}

// Text compared without its blanks, and with every picture's address, old or new, as one word.
QString Comparable(QString text, const QString& siteUrl)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    // An address ends at a quote, a blank or an angle bracket. The addresses must be replaced
    // before the blanks are removed, or the text that follows one would be taken for a part of it.
    const QRegularExpression oldAddress(QRegularExpression::escape(World->BlogUrl()) + u"[^\"'\\s<>]*"_s);
    const QRegularExpression newAddress(QRegularExpression::escape(siteUrl) + u"/wp-content/uploads/[^\"'\\s<>]*"_s);
    // The blog's address with a.jpg and the site's uploads address with 2012/12/a.jpg both become
    // PICTURE. The comparison thus shows that a picture stands at the right place, not which one
    // it is.
    text.replace(oldAddress, u"PICTURE"_s).replace(newAddress, u"PICTURE"_s);
    return text.remove(blanks);
}

QString Key(const QString& title, const QString& date, const QString& comments, const QString& pings)
{
    // The control character between the parts keeps them from running together, so that different
    // parts cannot join into the same key. Both the intended entries and the site's posts get
    // their keys here.
    return title.trimmed() + u'\x1f' + date + u'\x1f' + comments + u'\x1f' + pings;
}

class PublishJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        // Runs before every test. Missing packages skip the test on a developer's machine but fail
        // it where CI is true, so that the tests cannot drop out there unnoticed. A failed set-up
        // fails the test everywhere.
        if (World->Usable(why))
            return;
        if (World->PackagesMissing() && qEnvironmentVariable("CI") != u"true")
            GTEST_SKIP() << "no local WordPress: " << why.toStdString();
        FAIL() << "no local WordPress: " << why.toStdString();
    }

    static QStringList Arguments(const QStringList& more = {})
    {
        // The runs that must continue one another all use this list. The same export, with no
        // state file named, leads them to the same state, and the fixed time for undated entries
        // keeps their dates equal from run to run.
        return QStringList{World->ExportPath(),
                           u"--publish"_s,
                           World->Value(u"WORDPRESS_URL"_s),
                           u"--user"_s,
                           World->Value(u"WORDPRESS_USER"_s),
                           u"--password-file"_s,
                           World->PasswordFile(),
                           u"--pictures"_s,
                           World->Pictures(),
                           u"--blog-url"_s,
                           World->BlogUrl(),
                           u"--body-pictures"_s,
                           u"--undated-time"_s,
                           UndatedTime,
                           u"--publish-jobs"_s,
                           u"4"_s} +
               more;
    }

    // --check takes of the picture options only the folder and the old blog's address.
    static QStringList CheckArguments(const QStringList& more = {})
    {
        return QStringList{u"--check"_s,         World->ExportPath(),
                           u"--publish"_s,       World->Value(u"WORDPRESS_URL"_s),
                           u"--user"_s,          World->Value(u"WORDPRESS_USER"_s),
                           u"--password-file"_s, World->PasswordFile(),
                           u"--pictures"_s,      World->Pictures(),
                           u"--blog-url"_s,      World->BlogUrl(),
                           u"--undated-time"_s,  UndatedTime} +
               more;
    }

    static ProgramRun Publish(const QStringList& arguments,
                              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        // Tests start the converter through this function or StopHalfWay, because both keep the
        // output for the last test, which searches it for the password.
        ProgramRun run = RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments, environment);
        World->Outputs.push_back(run.Out);
        World->Outputs.push_back(run.Err);
        return run;
    }

    // Starts a run and stops it with signal once some posts of it have arrived; returns the run.
    static ProgramRun StopHalfWay(int signal, int postsBefore)
    {
        // RunProgram returns only when the program has ended, so the process is started here
        // directly and stays reachable for the signal.
        QProcess process;
        process.start(QString::fromUtf8(PERUNOA_CONVERT_EXE), Arguments());
        EXPECT_TRUE(process.waitForStarted(30000));
        bool sent = false;
        for (int i = 0; i < 3000 && process.state() == QProcess::Running; ++i) {
            // The threshold counts from what was there before: with 45 posts on the site the
            // signal goes out at 85 or more. This proves that the run itself created posts. The
            // loop polls up to 3000 times with a pause of 100 ms, at least five minutes in all.
            if (PostCount() >= postsBefore + 40) {
                ::kill(pid_t(process.processId()), signal);
                sent = true;
                break;
            }
            QThread::msleep(100);
        }
        EXPECT_TRUE(sent) << "the run ended before it could be stopped";
        EXPECT_TRUE(process.waitForFinished(120000));
        // A program that catches the signal and exits by itself gives its own code here; one that
        // the signal ends gives -1.
        ProgramRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       process.readAllStandardOutput(), process.readAllStandardError()};
        World->Outputs.push_back(run.Out);
        World->Outputs.push_back(run.Err);
        return run;
    }
};

TEST_F(PublishJourney, AWrongPasswordCreatesNothingAndSaysSo)
{
    // FirstPosts is still empty at this point, so ReadSite returns every post the site came with.
    // From here on they are left out of each reading and count.
    for (const Post& post : ReadSite().Posts)
        World->FirstPosts.insert(post.Id);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PERUNOA_WP_PASSWORD"_s, u"abcd EFGH ijkl MNOP qrst UVWX"_s);
    QStringList arguments = Arguments();
    const qsizetype file = arguments.indexOf(u"--password-file"_s);
    // Takes out the option and its value, so that the wrong password in the environment is the
    // only one the run is given.
    arguments.remove(file, 2);

    const ProgramRun run = Publish(arguments, environment);

    EXPECT_EQ(run.ExitCode, 6) << run.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains(u"パスワード"_s)) << run.Err.toStdString();
    const SiteContents site = ReadSite();
    // Without this a failed reading, which gives empty lists, would pass for a site on which
    // nothing was created.
    EXPECT_TRUE(site.Read);
    EXPECT_EQ(site.Posts.size(), 0u);
    EXPECT_EQ(site.Items.size(), 0u);
    EXPECT_FALSE(run.Err.contains("abcd EFGH"));
}

TEST_F(PublishJourney, TheCheckSignsInAndCreatesNothing)
{
    const ProgramRun run = Publish(CheckArguments({u"--format"_s, u"json"_s}));

    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString() << run.Out.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.Out).object();
    EXPECT_TRUE(report.value(u"restApi"_s).toBool());
    EXPECT_TRUE(report.value(u"signedIn"_s).toBool());
    EXPECT_TRUE(report.value(u"canPublish"_s).toBool());
    EXPECT_TRUE(report.value(u"canUpload"_s).toBool());
    EXPECT_EQ(report.value(u"timeZone"_s).toString(), u"UTC"_s);
    EXPECT_TRUE(report.value(u"problem"_s).isNull());
    // Plain http on the loopback: the password does not leave the machine.
    EXPECT_TRUE(report.value(u"plainHttpWarning"_s).isNull());
    // The check has to announce as many posts as the converter's file output has records. For
    // pictures only a number above zero is asked for.
    EXPECT_EQ(report.value(u"posts"_s).toObject().value(u"toCreate"_s).toInt(), int(IntendedPosts().size()));
    EXPECT_EQ(report.value(u"posts"_s).toObject().value(u"inState"_s).toInt(), 0);
    EXPECT_GT(report.value(u"pictures"_s).toObject().value(u"toUpload"_s).toInt(), 0);

    const ProgramRun text = Publish(CheckArguments());
    EXPECT_EQ(text.ExitCode, 0) << text.Err.toStdString();
    const QString said = QString::fromUtf8(text.Out);
    for (const QString& line : {u"REST API: 応答あり\n"_s, u"投稿の権限: あり\n"_s, u"アップロードの権限: あり\n"_s,
                                u"サイトのタイムゾーン: UTC\n"_s, u"何も作成していません。\n"_s}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(said.contains(line)) << said.toStdString();
    }
    const SiteContents site = ReadSite();
    EXPECT_EQ(site.Posts.size(), 0u);
    EXPECT_EQ(site.Items.size(), 0u);
    // A state file left by the check would show that it recorded something, and the next test
    // relies on starting without one.
    EXPECT_FALSE(QFileInfo::exists(World->StatePath()));
}

TEST_F(PublishJourney, CtrlCStopsTheRunAndKeepsWhatItCreated)
{
    const ProgramRun run = StopHalfWay(SIGINT, 0);

    // 130 is the usual 128 plus the signal's number, 2 for SIGINT. The program returned it by an
    // orderly exit; had the signal ended it, the code would be -1.
    EXPECT_EQ(run.ExitCode, 130) << run.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains(u"中断しました。"_s)) << run.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(World->StatePath()));
    const int posts = PostCount();
    EXPECT_GT(posts, 0);
    // Fewer posts than entries shows that the run really stopped early, which the next tests need
    // in order to have something left to create.
    EXPECT_LT(posts, int(IntendedPosts().size()));
}

TEST_F(PublishJourney, SigtermStopsTheRunAsCtrlCDoes)
{
    const int before = PostCount();

    const ProgramRun run = StopHalfWay(SIGTERM, before);

    // 143 is 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(run.ExitCode, 143) << run.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains(u"中断しました。"_s)) << run.Err.toStdString();
    EXPECT_GT(PostCount(), before);
}

TEST_F(PublishJourney, ARunKilledHalfWayAndStartedAgainLeavesEveryEntryOnce)
{
    // SIGKILL cannot be caught, so the program has no chance to finish a request, save anything or
    // print a message. The code is therefore -1, and no output is checked.
    const ProgramRun killed = StopHalfWay(SIGKILL, PostCount());
    EXPECT_EQ(killed.ExitCode, -1);

    const ProgramRun run = Publish(Arguments());

    // The picture over the site's limit did not arrive: the run says so in its exit status.
    EXPECT_EQ(run.ExitCode, 5) << run.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains(u"oversize.jpg"_s)) << run.Err.toStdString();

    const std::vector<Intended> intended = IntendedPosts();
    const SiteContents site = ReadSite();
    EXPECT_EQ(site.Posts.size(), intended.size());
    // Several entries may share a title, date and flags, so each key holds a list, and the content
    // decides among its posts. The pointers refer into site.Posts, which must not change while
    // they are in use.
    std::map<QString, std::vector<const Post*>> byKey;
    for (const Post& post : site.Posts)
        byKey[Key(post.Title, post.Date, post.Comments, post.Pings)].push_back(&post);
    const QString siteUrl = World->Value(u"WORDPRESS_URL"_s);
    // Every entry that has no post as intended, with what the site has under its title instead.
    QStringList unmatched;
    for (const Intended& entry : intended) {
        const QString shown = u"「"_s + entry.Title + u"」 "_s + entry.Date + u" comments "_s + entry.Comments +
                              u" pings "_s + entry.Pings;
        std::vector<const Post*>& candidates = byKey[Key(entry.Title, entry.Date, entry.Comments, entry.Pings)];
        if (candidates.empty()) {
            QStringList found;
            for (const Post& post : site.Posts) {
                if (post.Title == entry.Title)
                    found.append(post.Date + u" "_s + post.Comments + u" "_s + post.Pings);
            }
            unmatched.append(shown + u": no such post; with this title: "_s + found.join(u", "_s));
            continue;
        }
        const QString body = Comparable(entry.Body, siteUrl);
        const QString extended = Comparable(entry.Extended, siteUrl);
        // The post may hold more than the entry's text, so it is searched and not compared as a
        // whole. An empty extended body is found in every text; only an entry that has one needs
        // the more marker.
        const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const Post* post) {
            const QString content = Comparable(post->Content, siteUrl);
            return content.contains(body) && content.contains(extended) &&
                   (extended.isEmpty() || content.contains(u"<!--more-->"_s));
        });
        if (match == candidates.end()) {
            unmatched.append(shown + u": no post with its content; the body begins "_s + entry.Body.left(300) +
                             u"\n  and the post's "_s + candidates.front()->Content.left(300));
            continue;
        }
        // A wrong status is reported, but the post still counts as this entry's and is not listed
        // again as an extra one.
        if ((*match)->Status != u"publish")
            unmatched.append(shown + u": status "_s + (*match)->Status);
        // Each post can answer for one entry only. Two entries that are alike in everything need
        // two posts, and a third such post stays in the list and is reported below.
        candidates.erase(match);
    }
    EXPECT_TRUE(unmatched.isEmpty()) << unmatched.size() << " entries are not posted as intended:\n"
                                     << unmatched.join(u'\n').toStdString();
    // What is left is a post made twice (or of no entry at all).
    QStringList extra;
    for (const auto& [key, posts] : byKey) {
        // A lookup of a key without posts left an empty list in the map, which adds nothing here.
        // Title and date are filled in by one call, so a percent sign with a number in a title is
        // not taken for a placeholder.
        for (const Post* post : posts)
            extra.append(u"%1 「%2」 %3"_s.arg(post->Id).arg(post->Title, post->Date));
    }
    EXPECT_TRUE(extra.isEmpty()) << extra.size() << " posts more than the entries:\n"
                                 << extra.join(u'\n').toStdString();
}

TEST_F(PublishJourney, EveryPictureThatArrivedIsOneMediaItemAndNoPostKeepsItsOldAddress)
{
    const SiteContents site = ReadSite();
    // The log covers all runs so far, and a picture may have been asked for in more than one. The
    // set counts each path once.
    QSet<QString> fetched;
    for (const QByteArray& line : ReadAll(World->PictureLog()).split('\n')) {
        if (!line.isEmpty())
            fetched.insert(QString::fromUtf8(line));
    }
    // The count below takes one off for this picture, which is right only if it was asked for, so
    // the test stops here if it was not.
    ASSERT_TRUE(fetched.contains(u"/blog/"_s + OversizeName));
    // Every picture asked for arrived but the one over the site's limit.
    EXPECT_EQ(site.Items.size(), size_t(fetched.size() - 1));
    QSet<QString> urls;
    for (const Media& item : site.Items)
        urls.insert(item.Url);
    // Equal numbers mean that no two media items share an address.
    EXPECT_EQ(urls.size(), site.Items.size());

    const QString oldOversize = World->BlogUrl() + OversizeName;
    int withFeatured = 0;
    for (const Post& post : site.Posts) {
        SCOPED_TRACE(post.Title.toStdString());
        QString content = post.Content;
        // The picture that was too large has no new address, so its old one may remain and is
        // taken out of a copy first. What is left must not mention the old blog at all.
        EXPECT_FALSE(content.remove(oldOversize).contains(World->BlogUrl())) << post.Content.left(600).toStdString();
        withFeatured += post.Featured != 0 ? 1 : 0;
        if (post.Title == OversizeTitle) {
            EXPECT_EQ(post.Featured, 0);
        }
    }
    // Makes sure that featured images were set at all; without it the test would also pass if no
    // post had one.
    EXPECT_GT(withFeatured, 0);
}

TEST_F(PublishJourney, ASecondRunCreatesNothing)
{
    const SiteContents before = ReadSite();

    const ProgramRun run = Publish(Arguments());

    // The picture over the limit still cannot arrive, so this run ends with the same status as the
    // one before, even though there is nothing new to create.
    EXPECT_EQ(run.ExitCode, 5) << run.Err.toStdString();
    const SiteContents after = ReadSite();
    EXPECT_EQ(after.Posts.size(), before.Posts.size());
    EXPECT_EQ(after.Items.size(), before.Items.size());
}

// A user of the site to map an author to.
qint64 AddUser(const QString& login)
{
    // WordPress itself is loaded to make the user. The folder and the login are passed as
    // arguments and not pasted into the code, so they need no quoting there. The command line has
    // no HTTP_HOST, so it is set before loading. The new user's id is printed; a failure or output
    // that is not a number gives 0.
    const ProgramRun add =
        RunProgram(u"php"_s, {u"-r"_s,
                              u"define('WP_ADMIN', false); $_SERVER['HTTP_HOST'] = '127.0.0.1';"
                              u"require $argv[1] . '/wp-load.php';"
                              u"echo wp_insert_user(['user_login' => $argv[2], 'user_pass' => wp_generate_password(),"
                              u"'role' => 'author']);"_s,
                              World->Value(u"WORDPRESS_ROOT"_s), login});
    return add.ExitCode == 0 ? add.Out.trimmed().toLongLong() : 0;
}

TEST_F(PublishJourney, DraftsByMappedAuthorsWithoutFeaturedImages)
{
    const qint64 hanako = AddUser(u"hanako"_s);
    ASSERT_GT(hanako, 0);
    const QString folder = World->Folder();
    const QString blog = folder + u"/drafts.xml"_s;
    QFile file(blog);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A small export of its own, so that the entries are new to the site. The first entry has a
    // picture, which gives the option against featured images something to act on.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
               "<entry><name>Taro</name><title>下書きの一</title><summary>&lt;p&gt;一&lt;/p&gt;</summary>"
               "<relese_dtime>2010-01-01 10:00:00</relese_dtime><img_file1>drafts/a.jpg</img_file1></entry>\n"
               "<entry><name>山田花子</name><title>下書きの二</title><summary>&lt;p&gt;二&lt;/p&gt;</summary>"
               "<relese_dtime>2010-01-02 10:00:00</relese_dtime></entry>\n</entries></export>\n");
    file.close();
    QFile authors(folder + u"/authors.txt"_s);
    ASSERT_TRUE(authors.open(QIODevice::WriteOnly));
    // Each line holds an author and a login with a tab between them. Only hanako was added to the
    // site above, so the second mapping leads to a user that does not exist.
    authors.write("# the blog's authors and their users\n山田花子\thanako\nTaro\ttaro\n");
    authors.close();

    const ProgramRun run =
        Publish({blog, u"--publish"_s, World->Value(u"WORDPRESS_URL"_s), u"--user"_s, World->Value(u"WORDPRESS_USER"_s),
                 u"--password-file"_s, World->PasswordFile(), u"--pictures"_s, World->Pictures(), u"--blog-url"_s,
                 World->BlogUrl(), u"--state"_s, folder + u"/drafts-state.json"_s, u"--draft"_s,
                 u"--no-featured-image"_s, u"--author-map"_s, authors.fileName()});

    // An author without a user is only a warning and does not change the exit status.
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // No user "taro" on the site: said, and the post is the signed-in user's.
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains(u"ユーザーが見つからない著者"_s)) << run.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains(u"Taro"_s)) << run.Err.toStdString();
    std::map<QString, Post> drafts;
    for (const Post& post : ReadSite().Posts) {
        if (post.Title.startsWith(u"下書き"_s))
            drafts[post.Title] = post;
    }
    // The lookups below would quietly add an empty post for a missing title, so the test stops
    // here unless both drafts were found.
    ASSERT_EQ(drafts.size(), 2u);
    const Post& first = drafts[u"下書きの一"_s];
    const Post& second = drafts[u"下書きの二"_s];
    EXPECT_EQ(first.Status, u"draft"_s);
    EXPECT_EQ(second.Status, u"draft"_s);
    EXPECT_EQ(first.Featured, 0);
    EXPECT_EQ(first.Author, 1); // the signed-in user, the site's first
    EXPECT_EQ(second.Author, hanako);
    EXPECT_EQ(first.Date, u"2010-01-01 10:00:00"_s);
}

TEST_F(PublishJourney, ThePasswordIsInNoOutputAndNoFile)
{
    const QByteArray password = World->Value(u"WORDPRESS_APP_PASSWORD"_s).toUtf8();
    // Every text contains the empty string, so an empty password would make all the checks below
    // fail for the wrong reason.
    ASSERT_FALSE(password.isEmpty());
    // Each run adds two outputs, so eight stand for four runs. Started alone, this test stops here
    // instead of passing with nothing searched.
    ASSERT_GE(World->Outputs.size(), 8u);
    for (const QByteArray& output : World->Outputs)
        EXPECT_FALSE(output.contains(password)) << output.left(2000).toStdString();
    const QByteArray state = ReadAll(World->StatePath());
    // ReadAll gives an empty array for a missing file, and the search after it would then prove
    // nothing.
    EXPECT_FALSE(state.isEmpty());
    EXPECT_FALSE(state.contains(password));
    // Hidden files and subfolders are included, so a copy of the password in a temporary file or a
    // log left behind is found too.
    for (QDirIterator files(World->Folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         files.hasNext();) {
        const QString path = files.next();
        if (path == World->PasswordFile() || path.contains(u"/site/"_s))
            continue; // the file it was handed, and the site's own files
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(ReadAll(path).contains(password));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Created with new because googletest takes ownership of an environment added to it and
    // deletes it. Its SetUp runs within RUN_ALL_TESTS, before the first test, and its TearDown
    // after the last.
    World = new PublishWorld;
    ::testing::AddGlobalTestEnvironment(World);
    return RUN_ALL_TESTS();
}
