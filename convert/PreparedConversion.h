#pragma once

#include "RunTypes.h"
#include "ExportIndex.h"

#include <QString>

#include <functional>
#include <memory>

namespace convert {

// The Movable Type records of an export, made ahead while the window reads the file for its
// preview: the entries the window's index reads are converted as they come (or the streaming
// conversion the command line uses reads the file on a thread of the work pool), and the records
// are kept, as the bytes of the saved file, in a temporary file (private to the user, removed when
// this is let go of), so that converting once the file is read is only handing them over. They are
// shown with every line ending in CR LF, the lines of bodies too, and save to the same bytes as the
// records of any other run (ToExportBytes). A run that fetches pictures, the WordPress form and a
// run the preparation could not finish (stopped, too many notes to keep, no room for the records,
// a file changed while it was read) convert the file again instead.
class PreparedConversion
{
public:
    // Starts converting the file at path in the background, reading it on its own.
    static std::shared_ptr<PreparedConversion> Start(const QString& path);
    // Converts the entries an index build of the file at path reads, without reading the file
    // again: give Taker() to ExportIndex::Build (IndexHooks::Entries). The records are ready once
    // the build has returned; a build that stopped early or failed leaves nothing to hand over.
    static std::shared_ptr<PreparedConversion> FromIndexBuild(const QString& path);
    // The same, with the records kept by the caller instead, in the form the window shows them (lines
    // ending in CR LF): keepText receives them in order, a block at a time, on the reading thread, and
    // returns false when it could not keep them (the preparation is then given up). HandOver then
    // tells where they end (RunHooks::KeptText) instead of handing the text over again.
    static std::shared_ptr<PreparedConversion> FromIndexBuild(const QString& path,
                                                              std::function<bool(QStringView text)> keepText);
    // What takes the entries from the index build (FromIndexBuild only); valid as long as this is.
    EntryTaker* Taker() const;

    // Stops the conversion if it still runs; the work pool lets go of what it holds.
    ~PreparedConversion();
    PreparedConversion(const PreparedConversion&) = delete;
    PreparedConversion& operator=(const PreparedConversion&) = delete;

    // Stops the conversion: nothing will be asked of it.
    void Stop();

    // Waits until the conversion has ended, reporting the entries converted so far now and then,
    // and hands its records over as ConvertIndexedExport would: in batches of whole records, with
    // progress before each batch, the counts, the notes and the first error. False, with nothing
    // handed over, when the records cannot be used (the run did not finish, it read another file
    // than index was built from, index is a first look or holds entries without records, the
    // caller stopped waiting): the file is then converted again.
    bool HandOver(const ExportIndex& index, const RunHooks& hooks, RunResult& result) const;
    // Whether HandOver would hand the records over for index now, without waiting: the conversion
    // has ended, its records are usable and of the file index was built from. With kept text,
    // hooks must then have KeptText.
    bool IsReadyFor(const ExportIndex& index) const;
    // Whether the records are the caller's (FromIndexBuild with keepText).
    bool KeepsTextElsewhere() const;

    struct State;

private:
    explicit PreparedConversion(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_; // shared with the conversion while it runs
};

} // namespace convert
