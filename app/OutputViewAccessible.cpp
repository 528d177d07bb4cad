#include "OutputViewAccessible.h"

#include "OutputView.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

QAccessibleInterface* MakeInterface(const QString& className, QObject* object)
{
    if (className == u"OutputView"_s && object != nullptr && object->isWidgetType())
        return new OutputViewAccessible(static_cast<OutputView*>(object));
    return nullptr;
}

// A piece of the text and where it lies in the whole.
struct Piece
{
    qsizetype Start = 0;
    qsizetype End = 0;
};

int ToInt(qsizetype offset)
{
    return static_cast<int>(std::clamp<qsizetype>(offset, 0, std::numeric_limits<int>::max()));
}

} // namespace

OutputViewAccessible::OutputViewAccessible(OutputView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void OutputViewAccessible::Register()
{
    static const bool registered = [] {
        QAccessible::installFactory(MakeInterface);
        return true;
    }();
    Q_UNUSED(registered);
}

OutputView* OutputViewAccessible::View() const
{
    return static_cast<OutputView*>(widget());
}

QAccessible::State OutputViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString OutputViewAccessible::text(QAccessible::Text t) const
{
    // The value is read through the text interface: a long text is never copied whole.
    if (t == QAccessible::Value)
        return QString();
    return QAccessibleWidget::text(t);
}

void* OutputViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void OutputViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    if (selectionIndex == 0 && selectionCount() == 1) {
        *startOffset = ToInt(View()->SelectionStart());
        *endOffset = ToInt(View()->SelectionEnd());
    }
}

int OutputViewAccessible::selectionCount() const
{
    return View()->SelectionStart() != View()->SelectionEnd() ? 1 : 0;
}

void OutputViewAccessible::addSelection(int startOffset, int endOffset)
{
    // There is only ever one selection.
    setSelection(0, startOffset, endOffset);
}

void OutputViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        View()->Select(View()->CaretPosition(), View()->CaretPosition());
}

void OutputViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        View()->Select(startOffset, endOffset);
}

int OutputViewAccessible::cursorPosition() const
{
    return View()->CaretPosition();
}

void OutputViewAccessible::setCursorPosition(int position)
{
    View()->Select(position, position);
}

QString OutputViewAccessible::text(int startOffset, int endOffset) const
{
    const QStringView whole = View()->TextView();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, whole.size());
    // -1 as the end means the end of the text.
    const qsizetype end = endOffset < 0 ? whole.size() : std::clamp<qsizetype>(endOffset, start, whole.size());
    return whole.mid(start, end - start).toString();
}

int OutputViewAccessible::characterCount() const
{
    return ToInt(View()->TextView().size());
}

namespace {

// The line (without its line end) that holds offset, or the piece between two line starts when
// the line end is wanted too; the last line for the end of the text.
Piece LineAround(const OutputView& view, qsizetype offset)
{
    const QStringView whole = view.TextView();
    // The LF of a CR LF pair belongs to the line the CR ends.
    if (offset > 0 && offset < whole.size() && whole[offset] == u'\n' && whole[offset - 1] == u'\r')
        --offset;
    qsizetype start = offset;
    while (start > 0 && whole[start - 1] != u'\n' && whole[start - 1] != u'\r')
        --start;
    qsizetype end = offset;
    while (end < whole.size() && whole[end] != u'\n' && whole[end] != u'\r')
        ++end;
    // The line end belongs to the line it closes.
    if (end < whole.size() && whole[end] == u'\r')
        ++end;
    if (end < whole.size() && whole[end] == u'\n')
        ++end;
    return {start, end};
}

// Finds the piece of the given kind around offset, looking only inside the line that holds it:
// characters, words and sentences never cross a line end in this text's records.
Piece BoundaryPiece(const OutputView& view, qsizetype offset, QAccessible::TextBoundaryType type)
{
    const QStringView whole = view.TextView();
    if (type == QAccessible::NoBoundary)
        return {0, whole.size()};
    const Piece line = LineAround(view, offset);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return line;
    if (offset >= whole.size())
        return {whole.size(), whole.size()};

    const QTextBoundaryFinder::BoundaryType finderType =
        type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                            : QTextBoundaryFinder::Sentence;
    const QString lineText = whole.mid(line.Start, line.End - line.Start).toString();
    QTextBoundaryFinder finder(finderType, lineText);
    finder.setPosition(offset - line.Start);
    qsizetype start = offset - line.Start;
    if (!finder.isAtBoundary())
        start = finder.toPreviousBoundary();
    finder.setPosition(offset - line.Start);
    qsizetype end = finder.toNextBoundary();
    if (start < 0)
        start = 0;
    if (end < 0)
        end = lineText.size();
    return {line.Start + start, line.Start + end};
}

// The piece of the given kind around offset (-2: the caret).
Piece PieceAtOffset(const OutputView& view, int offset, int caret, QAccessible::TextBoundaryType type)
{
    if (offset == -2)
        offset = caret;
    return BoundaryPiece(view, std::clamp<qsizetype>(offset, 0, view.TextView().size()), type);
}

// The text of piece, its offsets written to start and end.
QString TakePiece(const OutputView& view, const Piece& piece, int* startOffset, int* endOffset)
{
    *startOffset = ToInt(piece.Start);
    *endOffset = ToInt(piece.End);
    return view.TextView().mid(piece.Start, piece.End - piece.Start).toString();
}

} // namespace

QString OutputViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const
{
    return TakePiece(*View(), PieceAtOffset(*View(), offset, cursorPosition(), boundaryType), startOffset, endOffset);
}

QString OutputViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const
{
    const Piece current = PieceAtOffset(*View(), offset, cursorPosition(), boundaryType);
    if (current.Start == 0 || boundaryType == QAccessible::NoBoundary)
        return TakePiece(*View(), {0, 0}, startOffset, endOffset);
    return TakePiece(*View(), BoundaryPiece(*View(), current.Start - 1, boundaryType), startOffset, endOffset);
}

QString OutputViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const
{
    const qsizetype size = View()->TextView().size();
    const Piece current = PieceAtOffset(*View(), offset, cursorPosition(), boundaryType);
    if (current.End >= size || boundaryType == QAccessible::NoBoundary)
        return TakePiece(*View(), {size, size}, startOffset, endOffset);
    return TakePiece(*View(), BoundaryPiece(*View(), current.End, boundaryType), startOffset, endOffset);
}

QRect OutputViewAccessible::characterRect(int offset) const
{
    const QRect rect = View()->CharacterRect(offset);
    if (rect.isEmpty())
        return QRect();
    return QRect(View()->mapToGlobal(rect.topLeft()), rect.size());
}

int OutputViewAccessible::offsetAtPoint(const QPoint& point) const
{
    return ToInt(View()->PositionAtPoint(View()->mapFromGlobal(point)));
}

void OutputViewAccessible::scrollToSubstring(int startIndex, int /*endIndex*/)
{
    View()->ScrollToPosition(startIndex);
}

QString OutputViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One plain text without formatting: no attributes anywhere.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
