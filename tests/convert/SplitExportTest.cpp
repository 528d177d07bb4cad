// The writer of split import files on its own: where the parts are cut, how they take the place of
// earlier files, and what a run that fails leaves.
#include "SplitExport.h"

#include "ExportWriter.h"
#include "FullDisk.h"
#include "SameFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using convert::ConvertError;
using convert::SplitExportWriter;
using convert::SplitLimits;
using testsupport::ReadAll;

namespace {

// A record of exactly size bytes (at least 20), ending in the separator.
QByteArray Record(char mark, qsizetype size)
{
    const QByteArray head = QByteArray("TITLE: ") + mark + "\n";
    const QByteArray end = "\n--------\n";
    return head + QByteArray(size - head.size() - end.size(), mark) + end;
}

class SplitExportTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    void WriteFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Every name in the folder, hidden ones too.
    QStringList Names() const
    {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir_;
};

struct CutCase
{
    const char* Name;
    SplitLimits Limits;
    std::vector<qsizetype> Records;  // the size of each record, in order
    std::vector<int> RecordsPerPart; // what each part holds
    std::vector<bool> Oversized;     // per part
};

TEST_F(SplitExportTest, CutsBetweenRecordsAtTheLimits)
{
    const CutCase cases[] = {
        // A record that fills the part to the byte stays in it; the next one starts a new part.
        {"record fills the limit exactly", {0, 100}, {60, 40, 40}, {2, 1}, {false, false}},
        {"one byte over the limit", {0, 100}, {60, 41, 40}, {1, 2}, {false, false}},
        {"a record alone over the limit", {0, 100}, {30, 150, 30}, {1, 1, 1}, {false, true, false}},
        {"entries", {2, 0}, {30, 30, 30, 30, 30}, {2, 2, 1}, {false, false, false}},
        {"entries and bytes", {3, 100}, {30, 30, 30, 30}, {3, 1}, {false, false}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_s);
        QByteArray all;
        std::vector<QByteArray> records;
        for (size_t i = 0; i < c.Records.size(); ++i) {
            records.push_back(Record(char('a' + i), c.Records[i]));
            all += records.back();
        }
        SplitExportWriter writer(path, c.Limits);
        ASSERT_FALSE(writer.Write(all).IsError());
        ASSERT_FALSE(writer.Commit().IsError());
        ASSERT_EQ(writer.Parts().size(), c.RecordsPerPart.size());
        size_t record = 0;
        for (size_t part = 0; part < c.RecordsPerPart.size(); ++part) {
            QByteArray expected;
            for (int i = 0; i < c.RecordsPerPart[part]; ++i)
                expected += records[record++];
            const convert::SplitPart& written = writer.Parts()[part];
            EXPECT_EQ(written.Path, convert::SplitPartPath(path, int(part) + 1));
            EXPECT_EQ(ReadAll(written.Path), expected);
            EXPECT_EQ(written.Records, c.RecordsPerPart[part]);
            EXPECT_EQ(written.Bytes, expected.size());
            EXPECT_EQ(written.Oversized, c.Oversized[part]);
        }
        EXPECT_FALSE(QFileInfo::exists(convert::SplitPartPath(path, int(c.RecordsPerPart.size()) + 1)));
    }
}

// The separator "\n--------\n" may come cut anywhere between two writes, or a byte at a time: the
// parts are the same.
TEST_F(SplitExportTest, FindsASeparatorCutBetweenTwoWrites)
{
    const QByteArray all = Record('a', 40) + Record('b', 40) + Record('c', 40);
    for (qsizetype cut = 0; cut <= all.size(); ++cut) {
        SCOPED_TRACE(cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_s);
        SplitExportWriter writer(path, {1, 0});
        ASSERT_FALSE(writer.Write(QByteArrayView(all).first(cut)).IsError());
        ASSERT_FALSE(writer.Write(QByteArrayView(all).sliced(cut)).IsError());
        ASSERT_FALSE(writer.Commit().IsError());
        ASSERT_EQ(writer.Parts().size(), 3u);
        EXPECT_EQ(ReadAll(convert::SplitPartPath(path, 2)), Record('b', 40));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_s);
    SplitExportWriter writer(path, {1, 0});
    for (const char byte : all)
        ASSERT_FALSE(writer.Write(QByteArrayView(&byte, 1)).IsError());
    ASSERT_FALSE(writer.Commit().IsError());
    EXPECT_EQ(writer.Parts().size(), 3u);
    EXPECT_EQ(ReadAll(convert::SplitPartPath(path, 3)), Record('c', 40));
}

// No part is in place before Commit, and a writer let go of without it leaves the folder as it was.
TEST_F(SplitExportTest, PutsNoPartInPlaceBeforeCommit)
{
    WriteFile(u"out-001.txt"_s, "earlier 1");
    const QStringList before = Names();
    {
        SplitExportWriter writer(Path(u"out.txt"_s), {1, 0});
        ASSERT_FALSE(writer.Write(Record('a', 30) + Record('b', 30)).IsError());
        EXPECT_EQ(ReadAll(Path(u"out-001.txt"_s)), "earlier 1");
        EXPECT_FALSE(QFileInfo::exists(Path(u"out-002.txt"_s)));
    }
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadAll(Path(u"out-001.txt"_s)), "earlier 1");
}

// An earlier run wrote five parts; this one writes two. Its parts 3 to 5 would be taken for this
// run's: the run is refused before any part is put in place, naming them.
TEST_F(SplitExportTest, RefusesWhileAnEarlierRunsLaterPartsAreThere)
{
    for (int part = 1; part <= 5; ++part)
        WriteFile(u"out-%1.txt"_s.arg(part, 3, 10, QChar(u'0')), "earlier");
    WriteFile(u"out-0009.txt"_s, "not a part"); // spelled as no run spells it
    WriteFile(u"other.txt"_s, "someone else's");
    const QStringList before = Names();

    SplitExportWriter writer(Path(u"out.txt"_s), {1, 0});
    ASSERT_FALSE(writer.Write(Record('a', 30) + Record('b', 30)).IsError());
    const ConvertError error = writer.Commit();

    EXPECT_EQ(error.Kind, convert::ErrorKind::OutputFailed);
    EXPECT_EQ(error.Message,
              u"前に分けて書き出したらしいファイルが残っています: 「%1」、「%2」、「%3」\n"
              "今回は 2 個のファイルに分けるので、このままでは前の記事が混ざります。消すか別の名前を指定してから、"
              "もう一度書き出してください (どのファイルも書き換えていません)。"_s.arg(
                  Path(u"out-003.txt"_s), Path(u"out-004.txt"_s), Path(u"out-005.txt"_s)));
    EXPECT_EQ(error.Path, Path(u"out-003.txt"_s));
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadAll(Path(u"out-001.txt"_s)), "earlier");
}

// Parts this program wrote a moment ago (a first pass, split again after a rewrite) that the new
// pass has no part for are removed with the new parts in place.
TEST_F(SplitExportTest, RemovesTheFirstPassesPartsItHasNoPartFor)
{
    SplitExportWriter first(Path(u"out.txt"_s), {1, 0});
    ASSERT_FALSE(first.Write(Record('a', 30) + Record('b', 30) + Record('c', 30)).IsError());
    ASSERT_FALSE(first.Commit().IsError());

    SplitExportWriter second(Path(u"out.txt"_s), {2, 0});
    second.MayReplace(first.PartPaths());
    ASSERT_FALSE(second.Write(Record('a', 30) + Record('b', 30) + Record('c', 30)).IsError());
    ASSERT_FALSE(second.Commit().IsError());

    EXPECT_EQ(Names(), (QStringList{u"out-001.txt"_s, u"out-002.txt"_s}));
    EXPECT_EQ(ReadAll(Path(u"out-001.txt"_s)), Record('a', 30) + Record('b', 30));
}

// A part's name that is a link is replaced by the part: the file it points to is never written, and
// one part never lands on another.
TEST_F(SplitExportTest, ReplacesALinkRatherThanWritingThroughIt)
{
    WriteFile(u"elsewhere.txt"_s, "keep me");
    ASSERT_TRUE(QFile::link(Path(u"elsewhere.txt"_s), Path(u"out-001.txt"_s)));
    ASSERT_TRUE(QFile::link(Path(u"out-001.txt"_s), Path(u"out-002.txt"_s)));

    SplitExportWriter writer(Path(u"out.txt"_s), {1, 0});
    ASSERT_FALSE(writer.Write(Record('a', 30) + Record('b', 30)).IsError());
    ASSERT_FALSE(writer.Commit().IsError());

    EXPECT_EQ(ReadAll(Path(u"elsewhere.txt"_s)), "keep me");
    for (const auto& [name, mark] : {std::pair{u"out-001.txt"_s, 'a'}, std::pair{u"out-002.txt"_s, 'b'}}) {
        EXPECT_FALSE(QFileInfo(Path(name)).isSymLink());
        EXPECT_EQ(ReadAll(Path(name)), Record(mark, 30));
    }
}

// The export named as a part, by its own name or through a link, whether this run would write that
// part or leave it as a later one: refused at once, the export untouched.
TEST_F(SplitExportTest, RefusesAPartThatIsTheExport)
{
    const struct
    {
        const char* Name;
        QString ExportName;
        QString LinkName; // empty: the export itself is named as a part
    } cases[] = {
        {"the first part", u"blog-001.xml"_s, {}},
        {"a later part", u"blog-007.xml"_s, {}},
        {"a link to it", u"export.xml"_s, u"blog-002.xml"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString exportPath = dir.filePath(c.ExportName);
        {
            QFile file(exportPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<export/>");
        }
        QString over = exportPath;
        if (!c.LinkName.isEmpty()) {
            over = dir.filePath(c.LinkName);
            ASSERT_TRUE(QFile::link(exportPath, over));
        }
        const convert::InputCheck isInput = [&](const QString& path) { return convert::IsSameFile(path, exportPath); };
        const QString path = dir.filePath(u"blog.xml"_s);
        EXPECT_EQ(convert::SplitPartOverInput(path, isInput), over);

        SplitExportWriter writer(path, {1, 0}, isInput);
        const ConvertError error = writer.Write(Record('a', 30) + Record('b', 30) + Record('c', 30));
        EXPECT_EQ(error.Kind, convert::ErrorKind::OutputFailed);
        EXPECT_EQ(error.Message, convert::SameFileRefusal(over));
        EXPECT_EQ(ReadAll(exportPath), "<export/>");
        EXPECT_TRUE(writer.Commit().IsError());
        EXPECT_EQ(ReadAll(exportPath), "<export/>");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"blog-003.xml"_s)));
    }
}

TEST_F(SplitExportTest, ListsTheFilesNamedAsPartsInTheirOrder)
{
    for (const QString& name : {u"out-010.txt"_s, u"out-002.txt"_s, u"out-1000.txt"_s, u"out-0003.txt"_s,
                                u"out-002.txt.bak"_s, u"out-abc.txt"_s, u"out-000.txt"_s, u"xout-004.txt"_s})
        WriteFile(name, "x");
    EXPECT_EQ(convert::ExistingSplitParts(Path(u"out.txt"_s)),
              (QStringList{Path(u"out-002.txt"_s), Path(u"out-010.txt"_s), Path(u"out-1000.txt"_s)}));
    EXPECT_EQ(convert::ExistingSplitParts(Path(u"none.txt"_s)), QStringList());
    EXPECT_EQ(convert::ExistingSplitParts(Path(u"missing/out.txt"_s)), QStringList());
}

TEST(SplitPartNames, NamesOnePartOrTheFirstAndLastWithTheirCount)
{
    EXPECT_EQ(convert::SplitPartNames({}), QString());
    EXPECT_EQ(convert::SplitPartNames({u"/d/blog-001.txt"_s}), u"blog-001.txt"_s);
    EXPECT_EQ(convert::SplitPartNames({u"/d/blog-001.txt"_s, u"/d/blog-002.txt"_s, u"/d/blog-003.txt"_s}),
              u"blog-001.txt から blog-003.txt までの 3 個のファイル"_s);
}

// The disk fills up while the fourth part is written: nothing takes the place of the earlier parts,
// and no file of the run is left behind.
TEST_F(SplitExportTest, LeavesWhatWasThereWhenTheDiskFillsHalfWay)
{
    FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Problem().toStdString();
    const QString path = disk.Path() + u"/out.txt"_s;
    disk.Write(u"out-001.txt"_s, "earlier 1");
    disk.Write(u"out-002.txt"_s, "earlier 2");
    disk.FillLeaving(3 * 8192);
    const QStringList before =
        QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    ConvertError error;
    {
        SplitExportWriter writer(path, {1, 0});
        for (char mark = 'a'; mark <= 'f' && !error.IsError(); ++mark)
            error = writer.Write(Record(mark, 8000));
        if (!error.IsError())
            error = writer.Commit();
        ASSERT_EQ(error.Kind, convert::ErrorKind::OutputFailed);
        EXPECT_GE(writer.Parts().size(), 3u);
        EXPECT_EQ(error.Path, writer.Parts().back().Path);
    }
    EXPECT_EQ(error.Message, convert::WriteFailureMessage(error.Path, u"ディスクの空きが足りません"_s));
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              before);
    EXPECT_EQ(ReadAll(disk.Path() + u"/out-001.txt"_s), "earlier 1");
    EXPECT_EQ(ReadAll(disk.Path() + u"/out-002.txt"_s), "earlier 2");
}

} // namespace
