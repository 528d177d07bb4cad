/*
 * Shows a read-only text with a caret, a selection and wrapped lines, reading it through text_, a
 * view onto either ownText_ or the mapped records file. lines_ turns character offsets into
 * logical lines and back, while LayoutOf wraps one line at a time on demand and keeps the result
 * in layouts_. Text is replaced through ShowFromStart and lengthened through ShowGrown; both need
 * text_ set beforehand and drop stale layouts before UpdateScrollRange measures the end of the
 * text. Caret and selection are offsets into text_, but the top of the view is a logical line plus
 * a wrapped row, so scrolling goes through Advance and ScrollTo. Keys, mouse and accessibility
 * calls change this state and ask for a repaint, and paintEvent draws from it.
 */
#include "OutputView.h"

#include "OffThread.h"
#include "OutputViewAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int Margin = OutputView::TextMargin;
constexpr int WheelRows = 3;
constexpr int TabColumns = 8;
// Enough for every line of a tall window; beyond it the cache starts afresh.
constexpr size_t MaxCachedLayouts = 512;
// Texts go along with the accessibility events only while small: a screen reader reads a long one
// through the text interface, a piece at a time.
constexpr qsizetype LargestSentText = 1 << 20;

} // namespace

OutputView::OutputView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The bar stays on so that the viewport's width does not depend on the amount of text: a bar
    // that came and went would change the wrapping and throw away every layout.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);

    copyAction_ = new QAction(u"コピー(&C)"_s, this);
    copyAction_->setObjectName(u"copyAction_"_s);
    // The shortcut is there for the menu to display; the action is not added to the view itself,
    // and keyPressEvent handles the keys.
    copyAction_->setShortcut(QKeySequence::Copy);
    copyAction_->setShortcutVisibleInContextMenu(true);
    connect(copyAction_, &QAction::triggered, this, &OutputView::Copy);

    selectAllAction_ = new QAction(u"すべて選択(&A)"_s, this);
    selectAllAction_->setObjectName(u"selectAllAction_"_s);
    selectAllAction_->setShortcut(QKeySequence::SelectAll);
    selectAllAction_->setShortcutVisibleInContextMenu(true);
    connect(selectAllAction_, &QAction::triggered, this, &OutputView::SelectAll);

    OutputViewAccessible::Register();
    setAccessibleName(u"変換結果"_s);
}

// The records and their index, large after a long run, are let go of off the window's thread.
OutputView::~OutputView()
{
    // text_ may point into the mapping that records_ holds, so it is emptied before the records
    // are let go of.
    text_ = {};
    FreeOffThread(std::move(records_));
    if (lines_.Count() > 0)
        FreeOffThread(std::make_shared<OutputViewLineIndex>(std::move(lines_)));
}

void OutputView::SetText(QString text)
{
    // The index is built while text still holds the characters; the call below moves them away.
    OutputViewLineIndex lines;
    lines.Build(text);
    SetText(std::move(text), std::move(lines));
}

void OutputView::SetText(QString text, OutputViewLineIndex lines)
{
    // The text shown before stays alive until the accessibility event is sent.
    const QString oldOwnText = std::exchange(ownText_, std::move(text));
    // Kept until the end of the method, because oldText may point into these records and
    // ShowFromStart still reads it.
    std::shared_ptr<RecordsFile> oldRecords = std::exchange(records_, nullptr);
    // Moving a QString hands over its buffer, so text_ still points at the same characters, now
    // held by oldOwnText or oldRecords.
    const QStringView oldText = text_;
    text_ = ownText_;
    ShowFromStart(std::move(lines), oldText);
    FreeOffThread(std::move(oldRecords));
}

void OutputView::SetRecords(std::shared_ptr<RecordsFile> records, OutputViewLineIndex lines)
{
    const QString oldOwnText = std::exchange(ownText_, QString());
    std::shared_ptr<RecordsFile> oldRecords = std::exchange(records_, std::move(records));
    const QStringView oldText = text_;
    // Length() is read before lines is moved away below. Null records give an empty view, and the
    // size check then clears any index that came with them.
    text_ = records_ ? records_->Map(lines.Length()) : QStringView();
    if (text_.size() != lines.Length()) { // the file gave less than was indexed: nothing is shown
        text_ = {};
        // The index and text_ must cover the same length: line starts from a longer index would
        // lead past the end of the text.
        lines.Build({});
    }
    ShowFromStart(std::move(lines), oldText);
    FreeOffThread(std::move(oldRecords));
}

// oldText must still point at live characters here, as it is copied into the accessibility event;
// both callers hold its owner until this returns.
void OutputView::ShowFromStart(OutputViewLineIndex lines, QStringView oldText)
{
    // The index of a long run's records holds a start for each of tens of millions of lines.
    if (lines_.Count() > 0)
        FreeOffThread(std::make_shared<OutputViewLineIndex>(std::exchange(lines_, std::move(lines))));
    else
        lines_ = std::move(lines);
    // Layouts are found by line number alone, so one left from the old text would be drawn for the
    // line of the same number in the new text.
    InvalidateLayouts();
    caret_ = 0;
    anchor_ = 0;
    desiredColumn_ = -1;
    topLine_ = 0;
    topRow_ = 0;
    // This lays out lines from the end of the text, so the new index must be in place and the old
    // layouts gone. It also clamps the top position set just above.
    UpdateScrollRange();
    viewport()->update();
    if (QAccessible::isActive()) {
        // Both texts have to be small, otherwise the event carries two empty strings.
        const bool small = oldText.size() <= LargestSentText && text_.size() <= LargestSentText;
        QAccessibleTextUpdateEvent event(this, 0, small ? oldText.toString() : QString(),
                                         small ? text_.toString() : QString());
        QAccessible::updateAccessibility(&event);
    }
}

void OutputView::ShowRecordsUpTo(const std::shared_ptr<RecordsFile>& records, qsizetype length)
{
    if (!records) {
        return;
    }
    // Other records start with an empty index, hence an empty text; oldLength is then 0 and the
    // code below reads them from their first character.
    if (records != records_) {
        SetRecords(records, OutputViewLineIndex());
    }
    const qsizetype oldLength = text_.size();
    // Only the tail is read: with 1000 characters shown and a length of 1500, 500 are asked for
    // from offset 1000.
    QString added = records_->Read(oldLength, length - oldLength);
    // A pair of surrogates is never cut: its second half comes with the next piece.
    if (!added.isEmpty() && added.back().isHighSurrogate() && oldLength + added.size() < records_->Size()) {
        added.chop(1);
    }
    if (added.isEmpty()) {
        return;
    }
    // Mapped from the start and not just for the new piece, since text_ is a single view over the
    // whole text.
    const QStringView grown = records_->Map(oldLength + added.size());
    if (grown.size() != oldLength + added.size()) {
        return; // not mapped: what was shown stays (the view it had is the old mapping's, now gone)
    }
    // Taken before lines_ grows, while LineCount() still gives the old count.
    const int oldLastLine = LineCount() - 1;
    text_ = grown;
    lines_.Append(added);
    ShowGrown(oldLength, oldLastLine, added);
}

void OutputView::AppendText(QStringView text)
{
    if (text.isEmpty()) {
        return;
    }
    // Records cannot be lengthened here, so the text shown is first copied into ownText_. That
    // goes through ShowFromStart, so in this case the caret and the view return to the start.
    if (records_) {
        SetText(text_.toString());
    }
    const qsizetype oldLength = ownText_.size();
    // For an empty text this is -1, a key the layout cache does not hold, so erasing it in
    // ShowGrown does nothing.
    const int oldLastLine = LineCount() - 1;
    ownText_.append(text);
    // The append may have moved the buffer, so the view onto it is taken again before anything
    // reads text_.
    text_ = ownText_;
    lines_.Append(text);
    ShowGrown(oldLength, oldLastLine, text);
}

// Caret, anchor and top position need no change, since text added at the end leaves the earlier
// offsets and line numbers as they were. The caller has extended both text_ and lines_ already.
void OutputView::ShowGrown(qsizetype oldLength, int oldLastLine, QStringView added)
{
    // Only the last line can have grown; the lines before keep their layout.
    layouts_.erase(oldLastLine);
    UpdateScrollRange();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, static_cast<int>(oldLength),
                                         added.size() <= LargestSentText ? added.toString() : QString());
        QAccessible::updateAccessibility(&event);
    }
}

void OutputView::Clear()
{
    SetText(QString());
}

QString OutputView::Line(int index) const
{
    if (index < 0 || index >= LineCount()) {
        return QString();
    }
    return text_.mid(LineStart(index), LineContentEnd(index) - LineStart(index)).toString();
}

void OutputView::MoveCaretToStart()
{
    SetCaret(0, false);
    ScrollTo(RowPosition{});
}

QString OutputView::SelectedText() const
{
    return text_.mid(SelectionStart(), SelectionEnd() - SelectionStart()).toString();
}

// Unlike Select, this does not scroll to the caret, so the reader keeps their place although the
// caret is now at the end of the text.
void OutputView::SelectAll()
{
    const qsizetype oldCaret = caret_;
    const qsizetype oldAnchor = anchor_;
    anchor_ = 0;
    caret_ = text_.size();
    desiredColumn_ = -1;
    viewport()->update();
    NotifyCaretMoved(oldCaret, oldAnchor);
}

void OutputView::AddContextMenuAction(QAction* action)
{
    extraActions_.append(action);
}

void OutputView::Select(qsizetype anchor, qsizetype caret)
{
    const qsizetype oldCaret = caret_;
    const qsizetype oldAnchor = anchor_;
    anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
    caret_ = std::clamp<qsizetype>(caret, 0, text_.size());
    desiredColumn_ = -1;
    RestartBlink();
    EnsureCaretVisible();
    viewport()->update();
    NotifyCaretMoved(oldCaret, oldAnchor);
}

void OutputView::ScrollToPosition(qsizetype position)
{
    EnsureVisible(std::clamp<qsizetype>(position, 0, text_.size()));
}

QRect OutputView::CharacterRect(qsizetype position) const
{
    if (LineCount() == 0 || position < 0 || position >= text_.size()) {
        return QRect();
    }
    const RowPosition target = RowOf(position);
    const RowPosition top{topLine_, topRow_};
    // A cheap test before the walk below: each line takes at least one row, so a target more than
    // ViewportRows() lines down is out of sight however the lines wrap.
    if (target < top || target.Line - top.Line > ViewportRows()) {
        return QRect();
    }
    int rowsDown = 0;
    // Counts the wrapped rows from the top of the view to the target, giving up once the count
    // passes the height of the view.
    for (RowPosition row = top; row < target && rowsDown <= ViewportRows(); ++rowsDown) {
        row = Advance(row, 1);
    }
    // Only rows that fit whole count as in sight: in a viewport 205 pixels high with rows of 20,
    // ViewportRows() is 10, and a character in the cut-off eleventh row gets an empty box.
    if (rowsDown >= ViewportRows()) {
        return QRect();
    }
    const int line = target.Line;
    const int column = static_cast<int>(std::min(position, LineContentEnd(line)) - LineStart(line));
    const QTextLine row = LayoutOf(line)->Layout->lineAt(target.Row);
    const qreal left = row.cursorToX(column);
    // A position on the line end has no character to measure, so both edges coincide and the width
    // is raised to 1 below. In right-to-left text right lies left of left, hence the abs and min.
    const qreal right = column < LineContentEnd(line) - LineStart(line) ? row.cursorToX(column + 1) : left;
    const int width = std::max(1, qRound(std::abs(right - left)));
    const QPoint origin =
        viewport()->mapTo(this, QPoint(Margin + qRound(std::min(left, right)), rowsDown * RowHeight()));
    return QRect(origin, QSize(width, RowHeight()));
}

qsizetype OutputView::PositionAtPoint(const QPoint& point) const
{
    return PositionAt(viewport()->mapFrom(this, point));
}

void OutputView::NotifyCaretMoved(qsizetype oldCaret, qsizetype oldAnchor)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // The selection event goes out when either end moved, even if the selection is now empty, so
    // that a listener learns that the old one is gone.
    if (oldCaret != caret_ || oldAnchor != anchor_) {
        QAccessibleTextSelectionEvent selection(this, static_cast<int>(SelectionStart()),
                                                static_cast<int>(SelectionEnd()));
        selection.setCursorPosition(static_cast<int>(caret_));
        QAccessible::updateAccessibility(&selection);
    }
    if (oldCaret != caret_) {
        QAccessibleTextCursorEvent cursor(this, static_cast<int>(caret_));
        QAccessible::updateAccessibility(&cursor);
    }
}

QString OutputView::CopiedText() const
{
    QString text = SelectedText();
    // A selection ending between CR and LF takes the whole line end.
    const qsizetype end = SelectionEnd();
    // With "ab" CR LF and [0, 3) selected, the LF at offset 3 is added here and the pair then
    // becomes one LF. Without this step a lone CR would be copied.
    if (text.endsWith(u'\r') && end < text_.size() && text_.at(end) == u'\n') {
        text.append(u'\n');
    }
    if (text.contains(u"\r\n"_s)) {
        text.replace(u"\r\n"_s, u"\n"_s);
    }
    return text;
}

void OutputView::Copy() const
{
    if (SelectionStart() == SelectionEnd()) {
        return;
    }
    QGuiApplication::clipboard()->setText(CopiedText());
}

// Finds the layout in the cache or makes it. The shared pointer lets a caller keep its layout even
// if a later call empties the full cache.
std::shared_ptr<const OutputView::LineLayout> OutputView::LayoutOf(int line) const
{
    if (const auto found = layouts_.find(line); found != layouts_.end()) {
        return found->second;
    }
    if (layouts_.size() >= MaxCachedLayouts) {
        layouts_.clear();
    }
    const qsizetype start = LineStart(line);
    auto result = std::make_shared<LineLayout>();
    // The layout gets its own copy of the line, so cached layouts stay usable when text_ is mapped
    // again or its buffer moves.
    result->Layout =
        std::make_unique<QTextLayout>(text_.mid(start, LineContentEnd(line) - start).toString(), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(TabColumns * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    result->Layout->setTextOption(option);
    result->Layout->setCacheEnabled(true);

    const int width = TextWidth();
    // RowHeight() also measures baseline_, which the loop reads, so it has to be called before the
    // loop.
    const int rowHeight = RowHeight();
    int rows = 0;
    result->Layout->beginLayout();
    // With rows 20 high, baseline_ at 15 and a second row whose ascent is 12, the row is placed at
    // 20 + 15 - 12 = 23, and its baseline falls at 35 like that of any other second row.
    for (QTextLine row = result->Layout->createLine(); row.isValid(); row = result->Layout->createLine()) {
        row.setLineWidth(width);
        // Rows share one baseline whichever fonts their characters come from.
        row.setPosition(QPointF(0, rows * rowHeight + baseline_ - row.ascent()));
        ++rows;
    }
    result->Layout->endLayout();
    // Rows is at least 1, which the scrolling code relies on: ScrollTo and Advance use Rows - 1 as
    // the last row of a line.
    result->Rows = std::max(rows, 1);
    layouts_.emplace(line, result);
    return result;
}

// A layout depends on the line's text, the width and the font, so replaced text, a new width and a
// new font each come through here. Appended text drops a single entry instead.
void OutputView::InvalidateLayouts()
{
    layouts_.clear();
}

int OutputView::RowHeight() const
{
    if (rowHeight_ == 0) {
        // Japanese comes from a fallback font that is taller than the Latin one the font metrics
        // describe; every row gets the height of a line that holds both.
        QTextLayout sample(u"Ag\u6F22\u3042"_s, font());
        sample.beginLayout();
        const QTextLine line = sample.createLine();
        sample.endLayout();
        // At least 1, because the height is a divisor in ViewportRows and PositionAt, and 0 stands
        // for not measured yet.
        rowHeight_ = std::max({1, fontMetrics().lineSpacing(), qCeil(line.height() + line.leading())});
        baseline_ = std::max(qreal(fontMetrics().ascent()), line.ascent());
    }
    return rowHeight_;
}

// Counts whole rows only, 4 for a height of 95 with rows of 20, but at least 1, so that scrolling
// works in a view lower than one row.
int OutputView::ViewportRows() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

int OutputView::TextWidth() const
{
    return std::max(1, viewport()->width() - 2 * Margin);
}

void OutputView::UpdateScrollRange()
{
    // The last scroll position puts the final row of the text at the bottom of the view.
    maxTop_ = RowPosition{};
    // Walks up from the last line until the view is full. With 10 rows to fill and lines of 3, 4
    // and 5 rows from the end upwards, 7 and then 3 rows are left, and the top is row 5 - 3 = 2 of
    // the third line. A text shorter than the view runs through the loop and leaves the top at the
    // start, so nothing scrolls.
    int rowsNeeded = ViewportRows();
    for (int line = LineCount() - 1; line >= 0; --line) {
        const int rows = LayoutOf(line)->Rows;
        if (rows >= rowsNeeded) {
            maxTop_ = RowPosition{line, rows - rowsNeeded};
            break;
        }
        rowsNeeded -= rows;
    }
    // Changing the range can change the bar's value, which calls scrollContentsBy at once; the
    // flag stops that from overwriting topLine_ and topRow_.
    settingScrollBar_ = true;
    verticalScrollBar()->setRange(0, maxTop_.Line);
    verticalScrollBar()->setPageStep(std::max(1, ViewportRows() - 1));
    settingScrollBar_ = false;
    // Puts the current top through the new limit, which may now lie above it.
    ScrollTo(RowPosition{topLine_, topRow_});
}

void OutputView::ScrollTo(RowPosition position)
{
    // Positions compare by line first and then by row, so this clamp covers both.
    position = std::clamp(position, RowPosition{}, maxTop_);
    if (LineCount() > 0) {
        // After a widening a line may have fewer rows than before: a top at row 4 of a line that
        // now has 3 rows moves to row 2.
        position.Row = std::min(position.Row, LayoutOf(position.Line)->Rows - 1);
    }
    topLine_ = position.Line;
    topRow_ = position.Row;
    // Without the flag, scrollContentsBy would take the position from the bar, which knows only
    // lines, and the row set above would be lost.
    settingScrollBar_ = true;
    verticalScrollBar()->setValue(topLine_);
    settingScrollBar_ = false;
    viewport()->update();
}

// Moves by wrapped rows, down for positive and up for negative rows, laying out the lines it
// passes. clamped, if given, becomes true when the text ended before all the rows were used up.
OutputView::RowPosition OutputView::Advance(RowPosition position, int rows, bool* clamped) const
{
    if (clamped != nullptr) {
        *clamped = false;
    }
    if (LineCount() == 0) {
        return RowPosition{};
    }
    while (rows > 0) {
        const int lineRows = LayoutOf(position.Line)->Rows;
        if (position.Row + rows < lineRows) {
            position.Row += rows;
            break;
        }
        if (position.Line + 1 >= LineCount()) {
            position.Row = lineRows - 1;
            if (clamped != nullptr) {
                *clamped = true;
            }
            break;
        }
        // Uses up the rest of this line, including the step into the next: from row 2 of a 4-row
        // line, 3 rows down leave 1, which ends at row 1 of the next line if that has one.
        rows -= lineRows - position.Row;
        ++position.Line;
        position.Row = 0;
    }
    while (rows < 0) {
        if (position.Row + rows >= 0) {
            position.Row += rows;
            break;
        }
        if (position.Line == 0) {
            position.Row = 0;
            if (clamped != nullptr) {
                *clamped = true;
            }
            break;
        }
        // The extra 1 is the step from row 0 into the last row of the line before: from row 1, 3
        // rows up leave 1, so above a 4-row line the result is its row 2.
        rows += position.Row + 1;
        --position.Line;
        position.Row = LayoutOf(position.Line)->Rows - 1;
    }
    return position;
}

void OutputView::ScrollRows(int delta)
{
    ScrollTo(Advance(RowPosition{topLine_, topRow_}, delta));
}

OutputView::RowPosition OutputView::RowOf(qsizetype position) const
{
    const int line = LineOfPosition(position);
    // An offset inside the line end, such as between CR and LF, counts as the end of the line's
    // content, because the layout holds no line end characters.
    const qsizetype column = std::min(position, LineContentEnd(line)) - LineStart(line);
    const QTextLine row = LayoutOf(line)->Layout->lineForTextPosition(static_cast<int>(column));
    return RowPosition{line, row.isValid() ? row.lineNumber() : 0};
}

OutputView::RowPosition OutputView::CaretRow() const
{
    return RowOf(caret_);
}

void OutputView::EnsureCaretVisible()
{
    EnsureVisible(caret_);
}

// Scrolls as little as needed: a position above the view becomes its top row, one below becomes
// its bottom row, and one in sight moves nothing.
void OutputView::EnsureVisible(qsizetype position)
{
    if (LineCount() == 0) {
        return;
    }
    const RowPosition caret = RowOf(position);
    const RowPosition top{topLine_, topRow_};
    if (caret < top) {
        ScrollTo(caret);
        return;
    }
    const int visibleRows = ViewportRows();
    // A caret many lines below the top is off screen whatever the wrapping; skip laying them out.
    if (caret.Line - top.Line > visibleRows || Advance(top, visibleRows - 1) < caret) {
        // The top goes visibleRows - 1 rows above the position, 9 in a view of 10 rows, which
        // leaves the position on the last whole row.
        ScrollTo(Advance(caret, -(visibleRows - 1)));
    }
}

qsizetype OutputView::PositionAt(const QPoint& point) const
{
    if (LineCount() == 0) {
        return 0;
    }
    const int rowHeight = RowHeight();
    // Division in C++ cuts towards zero, so points above the viewport are shifted first: with rows
    // of 20, y from -1 to -20 gives -1, and -21 gives -2. Plain division would take -1 for row 0.
    const int rowOffset = point.y() >= 0 ? point.y() / rowHeight : (point.y() - rowHeight + 1) / rowHeight;
    bool clamped = false;
    const RowPosition position = Advance(RowPosition{topLine_, topRow_}, rowOffset, &clamped);
    // Below the last row the answer is the end of the last line, whatever x is; above the first
    // row it is the start of the text.
    if (clamped && rowOffset > 0) {
        return LineContentEnd(LineCount() - 1);
    }
    if (clamped && rowOffset < 0) {
        return 0;
    }
    const QTextLine row = LayoutOf(position.Line)->Layout->lineAt(position.Row);
    // The column counts from the start of the logical line even on a wrapped row, so adding
    // LineStart is enough.
    const int column = row.isValid() ? row.xToCursor(point.x() - Margin) : 0;
    return LineStart(position.Line) + column;
}

void OutputView::SetCaret(qsizetype position, bool keepAnchor)
{
    const qsizetype oldCaret = caret_;
    const qsizetype oldAnchor = anchor_;
    caret_ = std::clamp<qsizetype>(position, 0, text_.size());
    // Without keepAnchor the anchor follows the caret and the selection becomes empty; with it the
    // selection stretches to the new caret.
    if (!keepAnchor) {
        anchor_ = caret_;
    }
    desiredColumn_ = -1;
    RestartBlink();
    EnsureCaretVisible();
    viewport()->update();
    NotifyCaretMoved(oldCaret, oldAnchor);
}

void OutputView::MoveCaretToLine(int line, bool keepAnchor)
{
    if (LineCount() == 0) {
        return;
    }
    const int current = LineOfPosition(caret_);
    // The remembered column carries the caret across short lines: from column 12, a line of 5
    // characters puts it at 5, and a longer line after that puts it back at 12. Lines here are
    // logical ones, not wrapped rows.
    const int column = desiredColumn_ >= 0
                           ? desiredColumn_
                           : static_cast<int>(std::min(caret_, LineContentEnd(current)) - LineStart(current));
    line = std::clamp(line, 0, LineCount() - 1);
    SetCaret(std::min(LineStart(line) + column, LineContentEnd(line)), keepAnchor);
    // Set after SetCaret, which clears it.
    desiredColumn_ = column;
}

qsizetype OutputView::NextCursorPosition(qsizetype position, bool forward) const
{
    if (LineCount() == 0) {
        return 0;
    }
    const int line = LineOfPosition(position);
    const qsizetype start = LineStart(line);
    const qsizetype end = LineContentEnd(line);
    position = std::min(position, end);
    // A line end is crossed in one step, CR LF included. At the end of the last line's content the
    // caret stays, even if a line end follows.
    if (forward && position == end) {
        return line + 1 < LineCount() ? LineStart(line + 1) : end;
    }
    if (!forward && position == start) {
        return line > 0 ? LineContentEnd(line - 1) : start;
    }
    // Step over whole characters: surrogate pairs and combining marks move as one.
    const QTextLayout* layout = LayoutOf(line)->Layout.get();
    // Only the cache keeps this layout alive, so nothing that may empty layouts_ can come between
    // fetching the pointer and its use below.
    const int column = static_cast<int>(position - start);
    return start + (forward ? layout->nextCursorPosition(column) : layout->previousCursorPosition(column));
}

void OutputView::RestartBlink()
{
    // The caret shows at once after each move, so it does not vanish while it is being moved.
    caretShown_ = true;
    const int flashTime = QApplication::cursorFlashTime();
    if (hasFocus() && flashTime > 0) {
        // cursorFlashTime() covers a full cycle, on and off, so the caret toggles at half of it.
        // With a time of 0 or less it stays shown without blinking.
        blinkTimer_.start(flashTime / 2, this);
    } else {
        blinkTimer_.stop();
    }
}

void OutputView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QPalette& colours = palette();
    painter.setPen(colours.color(group, QPalette::Text));

    // The selection keeps the active colours when the view has no focus.
    QTextCharFormat selected;
    selected.setBackground(colours.brush(group, QPalette::Highlight));
    selected.setForeground(colours.brush(group, QPalette::HighlightedText));
    const qsizetype selectionStart = SelectionStart();
    const qsizetype selectionEnd = SelectionEnd();
    const int caretLine = LineOfPosition(caret_);
    const bool drawCaret = caretShown_ && hasFocus() && isEnabled();
    const int rowHeight = RowHeight();
    const int breakMarkWidth = fontMetrics().horizontalAdvance(QLatin1Char(' '));

    // Starts above the viewport by the rows scrolled past: with topRow_ 2 and rows of 20, the line
    // is drawn from -40 and its third row lands at 0.
    int y = -topRow_ * rowHeight;
    for (int line = topLine_; line < LineCount() && y < viewport()->height(); ++line) {
        const auto layout = LayoutOf(line);
        const qsizetype start = LineStart(line);
        const qsizetype end = LineContentEnd(line);
        const QPointF origin(Margin, y);

        QList<QTextLayout::FormatRange> ranges;
        // The part of the selection that falls in this line, turned below into offsets from the
        // line's start, as the layout expects.
        const qsizetype from = std::max(selectionStart, start);
        const qsizetype to = std::min(selectionEnd, end);
        if (from < to) {
            ranges.append(
                QTextLayout::FormatRange{static_cast<int>(from - start), static_cast<int>(to - from), selected});
        }
        layout->Layout->draw(&painter, origin, ranges);

        // A selected line end shows as a highlighted blank after the line, so empty lines show too.
        if (end < LineStart(line + 1) && selectionStart <= end && end < selectionEnd) {
            const QTextLine last = layout->Layout->lineAt(layout->Rows - 1);
            const qreal x = Margin + last.x() + last.naturalTextWidth();
            painter.fillRect(QRectF(x, y + last.y(), breakMarkWidth, rowHeight), selected.background());
        }
        if (drawCaret && line == caretLine) {
            // Drawn after the text and highlight so that they do not cover it. A caret between CR
            // and LF shows at the end of the line's content.
            layout->Layout->drawCursor(&painter, origin, static_cast<int>(std::min(caret_, end) - start));
        }
        y += layout->Rows * rowHeight;
    }
}

void OutputView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Wrapping depends on the width alone, so a change of height keeps the layouts; the scroll
    // range depends on both.
    if (viewport()->width() != lastWidth_) {
        lastWidth_ = viewport()->width();
        InvalidateLayouts();
    }
    UpdateScrollRange();
}

void OutputView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    if (!settingScrollBar_) {
        topLine_ = verticalScrollBar()->value();
        // The bar counts lines, so moving it puts the first row of a line at the top. At its
        // lowest point the row comes from maxTop_, otherwise the end of a wrapped last page would
        // stay below the view.
        topRow_ = topLine_ == maxTop_.Line ? maxTop_.Row : 0;
    }
    viewport()->update();
}

void OutputView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        Copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool wholeText = event->modifiers().testFlag(Qt::ControlModifier);
    const int line = LineOfPosition(caret_);
    // One row less than the view holds, so that a row of the old page stays in sight.
    const int page = std::max(1, ViewportRows() - 1);
    switch (event->key()) {
    case Qt::Key_Up:
        MoveCaretToLine(line - 1, extend);
        break;
    case Qt::Key_Down:
        MoveCaretToLine(line + 1, extend);
        break;
    case Qt::Key_PageUp:
        // Scrolling goes by wrapped rows and the caret by logical lines, so the two can drift
        // apart. The caret is moved last because SetCaret then brings it into view.
        ScrollRows(-page);
        MoveCaretToLine(line - page, extend);
        break;
    case Qt::Key_PageDown:
        ScrollRows(page);
        MoveCaretToLine(line + page, extend);
        break;
    case Qt::Key_Home:
        // An empty text has no line to ask for its start.
        SetCaret(wholeText || LineCount() == 0 ? 0 : LineStart(line), extend);
        break;
    case Qt::Key_End:
        if (LineCount() > 0) {
            SetCaret(LineContentEnd(wholeText ? LineCount() - 1 : line), extend);
        }
        break;
    case Qt::Key_Left:
        SetCaret(NextCursorPosition(caret_, false), extend);
        break;
    case Qt::Key_Right:
        SetCaret(NextCursorPosition(caret_, true), extend);
        break;
    default:
        // Read-only: typed text goes nowhere.
        event->ignore();
        return;
    }
    event->accept();
}

void OutputView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons leave the selection alone, so a right click can open the menu and copy it.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    SetCaret(PositionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void OutputView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && event->buttons().testFlag(Qt::LeftButton)) {
        // A drag may go outside the viewport; PositionAt counts rows beyond its edges too, and
        // SetCaret scrolls the new caret into view.
        SetCaret(PositionAt(event->position().toPoint()), true);
    }
}

void OutputView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
}

void OutputView::wheelEvent(QWheelEvent* event)
{
    // One notch is 120; finer wheels add up until they reach a notch.
    wheelRemainder_ += event->angleDelta().y();
    // Four steps of 30 make one notch. The division cuts towards zero, so a sum of -150 gives one
    // notch and leaves -30 for the next event.
    const int notches = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) {
        // Turning the wheel forward gives a positive delta and should move towards the start of
        // the text, hence the minus.
        ScrollRows(-notches * WheelRows);
    }
    event->accept();
}

void OutputView::contextMenuEvent(QContextMenuEvent* event)
{
    // The state is brought up to date as the menu opens, since nothing updates it when the
    // selection or the text changes.
    copyAction_->setEnabled(SelectionStart() != SelectionEnd());
    selectAllAction_->setEnabled(!text_.isEmpty());
    QMenu menu(this);
    menu.addAction(copyAction_);
    menu.addAction(selectAllAction_);
    if (!extraActions_.isEmpty()) {
        menu.addSeparator();
        menu.addActions(extraActions_);
    }
    menu.exec(event->globalPos());
}

void OutputView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void OutputView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blinkTimer_.stop();
    caretShown_ = false;
    viewport()->update();
}

void OutputView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Zeroed before UpdateScrollRange, which lays out lines again and so measures the new font
        // through RowHeight().
        rowHeight_ = 0;
        InvalidateLayouts();
        UpdateScrollRange();
    }
    viewport()->update();
}

void OutputView::timerEvent(QTimerEvent* event)
{
    // The base class may run timers of its own, so their events are passed on.
    if (event->timerId() != blinkTimer_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    viewport()->update();
}
