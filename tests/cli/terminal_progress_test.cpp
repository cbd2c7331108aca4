// The progress line never wraps: the fields that fit the terminal's width, in order.

#include <gtest/gtest.h>

#include "cli/terminal_progress.h"

namespace tessaly {
namespace {

TEST(ProgressLine, KeepsTheFieldsThatFitAndNeverFillsTheLastColumn) {
    const std::string fields[4] = {" 42.0%", "  10.0 / 20.0 MiB", "   55.0 MiB/s", "0:01 left"};
    const std::string whole = " 42.0%    10.0 / 20.0 MiB     55.0 MiB/s  0:01 left";
    struct Case {
        unsigned columns;
        std::string line;
    };
    const Case cases[] = {
        {0, whole},  // unknown width: nothing cut
        {200, whole},
        {static_cast<unsigned>(whole.size()) + 1, whole},
        {static_cast<unsigned>(whole.size()), " 42.0%    10.0 / 20.0 MiB     55.0 MiB/s"},
        {30, " 42.0%    10.0 / 20.0 MiB"},
        {8, " 42.0%"},
        {5, ""},
    };
    for (const Case& c : cases) {
        const std::string line = cli::FitProgressLine(fields, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        if (c.columns != 0) {
            EXPECT_LT(line.size(), c.columns);
        }
    }
}

}  // namespace
}  // namespace tessaly
