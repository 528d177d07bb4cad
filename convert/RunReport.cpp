/*
 * Turns the counts and notes of a finished run into Japanese text for the user. RunSummary opens
 * with the number of records written and adds a line for each other count above zero. RunLog puts
 * that summary before the lists of entries, and ForcedBreakList gives the last of those lists
 * alone, cut short. Both build their lists with AppendNotes, which adds to the end of the string
 * it is given, so the order of the calls is the order of the text.
 */
#include "RunReport.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace convert {

using namespace Qt::Literals::StringLiterals;

QString RunSummary(const RunCounts& counts)
{
    QString summary = u"%1 件の記事を書き出しました。\n"_s.arg(counts.ConvertedCount);
    if (counts.SkippedCount > 0)
        summary += u"タイトルが空の %1 件は飛ばしました。\n"_s.arg(counts.SkippedCount);
    if (counts.UndatedCount > 0)
        summary += u"日時が読めない %1 件は日時なしで書き出しました (インポートした日時になります)。\n"_s.arg(
            counts.UndatedCount);
    if (counts.TimeGivenCount > 0) {
        // Equal first and last times, as when a single record was given one, are shown once
        // instead of as a range from a time to itself.
        const QString span = counts.FirstTimeGiven == counts.LastTimeGiven
                                 ? counts.FirstTimeGiven
                                 : counts.FirstTimeGiven + u" から "_s + counts.LastTimeGiven + u" まで"_s;
        if (counts.UndatedTimeTold)
            summary += u"日時が読めない %1 件は、指定の日時から 1 秒ずつずらして書き出しました (%2)。\n"_s
                           .arg(counts.TimeGivenCount)
                           .arg(span);
        else
            summary += u"日時が読めない %1 件は、前の記事の 1 秒後から 1 秒ずつずらし、どの時間帯のサイトでも"
                       u"予約投稿にならない日時で書き出しました (%2)。\n"_s.arg(counts.TimeGivenCount)
                           .arg(span);
    }
    if (counts.MovedCount > 0)
        summary += u"前の記事とタイトルも日時も同じ %1 件は、重複とされないよう日時を秒単位でずらしました。\n"_s.arg(
            counts.MovedCount);
    if (counts.ForcedBreakCount > 0)
        summary +=
            u"長い行を害のない所で改行できなかった %1 件は、文字の間で改行しました (属性の値や <script> などの中)。\n"_s
                .arg(counts.ForcedBreakCount);
    return summary;
}

namespace {

// Appends the heading and a line for each note of kind (the first limit of them, then how many more),
// when there is any. count: the run's entries of kind, of which notes holds the first (a run keeps
// NotesKeptPerKind of a kind); those not kept are among the more.
void AppendNotes(QString& log, const std::vector<EntryNote>& notes, EntryNote::Kind kind, int count,
                 const QString& heading, int limit = INT_MAX)
{
    // Stays true until a note of this kind turns up, so the heading is written once, and a kind
    // without notes leaves log untouched.
    bool first = true;
    int listed = 0;
    int more = 0;
    for (const EntryNote& note : notes) {
        if (note.NoteKind != kind)
            continue;
        if (std::exchange(first, false))
            log += u'\n' + heading + u'\n';
        if (listed >= limit) {
            ++more;
            continue;
        }
        ++listed;
        log += u"  %1 件め（%2 行）"_s.arg(note.EntryNumber).arg(note.Line);
        if (!note.Title.isEmpty())
            log += u"「"_s + note.Title + u"」"_s;
        if (!note.Time.isEmpty())
            log += u" → "_s + note.Time;
        log += u'\n';
    }
    // The loop cannot see entries whose notes were not kept, so the rest is worked out from count.
    // With a count of 100,005 and 100,000 notes, more goes from 0 to 5 without a limit, and from
    // 99,980 to 99,985 with a limit of 20. Without a heading nothing is added, even when count is
    // above zero.
    if (!first)
        more = std::max(more, count - listed);
    if (more > 0)
        log += u"  ほか %1 件\n"_s.arg(more);
}

const QString ForcedHeading = u"長い行を文字の間で改行した記事:"_s;
constexpr int ForcedListed = 20; // a summary stays short; the run log names them all

} // namespace

QString RunLog(const RunCounts& counts, const std::vector<EntryNote>& notes)
{
    QString log = RunSummary(counts);
    AppendNotes(log, notes, EntryNote::Kind::SkippedForEmptyTitle, counts.SkippedCount,
                u"タイトルが空で飛ばした記事:"_s);
    AppendNotes(log, notes, EntryNote::Kind::WrittenWithoutDate, counts.UndatedCount, u"日時なしで書き出した記事:"_s);
    AppendNotes(log, notes, EntryNote::Kind::TimeGiven, counts.TimeGivenCount, u"日時が読めず、日時を与えた記事:"_s);
    AppendNotes(log, notes, EntryNote::Kind::TimeMoved, counts.MovedCount, u"日時をずらした記事:"_s);
    AppendNotes(log, notes, EntryNote::Kind::LineForced, counts.ForcedBreakCount, ForcedHeading);
    return log;
}

QString ForcedBreakList(const RunCounts& counts, const std::vector<EntryNote>& notes)
{
    QString list;
    AppendNotes(list, notes, EntryNote::Kind::LineForced, counts.ForcedBreakCount, ForcedHeading, ForcedListed);
    return list;
}

} // namespace convert
