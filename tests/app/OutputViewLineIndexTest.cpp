// Where the output view's lines start: found whole or a piece at a time, every sixteenth start kept
// in blocks and the others found in the text, and the same answers for every line end, across group
// and block boundaries, for starts kept in full because they lie far from their block's first, and
// for groups of many characters, which keep every start.
#include "OutputViewLineIndex.h"

#include <QTest>

#include <limits>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The line starts read off text character by character: a line after every CR LF, LF or lone CR
// that is not the text's end.
std::vector<qsizetype> StartsOf(const QString& text)
{
    std::vector<qsizetype> starts;
    if (text.isEmpty())
        return starts;
    starts.push_back(0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        else if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i + 1 < text.size())
            starts.push_back(i + 1);
    }
    return starts;
}

// Many lines of lengths 0 to 11 with every kind of line end, so that several blocks fill.
QString ManyLines(int count)
{
    static const QString Ends[] = {u"\r\n"_s, u"\n"_s, u"\r"_s};
    QString text;
    for (int line = 0; line < count; ++line)
        text += QString(line % 12, QChar(u'あ' + line % 50)) + Ends[line % 3];
    return text;
}

// Every start, the length, the line of every position and every line's end without its line end.
void CompareWith(const OutputViewLineIndex& index, const QString& text)
{
    const std::vector<qsizetype> starts = StartsOf(text);
    QCOMPARE(index.Count(), int(starts.size()));
    QCOMPARE(index.Length(), text.size());
    QCOMPARE(index.Start(text, index.Count()), text.size());
    for (int line = 0; line < index.Count(); ++line) {
        QCOMPARE(index.Start(text, line), starts[size_t(line)]);
        qsizetype end = line + 1 < index.Count() ? starts[size_t(line) + 1] : text.size();
        if (end > starts[size_t(line)] && text[end - 1] == u'\n')
            --end;
        if (end > starts[size_t(line)] && text[end - 1] == u'\r')
            --end;
        QCOMPARE(index.ContentEnd(text, line), end);
    }
    int expected = 0;
    for (qsizetype position = 0; position <= text.size(); ++position) {
        while (expected + 1 < int(starts.size()) && starts[size_t(expected) + 1] <= position)
            ++expected;
        QCOMPARE(index.LineOf(text, position), expected);
    }
}

} // namespace

class OutputViewLineIndexTest : public QObject
{
    Q_OBJECT

private slots:
    void sameWholeOrInPieces_data();
    void sameWholeOrInPieces();
    void buildForgetsTheTextBefore();
};

void OutputViewLineIndexTest::sameWholeOrInPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("farFrom");   // 0: the index's own
    QTest::addColumn<int>("denseFrom"); // 0: the index's own
    QTest::addColumn<int>("splitEvery");

    QTest::newRow("empty") << QString() << 0 << 0 << 1;
    QTest::newRow("one line without an end") << u"a"_s << 0 << 0 << 1;
    QTest::newRow("one line with CR LF") << u"ab\r\n"_s << 0 << 0 << 1;
    QTest::newRow("line ends only") << u"\r\n\n\r\r\n"_s << 0 << 0 << 1;
    QTest::newRow("lone CRs") << u"a\rb\r\rc"_s << 0 << 0 << 1;
    QTest::newRow("every kind of end") << u"一\n二\r\n三\r四"_s << 0 << 0 << 1;
    // 3,000 lines: the third block begins inside; pieces cut every 331 characters.
    QTest::newRow("several blocks") << ManyLines(3000) << 0 << 0 << 331;
    QTest::newRow("exactly one block") << ManyLines(1024) << 0 << 0 << 157;
    QTest::newRow("one line past a block") << ManyLines(1025) << 0 << 0 << 157;
    // Group starts 8 or more characters past their block's first are kept in full.
    QTest::newRow("far starts, short text") << ManyLines(40) << 8 << 0 << 1;
    QTest::newRow("far starts, several blocks") << ManyLines(2500) << 3000 << 0 << 293;
    QTest::newRow("far at the limit") << QString(16, u'\n') + u"1\n2"_s << 16 << 0 << 1;
    QTest::newRow("just short of far") << QString(16, u'\n') + u"1\n2"_s << 17 << 0 << 1;
    // Groups of 16 lines spanning 110 characters or more keep every start: about a third of these,
    // and the groups around them find their lines in the text.
    QTest::newRow("some groups dense") << ManyLines(3000) << 0 << 110 << 331;
    QTest::newRow("every group dense") << ManyLines(1100) << 0 << 1 << 157;
    QTest::newRow("dense and far") << ManyLines(2500) << 3000 << 110 << 293;
    // Lines longer and longer: the second group alone spans 2,000 characters or more.
    QTest::newRow("one group, lines growing") << [] {
        QString text;
        for (int line = 0; line < 40; ++line)
            text += QString(line * 7, u'x') + (line % 2 ? u"\r\n"_s : u"\r"_s);
        return text;
    }() << 0 << 2000 << 97;
}

// Built whole, or appended in two pieces cut at every splitEvery-th place (a CR LF cut in two
// among them), or in pieces of splitEvery characters: the same starts as read off the text.
void OutputViewLineIndexTest::sameWholeOrInPieces()
{
    QFETCH(QString, text);
    QFETCH(int, farFrom);
    QFETCH(int, denseFrom);
    QFETCH(int, splitEvery);
    const auto newIndex = [farFrom, denseFrom] {
        const OutputViewLineIndex own;
        if (farFrom == 0 && denseFrom == 0)
            return own;
        return OutputViewLineIndex(farFrom > 0 ? quint32(farFrom) : std::numeric_limits<quint32>::max(),
                                   denseFrom > 0 ? denseFrom : 16 * 1024);
    };

    OutputViewLineIndex whole = newIndex();
    whole.Build(text);
    CompareWith(whole, text);
    if (QTest::currentTestFailed())
        return;

    for (qsizetype cut = 0; cut <= text.size(); cut += splitEvery) {
        OutputViewLineIndex halves = newIndex();
        halves.Build(QStringView(text).first(cut));
        halves.Append(QStringView(text).sliced(cut));
        CompareWith(halves, text);
        if (QTest::currentTestFailed()) {
            qWarning("cut at %lld", static_cast<long long>(cut));
            return;
        }
    }

    OutputViewLineIndex pieces = newIndex();
    for (qsizetype at = 0; at < text.size(); at += splitEvery)
        pieces.Append(QStringView(text).sliced(at, std::min<qsizetype>(splitEvery, text.size() - at)));
    CompareWith(pieces, text);
}

// An index built again holds the new text's lines alone, the far starts and the groups of every
// start of the old one forgotten.
void OutputViewLineIndexTest::buildForgetsTheTextBefore()
{
    OutputViewLineIndex index(4, 20);
    index.Build(ManyLines(2000));
    const QString text = u"abcdefgh\r\nx\r\n"_s;
    index.Build(text);
    CompareWith(index, text);
    index.Build(QString());
    CompareWith(index, QString());
}

QTEST_GUILESS_MAIN(OutputViewLineIndexTest)
#include "OutputViewLineIndexTest.moc"
