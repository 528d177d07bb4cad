// Inputs the fuzzers found: each must load (or fail with a message) through both readers and the
// window's index without a crash, a hang or a leak.
#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportIndex.h"
#include "ExportWriter.h"
#include "StreamConversion.h"
#include "XmlTree.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void Walk(const convert::XmlTreeNode& node, int depth, int& budget)
{
    if (--budget < 0 || depth > 300)
        return;
    (void)node.Name();
    (void)node.Value(200);
    (void)node.Attributes();
    for (const convert::XmlTreeNode& child : node.Children())
        Walk(child, depth + 1, budget);
}

TEST(FuzzRegression, EveryKeptInputEndsWithAResultOrAMessage)
{
    const QDir folder(testsupport::DataPath("fuzz"));
    const QStringList inputs = folder.entryList(QDir::Files, QDir::Name);
    for (const QString& name : inputs) {
        if (name == u"README.md"_s)
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString path = folder.filePath(name);
        const convert::LoadResult loaded = convert::ExportDocument::Load(path);
        if (loaded.Document) {
            int budget = 20000;
            Walk(loaded.Document->Tree(), 0, budget);
            const convert::RunResult run = convert::ConvertDocument(*loaded.Document);
            EXPECT_EQ(run.Error.IsError(), !run.Error.Message.isEmpty());
        } else {
            EXPECT_FALSE(loaded.Error.Message.isEmpty());
        }
        const testsupport::StreamOutput streamed = testsupport::StreamFile(path);
        EXPECT_EQ(streamed.Result.Error.IsError(), !streamed.Result.Error.Message.isEmpty());
        EXPECT_EQ(streamed.Result.Error.Kind == convert::ErrorKind::None, loaded.Error.Kind == convert::ErrorKind::None)
            << streamed.Result.Error.Message.toStdString() << " / " << loaded.Error.Message.toStdString();
    }
}

// The window's index of every kept input: it fails as the stream fails, every entry it stores reads
// again from the file, and its pieces convert to what one streaming run gives. Broke: an export
// declared UTF-7 indexed, and its entries read again as nothing.
TEST(FuzzRegression, EveryKeptInputIndexesAsItStreams)
{
    const QDir folder(testsupport::DataPath("fuzz"));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (name == u"README.md"_s)
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString path = folder.filePath(name);
        const testsupport::StreamOutput streamed = testsupport::StreamFile(path);
        convert::IndexHooks everyEntry;
        everyEntry.PieceLength = 1;
        const convert::IndexResult built = convert::ExportIndex::Build(path, everyEntry);
        if (!built.Index) {
            EXPECT_FALSE(built.Error.Message.isEmpty());
            EXPECT_TRUE(streamed.Result.Error.IsError());
            continue;
        }
        const convert::ExportIndex& index = *built.Index;
        for (const convert::XmlTreeNode& top : index.Tree().Children()) {
            for (const convert::XmlTreeNode& level : top.Children()) {
                const int list = index.ListOf(level);
                for (int position = 0; list >= 0 && position < index.ChildCount(list); ++position) {
                    const convert::IndexChild child = index.Child(list, position);
                    if (child.IsStored()) {
                        EXPECT_FALSE(index.Parse(list, child.Element)->Node().IsNull()) << position;
                    }
                }
            }
        }
        const convert::RunResult pieces = convert::ConvertIndexedExport(index, {});
        EXPECT_EQ(pieces.Error.Message, streamed.Result.Error.Message);
        EXPECT_EQ(convert::ToExportBytes(pieces.Text), streamed.Bytes);
    }
}

} // namespace
