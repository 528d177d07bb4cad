/*
 * Runs a whole conversion without keeping its output, to report what the result would contain.
 * CheckExportFile streams the file through ConvertExportFile with two hooks: one adds up the size
 * of the records, the other passes each entry to an Inspector, which sorts its findings into the
 * lists of the ExportCheck. Totals that need all entries, such as distinct pictures and the span
 * of release times, are gathered in the Inspector and reach the result only through Finish.
 */
#include "ExportCheck.h"

#include "BlogAddress.h"
#include "PictureName.h"
#include "StreamConversion.h"
#include "TextRules.h"

#include <QSet>

namespace convert {

using namespace Qt::Literals::StringLiterals;

void EntryList::Add(int number, const QString& title, const QString& detail)
{
    // Count grows with every call, while First stops at Listed elements, so the total stays exact
    // however long the list would be.
    if (Count++ < Listed)
        First.push_back({number, title, detail});
}

namespace {

bool HasLineBreak(QByteArrayView text)
{
    return text.contains('\n') || text.contains('\r');
}

// The number of characters (code points) of UTF-8 text.
qsizetype CharacterCount(QByteArrayView text)
{
    qsizetype count = 0;
    for (char c : text) {
        // Bytes of the form 10xxxxxx continue a character and are not counted: "aあ" is the four
        // bytes 61 E3 81 82 and counts as 2.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// Writes into the ExportCheck it was given by reference, which must outlive it. Finish belongs
// after the last Inspect call.
class Inspector
{
public:
    Inspector(ExportCheck& check, const QString& blogUrl) : check_(check), survey_(blogUrl) {}

    void Inspect(const EntryInspection& entry)
    {
        // A skipped entry is listed without a title, and its pictures and bodies are left out of
        // all the figures below.
        if (!entry.Written) {
            check_.EmptyTitles.Add(entry.EntryNumber, QString());
            return;
        }
        const QString title = JoinLines(QString::fromUtf8(entry.Title));
        const auto add = [&](EntryList& list, const QString& detail = {}) {
            list.Add(entry.EntryNumber, title, detail);
        };
        const RecordNotes& notes = entry.Notes;
        if (notes.Dated)
            NoteReleaseTime(entry.ReleaseTime);
        else if (notes.DateGiven)
            add(check_.TimeGiven, notes.WrittenTime);
        else
            add(check_.Undated, QString::fromUtf8(entry.ReleaseTime));
        if (notes.DateMoved && notes.Dated)
            add(check_.TimeMoved, notes.WrittenTime);
        if (notes.SeparatorEscaped)
            add(check_.SeparatorLines);
        if (notes.MarkupEscaped)
            add(check_.MarkupLines);
        if (notes.LongLineBroken)
            add(check_.LongLinesBroken);
        if (notes.LongLineForced)
            add(check_.LongLinesForced);
        const bool titleBreaks = HasLineBreak(entry.Title);
        const bool authorBreaks = HasLineBreak(entry.Author);
        if (titleBreaks || authorBreaks)
            add(check_.JoinedLines, titleBreaks && authorBreaks ? u"タイトルと著者"_s
                                    : titleBreaks               ? u"タイトル"_s
                                                                : u"著者"_s);
        // Measured on the title before its lines are joined, in characters rather than bytes.
        if (const qsizetype length = CharacterCount(entry.Title); length > ExportCheck::TitleLimit)
            add(check_.LongTitles, QString::number(length));
        std::array<QString, 3> names;
        for (size_t i = 0; i < names.size(); ++i) {
            // Counted as the retrieval asks for them: without the XML whitespace around the name.
            const QString text = TrimPictureName(QString::fromUtf8(entry.PictureNames[i]));
            names[i] = text;
            if (text.isEmpty())
                continue;
            // Counts references, not files: two entries naming the same picture add 2 here but 1
            // to DistinctPictures. Names listed as unsafe are part of both figures.
            ++check_.PictureReferences;
            if (IsSafePictureName(text))
                ++check_.RequestedPictures;
            else
                add(check_.UnsafePictures, DisplayPictureName(text));
            pictures_.insert(text);
        }
        // The survey gets all three names in their positions, with empty strings for missing
        // pictures.
        survey_.Add({QString::fromUtf8(entry.Body), QString::fromUtf8(entry.ExtendedBody)}, names);
    }

    void Finish()
    {
        check_.DistinctPictures = int(pictures_.size());
        check_.BodiesBlogUrl = survey_.BodiesAddress();
        check_.BodiesBlogReferences = survey_.BodiesCount();
        check_.FirstReleaseTime = QString::fromLatin1(first_);
        check_.LastReleaseTime = QString::fromLatin1(last_);
    }

private:
    // Usable release times have the shape YYYY-MM-DD HH:MM:SS, so their order is that of the text.
    void NoteReleaseTime(QByteArrayView releaseTime)
    {
        const std::optional<QByteArrayView> time = FindReleaseTime(releaseTime);
        if (!time)
            return;
        // The view points into the entry's text, which ends with the callback, so the bytes are
        // copied. An empty bound means that no time was seen yet.
        if (first_.isEmpty() || *time < first_)
            first_ = time->toByteArray();
        if (last_.isEmpty() || *time > last_)
            last_ = time->toByteArray();
    }

    ExportCheck& check_;
    BlogAddressSurvey survey_;
    QSet<QString> pictures_;
    QByteArray first_;
    QByteArray last_;
};

} // namespace

ExportCheck CheckExportFile(const QString& path, RecordForm form, const QDateTime& conversionTime,
                            const QDateTime& undatedTime, const QString& blogUrl)
{
    ExportCheck check;
    check.Path = path;
    check.Form = form;
    check.BlogUrl = ReadBlogAddress(blogUrl);
    // The survey gets the address as ReadBlogAddress returned it, not the text the caller passed.
    Inspector inspector(check, check.BlogUrl);
    StreamHooks hooks;
    hooks.InspectEntry = [&](const EntryInspection& entry) { inspector.Inspect(entry); };
    hooks.ConversionTime = conversionTime;
    hooks.UndatedTime = undatedTime;
    // Only the size is kept. The empty ConvertError reports success, so the run goes on.
    hooks.WriteRecords = [&](QByteArrayView bytes) {
        check.OutputBytes += bytes.size();
        return ConvertError();
    };
    const StreamResult result = ConvertExportFile(path, hooks, form);
    // Also done when the conversion stopped early: the check then describes the entries seen up to
    // that point, and Stop holds the reason.
    inspector.Finish();
    check.EntryCount = result.Counts.EntryCount;
    check.RecordCount = result.Counts.ConvertedCount;
    check.Stop = result.Error;
    return check;
}

} // namespace convert
