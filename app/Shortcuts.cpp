#include "Shortcuts.h"

#include "Dialogs.h"
#include "ExportWriter.h"
#include "NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

QString WithSeparator(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

convert::ConvertError ShortcutError(const QString& path, const QString& reason)
{
    return {convert::ErrorKind::OutputFailed, convert::WriteFailureMessage(path, reason), 0, 0, path, reason};
}

// The reason a file operation on path failed, in Japanese where it can be told.
QString FileReason(const QString& path, const QFileDevice& file)
{
    if (file.error() == QFileDevice::ResourceError)
        return u"ディスクの空きが足りません"_s;
    return convert::WriteFailureReason(path, file.errorString());
}

} // namespace

QString ShortcutFolderPath(ShortcutFolder folder)
{
    switch (folder) {
    case ShortcutFolder::Desktop:
        return WithSeparator(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case ShortcutFolder::Applications:
        return WithSeparator(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    case ShortcutFolder::Autostart:
        return WithSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) + u"autostart/"_s;
    }
    return {};
}

QString ExecArgument(const QString& executable)
{
    // Inside double quotes a backslash must go before ", `, $ and \ themselves; % starts a field
    // code unless doubled.
    QString quoted = u"\""_s;
    for (const QChar ch : executable) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted += u'\\';
        else if (ch == u'%')
            quoted += u'%';
        quoted += ch;
    }
    quoted += u'"';
    // The value itself is a string, whose escapes are undone before the quoting is read: every
    // backslash doubles again, and line breaks and tabs take their escapes.
    QString value;
    for (const QChar ch : quoted) {
        if (ch == u'\\')
            value += u"\\\\"_s;
        else if (ch == u'\n')
            value += u"\\n"_s;
        else if (ch == u'\t')
            value += u"\\t"_s;
        else if (ch == u'\r')
            value += u"\\r"_s;
        else
            value += ch;
    }
    return value;
}

QByteArray DesktopEntryText(const QString& executable)
{
    const QString text = u"[Desktop Entry]\n"
                         u"Type=Application\n"
                         u"Version=1.0\n"
                         u"Name=ペルノア\n"
                         u"Exec="_s +
                         // Launchers look the program up before they turn %% into %: a path with
                         // % is started through env, whose own name they find.
                         (executable.contains(u'%') ? u"env "_s : QString()) + ExecArgument(executable) +
                         u"\n"
                         u"Icon=perunoa\n"
                         u"Terminal=false\n"_s;
    return text.toUtf8();
}

convert::ConvertError SaveShortcut(const QString& path, const QString& executable)
{
    if (executable.isEmpty())
        return ShortcutError(path, u"プログラムの場所がわかりません"_s);
    if (convert::HasRawBytes(executable))
        return ShortcutError(path, u"プログラムの場所の名前が UTF-8 でないため、ショートカットに書けません"_s);
    const QFileInfo info(path);
    if (info.isDir())
        return ShortcutError(path, u"同じ名前のフォルダがあります"_s);
    if (!QDir().mkpath(info.absolutePath()))
        return ShortcutError(path, u"保存先のフォルダが見つかりません"_s);
    // A link there, pointing anywhere or nowhere, would have the shortcut written into its target.
    if (info.isSymLink()) {
        QFile link(path);
        if (!link.remove())
            return ShortcutError(path, FileReason(path, link));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ShortcutError(path, FileReason(path, file));
    file.write(DesktopEntryText(executable));
    // File managers start a desktop entry on the desktop only when it is executable.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    if (!file.commit())
        return ShortcutError(path, FileReason(path, file));
    return {};
}

void ToggleShortcut(Dialogs& dialogs, const ShortcutLocation& location, const QString& folderPath,
                    const QString& executable)
{
    const QString path = folderPath + ShortcutFileName;
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo(path).isFile()) {
        if (!dialogs.AskYesNo(location.PlaceName + u"から削除しますか？"_s))
            return;
        QFile file(path);
        if (file.remove())
            dialogs.ShowMessage(shown + u" を削除しました。"_s);
        else
            dialogs.ShowMessage(shown + u" を削除できませんでした。\n"_s + FileReason(path, file));
        return;
    }
    if (!dialogs.AskYesNo(location.PlaceName + u"に登録しますか？"_s))
        return;
    const convert::ConvertError error = SaveShortcut(path, executable);
    if (error.IsError())
        dialogs.ShowMessage(shown + u" に登録できませんでした。\n"_s + error.Reason);
    else
        dialogs.ShowMessage(shown + u" に登録しました。"_s);
}
