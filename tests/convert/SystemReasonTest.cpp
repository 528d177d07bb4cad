/*
 * Checks the Japanese reasons shown for failed file access, from three starting points: an error
 * number, a message text, and a QFile that has just failed to open. One table of cases drives the
 * first two, so a number and the system's own text for it must lead to the same reason. The
 * wording may differ between reading and writing, which is why the checks pass an access
 * direction. A final sweep over many error numbers looks only for the presence of Japanese text.
 */
#include "SystemReason.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;
using convert::FileAccess;
using convert::MessageReason;
using convert::SystemReason;

namespace {

QString SystemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Any code unit from U+3040 up counts, which takes in kana and kanji. Latin text and the
// ideographic comma U+3001 do not, so an untranslated English message gives false.
bool HasJapanese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x3040)
            return true;
    }
    return false;
}

struct ReasonCase
{
    int ErrorNumber;
    QString Read;
    QString Write;
};

// ENOENT shows why there are two columns: when reading, the file itself is missing, but when
// writing, it is the target folder that is missing.
const ReasonCase Cases[] = {
    {ENOSPC, u"ディスクの空きが足りません"_s, u"ディスクの空きが足りません"_s},
    {ENOENT, u"ファイルが見つかりません"_s, u"保存先のフォルダが見つかりません"_s},
    {EISDIR, u"フォルダです"_s, u"同じ名前のフォルダがあります"_s},
    {EACCES, u"読み取りの権限がありません"_s, u"書き込みの権限がありません"_s},
    {EROFS, u"読み取り専用のファイルシステムです"_s, u"読み取り専用のファイルシステムです"_s},
    {EBADF, u"閉じられています"_s, u"閉じられています"_s}, // a standard descriptor the program lacks
    {EINVAL, u"この種類のファイルは読み込めません"_s, u"この種類のファイルには書き込めません"_s},
    {EIO, u"入出力エラーです（ディスクか装置に問題があります）"_s,
     u"入出力エラーです（ディスクか装置に問題があります）"_s},
    {EPIPE, u"読み手がいなくなりました（パイプの先が閉じられました）"_s,
     u"読み手がいなくなりました（パイプの先が閉じられました）"_s},
};

TEST(SystemReason, TellsEachErrorNumberInJapaneseForReadingAndWriting)
{
    for (const ReasonCase& c : Cases) {
        SCOPED_TRACE(SystemText(c.ErrorNumber).toStdString());
        EXPECT_EQ(SystemReason(c.ErrorNumber, FileAccess::Read), c.Read);
        EXPECT_EQ(SystemReason(c.ErrorNumber, FileAccess::Write), c.Write);
    }
}

// broke: "Permission denied", "Invalid argument", "No such file or directory" reached the user
TEST(SystemReason, TellsTheSystemsMessagesInJapanese)
{
    // The message text comes from strerror at run time instead of being spelled out here, so the
    // check follows the wording of the platform it runs on.
    for (const ReasonCase& c : Cases) {
        SCOPED_TRACE(SystemText(c.ErrorNumber).toStdString());
        EXPECT_EQ(MessageReason(SystemText(c.ErrorNumber), FileAccess::Read), c.Read);
        EXPECT_EQ(MessageReason(SystemText(c.ErrorNumber), FileAccess::Write), c.Write);
        // A finished reason can pass through MessageReason again, so it has to come back unchanged
        // and not be wrapped as an unknown system message.
        EXPECT_EQ(MessageReason(c.Write, FileAccess::Write), c.Write) << "a reason told twice changes";
    }
}

TEST(SystemReason, TellsQtsOwnMessagesAndTheUnknownInJapanese)
{
    struct MessageCase
    {
        QString Message;
        FileAccess Access;
        QString Reason;
    };
    // The last three rows fix the fallback: "Unknown error" and a null text give the same general
    // reason, while an unrecognised text is kept in brackets inside a Japanese sentence.
    const MessageCase cases[] = {
        {u"file to open is a directory"_s, FileAccess::Read, u"フォルダです"_s},
        {u"Filename refers to a directory"_s, FileAccess::Write, u"同じ名前のフォルダがあります"_s},
        {u"Existing file /tmp/a.txt is not writable"_s, FileAccess::Write, u"書き込みの権限がありません"_s},
        {u"Unknown error"_s, FileAccess::Write, u"原因不明のエラーです"_s},
        {QString(), FileAccess::Read, u"原因不明のエラーです"_s},
        {u"Something new"_s, FileAccess::Read, u"システムのエラーです（Something new）"_s},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        EXPECT_EQ(MessageReason(c.Message, c.Access), c.Reason);
    }
}

TEST(SystemReason, NeverGivesTheSystemsWordsAlone)
{
    // The range starts at 0, which is no error at all, and takes every number up to 133, whether
    // or not the table above lists it.
    for (int errorNumber = 0; errorNumber < 134; ++errorNumber) {
        SCOPED_TRACE(errorNumber);
        for (const FileAccess access : {FileAccess::Read, FileAccess::Write}) {
            EXPECT_TRUE(HasJapanese(SystemReason(errorNumber, access)));
            EXPECT_TRUE(HasJapanese(MessageReason(SystemText(errorNumber), access)));
        }
    }
}

TEST(SystemReason, TellsWhyAFileDeviceFailed)
{
    QFile folder(testsupport::TempDir());
    ASSERT_FALSE(folder.open(QIODevice::ReadOnly));
    EXPECT_EQ(convert::DeviceReason(folder, FileAccess::Read), u"フォルダです"_s);
    // The parent folder is missing as well, yet for reading this still has to be told as a missing
    // file.
    QFile missing(testsupport::TempDir() + u"/ない/ファイル.xml"_s);
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(convert::DeviceReason(missing, FileAccess::Read), u"ファイルが見つかりません"_s);
}

} // namespace
