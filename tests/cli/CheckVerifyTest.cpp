// perunoa-convert --check, --verify and --target wordpress, run as the real program.
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Out is decoded from the program's UTF-8 bytes so tests can compare Japanese text directly.
// ExitCode starts at -1, the value RunProgram below takes to mean that the program did not end
// normally, so a result nobody filled in cannot pass for a success.
struct ProgramRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Wraps the helper of the same name in testsupport and decodes its output. An abnormal end is
// recorded as a non-fatal failure and the result is still returned, so the caller's own checks run
// as well and show what was printed.
ProgramRun RunProgram(const QString& program, const QStringList& arguments)
{
    const testsupport::ProcessRun run = testsupport::RunProgram(program, arguments);
    EXPECT_NE(run.ExitCode, -1) << program.toStdString() << " did not end normally";
    return {run.ExitCode, QString::fromUtf8(run.Out), run.Err};
}

// Runs the converter whose path the build passes in as PERUNOA_CONVERT_EXE. Tests that need a
// special standard input or output, or an argument given as raw bytes, start a QProcess of their
// own instead.
ProgramRun Converter(const QStringList& arguments)
{
    return RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments);
}

// Several tests depend on what this export holds: 12 entries, one of them with an empty title,
// which gives 11 records.
QString Sample()
{
    return QString::fromUtf8(PERUNOA_SAMPLE);
}

// Removes the file named by its bytes when it goes out of scope.
struct RemovedAtEnd
{
    // Kept as bytes because the name need not be valid UTF-8, and a trip through QString could
    // change it.
    QByteArray Name;
    // The result of std::remove is ignored, so a file that was not created does no harm here. A
    // local of this type is destroyed at the end of the test body, before the fixture removes its
    // folder.
    ~RemovedAtEnd() { std::remove(Name.constData()); }
};

// GoogleTest builds a new fixture for each test, so files written into dir_ by one test are not
// seen by another.
class CheckVerifyTest : public ::testing::Test
{
protected:
    // Creates the file or replaces one of the same name, and returns its full path. The QFile
    // closes and flushes when the function returns, so a program started afterwards reads the
    // complete content.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function that
        // returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Every export the tests have: the sample, the encoding fixtures and a generated one.
    QStringList Exports()
    {
        QStringList exports{Sample()};
        const QDir data(QString::fromUtf8(PERUNOA_TEST_DATA));
        // The folder is listed when the test runs, so an .xml file added to the test data is
        // covered without a change here.
        for (const QString& name : data.entryList({u"*.xml"_s}, QDir::Files))
            exports.append(data.filePath(name));
        const QString generated = dir_.filePath(u"generated.xml"_s);
        // Needs python3 on the search path. Count and seed are fixed arguments, so each run asks
        // the generator for the same export.
        const ProgramRun run = RunProgram(u"python3"_s, {QString::fromUtf8(PERUNOA_GENERATOR), u"--entries"_s, u"300"_s,
                                                         u"--seed"_s, u"20080704"_s, u"-o"_s, generated});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        exports.append(generated);
        return exports;
    }

    // Removed with its content when the fixture is destroyed. A file whose name QString cannot
    // spell has to be removed by the test itself.
    QTemporaryDir dir_;
};

// Round trip: each export is converted for each target, and the result is verified against the
// same target. Success takes both exit code 0 and the closing line saying that the import runs to
// the end.
TEST_F(CheckVerifyTest, OurOwnOutputOfEveryExportVerifiesClean)
{
    for (const QString& exportPath : Exports()) {
        for (const QString& target : {u"movabletype"_s, u"wordpress"_s}) {
            // Adds the export's file name and the target to each failure reported inside this
            // round, since the assertions alone don't tell which pair was running.
            SCOPED_TRACE((QFileInfo(exportPath).fileName() + u' ' + target).toStdString());
            const QString out = dir_.filePath(u"out.txt"_s);
            const ProgramRun convert = Converter({exportPath, u"--target"_s, target, u"-o"_s, out});
            // Fatal, because out.txt is shared by the rounds: after a failed conversion, verify
            // could read the file left by the previous round and pass.
            ASSERT_EQ(convert.ExitCode, 0) << convert.Err.toStdString();
            const ProgramRun verify = Converter({u"--verify"_s, out, u"--target"_s, target});
            EXPECT_EQ(verify.ExitCode, 0) << verify.Out.toStdString();
            EXPECT_TRUE(verify.Out.endsWith(u"問題はありません。最後までインポートできます。\n"_s))
                << verify.Out.toStdString();
        }
    }
}

// Converts without --target and verifies the result as WordPress would read it. This is the
// counterpart of the test above, where the two targets match.
TEST_F(CheckVerifyTest, TheDefaultFormDoesNotImportWholeIntoWordPress)
{
    const QString out = dir_.filePath(u"out.txt"_s);
    ASSERT_EQ(Converter({Sample(), u"-o"_s, out}).ExitCode, 0);
    const ProgramRun verify = Converter({u"--verify"_s, out, u"--target"_s, u"wordpress"_s});
    // Exit code 2 means the file was examined and problems were found.
    EXPECT_EQ(verify.ExitCode, 2);
    // The default form writes a quarter past midnight as hour 00 with AM. A 12-hour clock runs
    // from 12 to 11, so the date counts as unreadable for WordPress, and the report quotes the
    // line with its record and line number.
    EXPECT_TRUE(
        verify.Out.contains(u"1 件めの記事 (8 行): WordPress は DATE を読めず、1970 年 1 月 1 日の記事になります。\n"
                            "    「DATE: 01/01/2008 00:12:45 AM」\n"_s))
        << verify.Out.toStdString();
}

// Compares the two forms of the same sample where they differ: the midnight hour and a text line
// that looks like a separator. Without --target the output must stay in the Movable Type form.
TEST_F(CheckVerifyTest, WritesTheWordPressFormOnlyWhenAsked)
{
    const ProgramRun plain = Converter({Sample()});
    const ProgramRun wordPress = Converter({Sample(), u"--target=wordpress"_s});
    ASSERT_EQ(plain.ExitCode, 0);
    ASSERT_EQ(wordPress.ExitCode, 0);
    // The same moment in both forms, 00:12:45 in 24-hour time: hour 00 in the default form, hour
    // 12 in the WordPress form.
    EXPECT_TRUE(plain.Out.contains(u"DATE: 01/01/2008 00:12:45 AM\n"_s));
    EXPECT_TRUE(wordPress.Out.contains(u"DATE: 01/01/2008 12:12:45 AM\n"_s));
    // A text line of exactly five hyphens would be read as the end of a section. The default form
    // puts a tab after it. The WordPress form writes the first hyphen as the character reference
    // &#45; and must contain no line ending in a tab.
    EXPECT_TRUE(plain.Out.contains(u"\n-----\t\n"_s));
    EXPECT_FALSE(wordPress.Out.contains(u"\t\n"_s));
    EXPECT_TRUE(wordPress.Out.contains(u"\n&#45;----\n"_s));
    // Naming movabletype explicitly gives the same output as leaving the option out.
    EXPECT_EQ(Converter({Sample(), u"--target"_s, u"movabletype"_s}).Out, plain.Out);
}

// One entry has an empty release time and the other the word "soon"; both count as undated. The
// first gets the time asked for and each later one a second more.
TEST_F(CheckVerifyTest, GivesUndatedEntriesTheTimeAskedFor)
{
    const QString exportPath =
        WriteFile(u"undated.xml"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>"
                                    "<entry><title>一つめ</title><relese_dtime></relese_dtime></entry>"
                                    "<entry><title>二つめ</title><relese_dtime>soon</relese_dtime></entry>"
                                    "</entries></export>\n");
    const ProgramRun run =
        Converter({exportPath, u"--target=wordpress"_s, u"--undated-time"_s, u"2008-07-20 23:59:59"_s});
    // From 23:59:59, the first entry keeps 07/20 11:59:59 PM. The second is one second later,
    // which carries over to the next day: 07/21 12:00:00 AM. That tests the date carry and the
    // 12-hour midnight together.
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(u"DATE: 07/20/2008 11:59:59 PM\n"_s)) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(u"DATE: 07/21/2008 12:00:00 AM\n"_s)) << run.Out.toStdString();
    EXPECT_EQ(run.Err, u"2 件の記事を書き出しました。\n"
                       u"日時が読めない 2 件は、指定の日時から 1 秒ずつずらして書き出しました "
                       u"(2008-07-20 23:59:59 から 2008-07-21 00:00:00 まで)。\n"_s);

    // The check must announce the very time the conversion writes, here for the second entry.
    const ProgramRun check =
        Converter({u"--check"_s, exportPath, u"--target=wordpress"_s, u"--undated-time=2008-07-20 23:59:59"_s});
    EXPECT_TRUE(check.Out.contains(u"  2 件め「二つめ」 「2008-07-21 00:00:00」\n"_s)) << check.Out.toStdString();

    // without it: nothing later than the clock of UTC-12 now
    const ProgramRun chosen = Converter({exportPath, u"--target=wordpress"_s});
    ASSERT_EQ(chosen.ExitCode, 0);
    // UTC-12 is the zone whose clock is furthest behind: at 18:00 UTC it shows 06:00. A time no
    // later than that is not in the future in any zone. The limit is taken after the run, so time
    // spent converting cannot make a correct result fail.
    const QDateTime latest = QDateTime::currentDateTimeUtc().addSecs(-12 * 3600);
    for (const QString& line : chosen.Out.split(u'\n')) {
        if (!line.startsWith(u"DATE: "_s))
            continue;
        // mid(6) drops the six characters of "DATE: ". With AP in the format, hh is read as a
        // 12-hour value, so 12 AM becomes hour 0.
        QDateTime written = QDateTime::fromString(line.mid(6), u"MM/dd/yyyy hh:mm:ss AP"_s);
        // fromString yields local time. setTimeZone keeps the date and clock reading and changes
        // the zone they belong to; without it the comparison would be off by the UTC offset of the
        // machine.
        written.setTimeZone(QTimeZone::utc());
        EXPECT_LE(written, latest) << line.toStdString();
    }
}

// The second entry holds 9000 characters without a space inside a textarea, where an added line
// break would change the content. The converter breaks the line between characters anyway and must
// name the entry.
TEST_F(CheckVerifyTest, NamesTheEntriesWhoseLongLinesWereBrokenBetweenCharacters)
{
    const QString exportPath =
        WriteFile(u"long.xml"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export><entries>\n"
                                 "<entry><title>短い</title><relese_dtime>2008-07-04 13:30:00</relese_dtime></entry>\n"
                                 "<entry><title>長い</title><contents>&lt;textarea&gt;" +
                                     QByteArray(9000, 'x') +
                                     "</contents><relese_dtime>2008-07-04 13:30:00</relese_dtime></entry>\n"
                                     "</entries></export>\n");
    const ProgramRun run = Converter({exportPath, u"--target=wordpress"_s});
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err,
              u"2 件の記事を書き出しました。\n"
              u"長い行を害のない所で改行できなかった 1 件は、文字の間で改行しました (属性の値や <script> などの中)。\n"
              u"\n長い行を文字の間で改行した記事:\n"
              u"  2 件め（4 行）「長い」\n"_s);
    // The check foretells the same entry before anything is converted. Its list gives the number
    // and title without the line.
    const ProgramRun check = Converter({u"--check"_s, exportPath, u"--target=wordpress"_s});
    EXPECT_TRUE(check.Out.contains(
        u"長い行を害のない所で改行できず、文字の間で改行する記事 (属性の値や <script> などの中): 1 件\n  2 件め「長い」\n"_s))
        << check.Out.toStdString();
}

// /dev/zero delivers zero bytes without end, so no record separator ever arrives. Reading has to
// stop at the limit for one record, 64 x 1024 x 1024 = 67,108,864 bytes, and the report has to say
// why.
TEST_F(CheckVerifyTest, StopsReadingARecordThatNeverEnds)
{
    // Issue: --verify /dev/zero grew to nearly 1 GB before it gave up.
    const ProgramRun run = Converter({u"--verify"_s, u"/dev/zero"_s});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Out.endsWith(u"「/dev/zero」を読めません: 一つの記事が上限の 67,108,864 バイトを超えたため、"
                                 u"読むのをやめました（ブログの記事ではありえない大きさです）\n"_s))
        << run.Out.toStdString();
}

// The export handed to --verify by mistake was reported as a file missing its separators.
TEST_F(CheckVerifyTest, SaysAnExportIsNoImportFileAndWhatToRun)
{
    // The sample and utf16.xml must both be recognized as exports, and each is refused with the
    // same message.
    const QString utf16 = QString::fromUtf8(PERUNOA_TEST_DATA) + u"/utf16.xml"_s;
    for (const QString& path : {Sample(), utf16}) {
        SCOPED_TRACE(path.toStdString());
        const ProgramRun run = Converter({u"--verify"_s, path});
        EXPECT_EQ(run.ExitCode, 2);
        // The refusal goes to standard error. An empty standard output shows that no verify report
        // was begun.
        EXPECT_TRUE(run.Out.isEmpty());
        // The adjacent literals are joined before arg() is called, and arg() replaces each %1, so
        // the path appears in the first sentence and in both suggested commands.
        EXPECT_EQ(
            run.Err,
            u"perunoa-convert: 「%1」はブログのエクスポート (XML) で、インポートファイルではありません。\n"
            u"--verify は変換して保存したファイルを調べます。エクスポートを調べるには "
            u"perunoa-convert --check %1、\n変換するには perunoa-convert %1 -o OUT.txt を実行してください。\n"_s.arg(
                path));
    }
}

// The same check in its two formats. The sample converts whole, so both end with 0: 12 entries
// less the one with an empty title leave 11 records.
TEST_F(CheckVerifyTest, ChecksAnExportAsTextOrJson)
{
    const ProgramRun text = Converter({u"--check"_s, Sample()});
    EXPECT_EQ(text.ExitCode, 0);
    // The report shows the path with the platform's separators, so the expected text converts it
    // the same way.
    EXPECT_TRUE(text.Out.startsWith(u"変換前チェック: "_s + QDir::toNativeSeparators(Sample()) +
                                    u"\n記事 12 件のうち 11 件を書き出します。\n"_s))
        << text.Out.toStdString();
    EXPECT_TRUE(text.Out.endsWith(u"最後まで変換できます。\n"_s));
    EXPECT_TRUE(text.Err.isEmpty());

    const ProgramRun json = Converter({u"--check"_s, Sample(), u"--format"_s, u"json"_s});
    EXPECT_EQ(json.ExitCode, 0);
    // A missing key would read as 0 or false, and each value expected below differs from that, so
    // a renamed or dropped key fails the test too.
    const QJsonObject report = QJsonDocument::fromJson(json.Out.toUtf8()).object();
    EXPECT_EQ(report[u"entries"_s].toInt(), 12);
    EXPECT_EQ(report[u"records"_s].toInt(), 11);
    EXPECT_EQ(report[u"convertsWhole"_s].toBool(), true);
    EXPECT_EQ(report[u"emptyTitles"_s][u"count"_s].toInt(), 1);
}

// Exit code 2 covers three cases: an export whose conversion would stop, an import file with an
// unreadable date, and a file that is not there.
TEST_F(CheckVerifyTest, ExitsWithTwoWhenTheConversionOrTheImportWouldStop)
{
    const QString badExport =
        WriteFile(u"bad.xml"_s, "<a><list>\n<e><title>ok</title></e>\n<e><title>x<b/></title></e></list></a>");
    const ProgramRun check = Converter({u"--check"_s, badExport});
    EXPECT_EQ(check.ExitCode, 2);
    EXPECT_TRUE(check.Out.endsWith(u"変換はここで止まります (ここまでの記事について報告しました): 「"_s + badExport +
                                   u"」の 2 件めの記事（3 行）の title: 要素は単一テキストノードを含んでいません\n"_s))
        << check.Out.toStdString();

    const QString badImport = WriteFile(u"bad.txt"_s, "TITLE: a\nDATE: soon\n-----\nBODY:\nx\n--------\n");
    const ProgramRun verify = Converter({u"--verify"_s, badImport, u"--format=json"_s});
    EXPECT_EQ(verify.ExitCode, 2);
    EXPECT_EQ(QJsonDocument::fromJson(verify.Out.toUtf8())[u"counts"_s][u"unreadableDate"_s].toInt(), 1);

    // A file that cannot be read is told in the report on standard output, not on standard error.
    const ProgramRun missing = Converter({u"--verify"_s, dir_.filePath(u"missing.txt"_s)});
    EXPECT_EQ(missing.ExitCode, 2);
    EXPECT_TRUE(missing.Out.contains(u"」を読めません: "_s)) << missing.Out.toStdString();
}

// Splits the sample in three ways and compares the parts with one unsplit conversion, which serves
// as the reference for the bytes.
TEST_F(CheckVerifyTest, SplitsTheOutputIntoFilesThatEachImportWhole)
{
    const QString whole = dir_.filePath(u"whole.txt"_s);
    ASSERT_EQ(Converter({Sample(), u"--target=wordpress"_s, u"-o"_s, whole}).ExitCode, 0);
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray wholeBytes = wholeFile.readAll();

    const struct
    {
        QStringList Options;
        // Records expected in each part, in order. The numbers of a case add up to the sample's 11
        // records. With both limits given, as in the last case, the one reached first ends the
        // part: here 5 entries, long before 100M.
        std::vector<int> Records;
    } cases[] = {
        {{u"--split-entries"_s, u"4"_s}, {4, 4, 3}},
        {{u"--split-size"_s, u"1K"_s}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, // every record is over 1 KiB alone
        {{u"--split-entries=5"_s, u"--split-size=100M"_s}, {5, 5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options.join(u' ').toStdString());
        // A folder for each case, so the eleven parts of one case are not there when a case with
        // three looks for its own.
        QTemporaryDir out;
        const QString path = out.filePath(u"out.txt"_s);
        const ProgramRun run = Converter(QStringList{Sample(), u"--target=wordpress"_s, u"-o"_s, path} + c.Options);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(u"%1 個のファイルに分けて書き出しました:\n  "_s.arg(c.Records.size()) +
                                     out.filePath(u"out-001.txt"_s) + u" (記事 %1 件、"_s.arg(c.Records[0])))
            << run.Err.toStdString();
        QByteArray joined;
        for (size_t i = 0; i < c.Records.size(); ++i) {
            // Part numbers start at 1 and are padded to three digits: i = 0 gives out-001.txt.
            const QString part = out.filePath(u"out-%1.txt"_s.arg(int(i) + 1, 3, 10, QChar(u'0')));
            QFile file(part);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << part.toStdString();
            joined += file.readAll();
            // Each part has to be an import file that is complete by itself, not just a slice of
            // the whole.
            const ProgramRun verify = Converter({u"--verify"_s, part, u"--target"_s, u"wordpress"_s});
            EXPECT_EQ(verify.ExitCode, 0) << verify.Out.toStdString();
            EXPECT_TRUE(verify.Out.contains(u"記事 %1 件\n"_s.arg(c.Records[i]))) << verify.Out.toStdString();
        }
        // One number past the last must not exist: with three parts, out-004.txt. The plain name
        // given to -o is not written either when the output is split.
        EXPECT_FALSE(QFile::exists(out.filePath(u"out-%1.txt"_s.arg(int(c.Records.size()) + 1, 3, 10, QChar(u'0')))));
        EXPECT_FALSE(QFile::exists(path));
        // Joined in order, the parts give the unsplit output byte for byte, so splitting loses,
        // repeats and changes nothing. Comparing inside EXPECT_TRUE keeps a failure from printing
        // both texts.
        EXPECT_TRUE(joined == wholeBytes);
    }
}

// /dev/full can be opened, but each write to it fails for lack of space. Both inputs are good, so
// the exit code 3 comes from the failed report and not from what the check or the verify found.
TEST_F(CheckVerifyTest, ExitsWithThreeWhenTheReportCannotBeWritten)
{
    const QString import = WriteFile(u"import.txt"_s, "TITLE: a\n-----\nBODY:\nx\n--------\n");
    for (const QStringList& arguments : {QStringList{u"--check"_s, Sample()}, QStringList{u"--verify"_s, import}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.setStandardOutputFile(u"/dev/full"_s);
        process.start(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments);
        // The time limit of two minutes turns a program that hangs into a failed test.
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 3);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
                  u"perunoa-convert: 報告を標準出力に書き込めません。\n"_s);
    }
}

TEST_F(CheckVerifyTest, VerifiesWhatItCanShowSafely)
{
    // a control sequence in the file reaches the terminal escaped
    const QString hostile = WriteFile(u"esc.txt"_s, "TITLE: a\nDATE: \x1b]0;owned\x07\n-----\nBODY:\nx\n--------\n");
    // The date cannot be read, so the record is reported and its DATE line quoted. That quotation
    // is where the control characters would reach the terminal.
    const ProgramRun escaped = Converter({u"--verify"_s, hostile});
    EXPECT_EQ(escaped.ExitCode, 2);
    EXPECT_FALSE(escaped.Out.contains(QChar(0x1b)));
    EXPECT_TRUE(escaped.Out.contains(u"「DATE: \\u{1b}]0;owned\\u{7}」"_s)) << escaped.Out.toStdString();

    // standard input, read as a stream
    QProcess piped;
    piped.setStandardInputFile(hostile);
    // "-" names standard input. The result must match that for the named file, and without
    // --target the heading names Movable Type.
    piped.start(QString::fromUtf8(PERUNOA_CONVERT_EXE), {u"--verify"_s, u"-"_s});
    ASSERT_TRUE(piped.waitForFinished(120000));
    EXPECT_EQ(piped.exitCode(), 2);
    EXPECT_TRUE(
        QString::fromUtf8(piped.readAllStandardOutput()).startsWith(u"インポート検査 (Movable Type): 標準入力\n"_s));

    // a folder, in Japanese
    const ProgramRun folder = Converter({u"--verify"_s, dir_.path()});
    EXPECT_EQ(folder.ExitCode, 2);
    EXPECT_TRUE(folder.Out.endsWith(u"「"_s + dir_.path() + u"」を読めません: フォルダです\n"_s))
        << folder.Out.toStdString();

    // a name that is not UTF-8, opened by its bytes
    const QByteArray rawName = QFile::encodeName(dir_.path()) + "/\x93\xfa\x8b\x4c.txt";
    // QTemporaryDir cannot remove a name it cannot spell, and would leave its folder behind: the
    // file goes when the test ends, however it ends.
    const RemovedAtEnd removed{rawName};
    {
        // fopen takes the name as bytes, while QFile would first need it as a QString. The file is
        // closed before the program starts, so its content has been flushed.
        FILE* raw = std::fopen(rawName.constData(), "wb");
        ASSERT_NE(raw, nullptr);
        const QByteArray record = "TITLE: a\n-----\nBODY:\nx\n--------\n";
        std::fwrite(record.constData(), 1, size_t(record.size()), raw);
        std::fclose(raw);
    }
    // The argument goes to the program as its bytes, through a shell.
    QProcess process;
    // Running in the folder lets the shell command spell just the file's own name.
    process.setWorkingDirectory(dir_.path());
    // printf turns the octal codes into the same bytes as above: 223, 372 and 213 are 93, FA and
    // 8B, and L is 4C. "$0" holds the converter's path, and exec puts the converter in the shell's
    // place, so the exit code is the converter's own.
    process.start(u"/bin/sh"_s, {u"-c"_s, u"exec \"$0\" --verify \"$(printf '\\223\\372\\213L.txt')\""_s,
                                 QString::fromUtf8(PERUNOA_CONVERT_EXE)});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}

// Each case must end with exit code 1 and its own message. The tests create no a.xml or a.txt, so
// the options have to be judged before a file is opened; a missing input would give 2.
TEST_F(CheckVerifyTest, RefusesOptionsThatDoNotGoTogether)
{
    const struct
    {
        // Covers clashing options, missing values and values out of range. 2009-02-29 has the
        // right form but is no date, since 2009 is not a leap year.
        QStringList Arguments;
        QString Message;
    } cases[] = {
        {{u"--check"_s, u"a.xml"_s, u"-o"_s, u"out.txt"_s},
         u"--check と --verify は何も書き出しません。-o は使えません。"_s},
        {{u"--check"_s, u"--verify"_s, u"a.xml"_s}, u"--check と --verify は一緒に使えません。"_s},
        {{u"a.xml"_s, u"--format"_s, u"json"_s}, u"--format は --check か --verify と一緒に使います。"_s},
        {{u"--check"_s, u"a.xml"_s, u"--format"_s, u"xml"_s}, u"--format には json か text を指定してください。"_s},
        {{u"a.xml"_s, u"--target"_s, u"blogger"_s}, u"--target には wordpress か movabletype を指定してください。"_s},
        {{u"a.xml"_s, u"--target"_s}, u"--target には wordpress か movabletype を指定してください。"_s},
        {{u"--verify"_s}, u"変換するエクスポートファイルを一つ指定してください。"_s},
        {{u"a.xml"_s, u"-o"_s, u"o.txt"_s, u"--split-entries"_s, u"0"_s},
         u"--split-entries には 1 以上の記事の数を指定してください。"_s},
        {{u"a.xml"_s, u"-o"_s, u"o.txt"_s, u"--split-size=2X"_s},
         u"--split-size には 2M、500K のような大きさを指定してください。"_s},
        {{u"a.xml"_s, u"--split-size"_s, u"2M"_s},
         u"--split-entries と --split-size は、-o でファイルに書き出すときに使います。"_s},
        {{u"--check"_s, u"a.xml"_s, u"--split-entries"_s, u"10"_s},
         u"--split-entries と --split-size は、-o でファイルに書き出すときに使います。"_s},
        {{u"a.xml"_s, u"--target=wordpress"_s, u"--undated-time"_s, u"2008-07-20"_s},
         u"--undated-time には「2008-07-20 14:30:00」のように年月日と時刻を指定してください。"_s},
        {{u"a.xml"_s, u"--target=wordpress"_s, u"--undated-time=2009-02-29 10:00:00"_s},
         u"--undated-time には「2008-07-20 14:30:00」のように年月日と時刻を指定してください。"_s},
        {{u"a.xml"_s, u"--target=wordpress"_s, u"--undated-time"_s},
         u"--undated-time には「2008-07-20 14:30:00」のように年月日と時刻を指定してください。"_s},
        {{u"a.xml"_s, u"--undated-time"_s, u"2008-07-20 14:30:00"_s},
         u"--undated-time は --target wordpress で変換するときか --check のときに使います。"_s},
        {{u"--verify"_s, u"a.txt"_s, u"--target=wordpress"_s, u"--undated-time=2008-07-20 14:30:00"_s},
         u"--undated-time は --target wordpress で変換するときか --check のときに使います。"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        const ProgramRun run = Converter(c.Arguments);
        EXPECT_EQ(run.ExitCode, 1);
        // Compares the start of standard error up to the end of the message line, so further lines
        // may follow it.
        EXPECT_TRUE(run.Err.startsWith(u"perunoa-convert: "_s + c.Message + u'\n')) << run.Err.toStdString();
    }
}

} // namespace
