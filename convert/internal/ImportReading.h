#pragma once

// What the two readers of an import file share: the rules both importers read lines by, the findings
// they collect and the interface through which ImportVerify feeds them. Not part of the public
// interface of the library.

#include "ImportVerify.h"
#include "Utf8Text.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <memory>

namespace convert::importcheck {

// An ASCII blank: space, TAB, CR, LF, FF or VT.
bool IsBlank(char c);

// text without the ASCII blanks around it.
QByteArrayView Trimmed(QByteArrayView text);

// Whether text is exactly ascii, byte for byte.
bool Equals(QByteArrayView text, QLatin1StringView ascii);

// Whether line is exactly the name that begins a section ("BODY:", "EXTENDED BODY:", ...).
bool IsSectionName(QByteArrayView line);

// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(QByteArrayView text);

// The line for a report: shortened, control characters shown as escapes, never sent to a terminal.
QString Excerpt(QByteArrayView line);

// The days of month (1-12) in year, leap years counted.
int DaysInMonth(int year, int month);

// Whether line holds lone CRs that were meant as line ends: a piece between them is a separator.
bool HasLoneCrSeparator(QByteArrayView line);

// Collects the findings, keeping the first few in full and counting all.
class Findings
{
public:
    explicit Findings(ImportVerification& result) : result_(result) {}

    void Add(ImportProblem kind, int record, int line, QByteArrayView text, const QString& detail = {})
    {
        // Lost blank lines are listed once; the count says how many records they concern.
        if (++result_.Counts[size_t(kind)] > 1 && kind == ImportProblem::BlankLinesLost)
            return;
        if (int(result_.Findings.size()) < ImportVerification::Listed)
            result_.Findings.push_back({kind, record, line, detail, Excerpt(text)});
    }

private:
    ImportVerification& result_;
};

// Walks the lines of text, each without its LF (a CR before it stays).
class Lines
{
public:
    explicit Lines(QByteArrayView text, int firstLine = 1) : text_(text), number_(firstLine - 1) {}

    bool Next(QByteArrayView& line)
    {
        if (at_ >= text_.size())
            return false;
        const qsizetype end = FindChar(text_, '\n', at_);
        const qsizetype stop = end < 0 ? text_.size() : end;
        line = text_.sliced(at_, stop - at_);
        at_ = stop + 1;
        ++number_;
        return true;
    }
    int Number() const { return number_; }
    // The next line, without moving on.
    QByteArrayView Peek() const
    {
        Lines copy = *this;
        QByteArrayView line;
        return copy.Next(line) ? line : QByteArrayView();
    }

private:
    QByteArrayView text_;
    qsizetype at_ = 0;
    int number_;
};

// One importer's reading of a file, fed bytes that end between records or lines.
class RecordReader
{
public:
    virtual ~RecordReader() = default;

    // Reads the records (or lines) of bytes that are complete, and when final the rest as the last;
    // returns how many bytes it read.
    virtual qsizetype Feed(QByteArrayView bytes, bool final) = 0;

    // The file has ended.
    virtual void Finish() {}
};

// The reader of Movable Type's importer.
std::unique_ptr<RecordReader> NewMovableTypeReader(ImportVerification& result, Findings& findings);
// The reader of WordPress's importer of the same format.
std::unique_ptr<RecordReader> NewWordPressReader(ImportVerification& result, Findings& findings);

} // namespace convert::importcheck
