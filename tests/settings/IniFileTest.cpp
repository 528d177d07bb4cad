// The settings file's INI rules: what a file reads as, and what it looks like written back.
#include "IniFile.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace settings;

class IniFileTest : public QObject
{
    Q_OBJECT

private slots:
    void rewrite_followsTheFileRules_data();
    void rewrite_followsTheFileRules();
    void readInteger_takesDecimalAndHexOnly_data();
    void readInteger_takesDecimalAndHexOnly();
    void read_comparesNamesWithoutCase();
    void read_firstOfTwoEqualKeysCounts();
    void parse_leavesOutLinesThatAreNotUtf8();
    void parse_garbageGivesAnEmptyFile();
    void writeString_refusesLineBreaks();
    void roundTrip_keepsEveryValue();
};

// Each change is "SECTION/Key=Value" (write), "-SECTION" (remove the section) or
// "-SECTION/Key" (remove the key).
void Apply(IniFile& file, const QStringList& changes)
{
    for (const QString& change : changes) {
        if (change.startsWith(u'-')) {
            const QStringList parts = change.mid(1).split(u'/');
            if (parts.size() == 1)
                file.EraseSection(parts[0]);
            else
                file.EraseKey(parts[0], parts[1]);
            continue;
        }
        const qsizetype slash = change.indexOf(u'/');
        const qsizetype equals = change.indexOf(u'=');
        file.WriteString(change.first(slash), change.sliced(slash + 1, equals - slash - 1), change.sliced(equals + 1));
    }
}

void IniFileTest::rewrite_followsTheFileRules_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file, new sections in order")
        << QByteArray() << QStringList{u"PROGRAM/Name=perunoa"_s, u"OPTION/SaveStatus=1"_s, u"PROGRAM/Version=V2.0"_s}
        << QByteArray("[PROGRAM]\r\nName=perunoa\r\nVersion=V2.0\r\n\r\n[OPTION]\r\nSaveStatus=1\r\n\r\n");
    QTest::newRow("sections keep their order, new keys go last")
        << QByteArray("[OPTION]\nCloseQuery=0\n[PROGRAM]\nVersion=V1.0\n")
        << QStringList{u"PROGRAM/Name=perunoa"_s, u"PROGRAM/Version=V2.0"_s, u"OPTION/SaveStatus=1"_s}
        << QByteArray(
               "[OPTION]\r\nCloseQuery=0\r\nSaveStatus=1\r\n\r\n[PROGRAM]\r\nVersion=V2.0\r\nName=perunoa\r\n\r\n");
    QTest::newRow("names compare without case and keep their first spelling")
        << QByteArray("[position]\r\nstate=1\r\n") << QStringList{u"POSITION/State=2"_s, u"Position/LEFT=5"_s}
        << QByteArray("[position]\r\nstate=2\r\nLEFT=5\r\n\r\n");
    QTest::newRow("blanks around = and section names go")
        << QByteArray("  [ OPTION ]  \r\n  maglogURL  =  http://a/b/  \r\n\tSaveStatus\t=\t1\r\n") << QStringList{}
        << QByteArray("[OPTION]\r\nmaglogURL=http://a/b/\r\nSaveStatus=1\r\n\r\n");
    QTest::newRow("comments, empty lines and lines before the first section go")
        << QByteArray("Name=stray\r\n; about\r\n\r\n[A]\r\n; note\r\nx=1\r\n\r\n\r\n;y=2\r\n[B]\r\n\r\n")
        << QStringList{} << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\n\r\n");
    QTest::newRow("lines without = go, = inside a value stays")
        << QByteArray("[A]\r\njust words\r\nurl=http://x/?a=b\r\n=no key\r\n") << QStringList{}
        << QByteArray("[A]\r\nurl=http://x/?a=b\r\n\r\n");
    QTest::newRow("a section seen twice is one section")
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n") << QStringList{}
        << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n");
    QTest::newRow("LF, CR and CR LF all end lines")
        << QByteArray("[A]\nx=1\ry=2\r\nz=3") << QStringList{} << QByteArray("[A]\r\nx=1\r\ny=2\r\nz=3\r\n\r\n");
    QTest::newRow("removing sections and keys")
        << QByteArray("[PROGRAM]\r\nName=a\r\n[POSITION]\r\nLeft=1\r\n[OPTION]\r\nx=1\r\ny=2\r\n[MINE]\r\nk=v\r\n")
        << QStringList{u"-position"_s, u"-OPTION/X"_s, u"-NOSUCH"_s}
        << QByteArray("[PROGRAM]\r\nName=a\r\n\r\n[OPTION]\r\ny=2\r\n\r\n[MINE]\r\nk=v\r\n\r\n");
    QTest::newRow("Japanese text stays UTF-8, byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBF[OPTION]\r\nPictureFolder=/home/ゆみ/ピクチャ/\r\n") << QStringList{}
        << QByteArray("[OPTION]\r\nPictureFolder=/home/ゆみ/ピクチャ/\r\n\r\n");
    QTest::newRow("a bracket line that does not close is no section")
        << QByteArray("[A]\r\n[B\r\nx=1\r\n") << QStringList{} << QByteArray("[A]\r\nx=1\r\n\r\n");
    QTest::newRow("empty value kept") << QByteArray("[A]\r\nx=\r\n") << QStringList{u"A/y="_s}
                                      << QByteArray("[A]\r\nx=\r\ny=\r\n\r\n");
}

void IniFileTest::rewrite_followsTheFileRules()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, after);
    IniFile file = IniFile::Parse(before);
    Apply(file, changes);
    QCOMPARE(file.ToBytes(), after);
}

void IniFileTest::readInteger_takesDecimalAndHexOnly_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<std::optional<int>>("expected");
    const auto row = [](const char* name, const QString& value, std::optional<int> expected) {
        QTest::newRow(name) << value << expected;
    };
    row("decimal", u"1234"_s, 1234);
    row("negative", u"-8"_s, -8);
    row("plus sign", u"+8"_s, 8);
    row("blanks around", u"  42 "_s, 42);
    row("hexadecimal", u"0x1F"_s, 31);
    row("hexadecimal upper case", u"0XfF"_s, 255);
    row("largest int", u"2147483647"_s, 2147483647);
    row("smallest int", u"-2147483648"_s, -2147483647 - 1);
    row("past int", u"2147483648"_s, std::nullopt);
    row("hexadecimal past int", u"0xFFFFFFFF"_s, std::nullopt);
    row("empty", QString(), std::nullopt);
    row("words", u"yes"_s, std::nullopt);
    row("trailing text", u"12px"_s, std::nullopt);
    row("fraction", u"1.5"_s, std::nullopt);
    row("bare 0x", u"0x"_s, std::nullopt);
    row("sign only", u"-"_s, std::nullopt);
    row("inner blank", u"1 2"_s, std::nullopt);
    row("full-width digits", u"１２"_s, std::nullopt);
    row("very long", QString(400, u'9'), std::nullopt);
}

void IniFileTest::readInteger_takesDecimalAndHexOnly()
{
    QFETCH(QString, value);
    QFETCH(std::optional<int>, expected);
    const IniFile file = IniFile::Parse(u"[A]\nx=%1\n"_s.arg(value).toUtf8());
    QCOMPARE(file.ReadInteger(u"A"_s, u"x"_s), expected);
    QCOMPARE(file.ReadBool(u"A"_s, u"x"_s), expected ? std::optional<bool>(*expected != 0) : std::nullopt);
}

void IniFileTest::read_comparesNamesWithoutCase()
{
    const IniFile file = IniFile::Parse("[Option]\r\nMAGLOGURL=http://a/\r\n");
    QCOMPARE(file.ReadString(u"OPTION"_s, u"maglogURL"_s), u"http://a/"_s);
    QCOMPARE(file.ReadString(u"option"_s, u"MaglogUrl"_s), u"http://a/"_s);
    QCOMPARE(file.ReadString(u"OPTION"_s, u"PictureFolder"_s), std::nullopt);
    QCOMPARE(file.ReadString(u"POSITION"_s, u"maglogURL"_s), std::nullopt);
    QCOMPARE(file.Sections(), QStringList{u"Option"_s});
}

void IniFileTest::read_firstOfTwoEqualKeysCounts()
{
    IniFile file = IniFile::Parse("[A]\r\nx=1\r\nX=2\r\n");
    QCOMPARE(file.ReadInteger(u"A"_s, u"x"_s), 1);
    file.WriteInteger(u"A"_s, u"x"_s, 3);
    QCOMPARE(file.ToBytes(), QByteArray("[A]\r\nx=3\r\n\r\n"));
}

void IniFileTest::parse_leavesOutLinesThatAreNotUtf8()
{
    // A file from a Shift_JIS system: the folder line is no UTF-8, the rest still reads.
    const IniFile file = IniFile::Parse("[OPTION]\r\nPictureFolder=C:\\\x83\x73\x83\x4E\x83\x60\x83\x83\\\r\n"
                                        "SaveStatus=1\r\n");
    QCOMPARE(file.ReadString(u"OPTION"_s, u"PictureFolder"_s), std::nullopt);
    QCOMPARE(file.ReadBool(u"OPTION"_s, u"SaveStatus"_s), true);
}

void IniFileTest::parse_garbageGivesAnEmptyFile()
{
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919 + 13) % 256);
    const IniFile notText = IniFile::Parse(garbage);
    const IniFile binary = IniFile::Parse(QByteArray("\x00\xff\xfe[\x00]\x00=\x00", 9));
    for (const IniFile* file : {&notText, &binary}) {
        QCOMPARE(file->ReadString(u"OPTION"_s, u"maglogURL"_s), std::nullopt);
        QCOMPARE(IniFile::Parse(file->ToBytes()).ToBytes(), file->ToBytes());
    }
}

void IniFileTest::writeString_refusesLineBreaks()
{
    IniFile file = IniFile::Parse("[OPTION]\r\nPictureFolder=/old/\r\n");
    QVERIFY(!file.WriteString(u"OPTION"_s, u"PictureFolder"_s, u"/a\n[OPTION]\nSaveStatus=0/"_s));
    QVERIFY(!file.WriteString(u"OPTION"_s, u"maglogURL"_s, u"http://a/\r"_s));
    QCOMPARE(file.ToBytes(), QByteArray("[OPTION]\r\n\r\n"));
}

void IniFileTest::roundTrip_keepsEveryValue()
{
    const QStringList values = {u"http://maglog.example.jp/ゆみ/"_s,
                                u"/home/a b/写真/"_s,
                                u"a=b=c"_s,
                                u";not a comment"_s,
                                u"[not a section]"_s,
                                u"x"_s};
    IniFile file;
    for (int i = 0; i < values.size(); ++i)
        QVERIFY(file.WriteString(u"S"_s, u"k%1"_s.arg(i), values[i]));
    const IniFile again = IniFile::Parse(file.ToBytes());
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(again.ReadString(u"s"_s, u"K%1"_s.arg(i)), values[i]);
    QCOMPARE(again.ToBytes(), file.ToBytes());
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
