#pragma once
// The checks every command makes on its file arguments before it opens them, each refusal one
// line on stderr that names the path as typed and the reason in the system's words.

#include <optional>
#include <string>

#include "cli/command_line.h"
#include "platform/partial_output.h"

namespace tessaly::cli {

// kExitBadFile when `shown` (a UTF-8 path) cannot be read as an input, nothing when it can.
std::optional<int> RefuseInputFile(const Invocation& call, const std::string& shown);

// kExitBadFile when `shown` cannot be written as an output (a folder is never replaced), nothing
// when it can.
std::optional<int> RefuseOutputFile(const Invocation& call, const std::string& shown);

// Takes the temporary that `output` (`shown` as typed) is written to, before anything is
// written: kExitOutputBusy when another running process is writing the same output,
// kExitFileError when the temporary cannot be made, nothing when it is this run's.
std::optional<int> ClaimOutput(const Invocation& call, PartialOutput& output, const std::string& shown);

}  // namespace tessaly::cli
