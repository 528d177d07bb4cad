// The window's work on its own: the one rule that keeps the shown progress from stepping back, and
// what the work does when asked for more than it can do at once.
#include "WindowTestSupport.h"

#include "WindowWork.h"

#include "ExportWriter.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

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
    const bool started = work.Convert(document, convert::RecordForm::MovableType);
    if (wasSet)
        qputenv("TMPDIR", before);
    else
        qunsetenv("TMPDIR");
    QVERIFY(started);
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors[0].Kind, convert::ErrorKind::Unexpected);
    QCOMPARE(errors[0].Message, u"変換した記事を置く一時ファイルを作れませんでした。"_s);
    QVERIFY(!work.RunRecords());
}

QTEST_MAIN(WindowWorkTest)
#include "WindowWorkTest.moc"
