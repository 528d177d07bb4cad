// Runs the real perunoa-convert program on files on disk.
#include "ProcessRun.h"

#include "FullDisk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

using testsupport::ProcessRun;
using Setting = testsupport::ProcessSetting;

// Unlike the helper in CheckVerifyTest.cpp, this keeps standard output as bytes, which lets tests
// compare it exactly with files. The setting gives, in order, the working folder, the bytes for
// standard input, a file for standard input and a file to which standard output is appended; the
// default leaves them unset.
ProcessRun RunConverter(const QStringList& arguments, const Setting& setting = {})
{
    const ProcessRun run = testsupport::RunProgram(QString::fromUtf8(PERUNOA_CONVERT_EXE), arguments, setting);
    EXPECT_NE(run.ExitCode, -1) << "the converter did not end normally";
    return run;
}

// The export most tests here convert. It yields 11 records, and one further entry is skipped for
// its empty title.
QString Sample()
{
    return QString::fromUtf8(PERUNOA_SAMPLE);
}

// Gives each test a fresh temporary folder, so tests can use the same file names without meeting
// each other's files.
class ConverterTest : public ::testing::Test
{
protected:
    // Replaces a file of the same name and returns the full path. The content is flushed when the
    // QFile goes out of scope, before a converter started by the caller reads it.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file that cannot be opened is recorded as a failure and read as empty, so the caller's
    // comparison still runs.
    QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir_;
};

TEST_F(ConverterTest, ConvertsTheSampleToStandardOutput)
{
    const ProcessRun run = RunConverter({Sample()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Each record ends with a line of eight hyphens, so counting these lines counts the records.
    EXPECT_EQ(run.Out.count("\n--------\n"), 11);
    EXPECT_TRUE(run.Out.startsWith("AUTHOR: "));
    EXPECT_TRUE(run.Out.endsWith("\n--------\n"));
    // The output uses plain line feeds and begins with the first record: no carriage return and no
    // UTF-8 byte order mark.
    EXPECT_FALSE(run.Out.contains('\r'));
    EXPECT_FALSE(run.Out.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(run.Err.contains(u"11 件の記事を書き出しました。"_s)) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(u"タイトルが空の 1 件は飛ばしました。"_s)) << run.Err.toStdString();
}

// "-o -" names standard output. With a real file name nothing may appear on standard output, and
// the bytes must be the same either way.
TEST_F(ConverterTest, WritesTheSameBytesToAFileAsToStandardOutput)
{
    const QString outPath = dir_.filePath(u"out.txt"_s);
    const ProcessRun toFile = RunConverter({Sample(), u"-o"_s, outPath});
    ASSERT_EQ(toFile.ExitCode, 0) << toFile.Err.toStdString();
    EXPECT_TRUE(toFile.Out.isEmpty());
    const ProcessRun toStdout = RunConverter({Sample(), u"-o"_s, u"-"_s});
    EXPECT_EQ(ReadFile(outPath), toStdout.Out);
}

// Of three entries, one has a good time, one has a text that is no time, and one lacks the field.
// The last two both count as undated; they are still written, with an empty date line.
TEST_F(ConverterTest, CountsRecordsWithoutAUsableReleaseTime)
{
    const QString input =
        WriteFile(u"dates.xml"_s, "<export><entries>"
                                  "<e><title>a</title><relese_dtime>2008-07-04 12:00:00</relese_dtime></e>"
                                  "<e><title>b</title><relese_dtime>unknown</relese_dtime></e>"
                                  "<e><title>c</title></e>"
                                  "</entries></export>");
    const ProcessRun run = RunConverter({input});
    ASSERT_EQ(run.ExitCode, 0);
    // Noon comes out as hour 00 with PM, because the default form counts the hours of each half
    // day from 0.
    EXPECT_TRUE(run.Out.contains("\nDATE: 07/04/2008 00:00:00 PM\n"));
    EXPECT_EQ(run.Out.count("\n\n\n-----\nBODY:"), 2); // lines 7 and 8 both empty
    EXPECT_TRUE(run.Err.contains(u"日時が読めない 2 件は日時なしで書き出しました"_s)) << run.Err.toStdString();
}

// The plain run with a file name is the reference. Reading the same export through standard input
// must give the same records and the same summary.
TEST_F(ConverterTest, ReadsTheExportFromStandardInput)
{
    const ProcessRun fromFile = RunConverter({Sample()});
    ASSERT_EQ(fromFile.ExitCode, 0);
    QFile sample(Sample());
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray sampleBytes = sample.readAll();

    struct StdinCase
    {
        const char* Name;
        QStringList Arguments;
        // nullopt means that no bytes are piped in, which differs from piping in an empty input.
        // The redirected case uses it together with a file name.
        Setting Start;
    };
    const QString outPath = dir_.filePath(u"out.txt"_s);
    const StdinCase cases[] = {
        {"through a pipe", {u"-"_s}, {QString(), sampleBytes, QString(), QString()}},
        {"from a redirected file", {u"-"_s}, {QString(), std::nullopt, Sample(), QString()}},
        {"to a file", {u"-"_s, u"-o"_s, outPath}, {QString(), sampleBytes, QString(), QString()}},
    };
    for (const StdinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the output of an earlier round, so the comparison cannot be met by an old file.
        QFile::remove(outPath);
        const ProcessRun run = RunConverter(c.Arguments, c.Start);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        // A single argument means there is no -o, so the records are on standard output; otherwise
        // they are in the file.
        EXPECT_EQ(c.Arguments.size() == 1 ? run.Out : ReadFile(outPath), fromFile.Out);
        EXPECT_EQ(run.Err, fromFile.Err);
    }
}

// Where a message would name the input file, it says 標準入力 instead. Tested for input that is not
// XML and for a title that holds an element.
TEST_F(ConverterTest, NamesStandardInputInItsMessages)
{
    const ProcessRun notXml = RunConverter({u"-"_s}, {QString(), QByteArray("just text"), QString(), QString()});
    EXPECT_EQ(notXml.ExitCode, 2);
    EXPECT_TRUE(notXml.Err.startsWith(u"perunoa-convert: 「標準入力」は正しい XML ではありません（1 行 1 桁）"_s))
        << notXml.Err.toStdString();

    const ProcessRun badField = RunConverter(
        {u"-"_s}, {QString(), QByteArray("<a><l><e><title>x<b/></title></e></l></a>"), QString(), QString()});
    EXPECT_EQ(badField.ExitCode, 2);
    EXPECT_TRUE(badField.Err.startsWith(
        u"perunoa-convert: 「標準入力」の 1 件めの記事（1 行）の title: 要素は単一テキストノードを含んでいません"_s))
        << badField.Err.toStdString();
}

// Both spellings of the option drop the summary and leave the records unchanged. Errors are still
// printed, as the missing file at the end shows.
TEST_F(ConverterTest, QuietDropsTheSummaryButNotTheRecordsOrErrors)
{
    const ProcessRun loud = RunConverter({Sample()});
    for (const QString& option : {u"--quiet"_s, u"-q"_s}) {
        SCOPED_TRACE(option.toStdString());
        const ProcessRun quiet = RunConverter({option, Sample()});
        EXPECT_EQ(quiet.ExitCode, 0);
        EXPECT_EQ(quiet.Out, loud.Out);
        EXPECT_EQ(quiet.Err, QString());
    }
    const ProcessRun failed = RunConverter({u"--quiet"_s, dir_.filePath(u"missing.xml"_s)});
    EXPECT_EQ(failed.ExitCode, 2);
    EXPECT_TRUE(failed.Err.startsWith(u"perunoa-convert: 「"_s)) << failed.Err.toStdString();
}

// The export was replaced by its own import text, and the command said it was done.
TEST_F(ConverterTest, RefusesToWriteOverTheExportItReads)
{
    // The test works on a copy, so a converter that does write over its input cannot damage the
    // sample the other tests share.
    QFile sample(Sample());
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray exportBytes = sample.readAll();
    const QString exportPath = WriteFile(u"a.xml"_s, exportBytes);
    // On Unix, QFile::link makes a symbolic link. The hard link below is made with the system
    // call; it is a second name of the same file, and comparing or resolving paths would not show
    // that.
    ASSERT_TRUE(QFile::link(exportPath, dir_.filePath(u"link.xml"_s)));
    // Needed for the name "sub/../a.xml", which leads to the export only if the folder sub exists.
    // The last part of the test also writes into it.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(u"sub"_s));
    const QString hardLink = dir_.filePath(u"hard.xml"_s);
    ASSERT_EQ(::link(QFile::encodeName(exportPath).constData(), QFile::encodeName(hardLink).constData()), 0);

    struct SameCase
    {
        const char* Name;
        QStringList Arguments;
        Setting Start;
        QString Named; // the file the message names
    };
    const QString dir = dir_.path();
    // The same file is reached by different names, through links, and through standard input or
    // output. The message names the output as it was written on the command line, not in a
    // resolved form.
    const SameCase cases[] = {
        {"same path", {exportPath, u"-o"_s, exportPath}, {}, exportPath},
        {"relative path", {u"a.xml"_s, u"-o"_s, u"sub/../a.xml"_s}, {dir, std::nullopt, {}, {}}, u"sub/../a.xml"_s},
        {"--output=", {exportPath, u"--output=./a.xml"_s}, {dir, std::nullopt, {}, {}}, u"./a.xml"_s},
        {"symbolic link", {exportPath, u"-o"_s, dir + u"/link.xml"_s}, {}, dir + u"/link.xml"_s},
        {"link as input", {dir + u"/link.xml"_s, u"-o"_s, exportPath}, {}, exportPath},
        {"hard link", {exportPath, u"-o"_s, hardLink}, {}, hardLink},
        {"appended standard output", {exportPath}, {QString(), std::nullopt, {}, exportPath}, exportPath},
        // broke: with the export on standard input the records replaced it, or were appended to it
        {"standard input, -o", {u"-"_s, u"-o"_s, exportPath}, {QString(), std::nullopt, exportPath, {}}, exportPath},
        {"standard input, -o a hard link",
         {u"-"_s, u"-o"_s, hardLink},
         {QString(), std::nullopt, hardLink, {}},
         hardLink},
        {"standard input, appended standard output",
         {u"-"_s},
         {QString(), std::nullopt, exportPath, exportPath},
         u"標準出力"_s},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ProcessRun run = RunConverter(c.Arguments, c.Start);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err,
                  u"perunoa-convert: 「"_s + c.Named +
                      u"」は読み込んだエクスポートファイルそのものです。上書きするとエクスポートが失われるので、"
                      u"書き出しません。別の名前を指定してください。\n"_s);
        // The refusal must come before the file is touched. An export that has merely been
        // appended to would also fail this comparison.
        EXPECT_EQ(ReadFile(exportPath), exportBytes);
        // The link itself must survive too, not be replaced by an ordinary file.
        EXPECT_TRUE(QFileInfo(dir + u"/link.xml"_s).isSymLink());
    }

    // A different file of the same name elsewhere is no reason to refuse, nor is one from standard input.
    const QString other = dir + u"/sub/a.xml"_s;
    // Counterpart to the refusals: the output may have the same file name in another folder.
    const ProcessRun beside = RunConverter({exportPath, u"-o"_s, other});
    EXPECT_EQ(beside.ExitCode, 0) << beside.Err.toStdString();
    EXPECT_TRUE(ReadFile(other).startsWith("AUTHOR: "));
    // Removed so that what the next run leaves there is its own work.
    QFile::remove(other);
    const ProcessRun fromStandardInput =
        RunConverter({u"-"_s, u"-o"_s, other}, {QString(), std::nullopt, exportPath, {}});
    EXPECT_EQ(fromStandardInput.ExitCode, 0) << fromStandardInput.Err.toStdString();
    EXPECT_EQ(ReadFile(other), RunConverter({exportPath}).Out);
}

// broke: "-o blog.xml --split-entries 1" wrote its first part over the export blog-001.xml, exit 0.
// Every part is checked as -o is, whether this run would write it or leave it as one of its own.
TEST_F(ConverterTest, RefusesASplitPartThatIsTheExport)
{
    // The export is named blog-001.xml because that is the name of the first part when -o says
    // blog.xml. A comparison with the name given to -o alone would not notice it.
    QFile sample(Sample());
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray exportBytes = sample.readAll();
    const QString dir = dir_.path();
    const QString exportPath = WriteFile(u"blog-001.xml"_s, exportBytes);
    const QString other = WriteFile(u"other.xml"_s, exportBytes);
    // Five entries to a part make three parts of the sample, so this run would not write
    // out-009.txt. It must refuse all the same, because the name belongs to the series and leads
    // to the export.
    ASSERT_TRUE(QFile::link(other, dir_.filePath(u"out-009.txt"_s)));

    struct SplitCase
    {
        const char* Name;
        QStringList Arguments;
        Setting Start;
        // The part that the message must name. It is built from the name given to -o, so it is
        // relative when that was relative.
        QString Named;
    };
    const SplitCase cases[] = {
        {"the first part", {exportPath, u"-o"_s, dir + u"/blog.xml"_s, u"--split-entries"_s, u"1"_s}, {}, exportPath},
        {"relative names",
         {u"blog-001.xml"_s, u"-o"_s, u"blog.xml"_s, u"--split-size"_s, u"2M"_s},
         {dir, std::nullopt, {}, {}},
         u"blog-001.xml"_s},
        {"the export on standard input",
         {u"-"_s, u"-o"_s, dir + u"/blog.xml"_s, u"--split-entries"_s, u"1"_s},
         {QString(), std::nullopt, exportPath, {}},
         exportPath},
        {"a later part, a link to the export",
         {other, u"-o"_s, dir + u"/out.txt"_s, u"--split-entries"_s, u"5"_s},
         {},
         dir + u"/out-009.txt"_s},
    };
    // Hidden files are listed too, so a temporary file left by a refused run shows up in the
    // comparison.
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ProcessRun run = RunConverter(c.Arguments, c.Start);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err,
                  u"perunoa-convert: 「"_s + c.Named +
                      u"」は読み込んだエクスポートファイルそのものです。上書きするとエクスポートが失われるので、"
                      u"書き出しません。別の名前を指定してください。\n"_s);
        EXPECT_EQ(ReadFile(exportPath), exportBytes);
        EXPECT_EQ(ReadFile(other), exportBytes);
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

// broke: a second run with fewer parts left the first run's later parts beside its own, and its
// summary counted only its own. The run is refused, naming them; the first run's parts stay whole.
TEST_F(ConverterTest, RefusesToLeaveAnEarlierSplitRunsLaterParts)
{
    // Two entries to a part turn 11 records into six files: five with two records and one with a
    // single record.
    const QString out = dir_.filePath(u"out.txt"_s);
    const ProcessRun first = RunConverter({Sample(), u"-o"_s, out, u"--split-entries"_s, u"2"_s});
    ASSERT_EQ(first.ExitCode, 0) << first.Err.toStdString();
    // Builds the name of a part with its number padded to three digits: 4 gives out-004.txt.
    const auto part = [&](int number) { return dir_.filePath(u"out-%1.txt"_s.arg(number, 3, 10, QChar(u'0'))); };
    QList<QByteArray> firstParts;
    for (int number = 1; number <= 6; ++number)
        firstParts.append(ReadFile(part(number)));

    // Five entries to a part need just three files (5, 5 and 1), so parts 4 to 6 of the first run
    // would remain beside them.
    const ProcessRun second = RunConverter({Sample(), u"-o"_s, out, u"--split-entries"_s, u"5"_s});

    EXPECT_EQ(second.ExitCode, 3);
    EXPECT_EQ(second.Err,
              u"perunoa-convert: 前に分けて書き出したらしいファイルが残っています: 「%1」、「%2」、「%3」\n"
              "今回は 3 個のファイルに分けるので、このままでは前の記事が混ざります。消すか別の名前を指定してから、"
              "もう一度書き出してください (どのファイルも書き換えていません)。\n"_s.arg(part(4), part(5), part(6)));
    // Checks parts 1 to 3 as well, which the second run would have written over: the refusal has
    // to come before the first part is replaced.
    for (int number = 1; number <= 6; ++number)
        EXPECT_EQ(ReadFile(part(number)), firstParts[number - 1]) << number;
    // Six entries and no more: no hidden or temporary file was added.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 6);

    // With the surplus parts gone the same command succeeds, although parts 1 to 3 still exist.
    // Parts that the new run replaces are no reason to refuse.
    for (int number = 4; number <= 6; ++number)
        ASSERT_TRUE(QFile::remove(part(number)));
    const ProcessRun third = RunConverter({Sample(), u"-o"_s, out, u"--split-entries"_s, u"5"_s});
    EXPECT_EQ(third.ExitCode, 0) << third.Err.toStdString();
    EXPECT_TRUE(third.Err.contains(u"3 個のファイルに分けて書き出しました:\n"_s)) << third.Err.toStdString();
    EXPECT_EQ(ReadFile(part(1)).count("\n--------\n"), 5);
}

// broke: the disk filling up at the fourth part left parts 1 to 3 behind. A failed run leaves what
// was there.
TEST_F(ConverterTest, LeavesNoPartWhenTheDiskFillsHalfWay)
{
    FullDisk disk;
    // The small disk cannot be set up on each machine. There the test is skipped with the reason
    // instead of failing.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    // Has the name of the first part, so the test also shows that a failed run keeps a file it was
    // about to replace.
    const QString earlier = disk.Write(u"out-001.txt"_s, "earlier part\n");
    // 3 x 4096 = 12,288 bytes stay free while the sample needs eleven parts, so space runs out
    // after some parts have been written.
    disk.FillLeaving(3 * 4096); // each part of one entry takes a page
    // Taken after the disk was filled, so whatever takes up the space is in the list. Hidden and
    // system entries are included to catch temporary files.
    const QStringList before =
        QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    const ProcessRun run = RunConverter({Sample(), u"-o"_s, disk.Path() + u"/out.txt"_s, u"--split-entries"_s, u"1"_s});

    EXPECT_EQ(run.ExitCode, 3);
    // Just the end of the message is compared, which leaves open which part is named.
    EXPECT_TRUE(run.Err.endsWith(u".txt」に書き込めません: ディスクの空きが足りません\n"_s)) << run.Err.toStdString();
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              before);
    EXPECT_EQ(ReadFile(earlier), QByteArray("earlier part\n"));
}

// One row of the table below: how to call the converter, what its input holds, and how it must
// fail.
struct FailureCase
{
    const char* Name;
    QStringList Arguments; // %IN% is a file holding Input, %DIR% the temporary folder
    QByteArray Input;
    int ExitCode;
    QString MessageStart; // after "perunoa-convert: "; %IN% and %DIR% replaced
};

// The exit code tells the kind of failure: 1 for a wrong command line, 2 for an input that cannot
// be read or converted, 3 for an output that cannot be written.
TEST_F(ConverterTest, ReportsEachKindOfFailureWithItsExitCode)
{
    // Where the output is at fault, the input is a small export without a problem of its own, so
    // the failure can come just from the output. The truncated case leaves out the column, and the
    // case that is not XML leaves out the parser's reason.
    const FailureCase cases[] = {
        {"no input", {}, {}, 1, u"変換するエクスポートファイルを一つ指定してください。"_s},
        {"two inputs", {u"a.xml"_s, u"b.xml"_s}, {}, 1, u"エクスポートファイルは一つだけ指定できます。"_s},
        {"unknown option", {u"--fast"_s, u"%IN%"_s}, "<a/>", 1, u"不明なオプションです: --fast"_s},
        {"-o without a path", {u"%IN%"_s, u"-o"_s}, "<a/>", 1, u"-o の後に出力ファイルを指定してください。"_s},
        // broke: an empty name wrote to standard output without a word
        {"-o with an empty name",
         {u"%IN%"_s, u"-o"_s, QString()},
         "<a><b/></a>",
         1,
         u"出力ファイルの名前が空です（標準出力は - で指定します）。"_s},
        {"--output= with an empty name",
         {u"%IN%"_s, u"--output="_s},
         "<a><b/></a>",
         1,
         u"出力ファイルの名前が空です（標準出力は - で指定します）。"_s},
        {"missing file",
         {u"%DIR%/missing.xml"_s},
         {},
         2,
         u"「%DIR%/missing.xml」を読み込めません: ファイルが見つかりません"_s},
        {"not XML", {u"%IN%"_s}, "just text", 2, u"「%IN%」は正しい XML ではありません（1 行 1 桁）: "_s},
        {"truncated", {u"%IN%"_s}, "<a>\n<b>", 2, u"「%IN%」は正しい XML ではありません（2 行 "_s},
        {"empty file", {u"%IN%"_s}, "", 2, u"「%IN%」は空のファイルです。"_s},
        {"root without children",
         {u"%IN%"_s},
         "<a>text</a>",
         2,
         u"「%IN%」には記事の一覧がありません: ルート要素に子要素がありません。"_s},
        {"field holding an element",
         {u"%IN%"_s},
         "<a><list>\n<e><title>ok</title></e>\n<e><title>x<b/></title></e></list></a>",
         2,
         u"「%IN%」の 2 件めの記事（3 行）の title: 要素は単一テキストノードを含んでいません"_s},
        {"output folder missing",
         {u"%IN%"_s, u"-o"_s, u"%DIR%/no/out.txt"_s},
         "<a><b/></a>",
         3,
         u"「%DIR%/no/out.txt」に書き込めません: 保存先のフォルダが見つかりません"_s},
        {"output is a folder",
         {u"%IN%"_s, u"-o"_s, u"%DIR%"_s},
         "<a><b/></a>",
         3,
         u"「%DIR%」に書き込めません: 同じ名前のフォルダがあります"_s},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.Name);
        // Written anew for each case, even where the arguments don't mention it, so no case sees
        // the input of the one before.
        const QString input = WriteFile(u"input.xml"_s, failure.Input);
        // Takes the text by value because replace() changes the string it is called on; the table
        // itself is const.
        const auto expand = [&](QString text) {
            return text.replace(u"%IN%"_s, input).replace(u"%DIR%"_s, dir_.path());
        };
        QStringList arguments;
        for (const QString& argument : failure.Arguments)
            arguments.append(expand(argument));
        const ProcessRun run = RunConverter(arguments);
        EXPECT_EQ(run.ExitCode, failure.ExitCode);
        // Compares the start alone, so a case may leave out the end of its message.
        EXPECT_TRUE(run.Err.startsWith(u"perunoa-convert: "_s + expand(failure.MessageStart))) << run.Err.toStdString();
    }
}

// The first entry is good and the second is not. The converter already has a record it could write
// when it fails, and the existing file must still keep its old content.
TEST_F(ConverterTest, LeavesAnExistingOutputFileAloneWhenTheInputFails)
{
    const QString outPath = WriteFile(u"out.txt"_s, "earlier records\n");
    const QString input =
        WriteFile(u"bad.xml"_s, "<a><list><e><title>ok</title></e><e><title><x/></title></e></list></a>");
    const ProcessRun run = RunConverter({input, u"-o"_s, outPath});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(ReadFile(outPath), QByteArray("earlier records\n"));
}

// Writing to a device through a temporary file and a rename replaced the device with a file. The
// device here is a FIFO of the test's own, read on another thread.
TEST_F(ConverterTest, WritesToADeviceInPlace)
{
    const QString fifo = dir_.filePath(u"out.fifo"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    // Opening a FIFO for reading waits until someone opens it for writing. On the test's own
    // thread this would block before the converter was started.
    std::thread reader([&] {
        QFile file(fifo);
        if (file.open(QIODevice::ReadOnly))
            received = file.readAll();
    });
    const ProcessRun run = RunConverter({Sample(), u"-o"_s, fifo});
    // The reader ends once the converter has closed the FIFO. Joining first is also what makes it
    // correct to use received here, since the other thread writes it.
    reader.join();
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(received, RunConverter({Sample()}).Out);
    struct stat info;
    // The path must still be a FIFO: a result moved into place by a rename would have left a
    // regular file there.
    ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Broke: the output was opened before the input was read, so a FIFO as output with a missing input
// waited for a reader for ever.
TEST_F(ConverterTest, ReadsTheInputBeforeOpeningTheOutput)
{
    // Opening a FIFO for writing waits for a reader, and here there is none. Ending with exit code
    // 2 for the missing input shows that the output had not been opened yet.
    const QString fifo = dir_.filePath(u"nobody-reads.fifo"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = dir_.filePath(u"missing.xml"_s);
    const ProcessRun run = RunConverter({missing, u"-o"_s, fifo});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Err, u"perunoa-convert: 「"_s + missing + u"」を読み込めません: ファイルが見つかりません\n"_s);
}

// Broke: a FIFO named like an export held the converter in open() for ever. Only a regular file
// is read; the rest is refused at once, in a run and in a check alike.
TEST_F(ConverterTest, RefusesAPipeOrADeviceAtOnce)
{
    // Carries the name of an ordinary export, so it has to be refused for the kind of file it is
    // and not for its name. Nothing writes to it, so an attempt to open it for reading in the
    // usual way would wait.
    const QString fifo = dir_.filePath(u"blog.xml"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both reasons end with this sentence, which says that just regular files can be read.
    const QString onlyFiles = u"（読み込めるのは普通のファイルだけです）"_s;
    struct Case
    {
        QString Path;
        QString Reason;
    };
    const Case cases[] = {
        {fifo, u"名前付きパイプ（FIFO）です"_s + onlyFiles},
        {u"/dev/zero"_s, u"装置（デバイス）のファイルです"_s + onlyFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const QString message = u"「"_s + c.Path + u"」を読み込めません: "_s + c.Reason;
        const ProcessRun run = RunConverter({c.Path});
        EXPECT_EQ(run.ExitCode, 2);
        // The whole of standard error is compared: one line, with nothing before or after it.
        EXPECT_EQ(run.Err, u"perunoa-convert: "_s + message + u'\n');
        EXPECT_TRUE(run.Out.isEmpty());
        // The check reports where it stopped.
        const ProcessRun check = RunConverter({u"--check"_s, c.Path});
        EXPECT_EQ(check.ExitCode, 2);
        EXPECT_TRUE(check.Out.contains(u"変換はここで止まります (ここまでの記事について報告しました): "_s.toUtf8() +
                                       message.toUtf8() + '\n'))
            << check.Out.toStdString();
    }
}

// Broke: libxml2 printed "encoding error" and "I/O error" lines of its own, twice.
TEST_F(ConverterTest, SaysOnlyItsOwnMessageForAnEncodingError)
{
    // In Shift_JIS, 82 begins a two-byte character. The first 82 is completed by A0; the second is
    // followed by "<" (3C), which cannot be a second byte.
    const QString input = WriteFile(u"mismatch.xml"_s, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a><b><c>"
                                                       "<title>\x82\xa0\x82</title></c></b></a>");
    const ProcessRun run = RunConverter({input});
    EXPECT_EQ(run.ExitCode, 2);
    // The byte after あ (82 A0) starts no character; it is told where it stands, as in UTF-8.
    EXPECT_EQ(
        run.Err,
        u"perunoa-convert: 「"_s + input +
            u"」は正しい XML ではありません（2 行 18 桁）: 文字コードの宣言と中身が合っていません（宣言された文字コードで読めないバイトがあります）\n"_s)
        << run.Err.toStdString();
}

// Broke: a Shift_JIS file name (from a zip made on Windows) gave "ファイルが見つかりません" for a
// file that exists, and -o wrote to a different name.
TEST_F(ConverterTest, TakesFileNamesThatAreNotUtf8AsTheirBytes)
{
    // Built as bytes throughout, since a QString could not carry the Shift_JIS part unchanged.
    const QByteArray inputName = dir_.path().toUtf8() + "/\x93\xfa\x96\x7b.xml";  // 日本 in Shift_JIS
    const QByteArray outputName = dir_.path().toUtf8() + "/\x8b\x4c\x8e\x96.txt"; // 記事
    {
        QFile input;
        // The system call takes the name as bytes. The QFile is then opened on the descriptor, and
        // AutoCloseHandle makes it close the descriptor at the end of the block, before the
        // converter runs.
        const int fd = ::open(inputName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(input.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        input.write(ReadFile(Sample()));
    }
    QProcess process;
    // The octal codes give the same bytes as the two names above: 223 372 226 173 is 93 FA 96 7B,
    // and 213 114 216 226 is 8B 4C 8E 96. "$0" is the folder and "$1" the converter, so both file
    // names are relative to the folder.
    process.start(u"/bin/sh"_s, {u"-c"_s,
                                 u"cd \"$0\" && exec \"$1\" \"$(printf '\\223\\372\\226\\173.xml')\" "
                                 "-o \"$(printf '\\213\\114\\216\\226.txt')\""_s,
                                 dir_.path(), QString::fromUtf8(PERUNOA_CONVERT_EXE)});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile output;
    // Opened by its exact bytes, so an output saved under a converted name would not be found.
    const int fd = ::open(outputName.constData(), O_RDONLY);
    ASSERT_GE(fd, 0) << "the output is not under its own name";
    ASSERT_TRUE(output.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(output.readAll(), RunConverter({Sample()}).Out);
    int names = 0;
    // Read with the system's own calls, which give names as bytes. "." and ".." are not counted,
    // as their second character is not "p". An input, an output and no staging file make 2.
    if (DIR* folder = ::opendir(QFile::encodeName(dir_.path()).constData())) {
        while (const dirent* entry = ::readdir(folder))
            names += entry->d_name[0] != '.' || entry->d_name[1] == 'p'; // a staging name starts ".p"
        ::closedir(folder);
    }
    EXPECT_EQ(names, 2) << "a staging file was left";
    // QTemporaryDir cannot remove names it cannot spell
    ::unlink(inputName.constData());
    ::unlink(outputName.constData());
}

// Runs the converter through the shell, so that standard input and output can be redirected or
// closed; the shell's words follow the arguments ("$@" stands for them).
ProcessRun RunInShell(const QStringList& arguments, const QString& redirections)
{
    // "$0" is the converter and "$@" the arguments, both passed outside the script text, so spaces
    // in them need no quoting. The redirections are part of the script, because the shell has to
    // interpret them. With exec the exit code is the converter's.
    QProcess process;
    process.start(u"/bin/sh"_s, QStringList{u"-c"_s, u"exec \"$0\" \"$@\" "_s + redirections,
                                            QString::fromUtf8(PERUNOA_CONVERT_EXE)} +
                                    arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

// broke: "Invalid argument" for a closed standard output, English reasons for standard input, and
// "Unknown error" for a full disk
TEST_F(ConverterTest, TellsWhyStandardInputOrOutputFailsInJapanese)
{
    // Covers streams that are closed, of the wrong kind or full. The stream is named in Japanese
    // and so is the reason, and the exit code still separates input (2) from output (3).
    struct StandardCase
    {
        const char* Name;
        QStringList Arguments;
        // Shell text such as ">&-", which closes standard output, or "<&-", which closes standard
        // input.
        QString Redirections;
        int ExitCode;
        QString Message;
    };
    const StandardCase cases[] = {
        {"closed standard output", {Sample()}, u">&-"_s, 3, u"「標準出力」に書き込めません: 閉じられています"_s},
        {"closed standard input", {u"-"_s}, u"<&-"_s, 2, u"「標準入力」を読み込めません: 閉じられています"_s},
        {"a folder on standard input",
         {u"-"_s},
         u"< \"$TMPDIR_FOR_TEST\""_s,
         2,
         u"「標準入力」を読み込めません: フォルダです"_s},
        {"standard output on a full device",
         {Sample()},
         u"> /dev/full"_s,
         3,
         u"「標準出力」に書き込めません: ディスクの空きが足りません"_s},
    };
    // Handed over in the environment, which the shell inherits, so the path need not be written
    // into the script. It must be set before the loop starts the first shell, and it is removed
    // afterwards so that later tests do not inherit it.
    qputenv("TMPDIR_FOR_TEST", QFile::encodeName(dir_.path()));
    for (const StandardCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ProcessRun run = RunInShell(c.Arguments, c.Redirections);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        // An exact comparison, so an additional message in English would fail the test.
        EXPECT_EQ(run.Err, u"perunoa-convert: "_s + c.Message + u'\n');
    }
    qunsetenv("TMPDIR_FOR_TEST");
}

// broke: a full disk said "Unknown error"; the earlier file stays as it was
TEST_F(ConverterTest, SaysWhenTheDiskIsFull)
{
    // Tests a full disk in two ways: for a file named with -o and for standard output appended to
    // a file.
    FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    // Both files have to exist before the disk is filled, as there is no room for them afterwards.
    const QString earlier = disk.Write(u"記事.txt"_s, "earlier records\n");
    const QString appended = disk.Write(u"追記.txt"_s, "earlier records\n");
    disk.Fill();

    const ProcessRun toFile = RunConverter({Sample(), u"-o"_s, earlier});
    EXPECT_EQ(toFile.ExitCode, 3);
    EXPECT_EQ(toFile.Err, u"perunoa-convert: 「"_s + earlier + u"」に書き込めません: ディスクの空きが足りません\n"_s);
    // The earlier content must survive, so the converter may not empty the file before it knows
    // that the new records fit.
    EXPECT_EQ(ReadFile(earlier), QByteArray("earlier records\n"));

    // The last value of the setting appends standard output to the file. The message speaks of
    // 標準出力, because the converter was given no file name.
    const ProcessRun toStandardOutput = RunConverter({Sample()}, {QString(), std::nullopt, QString(), appended});
    EXPECT_EQ(toStandardOutput.ExitCode, 3);
    EXPECT_EQ(toStandardOutput.Err, u"perunoa-convert: 「標準出力」に書き込めません: ディスクの空きが足りません\n"_s);
}

// Both answers go to standard output with exit code 0 and need no input file.
TEST_F(ConverterTest, AnswersHelpAndVersion)
{
    const ProcessRun version = RunConverter({u"--version"_s});
    EXPECT_EQ(version.ExitCode, 0);
    // PERUNOA_VERSION has to be a string literal, as the compiler joins it with the text on either
    // side.
    EXPECT_EQ(version.Out, QByteArray("perunoa-convert " PERUNOA_VERSION "\n"));
    EXPECT_EQ(version.Err, QString());
    const ProcessRun help = RunConverter({u"--help"_s});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(help.Out).startsWith(u"使い方: perunoa-convert EXPORT.xml [-o OUT.txt]"_s));
}

} // namespace

// The tests use Qt classes such as QProcess, so the application object is created first and lives
// until they are done.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns 0 if no test failed and 1 otherwise, which is how the caller learns the result.
    return RUN_ALL_TESTS();
}
