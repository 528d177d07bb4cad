#pragma once

#include <QString>

namespace convert {

// What went wrong, as a value. Reading, converting and writing all report this one type.
enum class ErrorKind
{
    None,
    Unreadable,    // the file cannot be opened or read
    NotWellFormed, // the parser refused the file (Line and Column say where)
    LimitExceeded, // the file passes a limit the reader keeps (nesting, size of one text)
    EntityRefused, // the file refers to an entity of its own DTD, which is never expanded
    NoContainer,   // the root element holds no element that could list the entries
    FieldNotText,  // an entry field holds something other than one text or CDATA node
    Cancelled,     // the caller asked the work to stop
    OutputFailed,  // the converted text could not be written
    Unexpected,    // the work ended on a failure of its own (memory, say), not on its input
};

// Path is the file the error is about (the export read or the file written), Reason the Japanese
// reason alone, and Message the complete sentence the user is shown: it names the file (and the
// line, the entry or the field where known) and gives the reason. All three are empty for None.
struct ConvertError
{
    ConvertError() = default;
    ConvertError(ErrorKind kind, QString message, int line = 0, int column = 0, QString path = {}, QString reason = {})
        : Kind(kind), Message(std::move(message)), Line(line), Column(column), Path(std::move(path)),
          Reason(std::move(reason))
    {}

    ErrorKind Kind = ErrorKind::None;
    QString Message;
    int Line = 0;
    int Column = 0;
    QString Path;
    QString Reason;

    bool IsError() const { return Kind != ErrorKind::None; }
};

} // namespace convert
