/*
 * Turns the result of a publishing run into Japanese text made of complete lines. It only reads
 * the summary and builds the text in a fixed order: the problem, the counts, the cancellation, the
 * authors without a user, then the items that did not arrive. A part with nothing to say is left
 * out.
 */
#include "Publish.h"

namespace publish {

using namespace Qt::Literals::StringLiterals;

QString SummaryText(const PublishSummary& summary)
{
    QString text;
    // Tells a run that stopped midway from one that never handled an item, which changes the
    // wording of the problem line.
    const bool anything = summary.PostsCreated + summary.PostsAlreadyThere + summary.PostsFailed +
                              summary.MediaCreated + summary.MediaAlreadyThere + summary.MediaFailed >
                          0;
    if (!summary.Problem.isEmpty())
        text += (anything ? u"投稿を途中で止めました: %1\n"_s : u"投稿できませんでした: %1\n"_s).arg(summary.Problem);
    // A run with no problem and nothing to do still shows its counts, all 0.
    if (anything || summary.Problem.isEmpty()) {
        text += u"記事: 新しく投稿 %1 件、投稿済み %2 件、投稿できなかった記事 %3 件\n"_s.arg(summary.PostsCreated)
                    .arg(summary.PostsAlreadyThere)
                    .arg(summary.PostsFailed);
        text += u"画像: 新しくアップロード %1 枚、アップロード済み %2 枚、届かなかった画像 %3 枚\n"_s
                    .arg(summary.MediaCreated)
                    .arg(summary.MediaAlreadyThere)
                    .arg(summary.MediaFailed);
    }
    if (summary.Cancelled)
        text += u"中止しました。まだ投稿していない記事が %1 件あります。もう一度実行すると続きから投稿します。\n"_s.arg(
            summary.PostsNotReached);
    if (!summary.AuthorsWithoutUser.isEmpty())
        text += u"WordPress にユーザーが見つからない著者 (投稿はサインインしたユーザーのものにしました): %1\n"_s.arg(
            summary.AuthorsWithoutUser.join(u"、"_s));
    bool heading = false;
    for (const ItemResult& item : summary.Missing) {
        // Cancelled items are not listed singly. The heading waits for the first other item, so a
        // list of cancelled items alone prints no heading.
        if (item.Outcome == ItemOutcome::Cancelled)
            continue;
        if (!heading) {
            text += u"届かなかった記事と画像:\n"_s;
            heading = true;
        }
        // Title and detail go in through one arg call, so a "%3" inside a title stays as it is.
        if (item.Kind == ItemKind::Post)
            text += u"  記事 %1「%2」: %3\n"_s.arg(item.EntryNumber).arg(item.Title, item.Detail);
        else
            text += u"  記事 %1 の画像 %2: %3\n"_s.arg(item.EntryNumber).arg(item.PictureName, item.Detail);
    }
    return text;
}

} // namespace publish
