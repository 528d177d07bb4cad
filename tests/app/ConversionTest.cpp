// Converting the loaded export and saving the result, through the window's commands.
#include "WindowTestSupport.h"

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportWriter.h"
#include "OutputView.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Status(QWidget& window)
{
    return window.findChild<QLabel*>(u"MessagePanel"_s)->text();
}

OutputView& Memo2(QWidget& window)
{
    return *window.findChild<OutputView*>(u"Memo2"_s);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

const QList<TestEntry> TwoEntries = {{.Title = u"一つめ"_s, .Body = u"本文1"_s},
                                     {.Title = u"二つめ"_s, .Body = u"本文2"_s}};

} // namespace

class ConversionTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { ui_ = std::make_unique<WindowUnderTest>(); }
    void cleanup()
    {
        VerifyDialogs(ui_->Dialogs);
        ui_.reset();
    }

    void convert_showsEveryRecord_data();
    void convert_showsEveryRecord();
    void runStoppedByError_keepsRecordsSoFar();
    void fileDroppedDuringRun_isLoadedWhenItEnds();
    void closingDuringRun_endsTheRun();
    void saveAs_writesUtf8WithLineFeeds();
    void failedSave_keepsTheEarlierFile();
    void cancelledSave_changesNothing();

private:
    // Opens the window on an export with entries and waits until it is loaded.
    TForm1& OpenLoaded(const QList<TestEntry>& entries, const QString& name = u"export.xml"_s);
    // Converts with the Convert command and waits for the end of the run.
    void Convert(TForm1& window);

    std::unique_ptr<WindowUnderTest> ui_;
    QTemporaryDir dir_;
};

TForm1& ConversionTest::OpenLoaded(const QList<TestEntry>& entries, const QString& name)
{
    TForm1& window = ui_->Open({WriteFile(dir_, name, ExportXml(entries))});
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    if (!QTest::qWaitFor([&] { return loaded.count() == 1; }))
        qWarning("the export was not loaded");
    return window;
}

void ConversionTest::Convert(TForm1& window)
{
    QSignalSpy finished(&window, &TForm1::RunFinished);
    Trigger(window, u"Convert1"_s);
    QTRY_COMPARE(finished.count(), 1);
}

void ConversionTest::convert_showsEveryRecord_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("suppressView");
    QTest::newRow("menu command") << u"Convert1"_s << false;
    QTest::newRow("push button") << u"Button1"_s << false;
    QTest::newRow("tool button") << u"TbConvert1"_s << false;
    QTest::newRow("progress not shown") << u"Convert1"_s << true;
}

void ConversionTest::convert_showsEveryRecord()
{
    QFETCH(QString, command);
    QFETCH(bool, suppressView);
    TForm1& window = OpenLoaded(TwoEntries);
    window.findChild<QAction*>(u"ViewSuppress1"_s)->setChecked(suppressView);
    QSignalSpy finished(&window, &TForm1::RunFinished);
    if (command == u"Convert1"_s)
        Trigger(window, command);
    else
        Click(window, command);
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    QTRY_COMPARE(finished.count(), 1);

    QCOMPARE(Memo2(window).LineCount(), 48);
    QCOMPARE(Memo2(window).Line(0), u"AUTHOR: ゆみ"_s);
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 一つめ"_s);
    QCOMPARE(Memo2(window).Line(25), u"TITLE: 二つめ"_s);
    QCOMPARE(Memo2(window).Line(47), u"--------"_s);
    QCOMPARE(Memo2(window).CaretPosition(), 0);
    QVERIFY(Memo2(window).updatesEnabled());
    QCOMPARE(Status(window), u"2記事の変換が完了しました。"_s);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

void ConversionTest::runStoppedByError_keepsRecordsSoFar()
{
    QList<TestEntry> entries = TwoEntries;
    entries[1].RawSummary = u"<summary><b>太字</b>の本文</summary>"_s;
    TForm1& window = OpenLoaded(entries);
    const convert::LoadResult loaded = convert::ExportDocument::Load(dir_.filePath(u"export.xml"_s));
    const convert::RunResult expected = convert::ConvertDocument(*loaded.Document);
    QVERIFY(expected.Error.IsError());
    ui_->Dialogs.ExpectMessage(expected.Error.Message);

    Convert(window);
    QCOMPARE(Memo2(window).LineCount(), 24);
    QCOMPARE(Memo2(window).Line(1), u"TITLE: 一つめ"_s);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
}

void ConversionTest::fileDroppedDuringRun_isLoadedWhenItEnds()
{
    TForm1& window = OpenLoaded(TwoEntries);
    const QString next = WriteFile(dir_, u"next.xml"_s, ExportXml({{.Title = u"次"_s}}));
    QSignalSpy finished(&window, &TForm1::RunFinished);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    Trigger(window, u"Convert1"_s);
    DropFiles(window, {next});
    // Nothing of the dropped file shows until the run is over.
    QCOMPARE(window.windowTitle(), u"export.xml - ペルノア"_s);
    QVERIFY2(!Status(window).contains(u"next.xml"_s), qPrintable(Status(window)));
    QCOMPARE(EnabledGroups(window), (CommandGroups{false, false, false}));
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(window.windowTitle(), u"next.xml - ペルノア"_s);
    QCOMPARE(Memo2(window).Text(), QString());
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));

    Convert(window);
    QCOMPARE(Memo2(window).LineCount(), 24);
    QCOMPARE(Status(window), u"1記事の変換が完了しました。"_s);
}

void ConversionTest::closingDuringRun_endsTheRun()
{
    QList<TestEntry> entries;
    for (int index = 0; index < 3000; ++index)
        entries << TestEntry{.Title = u"記事%1"_s.arg(index), .Body = QString(200, u'あ')};
    TForm1& window = OpenLoaded(entries);
    window.findChild<QAction*>(u"CloseQuery1"_s)->setChecked(true);
    ui_->Dialogs.ExpectYesNo(u"終了してもよいですか？"_s, true);
    Trigger(window, u"Convert1"_s);
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
}

void ConversionTest::saveAs_writesUtf8WithLineFeeds()
{
    TForm1& window = OpenLoaded({{.Title = u"題"_s, .Body = u"\u3042"_s, .Author = u"著者"_s}});
    Convert(window);
    const QString target = dir_.filePath(u"saved.txt"_s);
    ui_->Dialogs.ExpectSaveFile(target);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QCOMPARE(Status(window), u"UTF8+改行LFに変換しています。"_s);
    QVERIFY(!Memo2(window).isEnabled());
    QTRY_COMPARE(saved.count(), 1);

    QCOMPARE(ui_->Dialogs.LastFileDialog().Filter, u"UTF8テキストファイル(*.txt)"_s);
    QCOMPARE(ui_->Dialogs.LastFileDialog().DefaultSuffix, u"txt"_s);
    QCOMPARE(ui_->Dialogs.LastFileDialog().ConfirmOverwrite, true);
    const QByteArray expected = "AUTHOR: \xe8\x91\x97\xe8\x80\x85\nTITLE: \xe9\xa1\x8c\nSTATUS: Publish\n"
                                "ALLOW COMMENTS: 1\nCONVERT BREAKS: 0\nALLOW PINGS: 1\n\n"
                                "DATE: 07/04/2008 01:30:00 PM\n-----\nBODY:\n\xe3\x81\x82\n-----\n"
                                "EXTENDED BODY:\n\n-----\nEXCERPT:\n\n-----\nKEYWORDS:\n\n-----\n\n\n--------\n";
    QCOMPARE(ReadFile(target), expected);
    QCOMPARE(Status(window), u"saved.txtに保存しました。"_s);
    QVERIFY(Memo2(window).isEnabled());
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, false}));
}

// A name one step too long for the temporary file beside it: the new file cannot be made, while a
// file of that name already exists.
void ConversionTest::failedSave_keepsTheEarlierFile()
{
    TForm1& window = OpenLoaded(TwoEntries);
    Convert(window);
    const QString target = WriteFile(dir_, QString(246, u'a') + u".txt"_s, "earlier file\n");
    const QString expectedMessage = convert::WriteExportFile(target, Memo2(window).Text()).Message;
    QVERIFY(!expectedMessage.isEmpty());
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
    ui_->Dialogs.ExpectSaveFile(target);
    ui_->Dialogs.ExpectMessage(expectedMessage);
    QSignalSpy saved(&window, &TForm1::SaveFinished);
    Trigger(window, u"SaveAs1"_s);
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QCOMPARE(ReadFile(target), QByteArray("earlier file\n"));
    QVERIFY(Memo2(window).isEnabled());
    QCOMPARE(Memo2(window).LineCount(), 48);
    QVERIFY(GroupsAgree(window));
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

void ConversionTest::cancelledSave_changesNothing()
{
    TForm1& window = OpenLoaded(TwoEntries);
    Convert(window);
    ui_->Dialogs.ExpectSaveFile(std::nullopt);
    Trigger(window, u"SaveAs1"_s);
    QCOMPARE(Status(window), u"2記事の変換が完了しました。"_s);
    QVERIFY(Memo2(window).isEnabled());
    QCOMPARE(EnabledGroups(window), (CommandGroups{true, true, true}));
}

QTEST_MAIN(ConversionTest)
#include "ConversionTest.moc"
