// The window's path: the export indexed in one pass, its entries read again one by one as the
// preview reads them when opened, and converted in pieces cut at every entry on two threads. The
// pieces must give exactly what one streaming run over the file gives: the same records, counts,
// notes with their lines, and the same first error.

#include "ConversionRun.h"
#include "ExportIndex.h"
#include "StreamConversion.h"
#include "TreeWalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// What a run gives, as one text to compare.
QString Outcome(const QString& text, const convert::RunCounts& counts, const std::vector<convert::EntryNote>& notes,
                const convert::ConvertError& error)
{
    QString out = text;
    out += QStringLiteral("counts %1 %2 %3 %4\n")
               .arg(counts.EntryCount)
               .arg(counts.ConvertedCount)
               .arg(counts.SkippedCount)
               .arg(counts.UndatedCount);
    for (const convert::EntryNote& note : notes)
        out += QStringLiteral("note %1 %2 %3 %4\n")
                   .arg(int(note.NoteKind))
                   .arg(note.EntryNumber)
                   .arg(note.Line)
                   .arg(note.Title);
    return out + QStringLiteral("error %1 %2\n").arg(int(error.Kind)).arg(error.Message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        convert::WorkPool().SetThreadCount(2); // the pieces run side by side
        return QDir::temp().filePath(
            QStringLiteral("perunoa-index-fuzz-%1.xml").arg(QCoreApplication::applicationPid()));
    }();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    convert::IndexHooks everyEntry;
    everyEntry.PieceLength = 1;
    const convert::IndexResult built = convert::ExportIndex::Build(path, everyEntry);
    if (!built.Index) {
        if (built.Error.Message.isEmpty())
            __builtin_trap();
        return 0;
    }
    const convert::ExportIndex& index = *built.Index;
    int budget = 20000;
    fuzz::Walk(index.Tree(), 0, budget);
    for (const convert::XmlTreeNode& top : index.Tree().Children()) {
        for (const convert::XmlTreeNode& level : top.Children()) {
            const int list = index.ListOf(level);
            for (int position = 0; list >= 0 && position < std::min(index.ChildCount(list), 200); ++position) {
                const convert::IndexChild child = index.Child(list, position);
                if (!child.IsStored())
                    continue;
                const auto parsed = index.Parse(list, child.Element);
                if (parsed->Node().IsNull()) // the file has not changed: every entry reads again
                    __builtin_trap();
                fuzz::Walk(parsed->Node(), 0, budget);
            }
        }
    }

    QString oneText;
    std::vector<convert::EntryNote> oneNotes;
    convert::StreamHooks stream;
    stream.WriteText = [&oneText](QStringView text) {
        oneText += text;
        return convert::ConvertError();
    };
    stream.Notes = &oneNotes;
    const convert::StreamResult one = convert::ConvertExportFile(path, stream);

    convert::RunHooks hooks;
    hooks.KeepPictures = false;
    const convert::RunResult pieces = convert::ConvertIndexedExport(index, hooks);
    if (Outcome(pieces.Text, pieces.Counts, pieces.Notes, pieces.Error) !=
        Outcome(oneText, one.Counts, oneNotes, one.Error))
        __builtin_trap();
    return 0;
}
