#pragma once
// How a command tells the user that a source image is refused: the string table's text (the
// program's own message), then one line with the path and the reason.

#include <string>

#include "builder/source_check.h"
#include "cli/command_line.h"

namespace tessaly::cli {

// Prints both lines on stderr and returns the exit code (11-14).
int PrintRefusedSource(const Invocation& call, const std::string& shown, const SourceVerdict& verdict);

}  // namespace tessaly::cli
