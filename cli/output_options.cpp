/*
 * Resolves what patch writes. An explicit --format overrides the format read from OUTPUT's name. A
 * --level is parsed and range-checked, then accepted only for CSO output. The result is either the
 * choice or the text of a usage problem.
 */
#include "cli/output_options.h"

#include <charconv>

namespace tessaly::cli {

std::variant<OutputChoice, std::string> ChooseOutput(const std::optional<std::string>& format,
                                                     const std::optional<std::string>& level,
                                                     const std::filesystem::path& output) {
    OutputChoice choice;
    if (format) {
        const auto named = OutputFormatNamed(*format);
        if (!named) return "--format must be iso or cso, not '" + *format + "'";
        choice.format = *named;
    } else {
        choice.format = OutputFormatForPath(output);
    }
    if (level) {
        int parsed = 0;
        const char* end = level->data() + level->size();
        const auto [stop, error] = std::from_chars(level->data(), end, parsed);
        // Empty text, trailing characters such as 9x, and values outside the CSO range are
        // refused. The range check comes before the format check, so a bad level reports the range
        // even for ISO output.
        if (level->empty() || error != std::errc() || stop != end || parsed < cso::kMinLevel || parsed > cso::kMaxLevel)
            return "--level must be a whole number from " + std::to_string(cso::kMinLevel) + " to " +
                   std::to_string(cso::kMaxLevel) + ", not '" + *level + "'";
        // A level for an ISO would be silently ignored: say so instead.
        if (choice.format != OutputFormat::Cso) return "--level is for CSO output (OUTPUT.cso or --format cso)";
        choice.level = parsed;
    }
    return choice;
}

}  // namespace tessaly::cli
