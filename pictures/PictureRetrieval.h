#pragma once

// Fetching the pictures the written entries name, from the blog into the picture folder, several
// at a time on the event loop of the thread that owns the retriever.

#include "RunTypes.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pictures {
class HttpClient;
struct HttpReply;
} // namespace pictures

namespace convert {

// One picture to fetch: the entry it belongs to and its name below the blog's address and the
// picture folder.
struct PictureRequest
{
    int EntryNumber = 0; // 1-based
    QString Name;
    bool FromBody = false; // found in a body, not named by img_file1 to img_file3
    QString Refusal = {};  // set when the name was refused before it became a name (Japanese): never fetched
};

// The pictures of the given entries in order: per entry img_file1 to img_file3, without the XML
// whitespace around each name; names that are empty then are left out.
std::vector<PictureRequest> PictureRequests(const std::vector<EntryPictures>& entries);

// Where one picture comes from and where it goes. Problem (Japanese) is set when it must not be
// fetched: a name JudgePictureName refuses, or a blog address that is not http or https.
struct PicturePlace
{
    QUrl Address;
    QString Destination;
    QString Name; // the name below the blog and the folder both use (PictureNameVerdict::Path)
    QString Problem;

    bool IsSafe() const { return Problem.isEmpty(); }
};

// The name is judged by JudgePictureName (with needsPictureExtension for a picture found in a body);
// the address is blogUrl followed by the judged path and the destination folder followed by it, both
// as plain joins (front ends give a blogUrl ending in "/", see ReadBlogAddress); in the address, what
// a URL cannot carry (blanks, Japanese, "%", "?", "#") is percent-encoded as UTF-8, so the server is
// asked for exactly the path that is written. An empty folder gives a destination relative to the
// current folder.
PicturePlace PlacePicture(const QString& blogUrl, const QString& folder, const QString& name,
                          bool needsPictureExtension = false);

enum class PictureOutcome
{
    Arrived,      // saved whole; Size bytes
    AlreadyThere, // left alone: the destination exists and existing pictures are skipped
    Refused,      // not fetched: PlacePicture refused it
    HttpError,    // the server answered with HttpStatus, not 2xx
    NetworkError, // no usable answer (refused connection, cut transfer, bad redirect ...)
    TimedOut,     // no answer, or no bytes for too long
    WriteFailed,  // the destination could not be written
    Cancelled,    // stopped by Cancel()
    TooLarge,     // larger than the largest picture allowed
};

struct PictureResult
{
    int Index = 0; // position in the list given to Start
    PictureRequest Request;
    QUrl Address;        // empty when refused for an unusable name
    QString Destination; // empty when refused
    PictureOutcome Outcome = PictureOutcome::Cancelled;
    qint64 Size = 0;    // bytes saved, for Arrived
    int HttpStatus = 0; // the last status seen, 0 when none
    QString Detail;     // Japanese reason for anything but Arrived
};

struct RetrievalOptions
{
    QString BlogUrl;                                 // maglogURL
    QString Folder;                                  // PictureFolder
    int Jobs = 4;                                    // downloads at once, 1 to MaxJobs
    int ConnectTimeoutMs = 30000;                    // until the answer's headers arrive
    int StallTimeoutMs = 30000;                      // longest wait for the next bytes of the body
    qint64 LeastBytesPerSecond = 1024;               // a body slower than this over LeastRateWindowMs is cut off
    int LeastRateWindowMs = 30000;                   // 0: no least rate
    int DeadlineMs = 600000;                         // longest time for one picture; 0: none
    qint64 MaxPictureBytes = DefaultMaxPictureBytes; // 0: no limit
    int MaxRedirects = 5;
    bool SkipExisting = false; // leave destinations that exist alone (only whole pictures are ever renamed in)
    bool BodyPictures = false; // a run also asks for the pictures its bodies reference (RunPictureRequests)
    QByteArray UserAgent = "perunoa/2.0";
    QString Proxy; // "host:port" or an address; empty: from the environment (http_proxy, https_proxy ...)

    static constexpr int MaxJobs = 6; // connections to one host, as browsers keep them
    static constexpr qint64 DefaultMaxPictureBytes = 100 * 1024 * 1024;
};

// The largest picture as the user writes it: a whole number of bytes, or of 1024, 1024² or 1024³
// bytes with "K", "M" or "G" after it ("50M"); blanks around it and the letter's case do not count.
// 0 when text is no such size.
qint64 ParsePictureSize(const QString& text);

// Downloads a list of pictures. Start returns at once; the downloads run on a worker thread, Jobs at
// a time over kept connections, and their results come back on the thread that owns the retriever. Every picture ends
// in exactly one PictureDone, then Finished comes once. The folders a name asks for are made inside the picture folder
// and nothing is written through a symbolic link below it (PictureFile). A body goes to a temporary file beside its
// destination as it arrives and is renamed into place only when it arrived whole with a 2xx status, so a failure leaves
// nothing behind and never spoils an existing picture. Failures are results, never exceptions. Delete a retriever from
// a slot connected to it only with deleteLater().
class PictureRetriever : public QObject
{
    Q_OBJECT

public:
    explicit PictureRetriever(QObject* parent = nullptr);
    ~PictureRetriever() override;

    // Starts on the given list; ignored while a list is still running. An empty list finishes at once
    // (still through the event loop). With moreToCome, Add gives more and Finished waits for EndList.
    void Start(std::vector<PictureRequest> requests, const RetrievalOptions& options, bool moreToCome = false);

    // More pictures for a run started with moreToCome, numbered after those given so far. The answers
    // that came meanwhile are taken first and the new pictures start at once as far as Jobs allow, so
    // the downloads keep going while the owning thread is busy with other work (a conversion) and
    // only calls Add now and then. Call on the owning thread; ignored after EndList or Cancel.
    void Add(std::vector<PictureRequest> requests);
    // No more come by Add: Finished follows once the last picture ended, at once when none is left.
    void EndList();

    // Stops the run: the pictures not yet started and the running downloads are reported as Cancelled
    // ("中止しました。"), a body being written leaves nothing behind, and Finished follows before Cancel
    // returns (unless a pump is already queued). Nothing happens when idle.
    void Cancel();

    bool IsRunning() const { return running_; }
    int TotalCount() const { return total_; }
    int DoneCount() const { return done_; }
    int ArrivedCount() const { return arrived_; } // the run's PictureCount
    // Every picture reported so far in this run, in the order they ended.
    const std::vector<PictureResult>& Results() const { return results_; }

signals:
    void PictureDone(const convert::PictureResult& result);
    void Progress(int done, int total);
    void Finished();

private:
    struct Download;

    void Pump();
    void QueuePump();
    void Launch(PictureResult result);
    void OnFetched(Download* download, const pictures::HttpReply& fetched);
    void Report(const PictureResult& result);
    void FinishIfDone();

    RetrievalOptions options_;
    std::unique_ptr<pictures::HttpClient> http_;
    std::deque<PictureResult> queue_;
    std::map<Download*, std::unique_ptr<Download>> active_;
    bool running_ = false;
    bool pumpQueued_ = false;
    bool cancelling_ = false;
    bool listOpen_ = false; // more may come by Add
    int total_ = 0;
    int done_ = 0;
    int arrived_ = 0;
    std::vector<PictureResult> results_;
    // Each picture is asked for once a run, however many entries name it: those under way by their
    // path below the folder, and where the result of those that ended is in results_.
    std::unordered_map<QString, Download*> fetching_;
    std::unordered_map<QString, size_t> endedAt_;
};

// A short text for outcome, for reports: "arrived", "already-there", "refused", "http-error",
// "network-error", "timed-out", "write-failed", "cancelled", "too-large".
QString OutcomeName(PictureOutcome outcome);

// The pictures that did not arrive, for the run's log: one heading per kind of reason ("サーバーに
// ない画像: 2 枚") followed by a line per picture ("  記事 3: images/a.jpg (reason)"). Empty when
// every picture arrived or was already there.
QString PictureRunLog(const std::vector<PictureResult>& results);

} // namespace convert
