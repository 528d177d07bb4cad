#pragma once

#include "CommandLine.h"

namespace cli {

// --check: prints the report on what converting line.InputPath would do. Returns 0 when the export
// converts whole, 2 when the conversion would stop.
int RunCheck(const CommandLine& line);

// --verify: prints the report on importing line.InputPath. Returns 0 when the file imports whole,
// 2 otherwise (the file unreadable included).
int RunVerify(const CommandLine& line);

} // namespace cli
