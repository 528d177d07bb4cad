// Inputs the fuzzers found: each must load (or fail with a message) through both readers without a
// crash, a hang or a leak.
#include "ConversionRun.h"
#include "ExportDocument.h"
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

} // namespace
