#pragma once

#include <QString>

namespace convert {

// What went wrong, as a value. Message is a complete Japanese sentence that names the file
// (and the line, the entry or the field where known); it is what the user is shown.
enum class ErrorKind
{
    None,
    Unreadable,    // the file cannot be opened or read
    NotWellFormed, // the parser refused the file (Line and Column say where)
    NoContainer,   // the root element holds no element that could list the entries
    FieldNotText,  // an entry field holds something other than one text or CDATA node
    Cancelled,     // the caller asked the work to stop
    OutputFailed,  // the converted text could not be written
};

struct ConvertError
{
    ErrorKind Kind = ErrorKind::None;
    QString Message;
    int Line = 0;
    int Column = 0;

    bool IsError() const { return Kind != ErrorKind::None; }
};

} // namespace convert
