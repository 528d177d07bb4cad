#pragma once

#include "CommandLine.h"

namespace cli {

// --check: prints the report on what converting line.InputPath would do. Returns 0 when the export
// converts whole, 2 when the conversion would stop, 3 when the report could not be written.
int RunCheck(const CommandLine& line);

// --verify: prints the report on importing line.InputPath. Returns 0 when every entry imports (changes
// to what a reader sees are reported), 2 otherwise (the file unreadable included), 3 when the report
// could not be written.
int RunVerify(const CommandLine& line);

} // namespace cli
