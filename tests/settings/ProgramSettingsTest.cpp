// Reading and writing the program's settings: defaults, values out of range, the file's place and
// a file that cannot be written.
#include "FullDisk.h"
#include "NativePath.h"
#include "ProgramSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace settings;

namespace {

const QString DefaultURL = u"http://maglog.example.jp/********/"_s;
const QString DefaultFolder = u"/home/ゆみ/Pictures/"_s;

// An 800 x 600 screen beside a second one of 1024 x 768 to its right.
SettingsDefaults Defaults()
{
    SettingsDefaults defaults;
    defaults.Current = WindowPlacement{0, 1, -1, -1, 0, 0, 640, 480, 0};
    defaults.Screen = QRect(0, 0, 800, 600);
    defaults.Screens = {QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)};
    defaults.maglogURL = DefaultURL;
    defaults.PictureFolder = DefaultFolder;
    return defaults;
}

// Where the default rectangle lies on the 800 x 600 screen: 400 x 400, centred.
const QRect Centred(200, 100, 400, 400);

ProgramSettings Read(const QByteArray& text)
{
    return ReadProgramSettings(IniFile::Parse(text), Defaults());
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const ProgramIdentity Identity{u"perunoa"_s, u"/p/"_s, u"V2.0"_s};

ProgramSettings SavedStatus()
{
    ProgramSettings settings;
    settings.Options.SaveStatus = true;
    settings.Options.maglogURL = DefaultURL;
    return settings;
}

// A file that saves the window's state, followed by blank lines up to size bytes.
QByteArray SettingsWithBlankLines(qint64 size)
{
    QByteArray bytes = "[OPTION]\r\nSaveStatus=1\r\nCloseQuery=1\r\n";
    bytes.append(size - bytes.size(), '\n');
    return bytes;
}

} // namespace

class ProgramSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void read_withoutFile_givesTheFirstStart();
    void read_placement_data();
    void read_placement();
    void read_maglogURL_data();
    void read_maglogURL();
    void read_optionsAsWritten();
    void read_pictureOptions_data();
    void read_pictureOptions();
    void write_withoutSaveStatus_keepsOnlyProgram();
    void write_withSaveStatus_writesInOrder();
    void pictureProxy_readAndWrittenWithoutPasswords_data();
    void pictureProxy_readAndWrittenWithoutPasswords();
    void wordPress_writtenOncePublishedAndReadBack();
    void wordPress_missing_readsAsTheFirstPublish();
    void saveFile_roundTripKeepsOtherSections();
    void saveFile_cannotWrite_saysWhyAndKeepsTheFile();
    void saveFile_fullDisk_saysSoAndKeepsTheFile();
    void loadFile_oversized_readsAsTheFirstStart_data();
    void loadFile_oversized_readsAsTheFirstStart();
    void saveFile_oversized_leavesTheFileAlone();
    void settingsFilePath_besideTheProgramWhenWritable();
    void settingsFilePath_elseInTheConfigurationFolder();
    void settingsFilePath_installedCopiesUseTheConfigurationFolder_data();
    void settingsFilePath_installedCopiesUseTheConfigurationFolder();
    void identity_namesTheProgramAndItsFolder();
    void runningProgramPath_isThisProgram();
};

void ProgramSettingsTest::read_withoutFile_givesTheFirstStart()
{
    const ProgramSettings settings = Read({});
    QCOMPARE(settings.Placement.Rect(), Centred);
    QCOMPARE(settings.Placement.State, 0);
    QCOMPARE(settings.Placement.ShowCmd, 1);
    QCOMPARE(settings.Options, (ProgramOptions{false, DefaultURL, DefaultFolder, false, false, false, false, {}}));
}

void ProgramSettingsTest::read_placement_data()
{
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("showCmd");

    const auto row = [](const char* name, const char* position, QRect rect, int state = 0, int flags = 0,
                        int showCmd = 1) {
        QTest::newRow(name) << QByteArray(position) << rect << state << flags << showCmd;
    };
    row("as written", "Flags=0\nShowCmd=3\nMaxX=0\nMaxY=0\nLeft=10\nTop=20\nRight=310\nBottom=220\nState=2",
        QRect(10, 20, 300, 200), 2, 0, 3);
    row("state under its lower-case name", "state=1\nFlags=2", Centred, 1, 2);
    row("on the second screen", "Left=1000\nTop=100\nRight=1500\nBottom=600", QRect(1000, 100, 500, 500));
    row("partly off the screen", "Left=-100\nTop=50\nRight=200\nBottom=250", QRect(-100, 50, 300, 200));
    row("a small window on the screen", "Left=10\nTop=10\nRight=60\nBottom=30", QRect(10, 10, 50, 20));
    // A window the user cannot reach to move back: its title bar and menu bar are off every screen.
    row("one pixel on the second screen", "Left=1823\nTop=767\nRight=2223\nBottom=1167", Centred);
    row("top above the screens", "Left=100\nTop=-50\nRight=500\nBottom=400", Centred);
    row("only a sliver of the top on the screen", "Left=-350\nTop=100\nRight=50\nBottom=500", Centred);
    row("top strip at the bottom edge", "Left=700\nTop=760\nRight=1000\nBottom=900", Centred);
    row("only Left and Top: the default size", "Left=50\nTop=60", QRect(50, 60, 400, 400));
    row("only Right and Bottom: centred top left", "Right=500\nBottom=400", QRect(200, 100, 300, 300));
    row("hexadecimal", "Left=0x10\nTop=0x20\nRight=0x110\nBottom=0x120", QRect(16, 32, 256, 256));
    row("off every screen", "Left=5000\nTop=5000\nRight=5400\nBottom=5400", Centred);
    row("left of every screen", "Left=-900\nTop=0\nRight=-1\nBottom=300", Centred);
    row("below the first screen, beside the second", "Left=100\nTop=700\nRight=400\nBottom=760", Centred);
    row("empty", "Left=100\nTop=100\nRight=100\nBottom=300", Centred);
    row("turned round", "Left=400\nTop=100\nRight=100\nBottom=300", Centred);
    row("larger than every screen together", "Left=0\nTop=0\nRight=2000000000\nBottom=2000000000", Centred);
    row("at the ends of int", "Left=-2147483648\nTop=-2147483648\nRight=2147483647\nBottom=2147483647", Centred);
    row("not numbers", "Left=a\nTop=b\nRight=c\nBottom=d\nState=max", Centred);
    row("state past 2", "State=3", Centred);
    row("negative state", "State=-1", Centred);
    row("negative flags and show command", "Flags=-1\nShowCmd=-5\nState=2", Centred, 2);
}

void ProgramSettingsTest::read_placement()
{
    QFETCH(QByteArray, position);
    QFETCH(QRect, rect);
    QFETCH(int, state);
    QFETCH(int, flags);
    QFETCH(int, showCmd);
    const WindowPlacement placement = Read("[POSITION]\n" + position + '\n').Placement;
    QCOMPARE(placement.Rect(), rect);
    QCOMPARE(placement.State, state);
    QCOMPARE(placement.Flags, flags);
    QCOMPARE(placement.ShowCmd, showCmd);
}

void ProgramSettingsTest::read_maglogURL_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("url");
    QTest::newRow("missing") << QByteArray("x=1") << DefaultURL;
    QTest::newRow("empty") << QByteArray("maglogURL=") << DefaultURL;
    QTest::newRow("only blanks") << QByteArray("maglogURL=   \t ") << DefaultURL;
    QTest::newRow("only control characters") << QByteArray("maglogURL=\x01\x02") << DefaultURL;
    QTest::newRow("set") << QByteArray("maglogURL=http://maglog.example.jp/yumi/")
                         << u"http://maglog.example.jp/yumi/"_s;
    QTest::newRow("without the final slash") << QByteArray("maglogURL=http://h/x") << u"http://h/x"_s;
}

void ProgramSettingsTest::read_maglogURL()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, url);
    QCOMPARE(Read("[OPTION]\n" + line + '\n').Options.maglogURL, url);
}

void ProgramSettingsTest::read_optionsAsWritten()
{
    const ProgramOptions options = Read("[OPTION]\nSavePicture=1\nmaglogURL=http://h/a/\nPictureFolder=/p/写真/\n"
                                        "ViewSuppress=0x1\nCloseQuery=7\nSaveStatus=-1\nWordPressForm=1\n")
                                       .Options;
    QCOMPARE(options, (ProgramOptions{true, u"http://h/a/"_s, u"/p/写真/"_s, true, true, true, true, {}}));
    const ProgramOptions unreadable =
        Read("[OPTION]\nSavePicture=yes\nViewSuppress=\nCloseQuery=true\nSaveStatus=1.0\nWordPressForm=on\n").Options;
    QCOMPARE(unreadable, (ProgramOptions{false, DefaultURL, DefaultFolder, false, false, false, false, {}}));

    // the time for undated entries: exactly YYYY-MM-DD HH:MM:SS, a real time; anything else reads as missing
    QCOMPARE(Read("[OPTION]\nUndatedTime= 2008-07-20 14:30:00 \n").Options.UndatedTime, u"2008-07-20 14:30:00"_s);
    QCOMPARE(Read("[OPTION]\nUndatedTime=2009-02-29 14:30:00\n").Options.UndatedTime, QString());
    QCOMPARE(Read("[OPTION]\nUndatedTime=2008-07-20\n").Options.UndatedTime, QString());
}

// The window's picture options: an address and a size are kept as the window would take them; a
// value that is neither reads as missing.
void ProgramSettingsTest::read_pictureOptions_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("bodyPictures");
    QTest::addColumn<QString>("rewriteBase");
    QTest::addColumn<QString>("maxPictureSize");
    QTest::newRow("missing") << QByteArray() << false << QString() << QString();
    QTest::newRow("as written")
        << QByteArray("BodyPictures=1\nPictureRewriteBase=https://img.example.jp/yumi/\nMaxPictureSize=50M\n") << true
        << u"https://img.example.jp/yumi/"_s << u"50M"_s;
    QTest::newRow("an address gets its final slash") << QByteArray("PictureRewriteBase=https://img.example.jp/blog\n")
                                                     << false << u"https://img.example.jp/blog/"_s << QString();
    QTest::newRow("sizes in other units") << QByteArray("MaxPictureSize=500k\n") << false << QString() << u"500k"_s;
    QTest::newRow("no address, no size, no number")
        << QByteArray("BodyPictures=yes\nPictureRewriteBase=写真フォルダ\nMaxPictureSize=大きい\n") << false
        << QString() << QString();
    QTest::newRow("a path, a size of nothing")
        << QByteArray("PictureRewriteBase=/var/www/img/\nMaxPictureSize=0M\n") << false << QString() << QString();
    QTest::newRow("a size past what a file can hold")
        << QByteArray("MaxPictureSize=99999999999G\n") << false << QString() << QString();
}

void ProgramSettingsTest::read_pictureOptions()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, bodyPictures);
    QFETCH(QString, rewriteBase);
    QFETCH(QString, maxPictureSize);
    const ProgramOptions options = Read("[OPTION]\n" + lines).Options;
    QCOMPARE(options.BodyPictures, bodyPictures);
    QCOMPARE(options.PictureRewriteBase, rewriteBase);
    QCOMPARE(options.MaxPictureSize, maxPictureSize);
}

void ProgramSettingsTest::write_withoutSaveStatus_keepsOnlyProgram()
{
    IniFile file = IniFile::Parse("[POSITION]\r\nLeft=1\r\n[PROGRAM]\r\nName=old\r\n[OPTION]\r\nSaveStatus=1\r\n");
    ProgramSettings settings;
    settings.Options.CloseQuery = true;
    WriteProgramSettings(file, {u"perunoa"_s, u"/opt/perunoa/"_s, u"V2.0"_s}, settings);
    QCOMPARE(file.ToBytes(), QByteArray("[PROGRAM]\r\nName=perunoa\r\nPath=/opt/perunoa/\r\nVersion=V2.0\r\n\r\n"));
}

void ProgramSettingsTest::write_withSaveStatus_writesInOrder()
{
    IniFile file;
    ProgramSettings settings;
    settings.Placement = WindowPlacement{2, 2, -1, -1, 10, 20, 310, 220, 1};
    settings.Options = ProgramOptions{true,
                                      u"http://maglog.example.jp/yumi/"_s,
                                      u"/home/ゆみ/写真/"_s,
                                      false,
                                      true,
                                      true,
                                      true,
                                      {},
                                      true,
                                      u"https://img.example.jp/yumi/"_s,
                                      u"50M"_s,
                                      u"2008-07-20 14:30:00"_s};
    WriteProgramSettings(file, {u"perunoa"_s, u"/opt/perunoa/"_s, u"V2.0"_s}, settings);
    QCOMPARE(file.ToBytes(), QByteArray("[PROGRAM]\r\nName=perunoa\r\nPath=/opt/perunoa/\r\nVersion=V2.0\r\n\r\n"
                                        "[POSITION]\r\nFlags=2\r\nShowCmd=2\r\nMaxX=-1\r\nMaxY=-1\r\nLeft=10\r\n"
                                        "Top=20\r\nRight=310\r\nBottom=220\r\nState=1\r\n\r\n"
                                        "[OPTION]\r\nSavePicture=1\r\nmaglogURL=http://maglog.example.jp/yumi/\r\n"
                                        "PictureFolder=/home/ゆみ/写真/\r\nViewSuppress=0\r\nCloseQuery=1\r\n"
                                        "SaveStatus=1\r\nWordPressForm=1\r\nSplitSize=\r\nBodyPictures=1\r\n"
                                        "PictureRewriteBase=https://img.example.jp/yumi/\r\nMaxPictureSize=50M\r\n"
                                        "UndatedTime=2008-07-20 14:30:00\r\n\r\n"));
    const ProgramSettings again = ReadProgramSettings(file, Defaults());
    QCOMPARE(again.Placement, settings.Placement);
    QCOMPARE(again.Options, settings.Options);
}

// A proxy is read only when curl could use it; a password in the blog's or the proxy's address is
// used while the program runs and never written to the file.
void ProgramSettingsTest::pictureProxy_readAndWrittenWithoutPasswords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("proxy");
    QTest::newRow("host and port") << QByteArray("PictureProxy=proxy.example.jp:8080") << u"proxy.example.jp:8080"_s;
    QTest::newRow("an address") << QByteArray("PictureProxy= socks5h://127.0.0.1:1080 ")
                                << u"socks5h://127.0.0.1:1080"_s;
    QTest::newRow("no proxy") << QByteArray("PictureProxy=ftp://proxy.example.jp/") << QString();
    QTest::newRow("blanks inside") << QByteArray("PictureProxy=proxy example") << QString();
}

void ProgramSettingsTest::pictureProxy_readAndWrittenWithoutPasswords()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, proxy);
    QCOMPARE(Read("[OPTION]\n" + line + '\n').Options.PictureProxy, proxy);

    IniFile file;
    ProgramSettings settings;
    settings.Options.SaveStatus = true;
    settings.Options.maglogURL = u"https://taro:himitsu@maglog.example.jp/taro/"_s;
    settings.Options.PictureProxy = u"http://jiro:kagi@proxy.example.jp:8080"_s;
    WriteProgramSettings(file, {u"perunoa"_s, u"/opt/perunoa/"_s, u"V2.0"_s}, settings);
    const QByteArray written = file.ToBytes();
    QVERIFY(written.contains("maglogURL=https://taro@maglog.example.jp/taro/\r\n"));
    QVERIFY(written.contains("PictureProxy=http://jiro@proxy.example.jp:8080\r\n"));
    QVERIFY(!written.contains("himitsu") && !written.contains("kagi"));
}

// The site and the user of the last publishing, with its options; never a password (the site's
// address loses one it carries). Files that never published stay as earlier versions wrote them.
void ProgramSettingsTest::wordPress_writtenOncePublishedAndReadBack()
{
    ProgramSettings settings;
    settings.Options.SaveStatus = true;
    IniFile never;
    WriteProgramSettings(never, {u"perunoa"_s, u"/opt/perunoa/"_s, u"V2.0"_s}, settings);
    QVERIFY(!never.ToBytes().contains("WordPressSite") && !never.ToBytes().contains("WordPressUser"));

    settings.Options.WordPressSite = u"https://yumi:himitsu@blog.example.jp/"_s;
    settings.Options.WordPressUser = u"ゆみ"_s;
    settings.Options.WordPressDraft = true;
    settings.Options.WordPressFeaturedImage = false;
    IniFile file;
    WriteProgramSettings(file, {u"perunoa"_s, u"/opt/perunoa/"_s, u"V2.0"_s}, settings);
    const QByteArray written = file.ToBytes();
    QVERIFY2(written.endsWith("UndatedTime=\r\nWordPressSite=https://yumi@blog.example.jp/\r\nWordPressUser=ゆみ\r\n"
                              "WordPressDraft=1\r\nWordPressFeaturedImage=0\r\n\r\n"),
             written.constData());
    QVERIFY(!written.contains("himitsu"));
    const ProgramOptions again = ReadProgramSettings(file, Defaults()).Options;
    QCOMPARE(again.WordPressSite, u"https://yumi@blog.example.jp/"_s);
    QCOMPARE(again.WordPressUser, u"ゆみ"_s);
    QVERIFY(again.WordPressDraft);
    QVERIFY(!again.WordPressFeaturedImage);
}

void ProgramSettingsTest::wordPress_missing_readsAsTheFirstPublish()
{
    const ProgramOptions options = Read("[OPTION]\nSaveStatus=1\nWordPressSite= https://blog.example.jp/ \n").Options;
    QCOMPARE(options.WordPressSite, u"https://blog.example.jp/"_s);
    QCOMPARE(options.WordPressUser, QString());
    QVERIFY(!options.WordPressDraft);
    QVERIFY(options.WordPressFeaturedImage);
}

void ProgramSettingsTest::saveFile_roundTripKeepsOtherSections()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"perunoa.ini"_s);
    QFile mine(path);
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("; my notes\n[MINE]\nkey = value\n[state]\nLeft=1\n");
    mine.close();
    ProgramSettings settings;
    settings.Placement = WindowPlacement{0, 3, 0, 0, 100, 50, 700, 450, 2};
    settings.Options.SaveStatus = true;
    settings.Options.maglogURL = DefaultURL;
    QCOMPARE(SaveSettingsFile(path, {u"perunoa"_s, u"/p/"_s, u"V2.0"_s}, settings).Message, QString());
    const QByteArray written = ReadAll(path);
    QVERIFY2(written.startsWith("[MINE]\r\nkey=value\r\n\r\n[state]\r\nLeft=1\r\n\r\n[PROGRAM]\r\n"),
             written.constData());
    const ProgramSettings again = ReadProgramSettings(LoadSettingsFile(path), Defaults());
    QCOMPARE(again.Placement, settings.Placement);
    QCOMPARE(again.Options, settings.Options);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"perunoa.ini"_s});
}

void ProgramSettingsTest::saveFile_cannotWrite_saysWhyAndKeepsTheFile()
{
    QTemporaryDir dir;
    const ProgramIdentity identity{u"perunoa"_s, u"/p/"_s, u"V2.0"_s};
    ProgramSettings settings;
    settings.Options.SaveStatus = true;

    const QString folderInTheWay = dir.filePath(u"perunoa.ini"_s);
    QVERIFY(QDir().mkpath(folderInTheWay));
    const convert::ConvertError folderError = SaveSettingsFile(folderInTheWay, identity, settings);
    QCOMPARE(
        folderError.Message,
        u"設定を保存できませんでした。\n「%1」に書き込めません: 同じ名前のフォルダがあります"_s.arg(folderInTheWay));
    QCOMPARE(folderError.Path, folderInTheWay);
    QCOMPARE(folderError.Reason, u"同じ名前のフォルダがあります"_s);

    QFile file(dir.filePath(u"file"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString underAFile = dir.filePath(u"file/perunoa.ini"_s);
    QCOMPARE(
        SaveSettingsFile(underAFile, identity, settings).Message,
        u"設定を保存できませんでした。\n「%1」に書き込めません: 保存先のフォルダが見つかりません"_s.arg(underAFile));
    QCOMPARE(ReadAll(file.fileName()), QByteArray());
}

void ProgramSettingsTest::saveFile_fullDisk_saysSoAndKeepsTheFile()
{
    FullDisk disk;
    if (!disk.Mounted())
        QSKIP(qPrintable(disk.Problem()));
    const QByteArray earlier = "[PROGRAM]\r\nName=perunoa\r\n\r\n[MINE]\r\nkey=value\r\n\r\n";
    const QString path = disk.Write(u"perunoa.ini"_s, earlier);
    disk.Fill();

    // Once "未知のエラー", and the earlier file replaced by an empty one.
    const convert::ConvertError error = SaveSettingsFile(path, Identity, SavedStatus());
    QCOMPARE(error.Message,
             u"設定を保存できませんでした。\n「%1」に書き込めません: ディスクの空きが足りません"_s.arg(path));
    QCOMPARE(error.Reason, u"ディスクの空きが足りません"_s);
    QCOMPARE(ReadAll(path), earlier);
    QVERIFY(!QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).join(u' ').contains(u".part"_s));
}

void ProgramSettingsTest::loadFile_oversized_readsAsTheFirstStart_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("at the limit") << MaximumSettingsFileSize << true;
    QTest::newRow("one byte past the limit") << MaximumSettingsFileSize + 1 << false;
    QTest::newRow("far past the limit") << 8 * MaximumSettingsFileSize << false;
}

// A settings file of millions of blank lines once took gigabytes and many seconds to read.
void ProgramSettingsTest::loadFile_oversized_readsAsTheFirstStart()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"perunoa.ini"_s);
    QVERIFY(WriteAll(path, SettingsWithBlankLines(size)));
    const ProgramOptions options = ReadProgramSettings(LoadSettingsFile(path), Defaults()).Options;
    QCOMPARE(options.SaveStatus, read);
    QCOMPARE(options.CloseQuery, read);
}

void ProgramSettingsTest::saveFile_oversized_leavesTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"perunoa.ini"_s);
    const QByteArray huge = SettingsWithBlankLines(MaximumSettingsFileSize + 1);
    QVERIFY(WriteAll(path, huge));
    const convert::ConvertError error = SaveSettingsFile(path, Identity, SavedStatus());
    QCOMPARE(
        error.Message,
        u"設定を保存できませんでした。\n「%1」を書き換えませんでした: 1 MB を超えていて、設定ファイルとして読めません"_s
            .arg(path));
    QCOMPARE(error.Path, path);
    QVERIFY(ReadAll(path) == huge);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"perunoa.ini"_s});
}

void ProgramSettingsTest::settingsFilePath_besideTheProgramWhenWritable()
{
    QTemporaryDir dir;
    QCOMPARE(SettingsFilePath(dir.filePath(u"perunoa"_s)), dir.filePath(u"perunoa.ini"_s));
    QCOMPARE(SettingsFilePath(dir.filePath(u"ペルノア.v2.exe"_s)), dir.filePath(u"ペルノア.v2.ini"_s));
}

void ProgramSettingsTest::settingsFilePath_elseInTheConfigurationFolder()
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(u"config"_s).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    // A folder that is not there cannot be written whoever runs the test; a read-only one stops
    // everyone but the administrator.
    QCOMPARE(SettingsFilePath(dir.filePath(u"gone/perunoa"_s)), dir.filePath(u"config/perunoa/perunoa.ini"_s));
    const QString programs = dir.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(programs));
    QVERIFY(QFile::setPermissions(programs, QFile::ReadOwner | QFile::ExeOwner));
    if (!QFileInfo(programs).isWritable())
        QCOMPARE(SettingsFilePath(programs + u"/perunoa"_s), dir.filePath(u"config/perunoa/perunoa.ini"_s));
    QFile::setPermissions(programs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ProgramSettingsTest::settingsFilePath_installedCopiesUseTheConfigurationFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("settings"); // below the configuration folder
    QTest::newRow("/usr/bin") << u"/usr/bin/perunoa"_s << u"perunoa/perunoa.ini"_s;
    QTest::newRow("/usr/local/bin") << u"/usr/local/bin/perunoa"_s << u"perunoa/perunoa.ini"_s;
    QTest::newRow("/opt") << u"/opt/perunoa/bin/perunoa"_s << u"perunoa/perunoa.ini"_s;
    QTest::newRow("/opt by a detour") << u"/tmp/../opt/perunoa/perunoa"_s << u"perunoa/perunoa.ini"_s;
    // A name the settings file cannot spell: the folder is not looked at, the name becomes ours.
    QTest::newRow("folder not UTF-8") << convert::DecodeNativePath("/tmp/caf\xe9/perunoa") << u"perunoa/perunoa.ini"_s;
    QTest::newRow("name not UTF-8") << convert::DecodeNativePath("/tmp/p\xe9runoa") << u"perunoa/perunoa.ini"_s;
    QTest::newRow("no path at all") << QString() << u"perunoa/perunoa.ini"_s;
}

// Run by the administrator, an installed copy once wrote /usr/bin/perunoa.ini.
void ProgramSettingsTest::settingsFilePath_installedCopiesUseTheConfigurationFolder()
{
    QFETCH(QString, program);
    QFETCH(QString, settings);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(u"config"_s).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    QCOMPARE(SettingsFilePath(program), dir.filePath(u"config/"_s + settings));
    QVERIFY(IsUnderSystemPrefix(u"/usr/bin/perunoa"_s));
    QVERIFY(!IsUnderSystemPrefix(u"/usrlocal/perunoa"_s));
    QVERIFY(!IsUnderSystemPrefix(dir.filePath(u"usr/bin/perunoa"_s)));
}

void ProgramSettingsTest::identity_namesTheProgramAndItsFolder()
{
    const ProgramIdentity identity = IdentityOf(u"/opt/ペルノア/perunoa"_s, u"V2.0"_s);
    QCOMPARE(identity.Name, u"perunoa"_s);
    QCOMPARE(identity.Path, QDir::toNativeSeparators(u"/opt/ペルノア/"_s));
    QCOMPARE(identity.Version, u"V2.0"_s);
    const ProgramIdentity latin1 = IdentityOf(convert::DecodeNativePath("/opt/caf\xe9/perunoa"), u"V2.0"_s);
    QCOMPARE(latin1.Path, u"/opt/caf\uFFFD/"_s);
}

void ProgramSettingsTest::runningProgramPath_isThisProgram()
{
    QCOMPARE(RunningProgramPath(), QCoreApplication::applicationFilePath());
}

QTEST_GUILESS_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
