// Import files read by a real WordPress (Debian's wordpress, MariaDB and PHP, run by
// scripts/wordpress-local), through tests/wordpress/mt-import.php, which reads them as WordPress's
// Movable Type importer does and stores through WordPress's own functions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <iostream>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Carries the outcome of a child process as data, so each caller decides whether a failure skips,
// fails or is merely noted.
struct ProgramRun
{
    int ExitCode = -1; // -1: did not start, ran over its time or crashed
    QByteArray Out;
    QByteArray Err;
};

// Blocks until the program ends, using QProcess's own waiting functions, so no event loop is
// needed. Starting may take 30 seconds and running timeoutMs, ten minutes by default. Both output
// streams are collected in memory and returned, also after a timeout, so that a failing test can
// print them.
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      const QByteArray& input = {}, int timeoutMs = 600000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, {}, process.errorString().toUtf8()};
    // Closing the channel after the input gives the child an end of file; with the default empty
    // input, a program that reads standard input would otherwise wait until the timeout.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone before the rest of its output is read and the
        // QProcess is destroyed.
        process.waitForFinished();
        return {-1, process.readAllStandardOutput(), "ran over its time\n" + process.readAllStandardError()};
    }
    // The exit code has no meaning after a crash, so it is replaced by -1, which the checks for 0
    // reject.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

QString Script()
{
    return QString::fromUtf8(PERUNOA_SOURCE_DIR) + u"/scripts/wordpress-local"_s;
}

QString Driver()
{
    return QString::fromUtf8(PERUNOA_SOURCE_DIR) + u"/tests/wordpress/mt-import.php"_s;
}

// One local WordPress for the whole run of this program, started before the first test and
// stopped after the last.
class LocalWordPress : public ::testing::Environment
{
public:
    // Notes problems in missing_ or error_ instead of asserting, and leaves the verdict to the
    // fixture of each test. Exit code 3 from the check is the one case treated as missing
    // packages; with another code the start is still tried, and its own failure is what gets
    // reported.
    void SetUp() override
    {
        const ProgramRun check = RunProgram(Script(), {u"check"_s});
        if (check.ExitCode == 3) {
            missing_ = QString::fromUtf8(check.Err).trimmed();
            return;
        }
        if (!folder_.isValid()) {
            error_ = u"no temporary folder"_s;
            return;
        }
        // The database runs as the user mysql when the tests run as root: it must reach the site.
        QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) | QFile::ReadOther | QFile::ExeOther |
                                                  QFile::ReadGroup | QFile::ExeGroup);
        const QString dir = folder_.filePath(u"site"_s);
        const ProgramRun start =
            RunProgram(Script(), {u"start"_s, dir}, QProcessEnvironment::systemEnvironment(), {}, 300000);
        if (start.ExitCode != 0) {
            error_ = u"scripts/wordpress-local start failed: "_s + QString::fromUtf8(start.Err);
            return;
        }
        // Set once the start has succeeded and before site.env is read: TearDown then stops a
        // running site even if that file cannot be opened, and does nothing for a site that did
        // not start.
        dir_ = dir;
        QFile env(dir + u"/site.env"_s);
        if (!env.open(QIODevice::ReadOnly)) {
            error_ = u"no site.env"_s;
            return;
        }
        // Splits at the first equals sign, so a value may contain more of them: A=b=c gives the
        // name A and the value b=c. Lines without a name before the sign are ignored.
        for (const QByteArray& line : env.readAll().split('\n')) {
            if (const qsizetype at = line.indexOf('='); at > 0)
                values_[QString::fromUtf8(line.left(at))] = QString::fromUtf8(line.mid(at + 1));
        }
    }

    void TearDown() override
    {
        if (!dir_.isEmpty())
            RunProgram(Script(), {u"stop"_s, dir_});
        dir_.clear();
    }

    // Skips the test when the packages are missing on a developer's machine; fails it in CI, and
    // when the site did not start.
    bool Usable(QString& why) const
    {
        // Missing packages come before other errors. When the site is usable, why ends up empty.
        if (!missing_.isEmpty()) {
            why = missing_;
            return false;
        }
        why = error_;
        return error_.isEmpty();
    }
    // Lets the fixture tell a machine without the packages, which may skip, from a site that
    // failed to start.
    bool PackagesMissing() const { return !missing_.isEmpty(); }

    // Gives an empty string for a name that site.env did not supply, as does Value below; tests
    // reach this after Usable has passed.
    QString Root() const { return values_.value(u"WORDPRESS_ROOT"_s); }
    QString Value(const QString& name) const { return values_.value(name); }

private:
    // Holds the site's files, so it must outlive TearDown, which still passes the site's path to
    // the stop command.
    QTemporaryDir folder_;
    QString dir_;
    QString missing_;
    QString error_;
    QMap<QString, QString> values_;
};

// Set in main before the tests run and shared by all of them; the fixtures use it without a null
// check.
LocalWordPress* Site = nullptr;

// What the driver said of one record.
struct Imported
{
    QString Result; // stored, skipped, refused
    QString Status;
    QString Date;
    QString Title;
    QString Message;
    int Line = 0;
    // The file name without its folder, enough to tell the parts of a split export apart.
    QString File;
};

// Imports files one after another (the blog emptied first) into a site in zone.
std::vector<Imported> Import(const QStringList& files, const QString& zone, QString& error)
{
    QStringList arguments{Driver(), Site->Root(), u"--timezone"_s, zone, u"--reset"_s};
    arguments += files;
    const ProgramRun run = RunProgram(u"php"_s, arguments);
    // Stays empty when the driver fails. An empty list can also mean that no record was read, so
    // callers have to look at error first.
    std::vector<Imported> records;
    if (run.ExitCode != 0) {
        error = u"the import driver failed: "_s + QString::fromUtf8(run.Err);
        return records;
    }
    // The driver prints one JSON object per line for each file, holding that file's records. They
    // are joined into one list in the order printed. A line that is not valid JSON parses to an
    // empty object and adds nothing, which a caller notices by comparing the number of records
    // with the number written.
    for (const QByteArray& line : run.Out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject file = QJsonDocument::fromJson(line).object();
        for (const QJsonValue& value : file.value(u"records"_s).toArray()) {
            const QJsonObject record = value.toObject();
            records.push_back({record.value(u"result"_s).toString(), record.value(u"post_status"_s).toString(),
                               record.value(u"post_date"_s).toString(), record.value(u"title"_s).toString(),
                               record.value(u"message"_s).toString(), record.value(u"line"_s).toInt(),
                               QDir(file.value(u"file"_s).toString()).dirName()});
        }
    }
    return records;
}

// Base of the tests that need the site. GoogleTest does not run a test's body after SetUp has
// skipped or failed, so the bodies can use Site directly.
class WordPressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        if (Site->Usable(why))
            return;
        // Skipping needs both conditions: the packages are missing and CI is not exactly "true". A
        // site that has its packages but did not start fails everywhere.
        if (Site->PackagesMissing() && qEnvironmentVariable("CI") != u"true")
            GTEST_SKIP() << "no local WordPress: " << why.toStdString();
        FAIL() << "no local WordPress: " << why.toStdString();
    }

    // Writes the bytes unchanged, which the cases with broken UTF-8 depend on. The file is flushed
    // and closed when the function returns, before another process opens the path.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A new folder for each test, removed with the fixture, so files of one test are not picked up
    // by the next.
    QTemporaryDir dir_;
};

// --- the driver and WordPress behave as the importer is known to ----------------------------------

QByteArray Record(const QByteArray& title, const QByteArray& date, const QByteArray& body,
                  const QByteArray& status = "Publish")
{
    // Builds one entry in the Movable Type export form: five dashes close a section and eight
    // close the record. An empty status still writes its STATUS line, whereas an empty date leaves
    // the DATE line out, so "empty" and "absent" can both be tested.
    QByteArray record = "AUTHOR: taro\nTITLE: " + title + "\nSTATUS: " + status + "\n";
    if (!date.isEmpty())
        record += "DATE: " + date + "\n";
    return record + "-----\nBODY:\n" + body + "\n-----\nEXTENDED BODY:\n\n-----\n--------\n";
}

// Fills a line with three-byte characters after offset single-byte ones, which decides where a cut
// falls. LongLine(8191, 1) is 1 + 2730 × 3 = 8191 bytes exactly. With offset 0, 8190 bytes are
// 2730 whole characters, so a cut after 8191 falls inside the next one. If the sizes do not divide
// evenly, the line ends up to two bytes longer than asked.
QByteArray LongLine(int bytes, int offset)
{
    QByteArray line = QByteArray(offset, 'x');
    while (line.size() < bytes)
        line += "あ";
    return line;
}

// One file and what importing it by itself should give. The length of Results is also the expected
// number of records, so an empty list means that none is read. FirstStatus is null where there is
// no stored record to ask; a case that sets it needs at least one record.
struct KnownCase
{
    const char* Name;
    QByteArray File;
    std::vector<const char*> Results; // stored, skipped or refused, record by record
    const char* FirstStatus;          // post_status of the first record
};

// Runs all the cases through a single driver process, with each file imported alone, and matches
// output line i to case i. This pins down the reader that the larger tests below rely on.
TEST_F(WordPressTest, TheDriverReadsAsTheImporterIsKnownTo)
{
    // Shared by most records on purpose: with equal dates, it is the titles that decide whether
    // the second record is taken for a duplicate.
    const QByteArray date = "07/20/2008 02:30:00 PM";
    // The second case pairs titles that differ in bytes but are expected to compare equal: one
    // with a zero-width space, one with a variation selector, and two that differ in their sound
    // marks. In the last case chopped(9) removes the eight dashes and their newline, so the record
    // is not closed and none is expected.
    const KnownCase cases[] = {
        {"two records", Record("夏", date, "本文") + Record("秋", date, "本文"), {"stored", "stored"}, "publish"},
        {"titles the collation calls one, same date",
         Record("日記", date, "a") + Record("日記\u200b", date, "b") + Record("葛\U000e0100城", date, "c") +
             Record("葛城", date, "d") + Record("ハハ", date, "e") + Record("パパ", date, "f"),
         {"stored", "skipped", "stored", "skipped", "stored", "skipped"},
         "publish"},
        {"title \"0\" at a date another post has",
         Record("夏", date, "a") + Record("0", date, "b"),
         {"stored", "skipped"},
         "publish"},
        {"undated title another post has",
         Record("夏", date, "a") + Record("夏", "", "b"),
         {"stored", "skipped"},
         "publish"},
        {"undated empty title is never a duplicate",
         Record("", "", "a") + Record("", "", "b"),
         {"stored", "stored"},
         "publish"},
        {"a line of exactly 8,191 bytes", Record("夏", date, LongLine(8191, 1)), {"stored"}, "publish"},
        {"a line cut inside a character", Record("夏", date, LongLine(9000, 0)), {"refused"}, nullptr},
        {"a stray Latin-1 byte", Record("夏", date, "caf\xe9"), {"refused"}, nullptr},
        {"empty STATUS", Record("夏", date, "a", ""), {"stored"}, "publish"},
        {"STATUS Published", Record("夏", date, "a", "Published"), {"stored"}, "published"},
        {"a date after the import", Record("夏", "12/31/2099 11:00:00 PM", "a"), {"stored"}, "future"},
        {"no last separator", Record("夏", date, "a").chopped(9), {}, nullptr},
    };
    QStringList files;
    for (size_t i = 0; i < std::size(cases); ++i)
        files.append(WriteFile(u"case-%1.txt"_s.arg(i), cases[i].File));
    const ProgramRun run =
        RunProgram(u"php"_s, QStringList{Driver(), Site->Root(), u"--timezone"_s, u"UTC"_s, u"--each-alone"_s} + files);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Trimmed first, as the final newline would otherwise yield one more, empty line and upset the
    // count.
    const QList<QByteArray> lines = run.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const QJsonArray records = QJsonDocument::fromJson(lines[i]).object().value(u"records"_s).toArray();
        // Fatal, because the loop below indexes Results by record and the status check reads the
        // first record.
        ASSERT_EQ(records.size(), qsizetype(cases[i].Results.size()));
        for (qsizetype r = 0; r < records.size(); ++r)
            EXPECT_EQ(records[r].toObject().value(u"result"_s).toString(), QString::fromUtf8(cases[i].Results[r]))
                << "record " << r + 1;
        if (cases[i].FirstStatus) {
            EXPECT_EQ(records[0].toObject().value(u"post_status"_s).toString(),
                      QString::fromUtf8(cases[i].FirstStatus));
        }
    }
}

// The site answers over HTTP, the REST API takes a post with the application password of site.env,
// and the post is at its pretty permalink.
TEST_F(WordPressTest, TheSiteTakesAPostOverRestWithItsApplicationPassword)
{
    const QString url = Site->Value(u"WORDPRESS_URL"_s);
    ASSERT_TRUE(url.startsWith(u"http://127.0.0.1:"_s)) << url.toStdString();
    const QString answer = dir_.filePath(u"answer.json"_s);
    // Without its fail option curl exits with 0 for HTTP errors too, so the exit code shows just
    // that an answer came. The status code goes to standard output through -w and is checked
    // separately, while -o keeps the body apart in a file.
    const ProgramRun post =
        RunProgram(u"curl"_s, {u"-s"_s, u"-o"_s, answer, u"-w"_s, u"%{http_code}"_s, u"-u"_s,
                               Site->Value(u"WORDPRESS_USER"_s) + u':' + Site->Value(u"WORDPRESS_APP_PASSWORD"_s),
                               u"-H"_s, u"Content-Type: application/json"_s, u"-d"_s,
                               u"{\"title\":\"夏の日記\",\"date\":\"2008-07-20T14:30:00\",\"status\":\"publish\"}"_s,
                               url + u"/wp-json/wp/v2/posts"_s});
    ASSERT_EQ(post.ExitCode, 0) << post.Err.toStdString();
    EXPECT_EQ(post.Out, "201");
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject created = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(created.value(u"date"_s).toString(), u"2008-07-20T14:30:00"_s);
    const QString link = created.value(u"link"_s).toString();
    EXPECT_TRUE(link.startsWith(url + u"/2008/07/"_s)) << link.toStdString();

    // Fetched without credentials, so the post must be visible to the public at the link the API
    // returned.
    const ProgramRun page = RunProgram(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, link});
    EXPECT_EQ(page.Out, "200");
    // The counterpart to the request above: a wrong password must be turned away, which shows that
    // the 201 depended on the credentials.
    const ProgramRun refused =
        RunProgram(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"-u"_s, u"admin:wrong"_s,
                               u"-H"_s, u"Content-Type: application/json"_s, u"-d"_s, u"{\"title\":\"x\"}"_s,
                               url + u"/wp-json/wp/v2/posts"_s});
    EXPECT_EQ(refused.Out, "401");
}

// --- a large export in the WordPress form arrives whole --------------------------------------------

struct Journey
{
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* Name;
    const char* ConvertZone; // the converting computer's time zone
    const char* SiteZone;    // the site's
    bool Split;              // --split-entries 500, the parts imported one after another
};

// GoogleTest finds this by the argument's type and uses it in its messages; otherwise it would
// print the struct's raw bytes.
void PrintTo(const Journey& journey, std::ostream* out)
{
    *out << journey.Name;
}

// Shares one generated export among the four journeys, while each journey converts into the folder
// of its own test.
class WordPressExportTest : public WordPressTest, public ::testing::WithParamInterface<Journey>
{
protected:
    // Runs once, ahead of the first test's SetUp. The result is stored rather than checked here,
    // and the test asserts on it, so a failed generator is reported with its error output.
    static void SetUpTestSuite()
    {
        exportDir_ = std::make_unique<QTemporaryDir>();
        exportPath_ = exportDir_->filePath(u"export.xml"_s);
        // The shapes real blogs have, and those WordPress's importer is hard on.
        generated_ = RunProgram(u"python3"_s,
                                {QString::fromUtf8(PERUNOA_GENERATOR), u"--entries"_s, u"2000"_s, u"--seed"_s, u"25"_s,
                                 u"--body-bytes"_s, u"1000"_s, u"--wordpress-shapes"_s, u"-o"_s, exportPath_});
    }
    // Removes the export after the last journey instead of leaving it to the destruction of static
    // objects.
    static void TearDownTestSuite() { exportDir_.reset(); }

    static inline std::unique_ptr<QTemporaryDir> exportDir_;
    static inline QString exportPath_;
    static inline ProgramRun generated_;
};

// Counts the lines that are exactly eight dashes and a newline, the end of a record; the five-dash
// section lines do not match. Gives -1 for a file that cannot be opened.
int RecordsIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int records = 0;
    while (!file.atEnd())
        records += file.readLine() == "--------\n" ? 1 : 0;
    return records;
}

// Generates, converts, imports and compares: the number of record ends in the converter's output
// must equal the number of posts stored as published. Counting the output rather than assuming
// 2000 separates a loss during the import from the converter's own choice of what to write.
TEST_P(WordPressExportTest, EveryRecordArrivesAsAPublishedPost)
{
    const Journey journey = GetParam();
    ASSERT_EQ(generated_.ExitCode, 0) << generated_.Err.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Reaches the converter alone; the importing site gets its zone as an argument of the driver.
    // The two can thus differ as they do between a user's computer and a server.
    environment.insert(u"TZ"_s, QString::fromUtf8(journey.ConvertZone));
    const QString out = dir_.filePath(u"wordpress.txt"_s);
    QStringList arguments{exportPath_, u"--target"_s, u"wordpress"_s, u"-o"_s, out};
    if (journey.Split)
        arguments += {u"--split-entries"_s, u"500"_s};
    const ProgramRun convert = RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments, environment);
    ASSERT_EQ(convert.ExitCode, 0) << convert.Err.toStdString();

    QStringList files;
    // The parts are listed by name and imported in that order. With 2000 entries and 500 to a
    // part, 2000 / 500 = 4 files are expected.
    if (journey.Split) {
        for (const QString& name : QDir(dir_.path()).entryList({u"wordpress-*.txt"_s}, QDir::Files, QDir::Name))
            files.append(dir_.filePath(name));
        EXPECT_EQ(files.size(), 4);
    } else {
        files.append(out);
    }
    int written = 0;
    for (const QString& file : files)
        written += RecordsIn(file);

    QString error;
    const std::vector<Imported> records = Import(files, QString::fromUtf8(journey.SiteZone), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    std::map<QString, int> counts;
    // Points into records, which therefore must stay unchanged while the examples are in use.
    std::map<QString, std::vector<const Imported*>> examples;
    for (const Imported& record : records) {
        // Stored records are divided by post status, because a stored post may still be scheduled
        // instead of published. Refused and skipped ones keep their result as the kind.
        const QString kind = record.Result == u"stored" ? u"stored "_s + record.Status : record.Result;
        ++counts[kind];
        // Five examples of each unwanted kind are enough to see the cause; a fault that hits all
        // the records would otherwise flood the log.
        if (kind != u"stored publish" && examples[kind].size() < 5)
            examples[kind].push_back(&record);
    }
    // Printed for passing runs as well, so that the measured numbers are in the log.
    std::cout << "[ MEASURED ] converted in " << journey.ConvertZone << ", imported into " << journey.SiteZone
              << (journey.Split ? " in 4 parts" : "") << ": " << written << " records written, " << records.size()
              << " read;";
    for (const auto& [kind, count] : counts)
        std::cout << ' ' << kind.toStdString() << ' ' << count << ';';
    std::cout << '\n';
    for (const auto& [kind, list] : examples) {
        for (const Imported* record : list)
            ADD_FAILURE() << kind.toStdString() << ": " << record->File.toStdString() << " line " << record->Line
                          << " \"" << record->Title.toStdString() << "\" " << record->Date.toStdString() << ' '
                          << record->Message.toStdString();
    }
    // Catches records that the driver did not report at all, which would not show up under any
    // kind.
    EXPECT_EQ(int(records.size()), written);
    EXPECT_EQ(counts[u"stored publish"_s], written);
    // Indexing the map adds a missing kind with the count 0, so a kind that did not occur passes.
    // Tokyo is nine hours ahead of UTC, so a recent local time written there and read as UTC can
    // lie in the future, and the post would be scheduled.
    EXPECT_EQ(counts[u"stored future"_s], 0) << "scheduled";
    EXPECT_EQ(counts[u"refused"_s], 0);
    EXPECT_EQ(counts[u"skipped"_s], 0) << "taken for a post already there";
}

// Covers both directions between the zones, since a shift one way makes posts look later and the
// other way earlier, each with a single file and with parts.
INSTANTIATE_TEST_SUITE_P(Journeys, WordPressExportTest,
                         ::testing::Values(Journey{"TokyoToUtc", "Asia/Tokyo", "UTC", false},
                                           Journey{"UtcToTokyo", "UTC", "Asia/Tokyo", false},
                                           Journey{"TokyoToUtcInParts", "Asia/Tokyo", "UTC", true},
                                           Journey{"UtcToTokyoInParts", "UTC", "Asia/Tokyo", true}),
                         [](const ::testing::TestParamInfo<Journey>& info) { return std::string(info.param.Name); });

// --- --verify agrees with the import ------------------------------------------------------------------

TEST_F(WordPressTest, VerifyAgreesWithTheImportOnRandomFiles)
{
    bool given = false;
    // An unset, non-numeric or non-positive value falls back to 200 files; a larger number gives a
    // longer search. The run below may take 30 minutes instead of the usual ten.
    const int count = qEnvironmentVariableIntValue("PERUNOA_WORDPRESS_PROPERTY_FILES", &given);
    const QString work = dir_.filePath(u"property"_s);
    const ProgramRun run =
        RunProgram(u"python3"_s,
                   {QString::fromUtf8(PERUNOA_SOURCE_DIR) + u"/tests/wordpress/import_property.py"_s, u"--wordpress"_s,
                    Site->Root(), u"--converter"_s, QString::fromUtf8(PERUNOA_CONVERT_EXE), u"--work"_s, work,
                    u"--count"_s, QString::number(given && count > 0 ? count : 200)},
                   QProcessEnvironment::systemEnvironment(), {}, 1800000);
    // Checked before the summary is opened, so a script that broke off is reported with its own
    // error text and not as a missing file.
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QFile summaryFile(work + u"/summary.json"_s);
    ASSERT_TRUE(summaryFile.open(QIODevice::ReadOnly));
    const QJsonObject summary = QJsonDocument::fromJson(summaryFile.readAll()).object();
    std::cout << "[ MEASURED ] " << run.Out.left(run.Out.indexOf('\n')).toStdString() << '\n';
    // Disagreements in either direction fail the test. The message gives the missed problems and
    // the false alarms separately, followed by the script's whole output.
    EXPECT_EQ(summary.value(u"disagreements"_s).toInt(), 0)
        << "missed " << summary.value(u"missed"_s).toInt() << ", false alarms "
        << summary.value(u"falseAlarms"_s).toInt() << " of " << summary.value(u"files"_s).toInt() << " files\n"
        << run.Out.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Constructing it starts nothing: the site comes up in SetUp, which GoogleTest calls from
    // RUN_ALL_TESTS. The pointer is kept because the tests need the concrete type.
    Site = new LocalWordPress; // gtest owns and deletes it
    ::testing::AddGlobalTestEnvironment(Site);
    return RUN_ALL_TESTS();
}
