// One pass over an export for the window: the index the preview reads and the records a run hands
// over come from the same reading of the file.
#include "ConversionRun.h"
#include "ExportIndex.h"
#include "ExportWriter.h"
#include "PreparedConversion.h"
#include "StreamConversion.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <libxml/tree.h>

#include <utime.h>

using namespace Qt::Literals::StringLiterals;
using convert::ExportIndex;
using convert::PreparedConversion;
using testsupport::DataPath;
using testsupport::ReadAll;
using testsupport::WriteTempFile;

namespace {

// An export of many entries on many lines: every note, pictures, a namespace declared above the
// container and, when refusedAt is positive, a field that is not text at that entry.
QByteArray ManyEntries(int entries, int refusedAt = 0)
{
    QByteArray body;
    for (int i = 1; i <= entries; ++i) {
        const QByteArray number = QByteArray::number(i);
        if (i == refusedAt) {
            body += "<entry><title>太字</title><summary><b>太字</b></summary></entry>\n";
            continue;
        }
        switch (i % 3) {
        case 0:
            body += "  <entry>\r\n<title></title>\r\n<summary>飛ばす</summary>\r\n</entry>\r\n";
            break;
        case 1:
            body += "  <entry m:id=\"" + number + "\">\r\n    <name>山田</name>\r\n    <title>記事 " + number +
                    "</title>\r\n    <summary>一行め\r\n-----\r\n二行め &amp;amp; 三行め</summary>\r\n"
                    "    <relese_dtime>2008-07-04 13:30:00</relese_dtime>\r\n    <img_file1>photo/" +
                    number + ".jpg</img_file1>\r\n  </entry>\r\n";
            break;
        default:
            body += "<entry><title>日付なし\n" + number + "</title><summary><![CDATA[<p>行</p>]]></summary>" +
                    "<!-- note --><tags><tag>x</tag></tags></entry>\n";
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<export xmlns:m=\"urn:m\">\r\n<!-- before -->\r\n"
           "<entries>\r\n" +
           body + "</entries>\r\n<footer><a>tail</a></footer>\r\n</export>\r\n";
}

// The fixture with its list of entries repeated, so that the file is read in many pieces.
QByteArray Repeated(const QByteArray& file, int times)
{
    const qsizetype begin = file.indexOf("<entries>") + 9;
    const qsizetype end = file.indexOf("</entries>");
    if (begin < 9 || end < begin)
        return {};
    return file.left(begin) + file.mid(begin, end - begin).repeated(times) + file.mid(end);
}

// What the run hands over: records, counts, notes, error.
struct Outcome
{
    QByteArray Bytes;
    convert::RunCounts Counts;
    size_t Notes = 0;
    convert::ConvertError Error;
};

void ExpectSame(const Outcome& handed, const Outcome& streamed)
{
    EXPECT_EQ(handed.Bytes, streamed.Bytes);
    EXPECT_EQ(handed.Counts.EntryCount, streamed.Counts.EntryCount);
    EXPECT_EQ(handed.Counts.ConvertedCount, streamed.Counts.ConvertedCount);
    EXPECT_EQ(handed.Counts.SkippedCount, streamed.Counts.SkippedCount);
    EXPECT_EQ(handed.Counts.UndatedCount, streamed.Counts.UndatedCount);
    EXPECT_EQ(handed.Notes, streamed.Notes);
    EXPECT_EQ(handed.Error.Kind, streamed.Error.Kind);
    EXPECT_EQ(handed.Error.Message, streamed.Error.Message);
}

// The command line's conversion of path, records as the saved file has them.
Outcome Streamed(const QString& path)
{
    Outcome outcome;
    std::vector<convert::EntryNote> notes;
    convert::StreamHooks hooks;
    hooks.ConvertBesideParse = false;
    hooks.Notes = &notes;
    hooks.WriteRecords = [&outcome](QByteArrayView bytes) {
        outcome.Bytes += bytes;
        return convert::ConvertError();
    };
    const convert::StreamResult result = convert::ConvertExportFile(path, hooks);
    outcome.Counts = result.Counts;
    outcome.Notes = notes.size();
    outcome.Error = result.Error;
    return outcome;
}

struct PassCase
{
    std::string Name;
    QByteArray Bytes;
};

class IndexPassRecords : public testing::TestWithParam<PassCase>
{
};

// Index and records from one reading: the records are those the command line writes, and the
// preview's index is the one a reading of its own gives.
TEST_P(IndexPassRecords, AreTheCommandLines)
{
    const QString path = WriteTempFile(GetParam().Bytes, QString::fromStdString(GetParam().Name) + u".xml"_s);
    const Outcome streamed = Streamed(path);

    const std::shared_ptr<PreparedConversion> prepared = PreparedConversion::FromIndexBuild(path);
    convert::IndexHooks hooks;
    hooks.Entries = prepared->Taker();
    hooks.PieceLength = 4096;
    const convert::IndexResult built = ExportIndex::Build(path, hooks);
    ASSERT_NE(built.Index, nullptr) << built.Error.Message.toStdString();
    convert::IndexHooks aloneHooks;
    aloneHooks.PieceLength = 4096;
    const convert::IndexResult alone = ExportIndex::Build(path, aloneHooks);
    ASSERT_NE(alone.Index, nullptr);
    EXPECT_EQ(built.Index->EntryCount(), alone.Index->EntryCount());
    EXPECT_EQ(built.Index->EntryPieces().size(), alone.Index->EntryPieces().size());

    convert::RunHooks run;
    run.KeepPictures = false;
    convert::RunResult result;
    ASSERT_TRUE(prepared->HandOver(*built.Index, run, result));
    Outcome handed{convert::ToExportBytes(result.Text), result.Counts, result.Notes.size(), result.Error};
    ExpectSame(handed, streamed);

    // The run over the index takes them.
    result = convert::ConvertIndexedExport(*built.Index, run, convert::RecordForm::MovableType, prepared.get());
    handed = {convert::ToExportBytes(result.Text), result.Counts, result.Notes.size(), result.Error};
    ExpectSame(handed, streamed);
}

// Records kept by the caller in the form the window shows them: a run only tells how far they go,
// and they save to the command line's bytes. A run that cannot take them that way (no KeptText)
// converts the file again, to the same records.
TEST_P(IndexPassRecords, KeptByTheCallerAreTheCommandLines)
{
    const QString path = WriteTempFile(GetParam().Bytes, QString::fromStdString(GetParam().Name) + u".xml"_s);
    const Outcome streamed = Streamed(path);

    QString kept;
    int blocks = 0;
    const std::shared_ptr<PreparedConversion> prepared =
        PreparedConversion::FromIndexBuild(path, [&kept, &blocks](QStringView text) {
            kept += text;
            ++blocks;
            return true;
        });
    convert::IndexHooks hooks;
    hooks.Entries = prepared->Taker();
    hooks.PieceLength = 4096;
    const convert::IndexResult built = ExportIndex::Build(path, hooks);
    ASSERT_NE(built.Index, nullptr) << built.Error.Message.toStdString();
    EXPECT_TRUE(prepared->KeepsTextElsewhere());
    EXPECT_TRUE(prepared->IsReadyFor(*built.Index));
    // Kept a block at a time, not a record at a time.
    EXPECT_LE(blocks, int(kept.size() / (128 * 1024)) + 1);

    convert::RunHooks run;
    run.KeepPictures = false;
    std::vector<qsizetype> told;
    run.KeptText = [&told](qsizetype length) { told.push_back(length); };
    run.WrittenText = [](QStringView) { ADD_FAILURE() << "the records kept were written again"; };
    const convert::RunResult result =
        convert::ConvertIndexedExport(*built.Index, run, convert::RecordForm::MovableType, prepared.get());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    const qsizetype length = told.empty() ? 0 : told.back();
    EXPECT_EQ(length, kept.size());
    EXPECT_TRUE(result.Text.isEmpty());
    ExpectSame(
        {convert::ToExportBytes(QStringView(kept).first(length)), result.Counts, result.Notes.size(), result.Error},
        streamed);

    convert::RunHooks again;
    again.KeepPictures = false;
    const convert::RunResult converted =
        convert::ConvertIndexedExport(*built.Index, again, convert::RecordForm::MovableType, prepared.get());
    ExpectSame({convert::ToExportBytes(converted.Text), converted.Counts, converted.Notes.size(), converted.Error},
               streamed);
}

std::vector<PassCase> PassCases()
{
    std::vector<PassCase> cases = {
        {"many_entries", ManyEntries(2000)},
        // The run stops at the refused field with the records before it; the index reads on.
        {"refused_half_way", ManyEntries(600, 300)},
        {"refused_first", ManyEntries(5, 1)},
        {"no_entries", "<export><entries/><footer>x</footer></export>"},
        {"entries_only_in_the_first_list", "<export><entries><entry><title>a</title></entry></entries>"
                                           "<entries><entry><title>b</title></entry></entries></export>"},
    };
    for (const char* fixture : {"cp932-marks.xml", "euc-jp.xml", "utf16.xml"}) {
        const QByteArray bytes = ReadAll(DataPath(fixture));
        const QByteArray name = QByteArray(fixture).replace('-', '_').replace(".xml", "");
        cases.push_back({name.toStdString(), bytes});
    }
    cases.push_back({"cp932_long", Repeated(ReadAll(DataPath("cp932-marks.xml")), 800)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exports, IndexPassRecords, testing::ValuesIn(PassCases()),
                         [](const testing::TestParamInfo<PassCase>& info) { return info.param.Name; });

// Takes the entries the way a run must rely on: each once, in order, unlinked, and the end once.
class CountingTaker : public convert::EntryTaker
{
public:
    void Take(_xmlNode* entry, int entryNumber) override
    {
        numbers.push_back(entryNumber);
        unlinked = unlinked && !entry->parent && !entry->next && !entry->prev;
        xmlFreeNode(entry);
    }
    void Finish() override { ++finished; }

    std::vector<int> numbers;
    bool unlinked = true;
    int finished = 0;
};

struct EndCase
{
    const char* Name;
    QByteArray Bytes; // empty: the file does not exist
    int CancelAt = 0; // the piece of the file before which the reading is cancelled; 0: never
    qint64 ReadLimit = 0;
    int Taken = -1; // entries taken; -1: some, fewer than all
    convert::ErrorKind Error = convert::ErrorKind::None;
};

TEST(IndexPassEntries, GoOnceInOrderAndTheEndIsToldOnce)
{
    const QByteArray many = ManyEntries(3000);
    const QByteArray broken = ManyEntries(3000).replace("<entry m:id=\"1501\">", "<entry m:id=\"1501\"><oops>");
    const EndCase cases[] = {
        {"read whole", many, 0, 0, 3000},
        {"missing", {}, 0, 0, 0, convert::ErrorKind::Unreadable},
        {"malformed half-way", broken, 0, 0, -1, convert::ErrorKind::NotWellFormed},
        {"cancelled", many, 3, 0, -1, convert::ErrorKind::Cancelled},
        {"first look", many, 0, 64 * 1024, -1},
        {"not an export", "<export/>", 0, 0, 0, convert::ErrorKind::NoContainer},
    };
    for (const EndCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const QString path =
            test.Bytes.isEmpty() ? QDir(testsupport::TempDir()).filePath(u"absent.xml"_s) : WriteTempFile(test.Bytes);
        CountingTaker taker;
        convert::IndexHooks hooks;
        hooks.Entries = &taker;
        hooks.ReadLimit = test.ReadLimit;
        int asked = 0;
        hooks.IsCancelled = [&asked, &test] { return ++asked == test.CancelAt; };
        const convert::IndexResult built = ExportIndex::Build(path, hooks);
        EXPECT_EQ(built.Error.Kind, test.Error) << built.Error.Message.toStdString();
        EXPECT_EQ(taker.finished, 1);
        EXPECT_TRUE(taker.unlinked);
        for (size_t i = 0; i < taker.numbers.size(); ++i)
            ASSERT_EQ(taker.numbers[i], int(i) + 1);
        if (test.Taken >= 0) {
            EXPECT_EQ(int(taker.numbers.size()), test.Taken);
        } else {
            EXPECT_GT(taker.numbers.size(), 0u);
            EXPECT_LT(taker.numbers.size(), 3000u);
        }
        if (built.Index) {
            EXPECT_EQ(built.Index->EntryCount(), int(taker.numbers.size()));
        }
    }
}

// A pass that stopped before the end (a first look) or whose preparation was stopped hands
// nothing over: the run converts the file again and gives every record.
TEST(IndexPassRecords, HandsNothingOverFromAPassThatDidNotFinish)
{
    const QString path = WriteTempFile(ManyEntries(3000));
    const Outcome streamed = Streamed(path);
    convert::RunHooks run;
    run.KeepPictures = false;

    const std::shared_ptr<PreparedConversion> firstLook = PreparedConversion::FromIndexBuild(path);
    convert::IndexHooks hooks;
    hooks.Entries = firstLook->Taker();
    hooks.ReadLimit = 64 * 1024;
    const convert::IndexResult part = ExportIndex::Build(path, hooks);
    ASSERT_NE(part.Index, nullptr);
    ASSERT_FALSE(part.Index->IsComplete());
    convert::RunResult refused;
    EXPECT_FALSE(firstLook->HandOver(*part.Index, run, refused));
    EXPECT_TRUE(refused.Text.isEmpty());

    const std::shared_ptr<PreparedConversion> stopped = PreparedConversion::FromIndexBuild(path);
    hooks = {};
    hooks.Entries = stopped->Taker();
    int asked = 0;
    hooks.IsCancelled = [&asked, &stopped] {
        if (++asked == 3)
            stopped->Stop();
        return false;
    };
    const convert::IndexResult whole = ExportIndex::Build(path, hooks);
    ASSERT_NE(whole.Index, nullptr);
    EXPECT_FALSE(stopped->HandOver(*whole.Index, run, refused));
    const convert::RunResult again =
        convert::ConvertIndexedExport(*whole.Index, run, convert::RecordForm::MovableType, stopped.get());
    ExpectSame({convert::ToExportBytes(again.Text), again.Counts, again.Notes.size(), again.Error}, streamed);
}

// A run stopped part of the way over records kept by the caller tells where the last record handed
// over ends, and counts only the entries up to it.
TEST(IndexPassRecords, KeptTextStoppedPartWayEndsAfterARecord)
{
    const QString path = WriteTempFile(ManyEntries(3000));
    const Outcome streamed = Streamed(path);
    QString kept;
    const std::shared_ptr<PreparedConversion> prepared =
        PreparedConversion::FromIndexBuild(path, [&kept](QStringView text) {
            kept += text;
            return true;
        });
    convert::IndexHooks hooks;
    hooks.Entries = prepared->Taker();
    const convert::IndexResult built = ExportIndex::Build(path, hooks);
    ASSERT_NE(built.Index, nullptr);

    convert::RunHooks run;
    run.KeepPictures = false;
    int reached = 0;
    run.Progress = [&reached](const convert::RunProgress& progress) { reached = progress.EntryIndex; };
    run.IsCancelled = [&reached] { return reached >= 1000; };
    qsizetype length = -1;
    run.KeptText = [&length](qsizetype told) { length = told; };
    const convert::RunResult result =
        convert::ConvertIndexedExport(*built.Index, run, convert::RecordForm::MovableType, prepared.get());
    EXPECT_EQ(result.Error.Kind, convert::ErrorKind::Cancelled);
    EXPECT_EQ(result.Counts.EntryCount, 1000);
    ASSERT_GT(length, 0);
    ASSERT_LT(length, kept.size());
    EXPECT_TRUE(QStringView(kept).first(length).endsWith(u"\r\n--------\r\n"_s));
    const QByteArray saved = convert::ToExportBytes(QStringView(kept).first(length));
    EXPECT_TRUE(streamed.Bytes.startsWith(saved));
    EXPECT_EQ(saved.count("\n--------\n"), result.Counts.ConvertedCount);
}

// A keeper that could not keep a block (a full disk, say) gives the preparation up: nothing is
// handed over, and the run converts the file again.
TEST(IndexPassRecords, KeptTextRefusedIsConvertedAgain)
{
    const QString path = WriteTempFile(ManyEntries(12000)); // records of several blocks
    const Outcome streamed = Streamed(path);
    int blocks = 0;
    const std::shared_ptr<PreparedConversion> prepared =
        PreparedConversion::FromIndexBuild(path, [&blocks](QStringView) { return ++blocks < 2; });
    convert::IndexHooks hooks;
    hooks.Entries = prepared->Taker();
    const convert::IndexResult built = ExportIndex::Build(path, hooks);
    ASSERT_NE(built.Index, nullptr);
    EXPECT_EQ(blocks, 2); // nothing more was offered once a block was refused
    EXPECT_FALSE(prepared->IsReadyFor(*built.Index));

    convert::RunHooks run;
    run.KeepPictures = false;
    bool told = false;
    run.KeptText = [&told](qsizetype) { told = true; };
    QString written;
    run.WrittenText = [&written](QStringView text) { written += text; };
    const convert::RunResult result =
        convert::ConvertIndexedExport(*built.Index, run, convert::RecordForm::MovableType, prepared.get());
    EXPECT_FALSE(told);
    ExpectSame({convert::ToExportBytes(written), result.Counts, result.Notes.size(), result.Error}, streamed);
}

// Broke when the records came from a file edited while it was read: the edit (same size, the time
// put back) is noticed, and neither the records prepared nor a run give anything of it.
TEST(IndexPassRecords, RefusesAFileChangedWhileItWasRead)
{
    const QByteArray bytes = ManyEntries(3000);
    const QString path = WriteTempFile(bytes);
    const std::shared_ptr<PreparedConversion> prepared = PreparedConversion::FromIndexBuild(path);
    convert::IndexHooks hooks;
    hooks.Entries = prepared->Taker();
    int asked = 0;
    hooks.IsCancelled = [&] {
        if (++asked != 3)
            return false;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(bytes).replace("記事", "日記"));
        file.close();
        struct utimbuf times = {1000000000, 1000000000};
        EXPECT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
        return false;
    };
    const convert::IndexResult built = ExportIndex::Build(path, hooks);
    ASSERT_NE(built.Index, nullptr);
    ASSERT_GE(asked, 3);

    convert::RunHooks run;
    run.KeepPictures = false;
    convert::RunResult handed;
    EXPECT_FALSE(prepared->HandOver(*built.Index, run, handed));
    EXPECT_TRUE(handed.Text.isEmpty());
    const convert::RunResult result =
        convert::ConvertIndexedExport(*built.Index, run, convert::RecordForm::MovableType, prepared.get());
    EXPECT_EQ(result.Error.Message, u"「"_s + QDir::toNativeSeparators(path) +
                                        u"」は読込んだ後に変更されています。もう一度読込んでください。"_s);
    EXPECT_TRUE(result.Text.isEmpty());
}

} // namespace
