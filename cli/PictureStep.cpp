/*
 * Turns the picture options into a retrieval, runs it beside the conversion and settles the exit
 * status. TakePictureOption collects raw values one argument at a time, and CheckPictureOptions
 * then judges them together and normalizes them, so it has to run before RetrievalFor or
 * PictureRun reads them. PictureRun starts the retriever at once, queues the named pictures as
 * entries are written, and in Finish adds the body pictures, waits, rewrites the saved records and
 * reports. The signal handlers share two flags with PictureRun: one says Ctrl+C came, the other
 * that the conversion is still running.
 */
#include "PictureStep.h"

#include "ExitCode.h"
#include "OptionValue.h"
#include "ProgressBar.h"

#include "SystemReason.h"
#include "BlogAddress.h"
#include "BodyPictures.h"
#include "ExportWriter.h"
#include "NativePath.h"
#include "PictureFile.h"
#include "PictureName.h"
#include "PictureRetrieval.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <functional>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

// Upper bound for --timeout and --min-rate-time; --picture-deadline allows 24 times as much, 86400
// seconds.
constexpr int MaxTimeoutSeconds = 3600;
// Caps the lists of failed, unusable and kept pictures on standard error. With 25 failures, 20 are
// listed and a closing line counts the other 5.
constexpr int ListedFailures = 20;

// Messages go to standard error because standard output may be carrying the converted records.
void Print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Both bounds are inclusive, and value is written only on success, so a rejected option leaves the
// caller's default in place. Text such as "30s" or a number too large for int fails in toInt.
bool ReadWholeNumber(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < low || number > high)
        return false;
    value = number;
    return true;
}

// Ctrl+C while pictures arrive: the running downloads are cancelled, so no half-written temporary
// file stays behind, and the summary still tells what arrived.
volatile std::sig_atomic_t interruptRequested = 0;
// While the export converts, the conversion looks at interruptRequested between pieces of input; a
// reader waiting on a pipe that sends nothing never looks, so Ctrl+C then ends the program a little
// later all the same, as it always did (a download under way may leave its hidden temporary file).
volatile std::sig_atomic_t converting = 0;
constexpr unsigned InterruptGraceSeconds = 2;

extern "C" void OnInterruptGraceOver(int)
{
    // With the default action back in place, the raised signal ends the process as a real SIGINT
    // would, so the parent sees death by signal and not an ordinary exit status.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

extern "C" void OnInterrupt(int)
{
    // The handler only sets a flag and makes calls that POSIX permits inside a signal handler.
    // Cancelling downloads touches Qt objects, so that is left to InterruptedWhileConverting and
    // to the timer in Finish.
    interruptRequested = 1;
    if (converting) {
        std::signal(SIGALRM, OnInterruptGraceOver);
        alarm(InterruptGraceSeconds);
    }
}

// One field of the report: tabs and line breaks would break the columns.
QString ReportField(QString text)
{
    // The backslash is replaced first; done later, it would double the backslashes that the other
    // replacements add. A tab becomes the two characters \t, while a backslash already followed by
    // t becomes \\t, so the two stay distinguishable.
    return text.replace(u'\\', u"\\\\"_s).replace(u'\t', u"\\t"_s).replace(u'\n', u"\\n"_s).replace(u'\r', u"\\r"_s);
}

// The meaning of the last column depends on the outcome: the size for a picture that arrived, the
// status number for an HTTP error, and the result's own text for the rest.
QString ReportDetail(const convert::PictureResult& result)
{
    switch (result.Outcome) {
    case convert::PictureOutcome::Arrived:
        return QString::number(result.Size);
    case convert::PictureOutcome::HttpError:
        return QString::number(result.HttpStatus);
    default:
        return result.Detail;
    }
}

// The address a picture has in the rewritten records, or empty when no reference to it was rewritten.
QString NewAddress(const PictureOptions& options, const convert::PictureResult& result, const QSet<QString>& rewritten)
{
    // A picture can arrive without any body referring to it, so having arrived is not enough to
    // give it a new address here.
    if (options.RewriteBase.isEmpty() || !rewritten.contains(result.Request.Name))
        return {};
    return options.RewriteBase + convert::EncodePicturePath(result.Request.Name);
}

// Writes one row per result and returns the problem, or empty on success. The caller passes only
// settled results, so pictures that were never fetched have no row.
QString WriteReport(const PictureOptions& options, const std::vector<convert::PictureResult>& results,
                    const QSet<QString>& rewritten)
{
    const QString& path = options.ReportPath;
    const bool rewriting = !options.RewriteBase.isEmpty();
    QByteArray text = "entry\tname\tfrom\taddress\tlocal\tresult\tdetail";
    text += rewriting ? "\tnew-address\n" : "\n";
    for (const convert::PictureResult& result : results) {
        QStringList fields = {QString::number(result.Request.EntryNumber),
                              ReportField(result.Request.Name),
                              result.Request.FromBody ? u"body"_s : u"img_file"_s,
                              result.Address.toString(QUrl::FullyEncoded),
                              ReportField(result.Destination),
                              convert::OutcomeName(result.Outcome),
                              ReportField(ReportDetail(result))};
        // The extra field follows the same condition as the extra header column, which keeps rows
        // and header equally wide; it is empty for a picture whose references were not rewritten.
        if (rewriting)
            fields.append(NewAddress(options, result, rewritten));
        text += fields.join(u'\t').toUtf8() + '\n';
    }
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves an earlier report intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return u"「%1」に画像の一覧を書き込めません: %2"_s.arg(path,
                                                               convert::DeviceReason(file, convert::FileAccess::Write));
    return {};
}

// Sorts the results into arrived, skipped, failed, refused and unusable, and gives a section to
// each group that has members. The results hold only settled pictures while total counts all that
// were wanted, and the interrupted line relies on that difference.
QString Summary(const std::vector<convert::PictureResult>& results, int total, bool interrupted)
{
    int arrived = 0;
    int skipped = 0;
    QStringList failed;
    QStringList refused;
    QStringList unusable;
    for (const convert::PictureResult& result : results) {
        // Only the pictures that did not arrive are listed: the lines are made for them alone.
        const auto name = [&result] { return convert::DisplayPictureName(result.Request.Name); };
        // The name and detail go in through one two-argument arg call, which fills both places in
        // a single pass. Chained calls would let a name containing "%3" swallow the detail.
        const auto line = [&result, &name] {
            return u"  記事 %1: %2 (%3)\n"_s.arg(result.Request.EntryNumber).arg(name(), result.Detail);
        };
        switch (result.Outcome) {
        case convert::PictureOutcome::Arrived:
            ++arrived;
            break;
        case convert::PictureOutcome::AlreadyThere:
            ++skipped;
            break;
        case convert::PictureOutcome::Refused:
            // Only a refusal without a reason of its own, whose name would lead out of the folder,
            // goes under the outside-the-folder heading. Other refusals are listed with their
            // detail, since that heading would not explain them.
            if (result.Request.Refusal.isEmpty() &&
                convert::JudgePictureName(result.Request.Name).What == convert::PictureNameVerdict::Kind::LeavesFolder)
                refused.append(u"  記事 %1: %2\n"_s.arg(result.Request.EntryNumber).arg(name()));
            else
                unusable.append(line());
            break;
        default:
            failed.append(line());
            break;
        }
    }
    QString summary = u"画像 %1 枚のうち %2 枚を取り戻しました。\n"_s.arg(total).arg(arrived);
    if (skipped > 0)
        summary += u"既にある %1 枚は取得しませんでした。\n"_s.arg(skipped);
    if (!failed.isEmpty()) {
        summary += u"%1 枚は取り戻せませんでした:\n"_s.arg(failed.size());
        summary += failed.mid(0, ListedFailures).join(QString());
        if (failed.size() > ListedFailures)
            summary += u"  ほか %1 枚 (--picture-report で一覧を書き出せます)\n"_s.arg(failed.size() - ListedFailures);
    }
    if (!refused.isEmpty()) {
        summary += u"画像保存用フォルダの外を指す名前 %1 個は取得しませんでした:\n"_s.arg(refused.size());
        summary += refused.join(QString());
    }
    if (!unusable.isEmpty()) {
        summary += u"ほかに %1 個の画像は名前やアドレスが使えないので取得しませんでした:\n"_s.arg(unusable.size());
        summary += unusable.mid(0, ListedFailures).join(QString());
        if (unusable.size() > ListedFailures)
            summary +=
                u"  ほか %1 個 (--picture-report で一覧を書き出せます)\n"_s.arg(unusable.size() - ListedFailures);
    }
    // With 10 pictures wanted and 7 settled when Ctrl+C came, this reports the remaining 3.
    if (interrupted)
        summary += u"中断しました。残りの %1 枚は取得していません。\n"_s.arg(total - int(results.size()));
    return summary;
}

// The lines of the records at path, each rewritten, handed to write with its line end; empty, or the
// problem (Japanese).
QString RewriteLines(const QString& path, convert::RecordPictureRewriter& rewriter,
                     const std::function<convert::ConvertError(QByteArrayView)>& write)
{
    // Works line by line, so memory use follows the longest line and not the size of the file. The
    // caller commits only after an empty return.
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return u"「%1」を読み直せません: %2"_s.arg(convert::DisplayNativePath(path),
                                                   convert::DeviceReason(input, convert::FileAccess::Read));
    while (!input.atEnd()) {
        QByteArray line = input.readLine();
        const bool hasEnd = line.endsWith('\n');
        // Only the LF is taken off; a CR before it stays in the text given to the rewriter.
        const QByteArrayView text = hasEnd ? QByteArrayView(line).chopped(1) : QByteArrayView(line);
        const QString before = QString::fromUtf8(text);
        // An unchanged line is written from its original bytes, so bytes that are not valid UTF-8
        // survive. Encoding the decoded text again would turn them into replacement characters.
        if (const QString after = rewriter.Line(before); after != before) {
            line = after.toUtf8();
            if (hasEnd)
                line += '\n';
        }
        if (convert::ConvertError error = write(line); error.IsError())
            return error.Message;
    }
    // The loop can also end because reading failed, so the error is checked before the caller
    // commits what may be a shortened copy.
    if (input.error() != QFileDevice::NoError)
        return u"「%1」を読み直せません: %2"_s.arg(convert::DisplayNativePath(path),
                                                   convert::DeviceReason(input, convert::FileAccess::Read));
    return {};
}

// Points the body references of the written records at the new home of the pictures that arrived;
// every other byte stays as it was. The names of references left alone go to kept. Split records
// are read part by part and split again into new parts, which take the place of the old ones only
// once all are written; parts then are what was written.
QString RewriteRecords(const PictureOptions& options, const WrittenRecords& written, const QSet<QString>& arrived,
                       QStringList& kept, QSet<QString>& rewritten, std::vector<convert::SplitPart>& parts)
{
    convert::RecordPictureRewriter rewriter(options.BlogUrl, options.RewriteBase, arrived);
    // The parts feed one writer in sequence, so the new boundaries are chosen afresh and need not
    // match the old ones. The parts argument is filled only on this branch; Finish takes an empty
    // list to mean a single file.
    if (written.Split.Active()) {
        convert::SplitExportWriter output(written.Path, written.Split, written.IsInput);
        output.MayReplace(written.Parts);
        for (const QString& part : written.Parts) {
            if (QString problem =
                    RewriteLines(part, rewriter, [&](QByteArrayView bytes) { return output.Write(bytes); });
                !problem.isEmpty())
                return problem;
        }
        if (convert::ConvertError error = output.Commit(); error.IsError())
            return error.Message;
        kept = rewriter.Kept();
        rewritten = rewriter.Rewritten();
        parts = output.Parts();
        return {};
    }
    // The records are read from the very path that output is open for, so this depends on
    // ExportDestination leaving the old file readable until Commit. An early return skips Commit.
    convert::ExportDestination output;
    if (convert::ConvertError error = output.Open(written.Path); error.IsError())
        return error.Message;
    if (QString problem =
            RewriteLines(written.Path, rewriter, [&](QByteArrayView bytes) { return output.Write(bytes); });
        !problem.isEmpty())
        return problem;
    kept = rewriter.Kept();
    rewritten = rewriter.Rewritten();
    if (convert::ConvertError error = output.Commit(); error.IsError())
        return error.Message;
    return {};
}

// --blog-url read by the rule the window reads its address by: an http or https address, ending in "/".
QString ReadBlogUrlOption(PictureOptions& options)
{
    // The normalized address replaces the typed one only after it was accepted, so the message can
    // still quote what the user wrote.
    const QString address = convert::ReadBlogAddress(options.BlogUrl);
    if (address.isEmpty())
        return u"--blog-url には http:// か https:// で始まるアドレスを指定してください: %1"_s.arg(options.BlogUrl);
    options.BlogUrl = address;
    return {};
}

} // namespace

// The return value says whether the argument belongs to this step, not whether it was good: a
// missing or bad value also returns true, with problem set. Checks that involve several options
// wait for CheckPictureOptions, so options may come in any order.
bool TakePictureOption(const QStringList& arguments, qsizetype& index, PictureOptions& options, QString& problem)
{
    const QString& argument = arguments[index];
    // Remembers the first offender for later messages. For "--blog-url X --jobs 2", FirstDependent
    // is --blog-url and FirstDownloadOption is --jobs, because --check accepts the former but not
    // the latter.
    const auto dependent = [&options](const QString& name) {
        if (options.FirstDependent.isEmpty())
            options.FirstDependent = name;
        if (options.FirstDownloadOption.isEmpty() && name != u"--blog-url")
            options.FirstDownloadOption = name;
    };
    // Flags are compared as whole arguments, so "--strict=1" is not taken here. Each assignment
    // keeps the old value, so a later flag does not clear an earlier one.
    if (argument == u"--strict" || argument == u"--skip-existing" || argument == u"--body-pictures") {
        options.Strict = options.Strict || argument == u"--strict";
        options.SkipExisting = options.SkipExisting || argument == u"--skip-existing";
        options.BodyPictures = options.BodyPictures || argument == u"--body-pictures";
        dependent(argument);
        return true;
    }

    // Each name here needs a branch below. The last else stores the value as the report path, so a
    // name added only to this list would end up there.
    static const QStringList withValue = {u"--pictures"_s,        u"--blog-url"_s,       u"--jobs"_s,
                                          u"--timeout"_s,         u"--picture-report"_s, u"--max-picture-size"_s,
                                          u"--min-rate"_s,        u"--min-rate-time"_s,  u"--picture-deadline"_s,
                                          u"--rewrite-pictures"_s};
    const OptionArgument option = SplitOptionArgument(argument);
    const QString& name = option.Name;
    if (!withValue.contains(name))
        return false;
    const std::optional<QString> given = TakeOptionValue(arguments, index, option, problem);
    if (!given)
        return true;
    const QString& value = *given;

    if (name != u"--pictures")
        dependent(name);
    if (name == u"--pictures") {
        options.Enabled = true;
        options.Folder = value;
    } else if (name == u"--max-picture-size") {
        options.MaxPictureBytes = convert::ParsePictureSize(value);
        if (options.MaxPictureBytes <= 0)
            problem = u"--max-picture-size には 1 以上の大きさを指定してください (例: 50M): %1"_s.arg(value);
    } else if (name == u"--min-rate") {
        int rate = 0;
        // The limit is 1073741824 bytes per second. The number goes through a local int because
        // MinRate is a qint64.
        if (!ReadWholeNumber(value, 0, 1 << 30, rate))
            problem = u"--min-rate には毎秒のバイト数を指定してください (0 で確かめない): %1"_s.arg(value);
        options.MinRate = rate;
    } else if (name == u"--min-rate-time") {
        if (!ReadWholeNumber(value, 1, MaxTimeoutSeconds, options.MinRateSeconds))
            problem =
                u"--min-rate-time には 1 から %1 までの秒数を指定してください: %2"_s.arg(MaxTimeoutSeconds).arg(value);
    } else if (name == u"--picture-deadline") {
        if (!ReadWholeNumber(value, 0, 24 * MaxTimeoutSeconds, options.DeadlineSeconds))
            problem =
                u"--picture-deadline には 0 から %1 までの秒数を指定してください: %2"_s.arg(24 * MaxTimeoutSeconds)
                    .arg(value);
    } else if (name == u"--rewrite-pictures") {
        options.RewriteBase = value;
    } else if (name == u"--blog-url") {
        options.BlogUrl = value;
    } else if (name == u"--jobs") {
        if (!ReadWholeNumber(value, 1, convert::RetrievalOptions::MaxJobs, options.Jobs))
            problem = u"--jobs には 1 から %1 までの数を指定してください: %2"_s.arg(convert::RetrievalOptions::MaxJobs)
                          .arg(value);
    } else if (name == u"--timeout") {
        if (!ReadWholeNumber(value, 1, MaxTimeoutSeconds, options.TimeoutSeconds))
            problem = u"--timeout には 1 から %1 までの秒数を指定してください: %2"_s.arg(MaxTimeoutSeconds).arg(value);
    } else {
        options.ReportPath = value;
    }
    return true;
}

// Changes the options as well as judging them: the folder gets its closing "/", and the addresses
// are replaced by their normalized forms. Without --pictures, the first option that depends on it
// is reported.
QString CheckPictureOptions(PictureOptions& options, bool forCheck)
{
    if (!options.Enabled) {
        if (!options.FirstDependent.isEmpty())
            return u"%1 は --pictures と一緒に指定してください。"_s.arg(options.FirstDependent);
        return {};
    }
    if (options.Folder.isEmpty())
        return u"--pictures には画像を保存するフォルダを指定してください。"_s;
    // A check downloads nothing, so --blog-url is optional here, but it is still validated when
    // given. The order puts options that only a download takes ahead of a bad address.
    if (forCheck) {
        if (!options.FirstDownloadOption.isEmpty())
            return u"--check と一緒に使える画像のオプションは --pictures と --blog-url だけです: %1"_s.arg(
                options.FirstDownloadOption);
        if (!options.Folder.endsWith(u'/'))
            options.Folder += u'/';
        if (!options.BlogUrl.isEmpty())
            return ReadBlogUrlOption(options);
        return {};
    }
    if (options.BlogUrl.isEmpty())
        return u"--pictures には --blog-url で画像の取得元のアドレスを添えてください。"_s;
    if (const QString problem = ReadBlogUrlOption(options); !problem.isEmpty())
        return problem;
    if (!options.Folder.endsWith(u'/'))
        options.Folder += u'/';
    if (!options.RewriteBase.isEmpty()) {
        const QString base = convert::PictureRewriteBase(options.RewriteBase);
        if (base.isEmpty())
            return u"--rewrite-pictures には画像の新しい置き場所のアドレスを指定してください: %1"_s.arg(
                options.RewriteBase);
        options.RewriteBase = base;
    }
    return {};
}

// The limits and defaults in this text are typed by hand. A change to the defaults in
// PictureOptions or to the limits in RetrievalOptions has to be repeated here.
QString PictureUsageText()
{
    return u"      --pictures DIR       記事の画像も取り戻して DIR に保存する (--blog-url が必要)\n"
           "                           --check と一緒なら、取得する数と DIR に保存できるかを報告する\n"
           "      --blog-url URL       画像の取得元のアドレス (画像名をこの後ろにつなげる)\n"
           "                           --check と一緒なら、本文の画像のアドレスと違うときに知らせる\n"
           "      --jobs N             同時に取得する数 (1〜6、既定 4)\n"
           "      --timeout SECONDS    応答が途絶えてから打ち切るまでの秒数 (既定 30)\n"
           "      --skip-existing      DIR に既にある画像は取得しない\n"
           "      --picture-report FILE  画像ごとの結果をタブ区切りで FILE に書き出す\n"
           "      --strict             取り戻せない画像があれば終了コード 4 で終わる\n"
           "      --body-pictures      本文が --blog-url の下で参照している画像も取り戻す\n"
           "      --rewrite-pictures NEWBASE\n"
           "                           取り戻せた画像の本文中のアドレスを NEWBASE の下に書き換える (-o が必要)\n"
           "      --max-picture-size SIZE  1 枚の上限 (例: 50M、既定 100M)\n"
           "      --min-rate BYTES     毎秒これより遅い状態が続けば打ち切る (既定 1024、0 で確かめない)\n"
           "      --min-rate-time SECONDS  遅さを確かめる長さ (既定 30)\n"
           "      --picture-deadline SECONDS  1 枚にかける時間の上限 (既定 600、0 で上限なし)\n"_s;
}

// Asks the same JudgePictureFolder as PictureFolderStopsRun and PreparePictureFolder, so the check
// and the real run judge the folder by one rule. Only a folder that cannot be made adds the
// sentence that conversion will not start.
QString PictureFolderCheck(const PictureOptions& options)
{
    if (!options.Enabled)
        return {};
    const convert::PictureFolderState state = convert::JudgePictureFolder(options.Folder);
    if (state.What == convert::PictureFolderState::Kind::CannotMake)
        return state.Message + u"このままでは変換を始めません。\n"_s;
    return state.Message.isEmpty() ? QString() : state.Message + u'\n';
}

bool PictureFolderStopsRun(const PictureOptions& options)
{
    return options.Enabled &&
           convert::JudgePictureFolder(options.Folder).What == convert::PictureFolderState::Kind::CannotMake;
}

QString PreparePictureFolder(const PictureOptions& options)
{
    const convert::PictureFolderState state = convert::JudgePictureFolder(options.Folder);
    switch (state.What) {
    case convert::PictureFolderState::Kind::Ready:
    // An existing folder that is not writable does not stop the run here, matching
    // PictureFolderStopsRun, which is true only for CannotMake.
    case convert::PictureFolderState::Kind::Unwritable:
        return {};
    case convert::PictureFolderState::Kind::WillMake:
        // mkpath also creates missing parent folders. If it fails although the judgement was
        // hopeful, control reaches the general message below.
        if (QDir().mkpath(options.Folder))
            return {};
        break;
    case convert::PictureFolderState::Kind::CannotMake:
        return state.Message;
    }
    return u"画像の保存先フォルダ「%1」を作れません。"_s.arg(convert::DisplayNativePath(options.Folder));
}

// Expects options that CheckPictureOptions has accepted. Seconds become milliseconds in an int:
// the longest deadline, 86400 seconds, gives 86400000, well within range.
convert::RetrievalOptions RetrievalFor(const PictureOptions& options)
{
    convert::RetrievalOptions retrieval;
    retrieval.BlogUrl = options.BlogUrl;
    retrieval.Folder = options.Folder;
    retrieval.Jobs = options.Jobs;
    retrieval.ConnectTimeoutMs = options.TimeoutSeconds * 1000;
    retrieval.StallTimeoutMs = options.TimeoutSeconds * 1000;
    retrieval.SkipExisting = options.SkipExisting;
    retrieval.MaxPictureBytes = options.MaxPictureBytes;
    retrieval.LeastBytesPerSecond = options.MinRate;
    // A minimum rate of 0 also sets the window to 0, so --min-rate 0 turns the check off whatever
    // --min-rate-time says.
    retrieval.LeastRateWindowMs = options.MinRate > 0 ? options.MinRateSeconds * 1000 : 0;
    retrieval.DeadlineMs = options.DeadlineSeconds * 1000;
    retrieval.BodyPictures = options.BodyPictures;
    return retrieval;
}

PictureRun::PictureRun(const PictureOptions& options, bool quiet)
    : options_(options), quiet_(quiet), retrieval_(RetrievalFor(options)),
      retriever_(std::make_unique<convert::PictureRetriever>())
{
    QObject::connect(retriever_.get(), &convert::PictureRetriever::PictureDone,
                     [this](const convert::PictureResult& result) {
                         // Downloads run side by side and can finish out of order. If index 5
                         // comes first, both vectors grow to 6 and slots 0 to 4 stay marked as
                         // unreported until their own results arrive.
                         const size_t index = size_t(result.Index);
                         if (index >= results_.size()) {
                             results_.resize(index + 1);
                             reported_.resize(index + 1, false);
                         }
                         results_[index] = result;
                         reported_[index] = true;
                     });
    // The flag is cleared before the handler is installed; the other order could wipe out a Ctrl+C
    // that arrived in between.
    interruptRequested = 0;
    previousHandler_ = std::signal(SIGINT, OnInterrupt);
    // When the program was started with SIGINT ignored, converting stays 0, so Ctrl+C neither arms
    // the alarm nor ends the conversion; it is only recorded for Finish.
    converting = previousHandler_ != SIG_IGN;
    // Starts with an empty list. Written adds requests to it during the conversion, and Finish
    // closes it with EndList.
    retriever_->Start({}, retrieval_, true);
}

PictureRun::~PictureRun()
{
    // The retriever goes first, while the vectors its callback writes to still exist. Left to
    // member destruction, results_ and reported_ would be gone before it, as they are declared
    // after it.
    retriever_.reset();
    RestoreHandler();
}

void PictureRun::RestoreHandler()
{
    // The flag is cleared before the alarm is: in the other order, a Ctrl+C between the two could
    // arm a new alarm that ends the program later.
    converting = 0;
    alarm(0);
    // The exchange lets this run from an interrupt, from Finish and from the destructor, yet put
    // the old handler back only once.
    if (std::exchange(handlerSet_, false))
        std::signal(SIGINT, previousHandler_);
}

// Both hooks capture this object, so it has to stay alive for as long as the conversion can call
// them.
void PictureRun::Watch(convert::StreamHooks& hooks)
{
    hooks.WrittenPictures = [this](const convert::EntryPictures& entry) { Written(entry); };
    hooks.IsCancelled = [this] { return InterruptedWhileConverting(); };
}

void PictureRun::Written(const convert::EntryPictures& entry)
{
    // The entry is kept even when it names no picture, because Finish needs its bodies to find the
    // pictures referenced there.
    entries_.push_back(entry);
    if (std::vector<convert::PictureRequest> named = convert::PictureRequests({entry}); !named.empty())
        retriever_->Add(std::move(named));
}

// Ctrl+C while converting: the downloads begun so far are cancelled and their files removed, then
// the program ends as Ctrl+C ends it (unless it was started to ignore Ctrl+C: then the conversion
// goes on, and the run ends as one interrupted while fetching).
bool PictureRun::InterruptedWhileConverting()
{
    if (!interruptRequested || !converting)
        return false;
    if (retriever_->IsRunning())
        retriever_->Cancel();
    // The earlier handler must be back before the raise; otherwise OnInterrupt would merely set
    // the flag again.
    RestoreHandler();
    std::raise(SIGINT);
    // Reached only if the raised signal did not end the process. The conversion is then not
    // cancelled, and as converting is now 0, later polls return at the first test.
    return false;
}

// Call once, after the records are saved, since the rewriting reads them back from disk. Waiting
// happens in a local event loop, so the call returns only when the retriever is done.
int PictureRun::Finish(const WrittenRecords& written)
{
    converting = 0;
    alarm(0);
    const PictureOptions& options = options_;
    const bool quiet = quiet_;
    convert::PictureRetriever& retriever = *retriever_;
    // The named pictures are on their way; those the bodies reference follow, as the whole list of
    // a run has them after all the named ones.
    std::vector<convert::PictureRequest> requests = convert::RunPictureRequests(entries_, retrieval_);
    // Counts the requests Written has already queued. Entries naming 2, 0 and 1 pictures give 3,
    // so of 5 requests only numbers 3 and 4 are added below. This needs the full list to begin
    // with the named ones in the same order, or results would land under the wrong index.
    const auto named = std::ptrdiff_t(convert::PictureRequests(entries_).size());
    // A wrong blog address matters to the bodies only when their pictures are fetched or
    // rewritten, so the survey is skipped otherwise.
    if ((options.BodyPictures || !options.RewriteBase.isEmpty()) && !quiet) {
        convert::BlogAddressSurvey survey(options.BlogUrl);
        for (const convert::EntryPictures& entry : entries_)
            survey.Add(entry.Bodies, entry.Names);
        Print(convert::BlogAddressMismatch(options.BlogUrl, survey, u"--blog-url"_s));
    }
    // Taken before the later requests are moved out of the vector.
    const int total = int(requests.size());

    ProgressBar bar(!quiet);
    QEventLoop loop;
    QObject::connect(&retriever, &convert::PictureRetriever::Progress, &loop,
                     [&](int done, int all) { bar.Show(u"画像"_s, done, all, u"%1/%2"_s.arg(done).arg(all)); });
    QObject::connect(&retriever, &convert::PictureRetriever::Finished, &loop, &QEventLoop::quit);

    // The signal handler cannot call into Qt, so the event loop looks at its flag every 100 ms and
    // cancels from ordinary code.
    QTimer interruptWatch;
    QObject::connect(&interruptWatch, &QTimer::timeout, [&] {
        if (interruptRequested)
            retriever.Cancel();
    });
    interruptWatch.start(100);
    if (interruptRequested)
        retriever.Cancel(); // since the conversion ended: the rest is not asked for
    retriever.Add(std::vector<convert::PictureRequest>(std::make_move_iterator(requests.begin() + named),
                                                       std::make_move_iterator(requests.end())));
    retriever.EndList();
    // If everything is already done, Finished will not come again and the loop would wait forever,
    // hence the test before exec.
    if (retriever.IsRunning())
        loop.exec();
    interruptWatch.stop();
    // From here on Ctrl+C acts as it did before the run, so it no longer changes
    // interruptRequested while the results are being evaluated.
    RestoreHandler();
    bar.Finish();
    // Brings both vectors to the full count, so requests that never reported have a slot marked
    // false.
    results_.resize(size_t(total));
    reported_.resize(size_t(total), false);
    const std::vector<convert::PictureResult>& results = results_;
    const std::vector<bool>& reported = reported_;

    const bool interrupted = interruptRequested != 0;
    std::vector<convert::PictureResult> done;
    for (size_t i = 0; i < results.size(); ++i) {
        // Cancelled pictures count as not fetched, just like those that never reported. The
        // summary, the report and the rewriting all work from this reduced list.
        if (reported[i] && results[i].Outcome != convert::PictureOutcome::Cancelled)
            done.push_back(results[i]);
    }
    QString summary = Summary(done, total, interrupted);

    QSet<QString> rewritten;
    // After an interruption the records keep their original addresses, even for pictures that did
    // arrive.
    if (!options.RewriteBase.isEmpty() && !interrupted) {
        const QSet<QString> arrived = convert::ArrivedPictureNames(done);
        QStringList kept;
        std::vector<convert::SplitPart> parts;
        if (const QString problem = RewriteRecords(options, written, arrived, kept, rewritten, parts);
            !problem.isEmpty()) {
            // The summary is printed here even with --quiet, because the run ends before the usual
            // place for it.
            Print(summary + u"perunoa-convert: "_s + problem + u'\n');
            return OutputError;
        }
        // One picture may be referenced many times. A name left alone in three places counts once,
        // as the message counts pictures.
        kept.removeDuplicates();
        summary += convert::PictureRewriteSummary(rewritten.size(), options.RewriteBase);
        // The new addresses change the sizes of the parts, and perhaps their number.
        if (!parts.empty())
            summary += u"書き換えた記事を "_s + convert::SplitSummary(parts);
        if (!kept.isEmpty()) {
            summary += u"取り戻せなかった %1 枚の参照は元のアドレスのままです:\n"_s.arg(kept.size());
            for (const QString& name : kept.mid(0, ListedFailures))
                summary += u"  "_s + convert::DisplayPictureName(name) + u'\n';
            if (kept.size() > ListedFailures)
                summary += u"  ほか %1 枚\n"_s.arg(kept.size() - ListedFailures);
        }
    }
    if (!quiet)
        Print(summary);

    // The report is written even when quiet or interrupted. If that fails, the output error takes
    // precedence over the interrupted and missing-picture statuses.
    if (!options.ReportPath.isEmpty()) {
        if (const QString problem = WriteReport(options, done, rewritten); !problem.isEmpty()) {
            Print(u"perunoa-convert: "_s + problem + u'\n');
            return OutputError;
        }
    }
    if (interrupted)
        return Interrupted;
    const int arrived = retriever.ArrivedCount();
    const int alreadyThere = int(std::count_if(done.begin(), done.end(), [](const convert::PictureResult& r) {
        return r.Outcome == convert::PictureOutcome::AlreadyThere;
    }));
    // Pictures skipped because they already existed count as present. With 10 wanted, 7 arrived
    // and 3 already there give Done under --strict, while 6 and 3 give PicturesMissing.
    return options.Strict && arrived + alreadyThere < total ? PicturesMissing : Done;
}

} // namespace cli
