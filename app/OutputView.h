#pragma once

#include "OutputViewLineIndex.h"
#include "RecordsFile.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>

#include <algorithm>
#include <memory>
#include <unordered_map>

class QAction;
class QTextLayout;

// The read-only view of the converted text (Memo2). It shows a text of its own or the records of a
// run from their file (RecordsFile, mapped: only the lines painted are read), with an index of line
// starts, and lays out only the lines it paints, so a text of several hundred megabytes is shown at
// once without being held in memory. Lines end in CR LF, LF or a lone CR; long lines wrap at the view's
// width. The vertical scroll bar counts logical lines.
class OutputView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Blank space left of the text, in pixels.
    static constexpr int TextMargin = 3;

    explicit OutputView(QWidget* parent = nullptr);
    ~OutputView() override;

    // Replaces the text; the caret and the selection go to the start, the view to the first line.
    void SetText(QString text);
    // The same with the lines of text indexed already (OutputViewLineIndex::Build, which may run on
    // another thread), for a text so large that indexing it would hold up the window.
    void SetText(QString text, OutputViewLineIndex lines);
    // The whole text shown, as a copy: for small texts (tests, say); the view itself reads TextView.
    QString Text() const { return text_.toString(); }
    // The text shown, valid until the text changes or grows.
    QStringView TextView() const { return text_; }
    // Shows the first length characters written to records (length is clamped to what was written),
    // with their lines indexed already (OutputViewLineIndex::Build or Append on another thread);
    // the caret and the selection go to the start, the view to the first line.
    void SetRecords(std::shared_ptr<RecordsFile> records, OutputViewLineIndex lines);
    // Shows records as they grow: the characters up to length (clamped to what was written) that
    // follow those shown are read from the file and indexed; the caret, the selection and the lines
    // shown stay where they are. Records other than those shown start the view afresh.
    void ShowRecordsUpTo(const std::shared_ptr<RecordsFile>& records, qsizetype length);
    // The records file shown; null when the view shows a text of its own.
    const std::shared_ptr<RecordsFile>& Records() const { return records_; }
    // Adds text at the end of a text of its own: the lines before are not indexed again, and the
    // caret, the selection and the lines shown stay where they are. Empty text changes nothing.
    void AppendText(QStringView text);
    // Empties the view (same as SetText with an empty string).
    void Clear();

    // The lines as the user sees them; an empty text has none, a final line end opens no new line.
    int LineCount() const { return lines_.Count(); }
    // The line at index without its line end; an index out of range gives an empty string.
    QString Line(int index) const;

    // The caret as a character offset into Text(), 0 .. Text().size().
    int CaretPosition() const { return static_cast<int>(caret_); }
    void MoveCaretToStart();
    // The selected characters as [start, end); equal when nothing is selected.
    qsizetype SelectionStart() const { return std::min(anchor_, caret_); }
    qsizetype SelectionEnd() const { return std::max(anchor_, caret_); }
    QString SelectedText() const;
    void SelectAll();
    // The selection as Copy puts it on the clipboard: line ends as in the saved file, every CR LF
    // pair a single LF (a lone CR or LF stays).
    QString CopiedText() const;
    // Puts CopiedText() on the clipboard; without a selection the clipboard is left alone.
    void Copy() const;
    // Shows action in the context menu after the view's own, below a separator.
    void AddContextMenuAction(QAction* action);

    // What assistive technology asks for (OutputViewAccessible). Select puts the anchor at anchor and
    // the caret at caret, both clamped to the text, and shows the caret.
    void Select(qsizetype anchor, qsizetype caret);
    // Scrolls so that the character at position shows, leaving caret and selection alone.
    void ScrollToPosition(qsizetype position);
    // The character's box in the view's own coordinates; empty when it is scrolled out of sight.
    QRect CharacterRect(qsizetype position) const;
    // The text position nearest to point, in the view's own coordinates.
    qsizetype PositionAtPoint(const QPoint& point) const;

    // The first logical line at the top of the view.
    int FirstVisibleLine() const { return topLine_; }
    // The height of one displayed row, in pixels: enough for Latin and Japanese text alike.
    int RowHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // One logical line laid out at the current width; rows are the wrapped screen lines.
    struct LineLayout
    {
        std::unique_ptr<QTextLayout> Layout;
        int Rows = 1;
    };
    // A place in the text as the view sees it: logical line and wrapped row inside it.
    struct RowPosition
    {
        int Line = 0;
        int Row = 0;
        friend auto operator<=>(const RowPosition&, const RowPosition&) = default;
    };

    qsizetype LineStart(int index) const { return lines_.Start(text_, index); }
    qsizetype LineContentEnd(int index) const { return lines_.ContentEnd(text_, index); }
    // Shows text_ (set already) with lines indexed, from the start; oldSize: the size shown before.
    void ShowFromStart(OutputViewLineIndex lines, QStringView oldText);
    // The text has grown from oldLength by added: the lines shown stay where they are.
    void ShowGrown(qsizetype oldLength, int oldLastLine, QStringView added);
    int LineOfPosition(qsizetype position) const { return lines_.LineOf(text_, position); }
    std::shared_ptr<const LineLayout> LayoutOf(int line) const;
    void InvalidateLayouts();

    int ViewportRows() const;
    int TextWidth() const;
    void UpdateScrollRange();
    void ScrollTo(RowPosition position);
    void ScrollRows(int delta);
    RowPosition Advance(RowPosition position, int rows, bool* clamped = nullptr) const;
    void EnsureCaretVisible();
    void EnsureVisible(qsizetype position);
    RowPosition RowOf(qsizetype position) const;
    // Tells assistive technology where the caret and the selection are now, if they moved.
    void NotifyCaretMoved(qsizetype oldCaret, qsizetype oldAnchor);
    RowPosition CaretRow() const;

    qsizetype PositionAt(const QPoint& point) const;
    void SetCaret(qsizetype position, bool keepAnchor);
    void MoveCaretToLine(int line, bool keepAnchor);
    qsizetype NextCursorPosition(qsizetype position, bool forward) const;
    void RestartBlink();

    QString ownText_;                      // the text shown when it is not records
    std::shared_ptr<RecordsFile> records_; // the records shown, or null
    QStringView text_;                     // what is shown: ownText_ or records_ mapped
    OutputViewLineIndex lines_;
    mutable std::unordered_map<int, std::shared_ptr<const LineLayout>> layouts_;
    mutable int rowHeight_ = 0; // 0 until measured for the current font
    mutable qreal baseline_ = 0;

    int topLine_ = 0;
    int topRow_ = 0;
    RowPosition maxTop_;
    bool settingScrollBar_ = false;

    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    int desiredColumn_ = -1;
    int lastWidth_ = -1;
    int wheelRemainder_ = 0;
    bool dragging_ = false;
    bool caretShown_ = false;
    QBasicTimer blinkTimer_;
    QAction* copyAction_ = nullptr;
    QAction* selectAllAction_ = nullptr;
    QList<QAction*> extraActions_;
};
