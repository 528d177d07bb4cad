// The converted-text view: line index, caret, selection, clipboard and very large texts.
#include "OutputView.h"
#include "WorkPool.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The lines of text split the way an editor shows them, for comparing with the view's index.
QStringList ReferenceLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            line += c;
            continue;
        }
        // Steps over the LF of a CR LF pair so that the pair counts as one break. In "a\r\nb" the
        // CR is at 1, i moves on to 2 and the loop goes on at 3; without this the LF would add an
        // empty line.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ++i;
        }
        lines.append(line);
        line.clear();
    }
    // Text after the last break is a line of its own, but a final break opens no further line:
    // "a\nb" and "a\nb\n" both give two lines, and an empty text gives none.
    if (!line.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

// Reads the lines back one at a time through LineCount() and Line(), so comparing the result
// checks both the count and where each line starts and ends.
QStringList ViewLines(const OutputView& view)
{
    QStringList lines;
    for (int i = 0; i < view.LineCount(); ++i) {
        lines.append(view.Line(i));
    }
    return lines;
}

QString NumberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += u"line %1\r\n"_s.arg(i);
    }
    return text;
}

// A point in viewport coordinates in the middle of a screen row. Rows are counted from the top of
// the viewport, whatever the scroll, and a wrapped line takes several of them. The default x lies
// one pixel past the text margin, so a click there puts the caret before the first character of
// the row.
QPoint RowCentre(const OutputView& view, int row, int x = OutputView::TextMargin + 1)
{
    const int height = view.RowHeight();
    return QPoint(x, row * height + height / 2);
}

// Only exact matches count, so a pixel blended from two colours at the edge of a glyph is left
// out.
int CountPixels(const QImage& image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// Pixels of another colour than the top-left corner, which is always background.
int InkPixels(const QImage& image)
{
    // Zero means that the whole image has one colour, that is, nothing was painted on the
    // background.
    return image.width() * image.height() - CountPixels(image, image.pixelColor(0, 0));
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it; a slot
// ending in _data only fills the table of the test it is named after, which then runs once for
// each row. The tests share nothing but view_, which is new for every run, so none depends on the
// caret, scroll or text another one left. The clipboard is the exception: it belongs to the
// application and outlives the view.
class OutputViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Destroys the view after each row. A test may already have emptied view_ itself, as the row
    // "the view destroyed" does; a second reset does nothing.
    void cleanup() { view_.reset(); }

    void lineIndex_splitsAtEveryKindOfLineEnd_data();
    void lineIndex_splitsAtEveryKindOfLineEnd();
    void lineIndex_matchesAnEditorOnMixedText();
    void appendText_splitAnywhere_givesTheLinesOfTheWhole_data();
    void appendText_splitAnywhere_givesTheLinesOfTheWhole();
    void appendText_inRandomPieces_matchesAnEditor();
    void appendText_keepsCaretSelectionAndScroll();
    void appendText_relaysTheLastLineWhenItGrows();
    void records_growAndKeepCaretSelectionAndScroll();
    void records_neverShowHalfASurrogatePair();
    void records_readAndCopyLikeAText();
    void records_shownBefore_areFreedOffTheWindowsThread_data();
    void records_shownBefore_areFreedOffTheWindowsThread();
    void line_outOfRangeIsEmpty();
    void moveCaretToStart_scrollsToTheFirstLine();
    void selectAllAndCopy_putTheTextWithLfEndsOnTheClipboard();
    void copy_givesTheSavedFilesLineEnds_data();
    void copy_givesTheSavedFilesLineEnds();
    void contextMenuActions_haveTheirCaptions();
    void copy_withoutSelectionLeavesTheClipboard();
    void keys_moveTheCaretByLines_data();
    void keys_moveTheCaretByLines();
    void typing_changesNothing();
    void mouse_placesTheCaretAndSelects();
    void wheel_scrollsThreeLines();
    void longLine_wrapsAtTheViewWidth();
    void tab_reachesTheNextMultipleOfEightBlanks();
    void selection_staysVisibleWithoutFocus();
    void setText_resetsCaretAndScroll();
    void bigText_setsScrollsAndPaints();
    void accessible_isAReadOnlyMultiLineText();
    void accessible_readsTextCaretAndSelection();
    void accessible_readsLinesAroundAnOffset_data();
    void accessible_readsLinesAroundAnOffset();
    void accessible_movesCaretAndSelection();
    void accessible_mapsPointsAndCharacters();
    void accessible_readsAHugeTextInPieces();

private:
    // Looks the interface up afresh at each call. The pointer is not the caller's to delete and
    // may be null, so check it before use.
    QAccessibleTextInterface* TextInterface();

    // Created in init() and held by a unique_ptr, so that a test can also destroy the view halfway
    // through.
    std::unique_ptr<OutputView> view_;
};

// Gives each run a visible view of a fixed size. Scroll ranges, wrapping and the rows that clicks
// hit all depend on that size, and the wait makes sure the window is on screen before a test sends
// it events or grabs its pixels. If the check fails, Qt Test does not run the test function.
void OutputViewTest::init()
{
    view_ = std::make_unique<OutputView>();
    view_->resize(400, 200);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
}

// Each row holds a text and the lines expected of it, without their breaks.
// appendText_splitAnywhere uses the same table, so a row added here is also tried cut in two at
// every place.
void OutputViewTest::lineIndex_splitsAtEveryKindOfLineEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // An empty text has no line at all, not one empty line.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("crlf, final break") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("lf, no final break") << u"a\nb"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("lone cr") << u"a\rb\r"_s << QStringList{u"a"_s, u"b"_s};
    // Three breaks follow the "a": CR LF, CR LF and LF. The first ends "a", and the other two each
    // end an empty line.
    QTest::newRow("empty lines") << u"a\r\n\r\n\nb"_s << QStringList{u"a"_s, QString(), QString(), u"b"_s};
    // The break ends an empty line, so there is one line here, against none for the empty text.
    QTest::newRow("only a break") << u"\r\n"_s << QStringList{QString()};
    // Only a CR with an LF right after it makes a pair. In the other order each is a break, with
    // an empty line between them.
    QTest::newRow("lf then cr is two breaks") << u"a\n\rb"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("mixed") << u"x\r\ny\nz\rw"_s << QStringList{u"x"_s, u"y"_s, u"z"_s, u"w"_s};
    // Tab, vertical tab, form feed and U+0001 stay inside the line; only CR and LF end one.
    QTest::newRow("other controls are text")
        << u"a\tb\u000bc\u000cd\u0001"_s << QStringList{u"a\tb\u000bc\u000cd\u0001"_s};
    QTest::newRow("japanese, no break") << u"日本語の本文です。"_s << QStringList{u"日本語の本文です。"_s};
    // Breaks on both sides of the four-character steps the index takes.
    QTest::newRow("break at each offset") << u"abc\r\ndefg\rhij\nk\r\n\r\nlmnopq\r"_s
                                          << QStringList{u"abc"_s, u"defg"_s, u"hij"_s, u"k"_s, QString(), u"lmnopq"_s};
    // The CR is at offset 3, the last of the first four characters, and the LF at offset 4, the
    // first of the next four. The pair must still count as one break.
    QTest::newRow("cr lf split across steps") << u"abc\r\nd"_s << QStringList{u"abc"_s, u"d"_s};
}

// Besides the lines, the text itself must come back unchanged: the view keeps the line ends it was
// given and does not normalise them.
void OutputViewTest::lineIndex_splitsAtEveryKindOfLineEnd()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    view_->SetText(text);
    QCOMPARE(view_->Text(), text);
    QCOMPARE(view_->LineCount(), lines.size());
    QCOMPARE(ViewLines(*view_), lines);
}

void OutputViewTest::lineIndex_matchesAnEditorOnMixedText()
{
    // Lines of every length with every kind of end, so that breaks fall at every offset.
    const QString pieces[] = {u"\r\n"_s, u"\n"_s, u"\r"_s, u"\t"_s, u"a"_s, u"本"_s, u"b"_s, u"\u000b"_s};
    // The fixed seed gives the same text on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QString text;
    for (int i = 0; i < 20000; ++i) {
        // A "\r" piece followed by a "\n" piece also forms a CR LF pair, so pairs arise both from
        // the first entry and by chance. The bound is exclusive: the indexes run from 0 to 7.
        text += pieces[random.bounded(int(std::size(pieces)))];
    }
    view_->SetText(text);
    QCOMPARE(ViewLines(*view_), ReferenceLines(text));
}

void OutputViewTest::appendText_splitAnywhere_givesTheLinesOfTheWhole_data()
{
    // The same table on purpose: the lines must not depend on whether a text is set whole or
    // arrives in pieces.
    lineIndex_splitsAtEveryKindOfLineEnd_data();
}

// Every text of the line-end table, cut in two at every place (between CR and LF too) and appended
// a piece at a time to a view that already shows text.
void OutputViewTest::appendText_splitAnywhere_givesTheLinesOfTheWhole()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    // The cut runs from 0 to the size inclusive, so the first or the second piece may be empty.
    // For "a\r\nb" the cut at 2 appends "a\r" and then "\nb": the LF has to join the CR already
    // there instead of ending an empty line.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        // Each cut starts from an empty view, or the pieces would pile up on those of the cut
        // before.
        view_->Clear();
        view_->AppendText(text.first(cut));
        view_->AppendText(text.sliced(cut));
        // The message names the cut, since the row's name alone would not tell which of the many
        // splits failed.
        QVERIFY2(view_->Text() == text, qPrintable(u"cut at %1"_s.arg(cut)));
        QVERIFY2(ViewLines(*view_) == lines, qPrintable(u"cut at %1"_s.arg(cut)));
    }
    // The first line is complete with its CR LF, so the text appended after it starts on a line of
    // its own and its expected lines follow unchanged.
    view_->SetText(u"前の行\r\n"_s);
    view_->AppendText(text);
    QCOMPARE(ViewLines(*view_), QStringList{u"前の行"_s} + lines);
}

// The same kind of mixed text as in lineIndex_matchesAnEditorOnMixedText, but built up by many
// appends, so that piece borders fall inside CR LF pairs and at changing offsets of the index.
void OutputViewTest::appendText_inRandomPieces_matchesAnEditor()
{
    const QString pieces[] = {u"\r\n"_s, u"\n"_s, u"\r"_s, u"\t"_s, u"a"_s, u"本"_s, u"b"_s, u"\u000b"_s};
    QRandomGenerator random(20261216);
    QString text;
    for (int i = 0; i < 20000; ++i) {
        text += pieces[random.bounded(int(std::size(pieces)))];
    }
    for (qsizetype at = 0; at < text.size();) {
        // Pieces are 1 to 39 characters long, as the upper bound is exclusive. The last is cut to
        // what is left, so that sliced() stays within the text.
        const qsizetype length = std::min<qsizetype>(random.bounded(1, 40), text.size() - at);
        view_->AppendText(QStringView(text).sliced(at, length));
        at += length;
    }
    QCOMPARE(view_->Text(), text);
    QCOMPARE(ViewLines(*view_), ReferenceLines(text));
    // Appending nothing must leave the text as it is.
    view_->AppendText(QString());
    QCOMPARE(view_->Text(), text);
}

// The user reads and selects while a run adds records below: nothing moves under them.
void OutputViewTest::appendText_keepsCaretSelectionAndScroll()
{
    view_->SetText(NumberedLines(500));
    view_->Select(20, 30);
    view_->verticalScrollBar()->setValue(100); // the selection scrolled out of sight
    // Taken before the append. The two new lines are too short to wrap, so the scroll range must
    // grow by exactly two.
    const int maximum = view_->verticalScrollBar()->maximum();

    view_->AppendText(u"line 500\r\nline 501\r\n"_s);
    QCOMPARE(view_->LineCount(), 502);
    QCOMPARE(view_->Line(501), u"line 501"_s);
    QCOMPARE(view_->FirstVisibleLine(), 100);
    QCOMPARE(view_->verticalScrollBar()->value(), 100);
    QCOMPARE(view_->verticalScrollBar()->maximum(), maximum + 2);
    QCOMPARE(view_->SelectionStart(), 20);
    QCOMPARE(view_->SelectionEnd(), 30);
    QCOMPARE(view_->CaretPosition(), 30);
}

// The records of a run shown from their file as they are written: the view reads only what was
// told, and the caret, the selection and the scroll stay as a growing text keeps them.
void OutputViewTest::records_growAndKeepCaretSelectionAndScroll()
{
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    QVERIFY(records);
    // The append must succeed before the view is told a size, because the view reads the
    // characters up to that size from the file.
    QVERIFY(records->Append(NumberedLines(500)));
    view_->ShowRecordsUpTo(records, records->Size());
    QCOMPARE(view_->Records(), records);
    QCOMPARE(view_->LineCount(), 500);
    view_->Select(20, 30);
    view_->verticalScrollBar()->setValue(100);
    const qsizetype told = records->Size();

    QVERIFY(records->Append(u"line 500\r\nline 501\r"_s));
    view_->ShowRecordsUpTo(records, told + 10); // "line 500\r\n" told, the rest written only
    QCOMPARE(view_->LineCount(), 501);
    QCOMPARE(view_->Line(500), u"line 500"_s);
    // The LF belongs to the CR already in the file, so the count below rises from 501 to 502 and
    // not to 503.
    QVERIFY(records->Append(u"\n"_s)); // the line end of "line 501" completed by the next piece
    view_->ShowRecordsUpTo(records, records->Size());
    QCOMPARE(view_->LineCount(), 502);
    QCOMPARE(view_->Line(501), u"line 501"_s);
    // Told the whole size, the view covers the file to its last character, one for one.
    QCOMPARE(view_->TextView().size(), records->Size());
    QCOMPARE(view_->FirstVisibleLine(), 100);
    QCOMPARE(view_->SelectionStart(), 20);
    QCOMPARE(view_->SelectionEnd(), 30);

    // Records of another run start the view afresh.
    const std::shared_ptr<RecordsFile> next = RecordsFile::Create();
    QVERIFY(next->Append(u"TITLE: next\r\n"_s));
    // A different RecordsFile than the one shown makes the view drop its text, caret and scroll
    // rather than add to them, although the call is the same as for growing records.
    view_->ShowRecordsUpTo(next, next->Size());
    QCOMPARE(ViewLines(*view_), QStringList{u"TITLE: next"_s});
    QCOMPARE(view_->CaretPosition(), 0);
    QCOMPARE(view_->FirstVisibleLine(), 0);
}

// broke: a piece told up to the middle of a pair showed a lone high surrogate at the end of a line.
void OutputViewTest::records_neverShowHalfASurrogatePair()
{
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    const QString text = u"a\U0001F600b\r\n"_s; // 'a', a pair, 'b'
    QVERIFY(records->Append(text));
    // The text has six characters: 'a' at 0, the pair at 1 and 2, 'b' at 3, CR and LF at 4 and 5.
    // Told 2, the view would end after the high surrogate, so it must hold back one character and
    // show only "a".
    view_->ShowRecordsUpTo(records, 2); // up to the first half of the pair
    QCOMPARE(view_->Text(), u"a"_s);
    // The half held back must not be lost: once the rest is told, the pair appears whole.
    view_->ShowRecordsUpTo(records, records->Size());
    QCOMPARE(view_->Text(), text);
    QCOMPARE(ViewLines(*view_), QStringList{u"a\U0001F600b"_s});
}

// Records set whole, with their lines indexed elsewhere, are selected and copied like a text of the
// view's own; a text of its own set afterwards lets go of the records.
using ViewStep = std::function<void(std::unique_ptr<OutputView>&)>;

// Each row is a different way of making the view let go of the records it shows. A step gets the
// unique_ptr itself and not just the view, because one of them destroys the view.
void OutputViewTest::records_shownBefore_areFreedOffTheWindowsThread_data()
{
    QTest::addColumn<ViewStep>("replace");
    QTest::newRow("cleared") << ViewStep([](std::unique_ptr<OutputView>& view) { view->Clear(); });
    // An empty file with an empty index: the old records must go even though nothing takes their
    // place on screen.
    QTest::newRow("other records") << ViewStep(
        [](std::unique_ptr<OutputView>& view) { view->SetRecords(RecordsFile::Create(), OutputViewLineIndex()); });
    // Goes through ShowRecordsUpTo() instead of SetRecords(), so replacing the records while a run
    // is writing is covered as well.
    QTest::newRow("records of a new run as they grow") << ViewStep([](std::unique_ptr<OutputView>& view) {
        const std::shared_ptr<RecordsFile> next = RecordsFile::Create();
        QVERIFY(next->Append(u"next\r\n"_s));
        view->ShowRecordsUpTo(next, next->Size());
    });
    QTest::newRow("the view destroyed") << ViewStep([](std::unique_ptr<OutputView>& view) { view.reset(); });
}

// The records of a long run fill a file of gigabytes, whose pages take the system a second to free:
// the view lets go of those it showed on the work pool, not on the window's thread.
void OutputViewTest::records_shownBefore_areFreedOffTheWindowsThread()
{
    QFETCH(ViewStep, replace);
    // Written by the thread that frees the records and read by this one, hence atomic. Null means
    // that they have not been freed yet.
    std::atomic<QThread*> freedOn{nullptr};
    {
        // The inner block ends the life of this local pointer. After it, the file is kept alive
        // only by the deleter's copy, which goes when the view's pointer does.
        std::shared_ptr<RecordsFile> file = RecordsFile::Create();
        QVERIFY(file);
        const QString text = u"first line\r\nsecond line\r\n"_s;
        QVERIFY(file->Append(text));
        OutputViewLineIndex lines;
        lines.Build(text);
        // The view gets a second shared_ptr to the same object, with a deleter of its own. The
        // deleter does not delete the raw pointer; it notes the thread it runs on and then drops
        // its copy of the real owner, which frees the file there. The lambda is mutable because it
        // resets that captured copy.
        RecordsFile* raw = file.get();
        view_->SetRecords(std::shared_ptr<RecordsFile>(raw,
                                                       [file, &freedOn](RecordsFile*) mutable {
                                                           freedOn = QThread::currentThread();
                                                           file.reset();
                                                       }),
                          std::move(lines));
    }
    // Makes sure that the view really shows the records before the step takes them away.
    QCOMPARE(view_->LineCount(), 2);
    replace(view_);
    // The release runs on the pool some time after the step returns. Waiting lets the deleter
    // finish before freedOn is read, and before freedOn, which the deleter holds by reference,
    // goes out of scope.
    QVERIFY(convert::WorkPool().WaitForDone(std::chrono::seconds(10)));
    // Checked first, because a null pointer also differs from the current thread and would pass
    // the next check without anything having been freed.
    QVERIFY(freedOn.load() != nullptr);
    QVERIFY(freedOn.load() != QThread::currentThread());
}

void OutputViewTest::records_readAndCopyLikeAText()
{
    const std::shared_ptr<RecordsFile> records = RecordsFile::Create();
    const QString text = u"first line\r\nsecond line\r\n"_s;
    QVERIFY(records->Append(text));
    OutputViewLineIndex lines;
    // The index is built from the same text as the file holds; SetRecords() takes it ready-made
    // together with the records.
    lines.Build(text);
    view_->SetRecords(records, std::move(lines));
    QCOMPARE(view_->LineCount(), 2);
    view_->SelectAll();
    QCOMPARE(view_->CopiedText(), u"first line\nsecond line\n"_s);
    // Assistive technology must read the records too, not only a text of the view's own. The end
    // offset is exclusive, so 0 to 5 is "first".
    QCOMPARE(TextInterface()->text(0, 5), u"first"_s);

    // An index longer than the file shows nothing rather than reading past its end.
    OutputViewLineIndex tooLong;
    // The file holds 25 characters and this index covers 50, so its later lines would lie past the
    // end of the file.
    tooLong.Build(text + text);
    view_->SetRecords(records, std::move(tooLong));
    QCOMPARE(view_->LineCount(), 0);
    QCOMPARE(view_->Text(), QString());

    view_->SetText(u"own"_s);
    // A text of its own must also drop the view's hold on the records, or their file would stay
    // open behind it.
    QVERIFY(!view_->Records());
    QCOMPARE(view_->Text(), u"own"_s);
}

// A last line without its line end was laid out when shown; more of it arrives and it must wrap.
void OutputViewTest::appendText_relaysTheLastLineWhenItGrows()
{
    view_->SetText(u"先頭\r\n短い"_s);
    // The text has six characters: "先頭" at 0 and 1, CR and LF at 2 and 3, "短い" at 4 and 5. Asking
    // for the box of the last one makes sure that the line was laid out while still short.
    const QRect before = view_->CharacterRect(view_->Text().size() - 1);
    QVERIFY(before.isValid());
    view_->AppendText(QString(60, u'長'));
    // Offset 4 is the start of the line that grew. Its row must stay where it was, while the last
    // of the 60 added characters lands on a lower one.
    const QRect first = view_->CharacterRect(4);
    const QRect last = view_->CharacterRect(view_->Text().size() - 1);
    QCOMPARE(first.top(), before.top());
    QVERIFY(last.top() > first.top()); // wrapped onto rows below
    // Wrapping adds screen rows, not lines.
    QCOMPARE(view_->LineCount(), 2);
}

// With two lines the valid numbers are 0 and 1, so -1 and 2 are just outside on either side. After
// Clear() even 0 is out of range. Each gives an empty string.
void OutputViewTest::line_outOfRangeIsEmpty()
{
    view_->SetText(u"one\r\ntwo"_s);
    QCOMPARE(view_->Line(-1), QString());
    QCOMPARE(view_->Line(2), QString());
    view_->Clear();
    QCOMPARE(view_->LineCount(), 0);
    QCOMPARE(view_->Line(0), QString());
    QCOMPARE(view_->Text(), QString());
}

void OutputViewTest::moveCaretToStart_scrollsToTheFirstLine()
{
    view_->SetText(NumberedLines(1000));
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    // The text ends in CR LF, and no empty line follows it, so the last caret place is before that
    // pair, two characters short of the size.
    QCOMPARE(view_->CaretPosition(), view_->Text().size() - 2);
    // The view is 200 pixels high and shows far fewer than 100 of the 1000 lines, so with the last
    // one in sight the first visible must lie beyond 900.
    QVERIFY(view_->FirstVisibleLine() > 900);

    view_->MoveCaretToStart();
    QCOMPARE(view_->CaretPosition(), 0);
    QCOMPARE(view_->FirstVisibleLine(), 0);
    QCOMPARE(view_->verticalScrollBar()->value(), 0);
    // Equal ends mean that nothing is selected: the move does not extend a selection back to the
    // start.
    QCOMPARE(view_->SelectionStart(), view_->SelectionEnd());
}

void OutputViewTest::selectAllAndCopy_putTheTextWithLfEndsOnTheClipboard()
{
    const QString text = u"TITLE: 日本語\r\nBODY:\r\n\tタブ\r\n-----\r\n--------\r\n"_s;
    view_->SetText(text);
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view_->SelectionStart(), 0);
    // Select all takes in the final CR LF, although the caret keys stop before it.
    QCOMPARE(view_->SelectionEnd(), text.size());
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    // The view keeps CR LF, but the clipboard gets a lone LF for each pair. The tab and the dashes
    // pass through unchanged.
    QCOMPARE(QGuiApplication::clipboard()->text(), u"TITLE: 日本語\nBODY:\n\tタブ\n-----\n--------\n"_s);
}

// A copy kept the view's CR LF while a field's own breaks were LF: pasted records had mixed line ends.
void OutputViewTest::copy_givesTheSavedFilesLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("copied");
    const QString record = u"BODY:\r\n一行め\n二行め\r\n-----\r\n"_s;
    QTest::newRow("whole record, field breaks LF")
        << record << 0 << int(record.size()) << u"BODY:\n一行め\n二行め\n-----\n"_s;
    // Only a CR that belongs to a CR LF pair is changed; a CR on its own is copied as it is.
    QTest::newRow("lone CR stays") << u"a\rb\r\n"_s << 0 << 5 << u"a\rb\n"_s;
    // The selection takes in the CR at 5 but not the LF at 6. The copy still ends in LF and not in
    // a stray CR, so the character after the selection matters too.
    QTest::newRow("ends between CR and LF") << u"BODY:\r\nx"_s << 0 << 6 << u"BODY:\n"_s;
    // The CR at 1 is left out and the selection starts at the LF at 2. That LF is copied once, as
    // a line break.
    QTest::newRow("starts at the LF of a pair") << u"a\r\nb"_s << 2 << 4 << u"\nb"_s;
    QTest::newRow("no line end") << u"TITLE: 題名\r\n"_s << 7 << 9 << u"題名"_s;
}

void OutputViewTest::copy_givesTheSavedFilesLineEnds()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, copied);
    view_->SetText(text);
    view_->Select(start, end);
    // SelectedText() returns the characters as they stand in the text; the line ends change only
    // on the way to the clipboard.
    QCOMPARE(view_->SelectedText(), text.mid(start, end - start));
    view_->Copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void OutputViewTest::contextMenuActions_haveTheirCaptions()
{
    // The actions are found by their object names, so renaming them in the view breaks this test
    // even if the menu looks the same.
    auto* copy = view_->findChild<QAction*>(u"copyAction_"_s);
    auto* selectAll = view_->findChild<QAction*>(u"selectAllAction_"_s);
    QVERIFY(copy != nullptr);
    QVERIFY(selectAll != nullptr);
    QCOMPARE(copy->text(), u"コピー(&C)"_s);
    QCOMPARE(selectAll->text(), u"すべて選択(&A)"_s);

    view_->SetText(u"first\r\nsecond\r\n"_s);
    // Triggers the actions themselves, without keys or focus, and must give the same result as the
    // keyboard shortcuts.
    selectAll->trigger();
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"first\nsecond\n"_s);
}

void OutputViewTest::copy_withoutSelectionLeavesTheClipboard()
{
    // A known text goes on the clipboard first, so that a copy of an empty selection, which would
    // wipe what the user had copied before, shows up.
    QGuiApplication::clipboard()->setText(u"kept"_s);
    view_->SetText(u"text"_s);
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"kept"_s);
}

void OutputViewTest::keys_moveTheCaretByLines_data()
{
    // Text: "first line" 0..10, CR LF, "2nd" 12..15, LF, "" 16, CR LF, "last one" 18..26.
    QTest::addColumn<QList<QKeyCombination>>("keys");
    // The caret expected after all keys, starting from offset 0, and the anchor, the fixed end of
    // the selection. The two are equal when nothing is selected.
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");
    using K = QKeyCombination;
    const auto shift = Qt::ShiftModifier;
    const auto ctrl = Qt::ControlModifier;
    // Two steps right reach offset 2; down keeps that column on the line starting at 12, which
    // gives 14.
    QTest::newRow("down keeps the column") << QList<K>{K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_Down)} << 14 << 14;
    QTest::newRow("down on a short line stops at its end") << QList<K>{K(Qt::Key_End), K(Qt::Key_Down)} << 15 << 15;
    // The caret goes 10, 15, 16, 26. The column wanted is still that of the end of "first line",
    // so the last line, which is shorter, takes the caret at its end. Had the empty line reset the
    // column, the result would be 18.
    QTest::newRow("the column comes back after a short line")
        << QList<K>{K(Qt::Key_End), K(Qt::Key_Down), K(Qt::Key_Down), K(Qt::Key_Down)} << 26 << 26;
    QTest::newRow("up at the top stays") << QList<K>{K(Qt::Key_Up)} << 0 << 0;
    QTest::newRow("end and home") << QList<K>{K(Qt::Key_Down), K(Qt::Key_End), K(Qt::Key_Home)} << 12 << 12;
    // This text has no final line end, so the last caret place is its full size, 26.
    QTest::newRow("ctrl+end goes to the last character") << QList<K>{K(ctrl | Qt::Key_End)} << 26 << 26;
    QTest::newRow("ctrl+home") << QList<K>{K(ctrl | Qt::Key_End), K(ctrl | Qt::Key_Home)} << 0 << 0;
    // From 10 the caret goes straight to 12: it does not stop between CR and LF.
    QTest::newRow("right steps over a line end") << QList<K>{K(Qt::Key_End), K(Qt::Key_Right)} << 12 << 12;
    QTest::newRow("left steps back over a line end") << QList<K>{K(Qt::Key_Down), K(Qt::Key_Left)} << 10 << 10;
    // Right puts caret and anchor at 1. With Shift held, down moves the caret to 13 and End to 15,
    // while the anchor stays at 1.
    QTest::newRow("shift extends") << QList<K>{K(Qt::Key_Right), K(shift | Qt::Key_Down), K(shift | Qt::Key_End)} << 15
                                   << 1;
    // All four lines fit in the view, so a page is longer than the text. The caret stops on the
    // last line in column 0, at offset 18.
    QTest::newRow("page down stops at the last line") << QList<K>{K(Qt::Key_PageDown), K(Qt::Key_PageDown)} << 18 << 18;
    // Shift+Down selects 0 to 12 with the caret at 12. The plain Down goes on from the caret to
    // the empty line at 16, not from the start of the selection, which would give 12.
    QTest::newRow("a move without shift drops the selection")
        << QList<K>{K(shift | Qt::Key_Down), K(Qt::Key_Down)} << 16 << 16;
}

void OutputViewTest::keys_moveTheCaretByLines()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    view_->SetText(u"first line\r\n2nd\n\r\nlast one"_s);
    view_->setFocus();
    for (const QKeyCombination key : keys) {
        QTest::keyClick(view_.get(), key.key(), key.keyboardModifiers());
    }
    QCOMPARE(view_->CaretPosition(), caret);
    // The selection's ends are reported in text order, whichever of caret and anchor comes first.
    QCOMPARE(view_->SelectionStart(), std::min(caret, anchor));
    QCOMPARE(view_->SelectionEnd(), std::max(caret, anchor));
}

// Sends the keys that would change an editable text box: letters, both deleting keys, Return and
// paste. None of them may alter the text.
void OutputViewTest::typing_changesNothing()
{
    view_->SetText(u"read only"_s);
    view_->setFocus();
    QTest::keyClicks(view_.get(), u"abc"_s);
    QTest::keyClick(view_.get(), Qt::Key_Backspace);
    QTest::keyClick(view_.get(), Qt::Key_Delete);
    QTest::keyClick(view_.get(), Qt::Key_Return);
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view_->Text(), u"read only"_s);
}

void OutputViewTest::mouse_placesTheCaretAndSelects()
{
    // Offsets: "zero" 0 to 4, "one" 6 to 9, "two two" 11 to 18, "three" 20 to 25, each followed by
    // CR LF.
    view_->SetText(u"zero\r\none\r\ntwo two\r\nthree\r\n"_s);
    QWidget* viewport = view_->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCentre(*view_, 2));
    QCOMPARE(view_->CaretPosition(), 11);
    QVERIFY(view_->hasFocus());

    // The point is far to the right of "three", so the caret goes to the end of that line, 25.
    // Shift keeps the anchor at 11 from the click before.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, RowCentre(*view_, 3, 300));
    QCOMPARE(view_->SelectionStart(), 11);
    QCOMPARE(view_->SelectionEnd(), 25);

    // Below the last line: the end of the text.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCentre(*view_, 8, 300));
    QCOMPARE(view_->CaretPosition(), 25);

    // A drag from the start of the first line to beyond the end of the second. The selection
    // includes the CR LF between them, as it holds the characters of the text.
    QTest::mousePress(viewport, Qt::LeftButton, {}, RowCentre(*view_, 0));
    QTest::mouseMove(viewport, RowCentre(*view_, 1, 300));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowCentre(*view_, 1, 300));
    QCOMPARE(view_->SelectedText(), u"zero\r\none"_s);
}

void OutputViewTest::wheel_scrollsThreeLines()
{
    view_->SetText(NumberedLines(200));
    QWidget* viewport = view_->viewport();
    const QPoint centre = viewport->rect().center();
    // An angle of 120 is one notch of a common mouse wheel, and negative scrolls down. The event
    // goes to the viewport, the widget under the pointer.
    QWheelEvent down(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    QCOMPARE(view_->FirstVisibleLine(), 3);
    QCOMPARE(view_->verticalScrollBar()->value(), 3);

    // Two notches up would be six lines, but only three are above, so the scroll stops at the
    // first line.
    QWheelEvent up(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &up);
    QCOMPARE(view_->FirstVisibleLine(), 0);
}

void OutputViewTest::longLine_wrapsAtTheViewWidth()
{
    // All characters are alike and so equally wide, which means each full row holds the same
    // number of them. The check after the wheel turn relies on that.
    const QString longLine = QString(2000, u'あ');
    view_->SetText(longLine + u"\r\nnext\r\n"_s);
    QCOMPARE(view_->LineCount(), 2);

    // The second screen row still belongs to the first logical line.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCentre(*view_, 1));
    // The offset at which the second row starts, which is also the number of characters in one
    // row.
    const int secondRowStart = view_->CaretPosition();
    QVERIFY(secondRowStart > 0);
    QVERIFY(secondRowStart < longLine.size());

    // The line is taller than the view: the wheel scrolls inside it.
    const QPoint centre = view_->viewport()->rect().center();
    QWheelEvent down(centre, view_->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_->viewport(), &down);
    // The scroll moved by three rows, yet the first visible line is still 0, since lines are
    // counted and not rows.
    QCOMPARE(view_->FirstVisibleLine(), 0);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCentre(*view_, 0));
    // The top row is now the fourth of the line, so three full rows lie before it.
    QCOMPARE(view_->CaretPosition(), 3 * secondRowStart);

    // A narrower view wraps sooner.
    view_->resize(view_->width() / 2, view_->height());
    // Scrolls back to the top, so that row 1 is again the second row of the long line and its
    // start can be compared with the one before.
    view_->MoveCaretToStart();
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCentre(*view_, 1));
    QVERIFY(view_->CaretPosition() > 0);
    QVERIFY(view_->CaretPosition() < secondRowStart);
}

void OutputViewTest::tab_reachesTheNextMultipleOfEightBlanks()
{
    view_->SetText(u"\tab"_s);
    // Tab stops are measured in the width of a blank in the view's own font, so the test holds for
    // whatever font is in use. At the start of a line the tab reaches 8 blanks from the margin.
    const int blank = view_->fontMetrics().horizontalAdvance(u' ');
    const int tabEnd = OutputView::TextMargin + 8 * blank;
    // The tab is one character, from offset 0 to 1. A click near its right end puts the caret
    // after it; the one below, at 2 of its 8 blanks, is nearer the left end and puts the caret
    // before it.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCentre(*view_, 0, tabEnd - 2));
    QCOMPARE(view_->CaretPosition(), 1);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCentre(*view_, 0, OutputView::TextMargin + 2 * blank));
    QCOMPARE(view_->CaretPosition(), 0);
}

void OutputViewTest::selection_staysVisibleWithoutFocus()
{
    view_->SetText(u"██████████ no line end"_s);
    const QColor highlight = view_->palette().color(QPalette::Active, QPalette::Highlight);
    // The highlight colour must not appear without a selection, or the counts below would prove
    // nothing.
    QCOMPARE(CountPixels(view_->viewport()->grab().toImage(), highlight), 0);

    view_->SelectAll();
    view_->clearFocus();
    QVERIFY(!view_->hasFocus());
    // The colour looked for is that of the active palette group, so the selection must not change
    // to an inactive shade when the focus goes.
    QVERIFY(CountPixels(view_->viewport()->grab().toImage(), highlight) > 0);

    // Disabled, the view greys out like any disabled text box: the active colours go.
    view_->setEnabled(false);
    QCOMPARE(CountPixels(view_->viewport()->grab().toImage(), highlight), 0);
}

void OutputViewTest::setText_resetsCaretAndScroll()
{
    view_->SetText(NumberedLines(500));
    // Scrolled far down and then selected whole, the view has state that would lie past the end of
    // the short text set next.
    view_->verticalScrollBar()->setValue(250);
    QCOMPARE(view_->FirstVisibleLine(), 250);
    view_->SelectAll();

    view_->SetText(u"short\r\n"_s);
    QCOMPARE(view_->FirstVisibleLine(), 0);
    QCOMPARE(view_->CaretPosition(), 0);
    QCOMPARE(view_->SelectionEnd(), 0);
    // One line fits in the view, so there is nothing left to scroll.
    QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
}

void OutputViewTest::bigText_setsScrollsAndPaints()
{
    constexpr int Lines = 2'000'000;
    QString text;
    // The longest line, "行 1999999" with its CR LF, has 11 characters, so 12 for each line is
    // enough to build the text without growing the buffer.
    text.reserve(Lines * 12);
    for (int i = 0; i < Lines; ++i) {
        text += u"行 %1\r\n"_s.arg(i);
    }
    // Taken first, because the text is moved into the view on the next line.
    const qsizetype size = text.size();
    view_->SetText(std::move(text));
    QCOMPARE(view_->Text().size(), size);
    QCOMPARE(view_->LineCount(), Lines);
    QCOMPARE(view_->Line(Lines - 1), u"行 %1"_s.arg(Lines - 1));
    const QImage top = view_->viewport()->grab().toImage();
    QVERIFY(InkPixels(top) > 0);

    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    QVERIFY(view_->FirstVisibleLine() > Lines - 20);
    // At the end of the text the scroll bar stands at its maximum, so scrolling can't go on into
    // blank space below the last line.
    QCOMPARE(view_->verticalScrollBar()->maximum(), view_->FirstVisibleLine());
    // The last lines are painted, not the first ones again.
    const QImage end = view_->viewport()->grab().toImage();
    QVERIFY(InkPixels(end) > 0);
    QVERIFY(end != top);

    view_->SelectAll();
    view_->Copy();
    QCOMPARE(QGuiApplication::clipboard()->text().size(), size - Lines); // one LF for each CR LF
}

QAccessibleTextInterface* OutputViewTest::TextInterface()
{
    // Goes through QAccessible as a screen reader's request does, so it also checks that an
    // interface is found for this view. Null if there is none or if it offers no text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_.get());
    return accessible != nullptr ? accessible->textInterface() : nullptr;
}

// A screen reader found a blank filler here and read nothing of the converted text.
void OutputViewTest::accessible_isAReadOnlyMultiLineText()
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_.get());
    QVERIFY(accessible != nullptr);
    // The role is that of an editable text even though the view can't be edited; the read-only
    // state and the absence of an editable interface below tell the two apart.
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), u"変換結果"_s);
    const QAccessible::State state = accessible->state();
    QVERIFY(state.readOnly);
    QVERIFY(state.multiLine);
    QVERIFY(state.focusable);
    QVERIFY(state.selectableText);
    QVERIFY(accessible->textInterface() != nullptr);
    QVERIFY(accessible->editableTextInterface() == nullptr);
}

void OutputViewTest::accessible_readsTextCaretAndSelection()
{
    // Offsets: "AUTHOR: 山田" 0 to 10, "TITLE: 題" 12 to 20, the empty line at 22, the dashes 24 to
    // 32, 34 characters in all.
    const QString text = u"AUTHOR: 山田\r\nTITLE: 題\r\n\r\n--------\r\n"_s;
    view_->SetText(text);
    QAccessibleTextInterface* accessible = TextInterface();
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->characterCount(), text.size());
    QCOMPARE(accessible->text(0, accessible->characterCount()), text);
    QCOMPARE(accessible->text(8, 10), u"山田"_s);
    // An end of -1 stands for the end of the text. In the next two checks a negative start counts
    // as 0, and a range wholly past the end gives an empty string.
    QCOMPARE(accessible->text(0, -1), text);
    QCOMPARE(accessible->text(-5, 3), u"AUT"_s);
    QCOMPARE(accessible->text(40, 50), QString());
    QCOMPARE(accessible->cursorPosition(), 0);
    QCOMPARE(accessible->selectionCount(), 0);

    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_Down);
    QCOMPARE(accessible->cursorPosition(), 12);
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(accessible->selectionCount(), 1);
    int start = -1;
    int end = -1;
    accessible->selection(0, &start, &end);
    QCOMPARE(start, 12);
    QCOMPARE(end, 20);
    QCOMPARE(accessible->text(start, end), u"TITLE: 題"_s);
    // There is at most one selection, with index 0. Another index must set both ends to 0 and not
    // leave the values of the call before.
    accessible->selection(1, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, 0);
    // The text has no formatting, so its attributes are empty and hold for the whole of it, from 0
    // to the size.
    QCOMPARE(accessible->attributes(3, &start, &end), QString());
    QCOMPARE(start, 0);
    QCOMPARE(end, text.size());
}

void OutputViewTest::accessible_readsLinesAroundAnOffset_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("after");
    // The range of the line at the offset, with its line end included and the end exclusive, so
    // the next line starts at atEnd.
    QTest::addColumn<int>("atStart");
    QTest::addColumn<int>("atEnd");

    // "AUTHOR: a\r\n" 0..11, "TITLE: 題\r\n" 11..21, "\r\n" 21..23, "BODY:\n" 23..29, "last" 29..33
    QTest::newRow("first line") << 3 << QString() << u"AUTHOR: a\r\n"_s << u"TITLE: 題\r\n"_s << 0 << 11;
    // Both characters of a line end belong to the line they close: offsets 9 and 10 still give the
    // first line.
    QTest::newRow("on its CR") << 9 << QString() << u"AUTHOR: a\r\n"_s << u"TITLE: 題\r\n"_s << 0 << 11;
    QTest::newRow("on its LF") << 10 << QString() << u"AUTHOR: a\r\n"_s << u"TITLE: 題\r\n"_s << 0 << 11;
    QTest::newRow("second line") << 11 << u"AUTHOR: a\r\n"_s << u"TITLE: 題\r\n"_s << u"\r\n"_s << 11 << 21;
    // An empty line is read as its line end alone, so a screen reader gets a line here and not
    // nothing.
    QTest::newRow("empty line") << 21 << u"TITLE: 題\r\n"_s << u"\r\n"_s << u"BODY:\n"_s << 21 << 23;
    QTest::newRow("LF only") << 25 << u"\r\n"_s << u"BODY:\n"_s << u"last"_s << 23 << 29;
    QTest::newRow("last line") << 31 << u"BODY:\n"_s << u"last"_s << QString() << 29 << 33;
    // Offset 33 is the size of the text, a place the caret can take but with no character on it.
    // It counts as part of the last line.
    QTest::newRow("end of text") << 33 << u"BODY:\n"_s << u"last"_s << QString() << 29 << 33;
}

void OutputViewTest::accessible_readsLinesAroundAnOffset()
{
    QFETCH(int, offset);
    QFETCH(QString, before);
    QFETCH(QString, at);
    QFETCH(QString, after);
    QFETCH(int, atStart);
    QFETCH(int, atEnd);
    view_->SetText(u"AUTHOR: a\r\nTITLE: 題\r\n\r\nBODY:\nlast"_s);
    QAccessibleTextInterface* accessible = TextInterface();
    QVERIFY(accessible != nullptr);
    int start = -1;
    int end = -1;
    QCOMPARE(accessible->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), at);
    QCOMPARE(start, atStart);
    QCOMPARE(end, atEnd);
    // The calls for the lines before and after also write start and end; only their text is
    // compared, with an empty string where there is no such line.
    QCOMPARE(accessible->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end), before);
    QCOMPARE(accessible->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end), after);
}

void OutputViewTest::accessible_movesCaretAndSelection()
{
    view_->SetText(u"first line\r\nsecond line\r\n"_s);
    QAccessibleTextInterface* accessible = TextInterface();
    QVERIFY(accessible != nullptr);

    // "second line" starts at 12, so 13 is inside it. Setting the caret makes no selection.
    accessible->setCursorPosition(13);
    QCOMPARE(view_->CaretPosition(), 13);
    QCOMPARE(accessible->selectionCount(), 0);

    accessible->setSelection(0, 6, 10);
    QCOMPARE(view_->SelectedText(), u"line"_s);
    QCOMPARE(accessible->cursorPosition(), 10);
    // The view holds a single selection, so adding one replaces "line" instead of keeping both.
    accessible->addSelection(0, 5);
    QCOMPARE(view_->SelectedText(), u"first"_s);
    // Removing the selection leaves the caret where it was, at the end of "first".
    accessible->removeSelection(0);
    QCOMPARE(accessible->selectionCount(), 0);
    QCOMPARE(view_->CaretPosition(), 5);

    // The text stays as it is: the view is read-only to assistive technology too.
    accessible->setSelection(0, -3, 999);
    // The bounds are limited to the text: -3 becomes 0, and 999 becomes the size, 25.
    QCOMPARE(view_->SelectionStart(), 0);
    QCOMPARE(view_->SelectionEnd(), view_->Text().size());
    QCOMPARE(view_->Text(), u"first line\r\nsecond line\r\n"_s);

    int start = -1;
    int end = -1;
    // Offset 15 is inside "second", which runs from 12 to 18; the blank after it is not part of
    // the word.
    QCOMPARE(accessible->textAtOffset(15, QAccessible::WordBoundary, &start, &end), u"second"_s);
    QCOMPARE(start, 12);
    QCOMPARE(end, 18);
    QCOMPARE(accessible->textAtOffset(1, QAccessible::CharBoundary, &start, &end), u"i"_s);
    QCOMPARE(accessible->textAtOffset(4, QAccessible::NoBoundary, &start, &end), view_->Text());
}

void OutputViewTest::accessible_mapsPointsAndCharacters()
{
    view_->SetText(NumberedLines(100));
    QAccessibleTextInterface* accessible = TextInterface();
    QVERIFY(accessible != nullptr);
    const QRect first = accessible->characterRect(0);
    QVERIFY(!first.isEmpty());
    // The box and the point share one coordinate system, so a point just inside the left edge of a
    // character's box must lead back to its offset.
    QCOMPARE(accessible->offsetAtPoint(QPoint(first.left() + 1, first.center().y())), 0);
    const int secondRowOffset = static_cast<int>(u"line 0\r\n"_s.size());
    const QRect second = accessible->characterRect(secondRowOffset);
    QCOMPARE(second.top(), first.top() + view_->RowHeight());
    QCOMPARE(accessible->offsetAtPoint(QPoint(second.left() + 1, second.center().y())), secondRowOffset);

    // A character scrolled out of sight has no box until it is scrolled to.
    const int farOffset = static_cast<int>(view_->Text().indexOf(u"line 90"_s));
    QCOMPARE(accessible->characterRect(farOffset), QRect());
    // Only the scroll moves: the check on the caret below makes sure that reading elsewhere does
    // not take the user's place away.
    accessible->scrollToSubstring(farOffset, farOffset + 7);
    QVERIFY(!accessible->characterRect(farOffset).isEmpty());
    QCOMPARE(view_->CaretPosition(), 0);
}

void OutputViewTest::accessible_readsAHugeTextInPieces()
{
    QString text = NumberedLines(2'000'000);
    // Noted before the text is moved into the view. It is about 27 million characters, which fits
    // the int offsets that the accessible interface uses.
    const qsizetype size = text.size();
    view_->SetText(std::move(text));
    QAccessibleTextInterface* accessible = TextInterface();
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->characterCount(), size);
    QAccessibleInterface* widget = QAccessible::queryAccessibleInterface(view_.get());
    // A text of this size must not be handed over whole as the widget's value; a reader gets it in
    // parts through the text interface.
    QCOMPARE(widget->text(QAccessible::Value), QString());
    int start = -1;
    int end = -1;
    const int offset = static_cast<int>(view_->Text().indexOf(u"line 1999999"_s));
    // An offset inside the very last line must give just that line, and its end, with the CR LF
    // included, must be the size of the text.
    QCOMPARE(accessible->textAtOffset(offset + 3, QAccessible::LineBoundary, &start, &end), u"line 1999999\r\n"_s);
    QCOMPARE(end, size);
}

// Creates the application object and runs the slots. The moc output is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(OutputViewTest)
#include "OutputViewTest.moc"
