/*
 * Checks the way from converted text to saved bytes: text becomes UTF-8 with LF line ends, goes to
 * a device or a file, and a failed save comes back as a ConvertError whose message quotes the path
 * and ends in a reason. The tests start with the conversion alone, go on to devices in memory, and
 * end with real files that meet missing folders, full disks and denied permissions. Where a save
 * fails over an earlier file, that file is read back to see that it is unchanged. The full-disk
 * test skips itself when its disk cannot be mounted.
 */
#include "ExportWriter.h"

#include "FullDisk.h"
#include "ProcessRun.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using convert::ConvertError;
using convert::ToExportBytes;
using convert::WriteExport;
using convert::WriteExportFile;
using convert::WriteFailureMessage;
using testsupport::ReadAll;

namespace {

// Bytes is used in both directions: as the result expected for Text, and as the input shown again,
// so a row must hold bytes that survive that round trip.
struct BytesCase
{
    QString Text;
    QByteArray Bytes;
};

TEST(ToExportBytes, TurnsCrLfIntoLfAndEncodesUtf8WithoutBom)
{
    const BytesCase cases[] = {
        {QString(), QByteArray()},
        {u"a\r\nb\r\n"_s, "a\nb\n"},
        {u"\r\n\r\n"_s, "\n\n"},
        {u"a\rb"_s, "a\rb"},   // a lone CR stays
        {u"a\nb"_s, "a\nb"},   // a lone LF stays
        {u"\r\r\n"_s, "\r\n"}, // a lone CR before a pair
        {u"\r\n\n\r"_s, "\n\n\r"},
        {u"あ"_s, "\xE3\x81\x82"},
        {u"①㈱～"_s, "\xE2\x91\xA0\xE3\x88\xB1\xEF\xBD\x9E"},
        {u"😀"_s, "\xF0\x9F\x98\x80"},
        {u"𠮷\r\n"_s, "\xF0\xA0\xAE\xB7\n"},
        {u"\uFEFFx"_s, "\xEF\xBB\xBFx"}, // a mark inside the text is text
        {u"-----\t\r\n"_s, "-----\t\n"},
    };
    for (const BytesCase& c : cases) {
        // PrintToString escapes the control characters, so a failing row shows its CRs and LFs.
        SCOPED_TRACE(testing::PrintToString(c.Text));
        // A CR goes only when an LF stands right after it, and the result is not searched again:
        // from CR CR LF the first CR stays, the second is dropped, and CR LF is saved.
        EXPECT_EQ(ToExportBytes(c.Text), c.Bytes);
        // Shown again, every line ends in CR LF, and the same bytes are saved.
        const QString shown = convert::FromExportBytes(c.Bytes);
        // The two counts agree only if every LF has a CR before it; a bare LF would raise the
        // first count alone.
        EXPECT_EQ(shown.count(u'\n'), shown.count(u"\r\n"_s));
        // The round trip is promised from bytes to text and back, not from text: a lone LF in Text
        // is shown as CR LF afterwards.
        EXPECT_EQ(ToExportBytes(shown), c.Bytes);
    }
    // An LF that already follows a CR still gets a CR of its own, so b CR LF becomes b CR CR LF.
    // Taking the stored CR for half of a line end would lose it at the next save.
    EXPECT_EQ(convert::FromExportBytes("a\nb\r\n\n"), u"a\r\nb\r\r\n\r\n"_s);
}

TEST(ToExportBytes, SavesAConvertedEntryAsUtf8Lines)
{
    // The entry names a title, a summary and a time; the result must still carry every section,
    // with the unused ones empty.
    const QString path = testsupport::WriteTempFile(testsupport::MakeExport(
        {testsupport::MakeEntry({{"title", "題"}, {"summary", "あ"}, {"relese_dtime", "2008-07-04 13:30:00"}})}));
    const convert::RunResult run = testsupport::ConvertFile(path);
    const QByteArray bytes = ToExportBytes(run.Text);

    // The time 13:30:00 turns into 01:30:00 PM. Japanese text is spelled as bytes here, so the
    // comparison does not depend on the conversion under test.
    const QByteArray expected = "AUTHOR: \n"
                                "TITLE: \xE9\xA1\x8C\n"
                                "STATUS: Publish\n"
                                "ALLOW COMMENTS: 1\n"
                                "CONVERT BREAKS: 0\n"
                                "ALLOW PINGS: 1\n"
                                "\n"
                                "DATE: 07/04/2008 01:30:00 PM\n"
                                "-----\n"
                                "BODY:\n"
                                "\xE3\x81\x82\n"
                                "-----\n"
                                "EXTENDED BODY:\n"
                                "\n"
                                "-----\n"
                                "EXCERPT:\n"
                                "\n"
                                "-----\n"
                                "KEYWORDS:\n"
                                "\n"
                                "-----\n"
                                "\n"
                                "\n"
                                "--------\n";
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.count('\n'), 24);
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
}

TEST(ToExportBytes, KeepsOnlyTheCarriageReturnsOfTheEntriesText)
{
    // An XML parser turns literal line ends into LF but leaves character references alone, so
    // these references are the way to bring a real CR into an entry's text.
    const QString path = testsupport::WriteTempFile(
        testsupport::MakeExport({testsupport::MakeEntry({{"title", "T"}, {"summary", "a&#13;b&#13;&#10;c\nd"}})}));
    const QByteArray bytes = ToExportBytes(testsupport::ConvertFile(path).Text);
    // Of the two CRs referred to, the one between a and b is text and stays; the one before the LF
    // is part of a line end and goes.
    EXPECT_EQ(bytes.count('\r'), 1);
    EXPECT_TRUE(bytes.contains("\nBODY:\na\rb\nc\nd\n-----\n"));
}

// A device that takes capacity bytes and then fails, as a full disk does.
class FailingDevice : public QIODevice
{
public:
    // The device opens itself, because QIODevice::write refuses an unopened device before
    // writeData is reached.
    explicit FailingDevice(qint64 capacity) : capacity_(capacity) { open(QIODevice::WriteOnly); }

    // What was taken before the failure, public so that a test can look at it.
    QByteArray Written;

protected:
    // QIODevice declares this pure virtual, so it needs a body although the device is open for
    // writing alone.
    qint64 readData(char*, qint64) override { return -1; }
    // Takes part of the data when there is not room for all of it. With a capacity of 5 and 100
    // bytes offered, the first call returns 5 and the next one returns -1.
    qint64 writeData(const char* data, qint64 size) override
    {
        // Without this branch a device with no room would return 0, which is no error and gives
        // the caller no reason to tell.
        if (capacity_ <= 0) {
            setErrorString(u"デバイスに空きがありません"_s);
            return -1;
        }
        const qint64 taken = std::min(size, capacity_);
        Written.append(data, taken);
        capacity_ -= taken;
        return taken;
    }

private:
    // Room left, counted down by writeData.
    qint64 capacity_;
};

TEST(WriteExport, AppendsTheBytesToTheDevice)
{
    // Declared before the buffer, which writes into it by pointer and so must not outlive it.
    QByteArray target;
    QBuffer buffer(&target);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    // This text ends in a CR and the next one begins with an LF. The calls are converted apart, so
    // the two do not join into one line end and both characters reach the target.
    ConvertError result = WriteExport(buffer, u"一\r\n二\r"_s, u"out.txt"_s);
    EXPECT_FALSE(result.IsError());
    EXPECT_TRUE(result.Message.isEmpty());
    result = WriteExport(buffer, u"\n三\r\n"_s, u"out.txt"_s);
    EXPECT_FALSE(result.IsError());
    EXPECT_EQ(target, ToExportBytes(u"一\r\n二\r"_s) + ToExportBytes(u"\n三\r\n"_s));
}

// Success on a device without room shows that an empty text is not turned into a write that could
// fail.
TEST(WriteExport, WritesNothingForEmptyText)
{
    FailingDevice device(0); // any write would fail
    const ConvertError result = WriteExport(device, QString(), u"out.txt"_s);
    EXPECT_FALSE(result.IsError());
    EXPECT_TRUE(device.Written.isEmpty());
}

TEST(WriteExport, ReportsADeviceThatFails)
{
    // Saved, a line is eight characters of three bytes and an LF, 25 bytes, so the text comes to
    // 25,000 bytes and exceeds every capacity below.
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += u"記事の本文の一行\r\n"_s;
    // Capacity 0 fails at once, 1 and 5 stop inside a three-byte character, and 4096 takes many
    // lines first. A short write must end in an error in all four cases.
    for (qint64 capacity : {qint64(0), qint64(1), qint64(5), qint64(4096)}) {
        SCOPED_TRACE(capacity);
        FailingDevice device(capacity);
        const ConvertError result = WriteExport(device, text, u"/保存先/out.txt"_s);
        EXPECT_TRUE(result.IsError());
        EXPECT_TRUE(result.Message.startsWith(u"「/保存先/out.txt」に書き込めません: "_s))
            << testing::PrintToString(result.Message);
        // The wording of the reason is left open here; it must just not be empty.
        EXPECT_GT(result.Message.size(), u"「/保存先/out.txt」に書き込めません: "_s.size()) << "the reason is missing";
    }
}

TEST(WriteFailureMessage, NamesThePathAndTheReason)
{
    EXPECT_EQ(WriteFailureMessage(u"/home/taro/記事.txt"_s, u"ディスクがいっぱいです"_s),
              u"「/home/taro/記事.txt」に書き込めません: ディスクがいっぱいです"_s);
}

TEST(WriteExportFile, WritesTheExportBytesAndReplacesAnEarlierFile)
{
    const QString path = QDir(testsupport::TempDir()).filePath(u"保存 結果.txt"_s);
    // A file left by an earlier run would turn the first save into a replacement; this one is
    // meant to create the file.
    QFile::remove(path);
    const QString text = u"AUTHOR: 山田\r\nBODY:\r\n😀 a\rb\nc\r\n"_s;

    ConvertError result = WriteExportFile(path, text);
    EXPECT_FALSE(result.IsError()) << result.Message.toStdString();
    EXPECT_TRUE(result.Message.isEmpty());
    EXPECT_EQ(ReadAll(path), ToExportBytes(text));

    // The new content is 7 bytes against 100,000, so a save that wrote over the start without
    // cutting the rest off would fail the comparison.
    testsupport::WriteTempFile(QByteArray(100000, 'x'), u"保存 結果.txt"_s);
    result = WriteExportFile(path, u"短い\r\n"_s);
    EXPECT_FALSE(result.IsError()) << result.Message.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("\xE7\x9F\xAD\xE3\x81\x84\n"));
}

TEST(WriteExportFile, WritesAnEmptyFileForEmptyText)
{
    // The file starts with content, so a size of 0 proves that the save emptied it and did not
    // just skip an empty text.
    const QString path = testsupport::WriteTempFile("earlier content", u"empty.txt"_s);
    const ConvertError result = WriteExportFile(path, QString());
    EXPECT_FALSE(result.IsError()) << result.Message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(WriteExportFile, ReportsAPathThatCannotBeWritten)
{
    const QString plainFile = testsupport::WriteTempFile("a file, not a folder", u"plain.txt"_s);
    // In turn: a folder that does not exist, a plain file used as a folder, and a folder where the
    // file should go.
    const QString paths[] = {
        QDir(testsupport::TempDir()).filePath(u"ないフォルダ/out.txt"_s), plainFile + u"/out.txt"_s,
        testsupport::TempDir(), // a folder
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const ConvertError result = WriteExportFile(path, u"本文\r\n"_s);
        EXPECT_TRUE(result.IsError());
        const QString prefix = u"「"_s + path + u"」に書き込めません: "_s;
        EXPECT_TRUE(result.Message.startsWith(prefix)) << testing::PrintToString(result.Message);
        EXPECT_GT(result.Message.size(), prefix.size()) << "the reason is missing";
    }
    // A failed save must not create the missing folder on its way.
    EXPECT_FALSE(QFileInfo::exists(QDir(testsupport::TempDir()).filePath(u"ないフォルダ"_s)));
    EXPECT_EQ(ReadAll(plainFile), QByteArray("a file, not a folder"));
}

TEST(WriteExportFile, LeavesTheEarlierFileIntactWhenWritingFails)
{
    // The name is as long as a name can be, so no temporary file can be made beside it; a write
    // straight into the file would succeed.
    const QString name = QString(250, u'x') + u".txt"_s;
    const QString path = testsupport::WriteTempFile("earlier export\n", name);
    // Without the earlier file the comparison at the end would prove nothing.
    ASSERT_FALSE(path.isEmpty());
    const ConvertError result = WriteExportFile(path, u"新しい本文\r\n"_s);
    EXPECT_TRUE(result.IsError());
    EXPECT_TRUE(result.Message.startsWith(u"「"_s + path + u"」に書き込めません: "_s))
        << testing::PrintToString(result.Message);
    EXPECT_EQ(ReadAll(path), QByteArray("earlier export\n"));
}

} // namespace

namespace {

// The reasons a user reads, in Japanese, for the failures a save meets.
TEST(WriteFailureReason, TellsTheCommonSystemReasonsInJapanese)
{
    const QString folder = testsupport::TempDir();
    const QString inFolder = QDir(folder).filePath(u"out.txt"_s);
    struct ReasonCase
    {
        const char* What;
        QString Path;
        int Errno;
        QString Reason;
    };
    // The missing-folder and folder-in-the-way rows use paths that really are in that state, so
    // path and error agree.
    const ReasonCase cases[] = {
        {"disk full", inFolder, ENOSPC, u"ディスクの空きが足りません"_s},
        {"quota", inFolder, EDQUOT, u"ディスクの空きが足りません"_s},
        {"read-only file system", inFolder, EROFS, u"読み取り専用のファイルシステムです"_s},
        {"permission denied", inFolder, EACCES, u"書き込みの権限がありません"_s},
        {"no such folder", QDir(folder).filePath(u"ない/out.txt"_s), ENOENT, u"保存先のフォルダが見つかりません"_s},
        {"a folder in the way", folder, EISDIR, u"同じ名前のフォルダがあります"_s},
        // broke: the system's English words reached the user
        {"anything else", inFolder, EIO, u"入出力エラーです（ディスクか装置に問題があります）"_s},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The error number itself is not handed over, just the system's text for it, so the reason
        // has to be found from that text and the path.
        EXPECT_EQ(convert::WriteFailureReason(c.Path, QString::fromLocal8Bit(std::strerror(c.Errno))), c.Reason);
    }
}

TEST(ExportDestination, SaysWhyTheFinalRenameFailed)
{
    // broke: Commit forgot that the file was written beside its target before telling why, so a
    // failed rename gave the system's English words
    const QString folder = QDir(testsupport::TempDir()).filePath(u"消える"_s);
    // Break receives the target path and spoils the place between Write and Commit.
    struct CommitCase
    {
        const char* What;
        std::function<void(const QString& path)> Break;
        QString Reason;
    };
    // Making path/x turns out.txt itself into a folder with something in it, which a file cannot
    // be renamed over. The second case removes the whole folder, with the file waiting in it.
    const CommitCase cases[] = {
        {"a folder took the file's name", [](const QString& path) { QDir().mkpath(path + u"/x"_s); },
         u"同じ名前のフォルダがあります"_s},
        {"the folder went away", [&](const QString&) { QDir(folder).removeRecursively(); },
         u"保存先のフォルダが見つかりません"_s},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The first case leaves a folder named out.txt behind, which would get in the way of the
        // next one.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(u"out.txt"_s);
        convert::ExportDestination destination;
        // Open and Write must succeed before the damage is done; otherwise the error would come
        // from them and not from the final rename.
        ASSERT_FALSE(destination.Open(path).IsError());
        ASSERT_FALSE(destination.Write("本文\n").IsError());
        c.Break(path);
        const ConvertError error = destination.Commit();
        EXPECT_EQ(error.Kind, convert::ErrorKind::OutputFailed);
        EXPECT_EQ(error.Message, u"「"_s + path + u"」に書き込めません: "_s + c.Reason);
        // The error carries path and reason apart as well as joined in the message, and the three
        // must agree.
        EXPECT_EQ(error.Path, path);
        EXPECT_EQ(error.Reason, c.Reason);
    }
    QDir(folder).removeRecursively();
}

TEST(WriteExportFile, SaysWhyInJapanese)
{
    const QString plainFile = testsupport::WriteTempFile("a file, not a folder", u"plain2.txt"_s);
    struct PathCase
    {
        QString Path;
        QString Reason;
    };
    // A plain file standing where the folder should be is told as a missing folder, the same as
    // one that does not exist.
    const PathCase cases[] = {
        {QDir(testsupport::TempDir()).filePath(u"ないフォルダ/out.txt"_s), u"保存先のフォルダが見つかりません"_s},
        {plainFile + u"/out.txt"_s, u"保存先のフォルダが見つかりません"_s},
        {testsupport::TempDir(), u"同じ名前のフォルダがあります"_s},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const ConvertError error = WriteExportFile(c.Path, u"本文\r\n"_s);
        EXPECT_EQ(error.Message, u"「"_s + c.Path + u"」に書き込めません: "_s + c.Reason);
    }
}

// broke: a full disk was told as "Unknown error", in the window's save as on the command line
TEST(WriteExportFile, SaysWhenTheDiskIsFullAndKeepsTheEarlierFile)
{
    FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    // Written before Fill, while there is still room for it.
    const QString path = disk.Write(u"記事.txt"_s, "earlier records\n");
    disk.Fill();
    // Saved, this is 2,000 lines of 25 bytes, 50,000 in all, so the save needs many blocks.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += u"本文の一行です。\r\n"_s;
    // On Linux /dev/full opens normally and fails every write with ENOSPC, which covers a target
    // that is a device beside one that is a file.
    for (const QString& target : {path, u"/dev/full"_s}) {
        SCOPED_TRACE(target.toStdString());
        const ConvertError error = WriteExportFile(target, text);
        EXPECT_EQ(error.Kind, convert::ErrorKind::OutputFailed);
        EXPECT_EQ(error.Message, u"「"_s + target + u"」に書き込めません: ディスクの空きが足りません"_s);
        EXPECT_EQ(error.Reason, u"ディスクの空きが足りません"_s);
    }
    EXPECT_EQ(ReadAll(path), QByteArray("earlier records\n"));
}

// The folder is the user's own and read-only. Run as root (as the CI machine runs), the write is
// made by an unprivileged user, whom the permissions stop as they stop anyone but root.
TEST(WriteExportFile, SaysWhenPermissionIsDenied)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir gives its folder to the owner alone. Others need to read and enter it, or the
    // unprivileged user would be stopped here and not at the locked folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString locked = dir.filePath(u"鍵"_s);
    ASSERT_TRUE(QDir().mkpath(locked));
    // Root hands the folder over, so that its owner permissions apply to the user who makes the
    // write.
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), testsupport::UnprivilegedUser,
                          testsupport::UnprivilegedUser),
                  0);
    }
    // The owner may list and enter the folder but not create a file in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString path = QDir(locked).filePath(u"out.txt"_s);
    // The message travels as UTF-8 bytes; an empty optional means that the attempt itself could
    // not be made, which is not the same as an empty message.
    const std::optional<QByteArray> message =
        testsupport::RunUnprivileged([&path] { return WriteExportFile(path, u"本文\r\n"_s).Message.toUtf8(); });
    // Write permission comes back before the assertion below, which may leave the test early, so
    // the temporary folder can be cleaned up either way.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(message) << "the write could not be made as an unprivileged user";
    EXPECT_EQ(QString::fromUtf8(*message), u"「"_s + path + u"」に書き込めません: 書き込みの権限がありません"_s);
}

} // namespace
