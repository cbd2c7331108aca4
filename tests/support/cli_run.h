#pragma once
// A command of the command line run in-process, its two streams captured.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"

namespace tessaly::test {

struct CliResult {
    int code = 0;
    std::string out;
    std::string err;
};

inline CliResult RunCli(int (*command)(const cli::Invocation&), std::vector<std::string> args) {
    std::ostringstream out, err;
    cli::Invocation call{std::move(args), out, err};
    const int code = command(call);
    return {code, out.str(), err.str()};
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace tessaly::test
