#include "Shortcuts.h"

#include "Dialogs.h"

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
                         ExecArgument(executable) +
                         u"\n"
                         u"Icon=perunoa\n"
                         u"Terminal=false\n"_s;
    return text.toUtf8();
}

bool SaveShortcut(const QString& path, const QString& executable)
{
    const QFileInfo info(path);
    if (info.isDir() || !QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(DesktopEntryText(executable));
    // File managers start a desktop entry on the desktop only when it is executable.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    return file.commit();
}

void ToggleShortcut(Dialogs& dialogs, const ShortcutLocation& location, const QString& folderPath,
                    const QString& executable)
{
    const QString path = folderPath + ShortcutFileName;
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo(path).isFile()) {
        if (!dialogs.AskYesNo(location.PlaceName + u"から削除しますか？"_s))
            return;
        if (QFile::remove(path))
            dialogs.ShowMessage(shown + u" を削除しました。"_s);
        else
            dialogs.ShowMessage(shown + u" を削除できませんでした。"_s);
        return;
    }
    if (!dialogs.AskYesNo(location.PlaceName + u"に登録しますか？"_s))
        return;
    if (SaveShortcut(path, executable))
        dialogs.ShowMessage(shown + u" に登録しました。"_s);
    else
        dialogs.ShowMessage(shown + u" に登録できませんでした。"_s);
}
