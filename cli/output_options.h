#pragma once
// What `patch` writes, from --format, --level and OUTPUT's name.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "builder/output_format.h"

namespace tessaly::cli {

// The choice, or the problem to print as a usage error. `format` and `level` are the options'
// texts as given (nothing when absent).
std::variant<OutputChoice, std::string> ChooseOutput(const std::optional<std::string>& format,
                                                     const std::optional<std::string>& level,
                                                     const std::filesystem::path& output);

}  // namespace tessaly::cli
