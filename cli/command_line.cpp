/*
 * Implements the scanner that commands use on their arguments. flag, value and number each mark
 * the arguments they take in m_used, and positional splits whatever is left into operands and
 * unknown options. A command therefore calls the option readers first and operands last.
 * UsageError, ShowHelp and PrintSourceRefusal print the shared error, usage and help text.
 */
#include "cli/command_line.h"

#include <charconv>
#include <ostream>

#include "cli/exit_codes.h"

namespace tessaly::cli {

// Every unused copy of either name is marked, so a repeated flag is never reported later as an
// unknown option.
bool ArgumentScanner::flag(const char* longName, const char* shortName) {
    bool seen = false;
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_used[i]) continue;
        if (m_args[i] == longName || (shortName != nullptr && m_args[i] == shortName)) {
            m_used[i] = true;
            seen = true;
        }
    }
    return seen;
}

std::optional<std::string> ArgumentScanner::value(const char* longName, const char* shortName) {
    const std::string withEquals = std::string(longName) + "=";
    // Only the first unused occurrence is taken. A repeat stays unused, so operands later reports
    // it as an unknown option.
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_used[i]) continue;
        // The --name=VALUE form is tried first on each argument. The short name has no such form.
        if (m_args[i].rfind(withEquals, 0) == 0) {
            m_used[i] = true;
            return m_args[i].substr(withEquals.size());
        }
        if (m_args[i] == longName || (shortName != nullptr && m_args[i] == shortName)) {
            m_used[i] = true;
            // As the last argument, the option is still marked used, and only m_missingValue tells
            // it apart from an absent option.
            if (i + 1 >= m_args.size()) {
                m_missingValue = true;
                return std::nullopt;
            }
            // The next argument is taken whatever it is, even one that starts with '-'.
            m_used[i + 1] = true;
            return m_args[i + 1];
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> ArgumentScanner::number(const char* longName, bool& bad) {
    const auto text = value(longName);
    if (!text) return std::nullopt;
    uint64_t parsed = 0;
    int base = 10;
    std::string_view digits = *text;
    // A 0x or 0X prefix with at least one digit after it selects hex, so 0x1F gives 31. A bare 0x
    // stays base 10 and fails on the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    // Empty text, trailing characters, a sign, or a value beyond uint64_t all set bad. An absent
    // option returns nullopt and leaves bad untouched.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        bad = true;
        return std::nullopt;
    }
    return parsed;
}

std::vector<std::string> ArgumentScanner::positional(std::string& unknownOption) const {
    std::vector<std::string> rest;
    bool afterDashes = false;
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_used[i]) continue;
        // Only the first -- is consumed. After it, every argument is positional, including ones
        // that start with '-' and a second --.
        if (!afterDashes && m_args[i] == "--") {
            afterDashes = true;
            continue;
        }
        // A lone - is kept as an operand. Any other dash-led argument is skipped, and only the
        // first of these is named in the error.
        if (!afterDashes && m_args[i].size() > 1 && m_args[i][0] == '-') {
            if (unknownOption.empty()) unknownOption = m_args[i];
            continue;
        }
        rest.push_back(m_args[i]);
    }
    return rest;
}

bool ArgumentScanner::operands(const Invocation& call, const char* usage, std::vector<std::string>& out) const {
    std::string unknown;
    out = positional(unknown);
    if (unknown.empty()) return true;
    UsageError(call, usage, "unknown option '" + unknown + "'");
    return false;
}

int ShowHelp(const Invocation& call, const char* help) {
    call.out << help;
    return kExitOk;
}

void PrintSourceRefusal(const Invocation& call, const std::string& refusal) {
    if (!refusal.empty()) call.err << "tessaly: " << refusal << "\n";
}

int UsageError(const Invocation& call, const char* usage, const std::string& problem) {
    if (!problem.empty()) call.err << "tessaly: " << problem << "\n";
    call.err << "usage: " << usage << "\n";
    return kExitUsage;
}

}  // namespace tessaly::cli
