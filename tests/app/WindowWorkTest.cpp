// The window's work on its own: the one rule that keeps the shown progress from stepping back, and
// what the work does when asked for more than it can do at once.
#include "WindowTestSupport.h"

#include "WindowWork.h"

#include "ExportWriter.h"
#include "StreamConversion.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include <utime.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// text in a records file of its own, as a run would have written it.
std::shared_ptr<RecordsFile> RecordsOf(const QString& text)
{
    std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    if (!records || !records->Append(text))
        qFatal("no records file");
    return records;
}

} // namespace

class WindowWorkTest : public QObject
{
    Q_OBJECT

private slots:
    void forwardProgress_onlyMovesOn_data();
    void forwardProgress_onlyMovesOn();
    void busyWork_refusesMoreAndKeepsTheLastPath();
    void stop_endsTheWorkForGood();
    void cancel_stopsALoadAndDropsThePathWaiting();
    void cancel_leavesACheckAlone();
    void rewritePictures_runsOnTheWorker();
    void save_writesRecordsReadInPieces_data();
    void save_writesRecordsReadInPieces();
    void convert_withoutATemporaryFolderSaysWhy();
    void convert_takesTheRecordsKeptWhileLoading_data();
    void convert_takesTheRecordsKeptWhileLoading();
    void open_fileChangedMeanwhileGivesNoRecords();
    void open_cancelledPartWayLeavesNothingBehind();
    void open_errorPartWay_data();
    void open_errorPartWay();

private:
    QTemporaryDir dir_;
};

void WindowWorkTest::forwardProgress_onlyMovesOn_data()
{
    QTest::addColumn<QList<int>>("reported");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("in order") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
    QTest::newRow("parts out of order") << QList<int>{5, 2, 7, 6, 9} << QList<int>{5, 7, 9};
    QTest::newRow("repeats shown once") << QList<int>{3, 3, 4, 4} << QList<int>{3, 4};
    QTest::newRow("nothing started") << QList<int>{0, 0} << QList<int>{};
}

void WindowWorkTest::forwardProgress_onlyMovesOn()
{
    QFETCH(QList<int>, reported);
    QFETCH(QList<int>, shown);
    ForwardProgress progress;
    QList<int> moved;
    for (int record : reported) {
        if (progress.MoveTo(record))
            moved << progress.Shown();
    }
    QCOMPARE(moved, shown);
    progress.Reset();
    QCOMPARE(progress.Shown(), 0);
    QVERIFY(progress.MoveTo(1)); // a new run starts from nothing
}

// While a load is held, nothing else starts; of the paths asked for meanwhile the last is loaded.
void WindowWorkTest::busyWork_refusesMoreAndKeepsTheLastPath()
{
    WindowWork work;
    JobGate gate(Activity::Loading, 0);
    work.SetJobObserver(gate.Observer());
    QSignalSpy started(&work, &WindowWork::LoadStarted);
    QSignalSpy finished(&work, &WindowWork::LoadFinished);
    const QString first = WriteFile(dir_, u"first.xml"_s, ExportXml({{.Title = u"一"_s}}));
    work.Load(first);
    QCOMPARE(started.count(), 1);
    QVERIFY(gate.WaitUntilHeld());
    QCOMPARE(work.CurrentActivity(), Activity::Loading);
    work.Load(dir_.filePath(u"second.xml"_s));
    const QString third = WriteFile(dir_, u"third.xml"_s, ExportXml({{.Title = u"三"_s}}));
    work.Load(third);
    QVERIFY(!work.Save(dir_.filePath(u"out.txt"_s), RecordsOf(u"text"_s)));
    QVERIFY(!work.Check(first, convert::RecordForm::MovableType));
    QCOMPARE(started.count(), 1);

    gate.Open();
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(started.at(1).at(0).toString(), third);
    QCOMPARE(finished.at(1).at(0).toString(), third);
    QVERIFY(finished.at(1).at(1).value<std::shared_ptr<const convert::ExportIndex>>());
    QCOMPARE(work.CurrentActivity(), Activity::Idle);
    QVERIFY(!QFile::exists(dir_.filePath(u"out.txt"_s)));
}

void WindowWorkTest::stop_endsTheWorkForGood()
{
    WindowWork work;
    QSignalSpy started(&work, &WindowWork::LoadStarted);
    QVERIFY(work.Stop()); // nothing was running
    QVERIFY(work.IsStopped());
    work.Load(WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"一"_s}})));
    QCOMPARE(started.count(), 0);
    QVERIFY(!work.Save(dir_.filePath(u"out.txt"_s), RecordsOf(u"text"_s)));
    QCOMPARE(work.CurrentActivity(), Activity::Idle);
}

// Unlike Stop, Cancel ends only the load under way: it reports back as stopped, leaves no document,
// and the path asked for meanwhile is not loaded in its place; later work starts as usual.
void WindowWorkTest::cancel_stopsALoadAndDropsThePathWaiting()
{
    WindowWork work;
    QVERIFY(!work.CanCancel());
    QVERIFY(!work.Cancel()); // nothing runs
    JobGate gate(Activity::Loading, 0);
    work.SetJobObserver(gate.Observer());
    QSignalSpy started(&work, &WindowWork::LoadStarted);
    QSignalSpy finished(&work, &WindowWork::LoadFinished);
    const QString path = WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"一"_s}}));
    work.Load(path);
    QVERIFY(gate.WaitUntilHeld());
    work.Load(WriteFile(dir_, u"next.xml"_s, ExportXml({{.Title = u"次"_s}})));
    QVERIFY(work.CanCancel());

    QVERIFY(work.Cancel());
    gate.Open();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(2).value<convert::ConvertError>().Kind, convert::ErrorKind::Cancelled);
    QVERIFY(!finished.at(0).at(1).value<std::shared_ptr<const convert::ExportIndex>>());
    QCOMPARE(started.count(), 1);
    QCOMPARE(work.CurrentActivity(), Activity::Idle);
    QVERIFY(!work.IsStopped());

    work.Load(path);
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(finished.at(1).at(1).value<std::shared_ptr<const convert::ExportIndex>>());
}

void WindowWorkTest::cancel_leavesACheckAlone()
{
    WindowWork work;
    JobGate gate(Activity::Checking, 0);
    work.SetJobObserver(gate.Observer());
    QSignalSpy checked(&work, &WindowWork::CheckFinished);
    QVERIFY(work.Check(WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"一"_s}})),
                       convert::RecordForm::MovableType));
    QVERIFY(gate.WaitUntilHeld());
    QVERIFY(!work.CanCancel());
    QVERIFY(!work.Cancel());
    gate.Open();
    QTRY_COMPARE(checked.count(), 1);
    QVERIFY(!checked.at(0).at(0).toString().isEmpty());
}

// broke: the window rewrote the addresses itself, frozen for seconds on a large export. The rewrite
// runs on the worker as the end of the pictures' work: nothing else starts and 中止 has nothing to stop.
void WindowWorkTest::rewritePictures_runsOnTheWorker()
{
    WindowWork work;
    JobGate gate(Activity::Retrieving, 0);
    work.SetJobObserver(gate.Observer());
    QList<RewrittenRecords> outcomes;
    QList<convert::ErrorKind> errors;
    connect(&work, &WindowWork::PicturesRewritten, this,
            [&](RewrittenRecords& rewritten, const convert::ConvertError& error) {
                outcomes.append(std::move(rewritten));
                errors.append(error.Kind);
            });
    const QString blog = u"http://blog.example.jp/a/"_s;
    const QString text = u"TITLE: t\r\n-----\r\nBODY:\r\n<img src=\"%1x.jpg\"><img src=\"%1y.jpg\">\r\n-----\r\n"
                         "--------\r\n"_s.arg(blog);
    QVERIFY(work.RewritePictures(RecordsOf(text), blog, u"https://new.example.jp/"_s, {u"x.jpg"_s}));
    QVERIFY(gate.WaitUntilHeld());
    QCOMPARE(work.CurrentActivity(), Activity::Retrieving);
    QVERIFY(!work.RewritePictures(RecordsOf(text), blog, u"https://new.example.jp/"_s, {}));
    QVERIFY(!work.Save(dir_.filePath(u"out.txt"_s), RecordsOf(text)));
    QVERIFY(!work.CanCancel());
    gate.Open();
    QTRY_COMPARE(outcomes.size(), 1);
    QCOMPARE(work.CurrentActivity(), Activity::Idle);
    QVERIFY(outcomes[0].Changed);
    QVERIFY(outcomes[0].Records);
    const QString expected = QString(text).replace(blog + u"x.jpg"_s, u"https://new.example.jp/x.jpg"_s);
    QCOMPARE(outcomes[0].Records->Read(0, outcomes[0].Records->Size()), expected);
    QCOMPARE(outcomes[0].Lines.Count(), int(expected.count(u'\n')));
    QCOMPARE(outcomes[0].Kept, QStringList{u"y.jpg"_s});

    // Nothing arrived: nothing changes, and the text is not handed back.
    work.SetJobObserver({});
    QVERIFY(work.RewritePictures(RecordsOf(text), blog, u"https://new.example.jp/"_s, {}));
    QTRY_COMPARE(outcomes.size(), 2);
    QVERIFY(!outcomes[1].Changed);
    QVERIFY(!outcomes[1].Records);
    QCOMPARE(outcomes[1].Kept, (QStringList{u"x.jpg"_s, u"y.jpg"_s}));

    // A rewrite that fails on its own reports it, with nothing rewritten.
    work.SetJobObserver([](Activity, int) { throw std::runtime_error("failed"); });
    QVERIFY(work.RewritePictures(RecordsOf(text), blog, u"https://new.example.jp/"_s, {u"x.jpg"_s}));
    QTRY_COMPARE(outcomes.size(), 3);
    QCOMPARE(errors, (QList<convert::ErrorKind>{convert::ErrorKind::None, convert::ErrorKind::None,
                                                convert::ErrorKind::Unexpected}));
    QVERIFY(!outcomes[2].Changed);
}

void WindowWorkTest::save_writesRecordsReadInPieces_data()
{
    QTest::addColumn<qint64>("splitBytes");
    QTest::newRow("one file") << qint64(0);
    QTest::newRow("split") << qint64(1024 * 1024);
}

// Records of several of the pieces a save reads at a time (a piece may end anywhere inside a record
// or between CR and LF): the saved bytes are those of the whole text, and split, every part ends
// with a record.
void WindowWorkTest::save_writesRecordsReadInPieces()
{
    QFETCH(qint64, splitBytes);
    QString text;
    for (int i = 0; text.size() < 10'000'000; ++i)
        text += u"TITLE: 記事%1\r\n-----\r\nBODY:\r\n本文の一行め\r\n二行め\r\n-----\r\n--------\r\n"_s.arg(i);
    WindowWork work;
    QSignalSpy saved(&work, &WindowWork::SaveFinished);
    const QString path = dir_.filePath(u"saved-%1.txt"_s.arg(splitBytes));
    QVERIFY(work.Save(path, RecordsOf(text), {0, splitBytes}));
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 60000);
    QCOMPARE(saved.at(0).at(1).value<convert::ConvertError>().Kind, convert::ErrorKind::None);
    QByteArray joined;
    if (splitBytes == 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        joined = file.readAll();
    } else {
        QVERIFY(work.SavedParts().size() > 1);
        for (const convert::SplitPart& part : work.SavedParts()) {
            QFile file(part.Path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.size() <= splitBytes);
            QVERIFY(bytes.endsWith("\n--------\n"));
            joined += bytes;
        }
    }
    QCOMPARE(joined.size(), convert::ToExportBytes(text).size());
    QVERIFY(joined == convert::ToExportBytes(text));
}

// broke: the records go to a temporary file; without a temporary folder the run must say so rather
// than show nothing.
void WindowWorkTest::convert_withoutATemporaryFolderSaysWhy()
{
    WindowWork work;
    QSignalSpy loaded(&work, &WindowWork::LoadFinished);
    work.Load(WriteFile(dir_, u"export.xml"_s, ExportXml({{.Title = u"一"_s}})));
    QTRY_COMPARE(loaded.count(), 1);
    const auto document = loaded.at(0).at(1).value<std::shared_ptr<const convert::ExportIndex>>();
    QVERIFY(document);
    QList<convert::ConvertError> errors;
    connect(&work, &WindowWork::ConvertFinished, this,
            [&errors](ConvertedRun&, const convert::ConvertError& error) { errors.append(error); });

    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray before = qgetenv("TMPDIR");
    // A file where the temporary folder should be: nothing can be made inside it.
    qputenv("TMPDIR", QFile::encodeName(WriteFile(dir_, u"not-a-folder"_s, QByteArray())));
    // The Movable Type records were kept while the file was read: that run needs no new file. The
    // WordPress form is converted again, into a file of its own.
    const bool preparedStarted = work.Convert(document, convert::RecordForm::MovableType);
    QTRY_COMPARE(errors.size(), 1);
    const bool started = work.Convert(document, convert::RecordForm::WordPress);
    if (wasSet)
        qputenv("TMPDIR", before);
    else
        qunsetenv("TMPDIR");
    QVERIFY(preparedStarted);
    QCOMPARE(errors[0].Kind, convert::ErrorKind::None);
    QVERIFY(started);
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(errors[1].Kind, convert::ErrorKind::Unexpected);
    QCOMPARE(errors[1].Message, u"変換した記事を置く一時ファイルを作れませんでした。"_s);
    QVERIFY(!work.RunRecords());
}

namespace {

// An export of count entries (about 250 bytes each) whose entry refusedAt, when positive, holds a
// field that is not text.
QByteArray ManyEntries(int count, int refusedAt = 0)
{
    QList<TestEntry> entries;
    for (int i = 1; i <= count; ++i) {
        TestEntry entry{.Title = u"記事 %1"_s.arg(i), .Body = u"本文 %1 の一行め"_s.arg(i)};
        if (i == refusedAt)
            entry.RawSummary = u"<summary><b>太字</b></summary>"_s;
        entries.append(entry);
    }
    return ExportXml(entries);
}

// What the command line converts path into, as the window shows records: the records before the
// first error, and the error.
std::pair<QString, convert::ConvertError> CommandLineRecords(const QString& path)
{
    QByteArray bytes;
    convert::StreamHooks hooks;
    hooks.WriteRecords = [&bytes](QByteArrayView records) {
        bytes += records;
        return convert::ConvertError();
    };
    const convert::StreamResult result = convert::ConvertExportFile(path, hooks);
    return {convert::FromExportBytes(bytes), result.Error};
}

// Runs work's conversion of document to its end; the records and the error.
void ConvertToTheEnd(WindowWork& work, std::shared_ptr<const convert::ExportIndex> document, QString& text,
                     convert::ConvertError& error)
{
    bool ended = false;
    const QMetaObject::Connection connection =
        QObject::connect(&work, &WindowWork::ConvertFinished, [&](ConvertedRun& run, const convert::ConvertError& e) {
            ended = true;
            text = run.Records ? run.Records->Read(0, run.Records->Size()) : QString();
            error = e;
        });
    QVERIFY(work.Convert(std::move(document), convert::RecordForm::MovableType));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    QObject::disconnect(connection);
}

} // namespace

// broke: the records are made in the same reading of the file as the preview's index; a file
// edited while it was read (same size, the time put back) gave records of neither version. The
// run refuses it, as it refuses a file changed after it was read.
void WindowWorkTest::open_fileChangedMeanwhileGivesNoRecords()
{
    const QByteArray bytes = ManyEntries(3000); // under the first look's size: one reading
    const QString path = WriteFile(dir_, u"changing.xml"_s, bytes);
    WindowWork work;
    JobGate gate(Activity::Loading, 2); // after the first piece of the file was read
    work.SetJobObserver(gate.Observer());
    QSignalSpy finished(&work, &WindowWork::LoadFinished);
    work.Load(path);
    QVERIFY(gate.WaitUntilHeld());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(QByteArray(bytes).replace("記事", "日記")), bytes.size());
    file.close();
    struct utimbuf times = {1000000000, 1000000000};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
    gate.Open();
    QTRY_COMPARE(finished.count(), 1);
    const auto document = finished.at(0).at(1).value<std::shared_ptr<const convert::ExportIndex>>();
    QVERIFY(document);

    work.SetJobObserver({});
    QString text;
    convert::ConvertError error;
    ConvertToTheEnd(work, document, text, error);
    QCOMPARE(error.Kind, convert::ErrorKind::Unreadable);
    QCOMPARE(error.Message, u"「"_s + QDir::toNativeSeparators(path) +
                                u"」は読込んだ後に変更されています。もう一度読込んでください。"_s);
    QVERIFY(text.isEmpty());
}

// 中止 while a large file is read (past its first look): no document, and the next load of it
// converts to every record, as the command line does.
void WindowWorkTest::open_cancelledPartWayLeavesNothingBehind()
{
    const QString path = WriteFile(dir_, u"large.xml"_s, ManyEntries(6000)); // about 1.5 MB
    WindowWork work;
    JobGate gate(Activity::Loading, 7); // the whole file is being read, after its first look
    work.SetJobObserver(gate.Observer());
    QSignalSpy firstLook(&work, &WindowWork::FirstLook);
    QSignalSpy finished(&work, &WindowWork::LoadFinished);
    work.Load(path);
    QVERIFY(gate.WaitUntilHeld());
    QVERIFY(work.Cancel());
    gate.Open();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(2).value<convert::ConvertError>().Kind, convert::ErrorKind::Cancelled);
    QVERIFY(!finished.at(0).at(1).value<std::shared_ptr<const convert::ExportIndex>>());
    QVERIFY(gate.StepsAfterOpening() <= 1);

    work.SetJobObserver({});
    work.Load(path);
    QTRY_COMPARE(finished.count(), 2);
    const auto document = finished.at(1).at(1).value<std::shared_ptr<const convert::ExportIndex>>();
    QVERIFY(document);
    QCOMPARE(document->EntryCount(), 6000);
    QString text;
    convert::ConvertError error;
    ConvertToTheEnd(work, document, text, error);
    QCOMPARE(error.Kind, convert::ErrorKind::None);
    QCOMPARE(text, CommandLineRecords(path).first);
    QCOMPARE(text.count(u"\r\n--------\r\n"_s), 6000);
}

void WindowWorkTest::open_errorPartWay_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("message"); // %1: the file
    QTest::addColumn<int>("records");     // converted before the error
    QByteArray broken = ManyEntries(3000);
    broken.insert(broken.indexOf("<title>記事 1500<"), "<oops>");
    QTest::newRow("not well-formed")
        << broken << false
        << u"「%1」は正しい XML ではありません（13503 行 13 桁）: 終了タグ </entry> が開始タグ <oops> と対応していません"_s
        << 0;
    QTest::newRow("field not text")
        << ManyEntries(3000, 1500) << true
        << u"「%1」の 1500 件めの記事（13495 行）の summary: 要素は単一テキストノードを含んでいません"_s << 1499;
    QTest::newRow("small file, field not text")
        << ManyEntries(3, 2) << true
        << u"「%1」の 2 件めの記事（13 行）の summary: 要素は単一テキストノードを含んでいません"_s << 1;
}

// An error part of the way through the file: a file that does not read fails to load and leaves no
// document; a refused field ends the run there with the records before it, as on the command line.
void WindowWorkTest::open_errorPartWay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QFETCH(QString, message);
    QFETCH(int, records);
    const QString path = WriteFile(dir_, u"part-way.xml"_s, bytes);
    const auto [expectedText, expectedError] = CommandLineRecords(path);
    WindowWork work;
    QSignalSpy finished(&work, &WindowWork::LoadFinished);
    work.Load(path);
    QTRY_COMPARE(finished.count(), 1);
    const auto document = finished.at(0).at(1).value<std::shared_ptr<const convert::ExportIndex>>();
    const auto loadError = finished.at(0).at(2).value<convert::ConvertError>();
    QCOMPARE(bool(document), loads);
    if (!loads) {
        QCOMPARE(loadError.Message, message.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(loadError.Message, expectedError.Message);
        return;
    }
    QCOMPARE(loadError.Kind, convert::ErrorKind::None);
    QString text;
    convert::ConvertError error;
    ConvertToTheEnd(work, document, text, error);
    QCOMPARE(error.Kind, convert::ErrorKind::FieldNotText);
    QCOMPARE(error.Message, message.arg(QDir::toNativeSeparators(path)));
    QCOMPARE(error.Message, expectedError.Message);
    QCOMPARE(text, expectedText);
    QCOMPARE(text.count(u"\r\n--------\r\n"_s), records);
}

void WindowWorkTest::convert_takesTheRecordsKeptWhileLoading_data()
{
    QTest::addColumn<bool>("asWritten");
    QTest::newRow("shown as written") << true;
    QTest::newRow("shown at the end") << false;
}

// The records are made while the export is read, in the form the view maps: a Movable Type run only
// tells how far they go (the same file for every such run of the document), indexes their lines
// when they are shown at the end, and they are the command line's. A run fetching pictures converts
// again, into a file of its own.
void WindowWorkTest::convert_takesTheRecordsKeptWhileLoading()
{
    QFETCH(bool, asWritten);
    const QString path =
        WriteFile(dir_, u"large.xml"_s, ManyEntries(6000)); // about 1.5 MB: a first look, then the whole
    WindowWork work;
    QSignalSpy loaded(&work, &WindowWork::LoadFinished);
    work.Load(path);
    QTRY_COMPARE(loaded.count(), 1);
    const auto document = loaded.at(0).at(1).value<std::shared_ptr<const convert::ExportIndex>>();
    QVERIFY(document);

    std::vector<std::shared_ptr<RecordsFile>> files;
    std::vector<bool> handedOver; // shown as written
    qsizetype told = 0;
    connect(&work, &WindowWork::RecordsWritten, this, [&told](qsizetype length) { told = length; });
    connect(&work, &WindowWork::ConvertFinished, this, [&handedOver](ConvertedRun& run, const convert::ConvertError&) {
        handedOver.push_back(run.TextHandedOver);
    });
    connect(&work, &WindowWork::ConvertFinished, this, [&files](ConvertedRun& run, const convert::ConvertError& error) {
        QCOMPARE(error.Kind, convert::ErrorKind::None);
        QVERIFY(run.Records);
        if (!run.TextHandedOver) {
            const QString text = run.Records->Read(0, run.Records->Size());
            OutputViewLineIndex lines;
            lines.Build(text);
            QCOMPARE(run.Lines.Length(), run.Records->Size());
            QCOMPARE(run.Lines.Count(), lines.Count());
            QCOMPARE(run.Lines.Start(text, lines.Count() / 2), lines.Start(text, lines.Count() / 2));
        }
        files.push_back(run.Records);
    });
    const RecordDisplay display = asWritten ? RecordDisplay::AsWritten : RecordDisplay::AtEnd;
    for (int run = 1; run <= 2; ++run) {
        told = 0;
        QVERIFY(work.Convert(document, convert::RecordForm::MovableType, std::nullopt, display));
        QTRY_COMPARE_WITH_TIMEOUT(int(files.size()), run, 60000);
        QCOMPARE(told, asWritten ? files.back()->Size() : 0);
        QCOMPARE(handedOver.back(), asWritten);
    }
    QCOMPARE(files[0], files[1]);
    QCOMPARE(files[0]->Read(0, files[0]->Size()), CommandLineRecords(path).first);
    QCOMPARE(files[0]->Read(0, files[0]->Size()).count(u"\r\n--------\r\n"_s), 6000);

    convert::RetrievalOptions pictures;
    pictures.BlogUrl = u"http://127.0.0.1:9/"_s; // no entry names a picture: nothing is asked for
    pictures.Folder = dir_.path();
    QVERIFY(work.Convert(document, convert::RecordForm::MovableType, pictures, display));
    QTRY_COMPARE_WITH_TIMEOUT(int(files.size()), 3, 60000);
    QVERIFY(files[2] != files[0]);
    QCOMPARE(handedOver.back(), asWritten);
    QCOMPARE(told, asWritten ? files[2]->Size() : 0);
    QCOMPARE(files[2]->Read(0, files[2]->Size()), files[0]->Read(0, files[0]->Size()));
    QTRY_COMPARE_WITH_TIMEOUT(work.CurrentActivity(), Activity::Idle, 60000);
}

QTEST_MAIN(WindowWorkTest)
#include "WindowWorkTest.moc"
