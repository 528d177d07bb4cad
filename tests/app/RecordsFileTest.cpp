// The file the converted records live in while the window shows them: what goes in comes back,
// whole or mapped, and is read back a piece at a time without cutting a record, a line end or a
// character.
#include "RecordsFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pieces ForEachPiece hands over, at most most characters at a time.
QStringList Pieces(const RecordsFile& records, qsizetype most)
{
    QStringList pieces;
    const bool complete = records.ForEachPiece(most, [&pieces](QStringView piece) {
        pieces.append(piece.toString());
        return true;
    });
    if (!complete)
        pieces.append(u"(stopped)"_s);
    return pieces;
}

std::shared_ptr<RecordsFile> RecordsOf(const QString& text)
{
    std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    if (!records || !records->Append(text))
        qFatal("no records file");
    return records;
}

} // namespace

class RecordsFileTest : public QObject
{
    Q_OBJECT

private slots:
    void appendAndRead_giveTheTextBack();
    void map_showsWhatWasWrittenAsItGrows();
    void forEachPiece_cutsAfterRecordsThenLines_data();
    void forEachPiece_cutsAfterRecordsThenLines();
    void forEachPiece_neverCutsAPairOrALineEnd();
    void forEachPiece_stopsWhenAsked();
    void append_refusedPastTheFileSizeLimit();
    void create_withoutATemporaryFolderGivesNone();
};

void RecordsFileTest::appendAndRead_giveTheTextBack()
{
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    QVERIFY(records);
    QCOMPARE(records->Size(), 0);
    QCOMPARE(records->Read(0, 10), QString());
    QVERIFY(records->Append(u"TITLE: 一つめ\r\n"_s));
    QVERIFY(records->Append(QString()));
    QVERIFY(records->Append(u"\U0001F600\r\n"_s));
    QCOMPARE(records->Size(), 16);
    QCOMPARE(records->Read(0, records->Size()), u"TITLE: 一つめ\r\n\U0001F600\r\n"_s);
    QCOMPARE(records->Read(7, 3), u"一つめ"_s);
    QCOMPARE(records->Read(-5, 5), u"TITLE"_s);  // clamped to the start
    QCOMPARE(records->Read(14, 100), u"\r\n"_s); // and to what was written
    QCOMPARE(records->Read(16, 1), QString());
}

void RecordsFileTest::map_showsWhatWasWrittenAsItGrows()
{
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    QCOMPARE(records->Map(10), QStringView());
    QVERIFY(records->Append(u"abc"_s));
    QCOMPARE(records->Map(100).toString(), u"abc"_s); // at most what was written
    QCOMPARE(records->Map(2).toString(), u"ab"_s);
    // More than the first mapping holds: mapped again, and the text before is still there.
    const QString large(40 * 1024 * 1024, u'x');
    QVERIFY(records->Append(large));
    const QStringView whole = records->Map(records->Size());
    QCOMPARE(whole.size(), 3 + large.size());
    QCOMPARE(whole.first(4).toString(), u"abcx"_s);
    QCOMPARE(whole.last(1).toString(), u"x"_s);
}

void RecordsFileTest::forEachPiece_cutsAfterRecordsThenLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("most");
    QTest::addColumn<QStringList>("pieces");
    const QString first = u"T: a\r\n--------\r\n"_s;
    const QString second = u"T: b\r\n--------\r\n"_s;
    QTest::newRow("nothing") << QString() << 8 << QStringList();
    QTest::newRow("all at once") << first + second << 100 << QStringList{first + second};
    QTest::newRow("a record at a time") << first + second << 20 << QStringList{first, second};
    // The record end is found however many lines follow it in the piece.
    QTest::newRow("record end, then more lines")
        << first + u"T: b\r\nBODY:\r\n"_s << 28 << QStringList{first, u"T: b\r\nBODY:\r\n"_s};
    QTest::newRow("no record end: at a line end")
        << u"abc\r\ndef\r\nghi"_s << 8 << QStringList{u"abc\r\n"_s, u"def\r\nghi"_s};
    // A record that fills the piece exactly is cut after it, not a line before.
    QTest::newRow("record filling the piece") << first + second << 16 << QStringList{first, second};
    // A line longer than the piece is read on, then cut where the reading stops.
    QTest::newRow("one long line") << QString(30, u'x') << 4 << QStringList{QString(16, u'x'), QString(14, u'x')};
}

void RecordsFileTest::forEachPiece_cutsAfterRecordsThenLines()
{
    QFETCH(QString, text);
    QFETCH(int, most);
    QFETCH(QStringList, pieces);
    QCOMPARE(Pieces(*RecordsOf(text), most), pieces);
}

// Random text with every kind of line end, pairs of surrogates and record ends, read in pieces of
// several sizes: the pieces join to the text, and none ends inside a CR LF pair or a pair of surrogates.
void RecordsFileTest::forEachPiece_neverCutsAPairOrALineEnd()
{
    const QString parts[] = {u"\r\n"_s, u"\n"_s, u"\r"_s, u"a"_s, u"本"_s, u"\U0001F600"_s, u"--------\r\n"_s};
    QRandomGenerator random(20261218);
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += parts[random.bounded(int(std::size(parts)))];
    const std::shared_ptr<RecordsFile> records = RecordsOf(text);
    for (const int most : {2, 3, 7, 64, 1000}) {
        const QStringList pieces = Pieces(*records, most);
        QCOMPARE(pieces.join(QString()), text);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            QVERIFY2(!pieces[i].isEmpty(), qPrintable(u"piece %1 of %2"_s.arg(i).arg(most)));
            QVERIFY2(!pieces[i].back().isHighSurrogate(), qPrintable(u"piece %1 of %2"_s.arg(i).arg(most)));
            QVERIFY2(!(pieces[i].back() == u'\r' && pieces[i + 1].front() == u'\n'),
                     qPrintable(u"piece %1 of %2"_s.arg(i).arg(most)));
        }
    }
}

void RecordsFileTest::forEachPiece_stopsWhenAsked()
{
    const std::shared_ptr<RecordsFile> records = RecordsOf(u"a\r\nb\r\nc\r\n"_s);
    int calls = 0;
    QVERIFY(!records->ForEachPiece(3, [&calls](QStringView) { return ++calls < 2; }));
    QCOMPARE(calls, 2);
}

// A disk that refuses more (here the file size limit the system keeps): the text before stays, and
// nothing later is added out of place.
void RecordsFileTest::append_refusedPastTheFileSizeLimit()
{
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    QVERIFY(records->Append(u"kept\r\n"_s));
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool refused = !records->Append(QString(4096, u'x'));
    const bool refusedAgain = !records->Append(u"y"_s);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(refused);
    QVERIFY(refusedAgain);
    QCOMPARE(records->Size(), 6);
    QCOMPARE(records->Read(0, 100), u"kept\r\n"_s);
}

void RecordsFileTest::create_withoutATemporaryFolderGivesNone()
{
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray before = qgetenv("TMPDIR");
    QTemporaryDir dir;
    // A file where the folder should be: nothing can be made inside it.
    QFile notAFolder(dir.filePath(u"file"_s));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    if (wasSet)
        qputenv("TMPDIR", before);
    else
        qunsetenv("TMPDIR");
    QVERIFY(!records);
}

QTEST_GUILESS_MAIN(RecordsFileTest)
#include "RecordsFileTest.moc"
