#include "RunReport.h"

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
    if (counts.TimeGivenCount > 0)
        summary +=
            u"日時が読めない %1 件は変換した日時に 1 秒ずつずらして書き出しました。\n"_s.arg(counts.TimeGivenCount);
    if (counts.MovedCount > 0)
        summary += u"前の記事とタイトルも日時も同じ %1 件は、重複とされないよう日時を秒単位でずらしました。\n"_s.arg(
            counts.MovedCount);
    return summary;
}

QString RunLog(const RunCounts& counts, const std::vector<EntryNote>& notes)
{
    QString log = RunSummary(counts);
    const auto list = [&](EntryNote::Kind kind, const QString& heading) {
        bool first = true;
        for (const EntryNote& note : notes) {
            if (note.NoteKind != kind)
                continue;
            if (std::exchange(first, false))
                log += u'\n' + heading + u'\n';
            log += u"  %1 件め（%2 行）"_s.arg(note.EntryNumber).arg(note.Line);
            if (!note.Title.isEmpty())
                log += u"「"_s + note.Title + u"」"_s;
            log += u'\n';
        }
    };
    list(EntryNote::Kind::SkippedForEmptyTitle, u"タイトルが空で飛ばした記事:"_s);
    list(EntryNote::Kind::WrittenWithoutDate, u"日時なしで書き出した記事:"_s);
    list(EntryNote::Kind::TimeGiven, u"変換した日時で書き出した記事:"_s);
    list(EntryNote::Kind::TimeMoved, u"日時をずらした記事:"_s);
    return log;
}

} // namespace convert
