/*
 * Turns an error number, a message text, a failed device or a file mode into one Japanese reason.
 * Error numbers and messages meet in a single table: a number is looked up directly, while a
 * message is searched for the system's own wording of each number, then for a few Qt phrases that
 * are mapped back to numbers. Devices go through the message path and file modes partly through
 * the number path, so a wording changed in the table changes for all of them. What no row covers
 * is wrapped, in its original words, in a general Japanese sentence.
 */
#include "SystemReason.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace convert {

using namespace Qt::Literals::StringLiterals;

namespace {

struct ReasonRow
{
    int ErrorNumber;
    const char16_t* Read;
    const char16_t* Write; // null: the same as Read
};

// In the order a message is matched: a message that holds two texts takes the earlier row.
constexpr ReasonRow Reasons[] = {
    {ENOSPC, u"ディスクの空きが足りません", nullptr},
    {EDQUOT, u"ディスクの割り当て（クォータ）を使い切っています", nullptr},
    {EROFS, u"読み取り専用のファイルシステムです", nullptr},
    {EISDIR, u"フォルダです", u"同じ名前のフォルダがあります"},
    {ENOENT, u"ファイルが見つかりません", u"保存先のフォルダが見つかりません"},
    {ENOTDIR, u"ファイルが見つかりません（途中の名前がフォルダではありません）",
     u"保存先のフォルダが見つかりません（途中の名前がフォルダではありません）"},
    {EACCES, u"読み取りの権限がありません", u"書き込みの権限がありません"},
    {EPERM, u"この操作は許可されていません", nullptr},
    {EBADF, u"閉じられています", nullptr},
    {EPIPE, u"読み手がいなくなりました（パイプの先が閉じられました）", nullptr},
    {EINVAL, u"この種類のファイルは読み込めません", u"この種類のファイルには書き込めません"},
    {EIO, u"入出力エラーです（ディスクか装置に問題があります）", nullptr},
    {ENAMETOOLONG, u"名前が長すぎます", nullptr},
    {ELOOP, u"シンボリックリンクが循環しています", nullptr},
    {ENFILE, u"システム全体で開いているファイルが多すぎます", nullptr},
    {EMFILE, u"開いているファイルが多すぎます", nullptr},
    {EFBIG, u"ファイルが大きすぎます", nullptr},
    {ETXTBSY, u"使用中のファイルです", nullptr},
    {EBUSY, u"使用中です", nullptr},
    {ENXIO, u"装置がありません", nullptr},
    {ENODEV, u"装置がありません", nullptr},
    {ENOMEM, u"メモリが足りません", nullptr},
    {EAGAIN, u"今は使えません（しばらくしてからもう一度試してください）", nullptr},
    {EINTR, u"中断されました", nullptr},
    {ETIMEDOUT, u"時間切れです", nullptr},
    {EEXIST, u"同じ名前のファイルがあります", nullptr},
};

// Picks the wording for the access: ENOENT with Write gives the missing-folder text, while ENOSPC,
// whose Write is null, gives its Read text for both.
QString RowReason(const ReasonRow& row, FileAccess access)
{
    return QString::fromUtf16(access == FileAccess::Write && row.Write ? row.Write : row.Read);
}

QString SystemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

const QString UnknownReason = u"原因不明のエラーです"_s;

// Qt's own texts for what the system would call by an error number.
struct QtText
{
    const char16_t* Text;
    int ErrorNumber;
};

// Matched as fragments, ignoring case, so a file name inside the message does no harm. Each number
// here needs a row in Reasons, or SystemReason falls back to the system's words.
constexpr QtText QtTexts[] = {
    {u"file to open is a directory", EISDIR},
    {u"Filename refers to a directory", EISDIR},
    {u"is not writable", EACCES}, // QSaveFile: "Existing file %1 is not writable"
    {u"No file name specified", ENOENT},
};

} // namespace

QString SystemReason(int errorNumber, FileAccess access)
{
    // Zero means no error was recorded; strerror would describe it as a success.
    if (errorNumber == 0)
        return UnknownReason;
    for (const ReasonRow& row : Reasons) {
        if (row.ErrorNumber == errorNumber)
            return RowReason(row, access);
    }
    // MessageReason recognises this opening by its text, so the two must change together.
    return u"システムのエラーです（"_s + SystemText(errorNumber) + u"）"_s;
}

QString MessageReason(const QString& message, FileAccess access)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(u"Unknown error"_s, Qt::CaseInsensitive) == 0)
        return UnknownReason;
    // Makes a second pass harmless: both wordings are compared whatever the access, and a finished
    // reason comes back unchanged instead of being wrapped again.
    for (const ReasonRow& row : Reasons) { // a reason of ours, told already
        if (trimmed == QString::fromUtf16(row.Read) || (row.Write && trimmed == QString::fromUtf16(row.Write)))
            return trimmed;
    }
    if (trimmed == UnknownReason || trimmed.startsWith(u"システムのエラーです（"_s))
        return trimmed;
    for (const ReasonRow& row : Reasons) {
        // strerror follows the process locale, so the text is fetched at each call rather than
        // stored; "x: Permission denied" matches EACCES in an English locale.
        if (trimmed.contains(SystemText(row.ErrorNumber), Qt::CaseInsensitive))
            return RowReason(row, access);
    }
    for (const QtText& text : QtTexts) {
        if (trimmed.contains(QString::fromUtf16(text.Text), Qt::CaseInsensitive))
            return SystemReason(text.ErrorNumber, access);
    }
    return u"システムのエラーです（"_s + trimmed + u"）"_s;
}

QString DeviceReason(const QFileDevice& device, FileAccess access)
{
    const QString reason = MessageReason(device.errorString(), access);
    // Only the unknown reason is replaced; a message that says more wins over the guess of a full
    // disk.
    if (reason == UnknownReason && device.error() == QFileDevice::ResourceError)
        return SystemReason(ENOSPC, access); // what a failed write reports for a full disk
    return reason;
}

QString FileTypeReason(unsigned int mode)
{
    const QString onlyFiles = u"（読み込めるのは普通のファイルだけです）"_s;
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return SystemReason(EISDIR, FileAccess::Read);
    if (S_ISFIFO(mode))
        return u"名前付きパイプ（FIFO）です"_s + onlyFiles;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"装置（デバイス）のファイルです"_s + onlyFiles;
    if (S_ISSOCK(mode))
        return u"ソケットです"_s + onlyFiles;
    return u"普通のファイルではありません"_s + onlyFiles;
}

} // namespace convert
