// The shortcut commands in a home folder of their own: the XDG variables point into a temporary
// folder before the application starts, so the real desktop and menus are never touched.
#include "NativePath.h"
#include "ScriptedDialogs.h"
#include "Shortcuts.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Checks how shortcut entries are written, read back and toggled, both by calling the shortcut
// functions directly and through the window's commands. main makes the temporary home and exports
// it in the environment, and the expected paths are built on that same folder. An entry's command
// is taken apart again with ExecLine and ParseExec, so most checks compare arguments and not
// escapes. Tests that toggle script the answers first and afterwards check that no dialog was
// unexpected or left over. They share the folders under that home and one file name, so what a
// test puts there has to be gone when it ends.
QTemporaryDir* Home()
{
    // Made on the first call, and later calls return the same folder. main deletes it after the
    // run, which removes the folder from disk but does not reset this pointer, so nothing may call
    // Home() after that.
    static auto* home = new QTemporaryDir;
    return home;
}

// Undoes the value's string escapes, then reads the arguments as a launcher does: double quotes
// group, a backslash inside them takes the next character literally, %% is one %.
QStringList ParseExec(const QString& value)
{
    // First pass, the string value: each backslash pair gives one character. Four backslashes in
    // the file become two here and one in the quote pass below. The order matters, because the
    // quoting was applied first when the value was written.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\' && i + 1 < value.size()) {
            // Steps over the escaped character as well, so the second backslash of a pair does not
            // open a new escape.
            const QChar next = value.at(++i);
            unescaped += next == u's'   ? u' '
                         : next == u'n' ? u'\n'
                         : next == u't' ? u'\t'
                         : next == u'r' ? u'\r'
                                        : next;
        } else {
            // Also takes a backslash that ends the value, as nothing follows it to escape.
            unescaped += value.at(i);
        }
    }
    // The replacement runs left to right without overlap, so %%%% gives %%. A single % is kept as
    // it is: field codes are not expanded here, and one that was not doubled shows up as a
    // difference in the path.
    unescaped.replace(u"%%"_s, u"%"_s);
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Set as soon as an argument has begun, even an empty one: a pair of quotes with nothing
    // between them gives one empty argument, while a run of blanks gives none.
    bool any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar ch = unescaped.at(i);
        // Outside quotes a backslash is an ordinary character and falls through to the last
        // branch.
        if (inQuotes && ch == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped.at(++i);
        } else if (ch == u'"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (ch == u' ' && !inQuotes) {
            if (any)
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += ch;
            any = true;
        }
    }
    // The last argument has no blank after it to end it.
    if (any)
        arguments << current;
    return arguments;
}

// An executable script at path that writes "started" into marker when run.
bool WriteStarterScript(const QString& path, const QString& marker)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // The single quotes keep blanks and dollar signs in the marker's path from the shell, so the
    // path itself must hold no single quote. encodeName gives the bytes the file system uses for
    // the name.
    script.write("#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n");
    // Flushes the text and lets go of the file before it is run: Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// Returns the value of the first line that starts with Exec=, whose length is the 5 cut off.
// TryExec= would not match, as the key has to open the line. With no such line the result is
// empty, and ParseExec makes an empty list of it.
QString ExecLine(const QByteArray& entry)
{
    for (const QString& line : QString::fromUtf8(entry).split(u'\n')) {
        if (line.startsWith(u"Exec="_s))
            return line.mid(5);
    }
    return {};
}

} // namespace

// QTest runs the private slots in the order declared here and calls a _data slot to fill the rows
// of the test it is named after. There is no init or cleanup slot, so each test tidies up after
// itself.
class ShortcutsTest : public QObject
{
    Q_OBJECT

private slots:
    void folderPaths_followXdgAndEndWithSeparator_data();
    void folderPaths_followXdgAndEndWithSeparator();
    void execArgument_readsBackAsThePath_data();
    void execArgument_readsBackAsThePath();
    void execArgument_escapesAsTheRulesSay();
    void desktopEntry_startsAnExecutableWithBlanksAndQuotes();
    void desktopEntry_withPercentSigns_startsThroughALauncher();
    void saveShortcut_refusesAnExecutableAnEntryCannotHold_data();
    void saveShortcut_refusesAnExecutableAnEntryCannotHold();
    void toggle_replacesADanglingLinkNotItsTarget();
    void toggle_makesThenRemoves_data();
    void toggle_makesThenRemoves();
    void toggle_answeringNoChangesNothing();
    void toggle_offersToDeleteAFileThatIsNoShortcut();
    void toggle_folderInTheWayFailsTheSave();
    void windowCommands_toggleTheirShortcut_data();
    void windowCommands_toggleTheirShortcut();
};

// The expected folders follow from what main exports: XDG_DATA_HOME is home/data, which gives
// home/data/applications/. The desktop falls back to Desktop under HOME, because the fresh config
// folder has no user-dirs.dirs that names another place.
void ShortcutsTest::folderPaths_followXdgAndEndWithSeparator_data()
{
    QTest::addColumn<ShortcutFolder>("folder");
    QTest::addColumn<QString>("expected");
    const QString home = Home()->path();
    QTest::newRow("desktop") << ShortcutFolder::Desktop << home + u"/Desktop/"_s;
    QTest::newRow("applications") << ShortcutFolder::Applications << home + u"/data/applications/"_s;
    QTest::newRow("autostart") << ShortcutFolder::Autostart << home + u"/config/autostart/"_s;
}

void ShortcutsTest::folderPaths_followXdgAndEndWithSeparator()
{
    QFETCH(ShortcutFolder, folder);
    QFETCH(QString, expected);
    QCOMPARE(ShortcutFolderPath(folder), expected);
}

// Each row after the first brings in characters that one of the layers has to protect: blanks and
// quotes need the quoting, the line break and tab the string escapes, and % the doubling.
void ShortcutsTest::execArgument_readsBackAsThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << u"/usr/bin/perunoa"_s;
    QTest::newRow("blanks") << u"/opt/my apps/perunoa"_s;
    QTest::newRow("quotes") << u"/tmp/it's \"quoted\"/perunoa"_s;
    QTest::newRow("backslash") << u"/tmp/back\\slash/perunoa"_s;
    QTest::newRow("dollar and backtick") << u"/tmp/$HOME/`id`/perunoa"_s;
    QTest::newRow("percent") << u"/tmp/100%f/perunoa"_s;
    QTest::newRow("Japanese") << u"/home/ゆみ/ツール/ペルノア"_s;
    QTest::newRow("tab and line break") << u"/tmp/a\tb\nc/perunoa"_s;
}

void ShortcutsTest::execArgument_readsBackAsThePath()
{
    QFETCH(QString, path);
    // The argument alone is one word whatever the path holds; env comes in with the whole entry,
    // checked next.
    QCOMPARE(ParseExec(ExecArgument(path)), QStringList{path});
    const QStringList command = ParseExec(ExecLine(DesktopEntryText(path)));
    // A path with a % is started through env, so /tmp/100%f/perunoa reads back as two arguments,
    // env and the path. Other paths are the whole command.
    QCOMPARE(command, path.contains(u'%') ? (QStringList{u"env"_s, path}) : QStringList{path});
}

void ShortcutsTest::execArgument_escapesAsTheRulesSay()
{
    // A backslash inside quotes is escaped twice: once for the quoting, once for the string value.
    QCOMPARE(ExecArgument(u"/a b/c\\d"_s), u"\"/a b/c\\\\\\\\d\""_s);
    // In the file the quote, the dollar sign and the backtick each follow two backslashes, one
    // from the quoting and one that escapes it for the string value. The % is doubled and gets no
    // backslash.
    QCOMPARE(ExecArgument(u"/x\"$`%"_s), u"\"/x\\\\\"\\\\$\\\\`%%\""_s);
}

void ShortcutsTest::desktopEntry_startsAnExecutableWithBlanksAndQuotes()
{
    QTemporaryDir dir;
    // The name joins a single quote, double quotes, a dollar sign, blanks and something that looks
    // like a field code, so one start exercises all the escapes together.
    const QString folder = dir.path() + u"/it's \"my\" $tools %u"_s;
    QVERIFY(QDir().mkpath(folder));
    const QString executable = folder + u"/perunoa run"_s;
    const QString marker = dir.path() + u"/started"_s;
    {
        QFile script(executable);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script sits one folder below dir, so ../started next to it is the marker. It finds
        // that place from $0, which works if its own path arrived in one piece.
        script.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/../started\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QString shortcut = dir.path() + u"/"_s + ShortcutFileName;
    QVERIFY(!SaveShortcut(shortcut, executable).IsError());
    QFile entry(shortcut);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList arguments = ParseExec(ExecLine(entry.readAll()));
    // The % in the folder's name has the program started through env.
    QCOMPARE(arguments, (QStringList{u"env"_s, executable}));
    // execute waits for the program to end, so the marker can be checked straight away. The first
    // argument is the program, here env, and the rest are passed on unchanged.
    QCOMPARE(QProcess::execute(arguments.constFirst(), arguments.mid(1)), 0);
    QVERIFY(QFileInfo::exists(marker));
    QVERIFY(QFileInfo(shortcut).isExecutable());
}

// The launcher reads "%%" as one "%" and must not take "%f" or "%u" in the path for a field code.
void ShortcutsTest::desktopEntry_withPercentSigns_startsThroughALauncher()
{
    const QString gio = QStandardPaths::findExecutable(u"gio"_s);
    if (gio.isEmpty())
        QSKIP("no launcher (gio, from libglib2.0-bin) to start the shortcut with");
    QTemporaryDir dir;
    // The 50%% stands for two real percent signs in the name, which need four in the entry: each
    // one has to be doubled, not each pair.
    const QString folder = dir.path() + u"/100%f %u 50%%"_s;
    QVERIFY(QDir().mkpath(folder));
    const QString executable = folder + u"/perunoa%i"_s;
    const QString marker = dir.path() + u"/started"_s;
    QVERIFY(WriteStarterScript(executable, marker));
    const QString shortcut = dir.path() + u"/"_s + ShortcutFileName;
    QVERIFY(!SaveShortcut(shortcut, executable).IsError());
    QProcess launcher;
    launcher.start(gio, {u"launch"_s, shortcut});
    QVERIFY(launcher.waitForFinished(20000));
    QCOMPARE(launcher.exitCode(), 0);
    // The launcher's exit code tells that the start was accepted; the script may still be running
    // by then, so the marker is polled for and not checked once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
}

void ShortcutsTest::saveShortcut_refusesAnExecutableAnEntryCannotHold_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("reason");
    // Once written as Exec="" and reported as registered.
    QTest::newRow("no path") << QString() << u"プログラムの場所がわかりません"_s;
    // The byte E9 followed by a slash is not valid UTF-8, and an entry is UTF-8 text, so this name
    // cannot be written without changing it. The hex escape ends at the slash, which is no hex
    // digit.
    QTest::newRow("a folder named in Latin-1")
        << convert::DecodeNativePath("/home/yumi/caf\xe9/perunoa")
        << u"プログラムの場所の名前が UTF-8 でないため、ショートカットに書けません"_s;
}

void ShortcutsTest::saveShortcut_refusesAnExecutableAnEntryCannotHold()
{
    QFETCH(QString, executable);
    QFETCH(QString, reason);
    // Saves twice, first directly to see the whole error, then through the toggle to see what the
    // user is told. Neither may leave a file behind.
    const ShortcutLocation& location = ShortcutLocations.at(0);
    const QString folder = ShortcutFolderPath(location.Folder);
    const QString path = folder + ShortcutFileName;
    const convert::ConvertError error = SaveShortcut(path, executable);
    QCOMPARE(error.Reason, reason);
    QCOMPARE(error.Path, path);
    QCOMPARE(error.Message, u"「"_s + path + u"」に書き込めません: "_s + reason);
    QVERIFY(!QFileInfo::exists(path));

    ScriptedDialogs dialogs;
    // The flag is the scripted answer, true for yes. The toggle asks about registering because the
    // failed save above left no file.
    dialogs.ExpectYesNo(u"デスクトップに登録しますか？"_s, true);
    // The box shows the error's Reason after its own sentence, not the full Message, which would
    // name the path a second time.
    dialogs.ExpectMessage(path + u" に登録できませんでした。\n"_s + reason);
    ToggleShortcut(dialogs, location, folder, executable);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(dialogs.Problems().isEmpty());
    QVERIFY(dialogs.Unanswered().isEmpty());
}

// A dangling link in the shortcut's place once had the shortcut written to wherever it pointed.
void ShortcutsTest::toggle_replacesADanglingLinkNotItsTarget()
{
    const ShortcutLocation& location = ShortcutLocations.at(2);
    const QString folder = ShortcutFolderPath(location.Folder);
    const QString path = folder + ShortcutFileName;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"planted.desktop"_s);
    QVERIFY(QDir().mkpath(folder));
    // The target is not created, so the link dangles. QFileInfo::exists follows links and reports
    // false for it, yet the name in the folder is taken.
    QVERIFY(QFile::link(target, path));
    ScriptedDialogs dialogs;
    dialogs.ExpectYesNo(u"スタートアップに登録しますか？"_s, true);
    dialogs.ExpectMessage(path + u" に登録しました。"_s);
    ToggleShortcut(dialogs, location, folder, u"/usr/bin/perunoa"_s);
    // Writing through the link would have created the target, so its absence shows that the link
    // itself was replaced.
    QVERIFY(!QFileInfo::exists(target));
    const QFileInfo written(path);
    QVERIFY(!written.isSymLink());
    QVERIFY(written.isFile());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(ParseExec(ExecLine(file.readAll())), QStringList{u"/usr/bin/perunoa"_s});
    // The later tests use this folder and file name again, and a file left here would make their
    // first question one about deleting.
    QVERIFY(QFile::remove(path));
    QVERIFY(dialogs.Problems().isEmpty());
    QVERIFY(dialogs.Unanswered().isEmpty());
}

// The row number is an index into ShortcutLocations. Other tests pick their location by the same
// numbers, so a change of order there fails here first by the place's name.
void ShortcutsTest::toggle_makesThenRemoves_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("place");
    QTest::newRow("desktop") << 0 << u"デスクトップ"_s;
    QTest::newRow("menu") << 1 << u"スタートメニューのプログラム"_s;
    QTest::newRow("autostart") << 2 << u"スタートアップ"_s;
}

void ShortcutsTest::toggle_makesThenRemoves()
{
    QFETCH(int, row);
    QFETCH(QString, place);
    const ShortcutLocation& location = ShortcutLocations.at(row);
    QCOMPARE(location.PlaceName, place);
    const QString folder = ShortcutFolderPath(location.Folder);
    // Spelled out and not taken from ShortcutFileName, so that a change of the constant is
    // noticed.
    const QString path = folder + u"ペルノア.desktop"_s;
    // Holds a blank and Japanese text but no %, so the command read back is the path alone,
    // without env.
    const QString executable = u"/opt/ペルノア 2/perunoa"_s;

    ScriptedDialogs dialogs;
    dialogs.ExpectYesNo(place + u"に登録しますか？"_s, true);
    dialogs.ExpectMessage(path + u" に登録しました。"_s);
    ToggleShortcut(dialogs, location, folder, executable);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    file.close();
    QVERIFY(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    QVERIFY(entry.contains("\nName=" + u"ペルノア"_s.toUtf8() + "\n"));
    QCOMPARE(ParseExec(ExecLine(entry)), QStringList{executable});

    // The same call now removes: the file made above is what turns the question round.
    dialogs.ExpectYesNo(place + u"から削除しますか？"_s, true);
    dialogs.ExpectMessage(path + u" を削除しました。"_s);
    ToggleShortcut(dialogs, location, folder, executable);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(dialogs.Problems().isEmpty());
    QVERIFY(dialogs.Unanswered().isEmpty());
}

void ShortcutsTest::toggle_answeringNoChangesNothing()
{
    const ShortcutLocation& location = ShortcutLocations.at(0);
    const QString folder = ShortcutFolderPath(location.Folder);
    const QString path = folder + ShortcutFileName;
    ScriptedDialogs dialogs;
    dialogs.ExpectYesNo(u"デスクトップに登録しますか？"_s, false);
    ToggleShortcut(dialogs, location, folder, u"/usr/bin/perunoa"_s);
    QVERIFY(!QFileInfo::exists(path));

    // With the file in place the toggle asks the other question, and a no must keep the file just
    // as the no above kept the place empty.
    QVERIFY(!SaveShortcut(path, u"/usr/bin/perunoa"_s).IsError());
    dialogs.ExpectYesNo(u"デスクトップから削除しますか？"_s, false);
    ToggleShortcut(dialogs, location, folder, u"/usr/bin/perunoa"_s);
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(QFile::remove(path));
    QVERIFY(dialogs.Problems().isEmpty());
    QVERIFY(dialogs.Unanswered().isEmpty());
}

void ShortcutsTest::toggle_offersToDeleteAFileThatIsNoShortcut()
{
    const ShortcutLocation& location = ShortcutLocations.at(2);
    const QString folder = ShortcutFolderPath(location.Folder);
    const QString path = folder + ShortcutFileName;
    QVERIFY(QDir().mkpath(folder));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The block's end closes the file, so the text is on disk before the toggle looks at it.
        // What counts for the toggle is that a file is there, not what it says.
        file.write("not a desktop entry\n");
    }
    ScriptedDialogs dialogs;
    dialogs.ExpectYesNo(u"スタートアップから削除しますか？"_s, true);
    dialogs.ExpectMessage(path + u" を削除しました。"_s);
    ToggleShortcut(dialogs, location, folder, u"/usr/bin/perunoa"_s);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(dialogs.Problems().isEmpty());
    QVERIFY(dialogs.Unanswered().isEmpty());
}

void ShortcutsTest::toggle_folderInTheWayFailsTheSave()
{
    const ShortcutLocation& location = ShortcutLocations.at(1);
    const QString folder = ShortcutFolderPath(location.Folder);
    const QString path = folder + ShortcutFileName;
    // Makes a folder under the shortcut's own file name.
    QVERIFY(QDir().mkpath(path));
    // With a file inside, the folder cannot be removed as an empty one, and any clearing out by
    // the save would show.
    QFile inside(path + u"/keep.txt"_s);
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    ScriptedDialogs dialogs;
    // A folder does not count as a registered shortcut, so the question is about registering, and
    // the save is what fails.
    dialogs.ExpectYesNo(u"スタートメニューのプログラムに登録しますか？"_s, true);
    dialogs.ExpectMessage(path + u" に登録できませんでした。\n同じ名前のフォルダがあります"_s);
    ToggleShortcut(dialogs, location, folder, u"/usr/bin/perunoa"_s);
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QFileInfo::exists(path + u"/keep.txt"_s));
    // Hidden entries are listed too, so a temporary file left by the failed save would be found.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{ShortcutFileName});
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(dialogs.Problems().isEmpty());
    QVERIFY(dialogs.Unanswered().isEmpty());
}

void ShortcutsTest::windowCommands_toggleTheirShortcut_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("folder");
    const QString home = Home()->path();
    QTest::newRow("DeskTop1") << u"DeskTop1"_s << u"デスクトップ"_s << home + u"/Desktop/"_s;
    QTest::newRow("StartMenu1") << u"StartMenu1"_s << u"スタートメニューのプログラム"_s
                                << home + u"/data/applications/"_s;
    QTest::newRow("StartUp1") << u"StartUp1"_s << u"スタートアップ"_s << home + u"/config/autostart/"_s;
}

void ShortcutsTest::windowCommands_toggleTheirShortcut()
{
    QFETCH(QString, command);
    QFETCH(QString, place);
    QFETCH(QString, folder);
    // The command writes to the real location for its row, which main has moved into the temporary
    // home.
    const QString path = folder + u"ペルノア.desktop"_s;
    WindowUnderTest ui;
    ui.Open();
    ui.Dialogs.ExpectYesNo(place + u"に登録しますか？"_s, true);
    ui.Dialogs.ExpectMessage(path + u" に登録しました。"_s);
    Trigger(*ui.Window, command);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The window registers the running program, here the test itself. Its path must hold no %, or
    // env would come first in the list.
    QCOMPARE(ParseExec(ExecLine(file.readAll())), QStringList{QCoreApplication::applicationFilePath()});
    file.close();
    ui.Dialogs.ExpectYesNo(place + u"から削除しますか？"_s, true);
    ui.Dialogs.ExpectMessage(path + u" を削除しました。"_s);
    Trigger(*ui.Window, command);
    QVERIFY(!QFileInfo::exists(path));
    VerifyDialogs(ui.Dialogs);
}

int main(int argc, char* argv[])
{
    // Before anything asks Qt for a folder.
    const QString home = Home()->path();
    // Set before QApplication is made and before the first test row is built, since Qt works out
    // its folders from these variables. This order is why the file has its own main and does not
    // use QTEST_MAIN.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/config"_s));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + u"/data"_s));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + u"/cache"_s));
    QApplication application(argc, argv);
    ShortcutsTest test;
    const int result = QTest::qExec(&test, argc, argv);
    // Removes the temporary home from disk, after the tests have run and the result, the number of
    // failures, has been kept for the exit code.
    delete Home();
    return result;
}

#include "ShortcutsTest.moc"
