// What `patch` writes, from --format, --level and OUTPUT's name; and the file name that follows a
// chosen format.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "builder/output_format.h"
#include "cli/output_options.h"

namespace tessaly {
namespace {

using Text = std::optional<std::string>;

// Without --format, only the last path component's extension chooses, in any case: ".cso" gives
// CSO and anything else ISO; a directory's extension, a second extension and a bare ".cso" name do
// not count. --format, in any case, overrides the name, and a missing --level gives the default.
TEST(OutputOptions, FormatAndLevelComeFromTheOptionsOrTheName) {
    struct Row {
        Text format;
        Text level;
        const char* output;
        OutputFormat expected;
        int expectedLevel;
    };
    const Row rows[] = {
        {{}, {}, "out.iso", OutputFormat::Iso, cso::kDefaultLevel},
        {{}, {}, "out", OutputFormat::Iso, cso::kDefaultLevel},
        {{}, {}, "out.cso", OutputFormat::Cso, cso::kDefaultLevel},
        {{}, {}, "dir.cso/OUT.CSO", OutputFormat::Cso, cso::kDefaultLevel},
        {{}, {}, "dir.cso/out.iso", OutputFormat::Iso, cso::kDefaultLevel},
        {{}, {}, "out.Cso", OutputFormat::Cso, cso::kDefaultLevel},
        {{}, {}, "out.cso.iso", OutputFormat::Iso, cso::kDefaultLevel},
        {{}, {}, ".cso", OutputFormat::Iso, cso::kDefaultLevel},  // a hidden file's name, no extension
        {"cso", {}, "out.iso", OutputFormat::Cso, cso::kDefaultLevel},
        {"CSO", "1", "out", OutputFormat::Cso, 1},
        {"iso", {}, "out.cso", OutputFormat::Iso, cso::kDefaultLevel},
        {{}, "12", "out.cso", OutputFormat::Cso, 12},
    };
    for (const Row& row : rows) {
        // Names the row in a failure's message, since all rows share one loop.
        SCOPED_TRACE(row.output);
        const auto chosen = cli::ChooseOutput(row.format, row.level, row.output);
        // The message is built only on failure, when the variant holds the problem text, so this
        // std::get never throws.
        ASSERT_TRUE(std::holds_alternative<OutputChoice>(chosen)) << std::get<std::string>(chosen);
        EXPECT_EQ(std::get<OutputChoice>(chosen).format, row.expected);
        EXPECT_EQ(std::get<OutputChoice>(chosen).level, row.expectedLevel);
    }
}

// A bad value appears quoted in the problem; an empty value or one too large to parse gets the
// general rule instead. --level is refused for ISO output whether ISO came from the name or from
// --format.
TEST(OutputOptions, BadValuesAreNamedInTheProblem) {
    struct Row {
        Text format;
        Text level;
        const char* output;
        const char* named;  // in the problem's text
    };
    const Row rows[] = {
        {"zip", {}, "out.iso", "'zip'"},
        {"", {}, "out.iso", "--format must be iso or cso"},
        {{}, "0", "out.cso", "'0'"},
        {{}, "13", "out.cso", "'13'"},
        {{}, "-1", "out.cso", "'-1'"},
        {{}, "7x", "out.cso", "'7x'"},
        {{}, " 7", "out.cso", "' 7'"},
        {{}, "", "out.cso", "from 1 to 12"},
        {{}, "99999999999999999999", "out.cso", "from 1 to 12"},
        {{}, "5", "out.iso", "--level is for CSO output"},
        {"iso", "5", "out.cso", "--level is for CSO output"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.named);
        const auto chosen = cli::ChooseOutput(row.format, row.level, row.output);
        ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
        EXPECT_NE(std::get<std::string>(chosen).find(row.named), std::string::npos) << std::get<std::string>(chosen);
    }
}

// A final .iso or .cso extension, in any case, is replaced by the format's; any other extension,
// such as ".v2", is kept and the new extension added after it; a directory's extension is left
// alone.
TEST(OutputOptions, TheExtensionFollowsTheFormat) {
    struct Row {
        const char* path;
        OutputFormat format;
        const char* expected;
    };
    const Row rows[] = {
        {"out.iso", OutputFormat::Cso, "out.cso"},
        {"out.ISO", OutputFormat::Cso, "out.cso"},
        {"out.cso", OutputFormat::Iso, "out.iso"},
        {"out.iso", OutputFormat::Iso, "out.iso"},
        {"out", OutputFormat::Cso, "out.cso"},
        {"out.v2", OutputFormat::Cso, "out.v2.cso"},
        {"dir.iso/out", OutputFormat::Iso, "dir.iso/out.iso"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(WithOutputExtension(row.path, row.format), std::filesystem::path(row.expected));
    }
}

}  // namespace
}  // namespace tessaly
