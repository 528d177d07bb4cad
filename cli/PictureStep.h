#pragma once

// The picture step of perunoa-convert: its options, and fetching the pictures of the written entries,
// those named by img_file1 to img_file3 already while the conversion goes on.

#include "ConversionRun.h"
#include "PictureRetrieval.h"
#include "SplitExport.h"
#include "StreamConversion.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <memory>
#include <vector>

namespace cli {

struct PictureOptions
{
    bool Enabled = false;    // --pictures given
    QString Folder;          // --pictures DIR, ending in "/"
    QString BlogUrl;         // --blog-url URL, ending in "/"
    int Jobs = 4;            // --jobs N
    int TimeoutSeconds = 30; // --timeout SECONDS: connect and stall time-out
    bool Strict = false;     // --strict: exit 4 unless every picture arrived
    bool SkipExisting = false;
    QString ReportPath;                                                         // --picture-report FILE
    qint64 MaxPictureBytes = convert::RetrievalOptions::DefaultMaxPictureBytes; // --max-picture-size
    qint64 MinRate = 1024;       // --min-rate BYTES: bytes per second, 0 for none
    int MinRateSeconds = 30;     // --min-rate-time SECONDS
    int DeadlineSeconds = 600;   // --picture-deadline SECONDS, 0 for none
    bool BodyPictures = false;   // --body-pictures
    QString RewriteBase;         // --rewrite-pictures NEWBASE
    QString FirstDependent;      // the first option given that needs --pictures
    QString FirstDownloadOption; // the first of them that only a download takes (not --blog-url)
};

// Takes arguments[index] when it is a picture option, with its value (index then points at the last
// argument taken). Returns false for any other argument. A bad value sets problem (Japanese).
bool TakePictureOption(const QStringList& arguments, qsizetype& index, PictureOptions& options, QString& problem);

// Once every argument is read: what is wrong with the picture options together, or empty. For
// --check (forCheck) only --pictures DIR and --blog-url may be given: the report counts the
// pictures, looks at the folder and compares the address with the bodies', and fetches nothing.
QString CheckPictureOptions(PictureOptions& options, bool forCheck = false);

// For --check --pictures DIR: a line (Japanese, ending in LF) saying what the run will find of the
// picture folder (JudgePictureFolder: to be made, not writable, not to be made), or empty when it is
// fine.
QString PictureFolderCheck(const PictureOptions& options);

// Whether the picture folder is one the run cannot make (JudgePictureFolder): the run would stop
// before converting.
bool PictureFolderStopsRun(const PictureOptions& options);

// The lines of --help about pictures.
QString PictureUsageText();

// The retrieval the picture options ask for.
convert::RetrievalOptions RetrievalFor(const PictureOptions& options);

// Makes the picture folder when it is missing. Returns the problem (Japanese) or empty.
QString PreparePictureFolder(const PictureOptions& options);

// Where the records of the run went: the file Path, or, with Split active, the files Parts.
struct WrittenRecords
{
    QString Path;
    convert::SplitLimits Split;
    QStringList Parts;
    convert::InputCheck IsInput; // refuses a part that would go over the export
};

// The pictures of one run. Made once the picture folder is ready and before the conversion starts;
// Watch hooks the conversion: every written entry is kept for the end, and the pictures its img_file1
// to img_file3 name are asked for at once, so they arrive while the rest converts. Ctrl+C while it
// converts cancels those downloads (nothing half written stays) before it ends the program as it
// always did. The pictures the bodies reference are known only once every entry is, as a name given
// by img_file anywhere is not asked for twice; they follow in Finish.
class PictureRun
{
public:
    PictureRun(const PictureOptions& options, bool quiet);
    ~PictureRun(); // drops what still runs, leaving nothing half written
    PictureRun(const PictureRun&) = delete;
    PictureRun& operator=(const PictureRun&) = delete;

    // Sets the hooks' WrittenPictures and IsCancelled; they must outlive the conversion only.
    void Watch(convert::StreamHooks& hooks);

    // Once the records are saved: fetches the rest, reports on standard error unless quiet (and in
    // the report file), points the references of the written records to the new home of the pictures
    // that arrived when asked (split records are split again, as the new addresses change their
    // sizes), and returns the exit status: 0, PicturesMissing, 130 when interrupted, or 3 when the
    // report or the records cannot be written.
    int Finish(const WrittenRecords& written);

private:
    void Written(const convert::EntryPictures& entry);
    bool InterruptedWhileConverting();
    void RestoreHandler();

    PictureOptions options_;
    bool quiet_;
    convert::RetrievalOptions retrieval_;
    std::vector<convert::EntryPictures> entries_;
    std::unique_ptr<convert::PictureRetriever> retriever_;
    std::vector<convert::PictureResult> results_; // by Index
    std::vector<bool> reported_;
    void (*previousHandler_)(int) = SIG_DFL;
    bool handlerSet_ = true;
};

} // namespace cli
