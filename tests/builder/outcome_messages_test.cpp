/*
 * Checks RefusalMessageFor against a table of identity values and expected message numbers.
 */
#include "builder/outcome_messages.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tessaly {
namespace {

TEST(RefusalMessage, FollowsTheIdentityAndTreatsUnknownValuesAsUnrecognised) {
    // The rows for 5 and -1 expect 145, the same message as identity 1.
    const std::vector<std::pair<int, int>> table = {{0, 0},   {1, 145}, {2, 146}, {3, 147},
                                                    {4, 148}, {5, 145}, {-1, 145}};
    for (const auto& [identity, message] : table)
        EXPECT_EQ(RefusalMessageFor(static_cast<DiscIdentity>(identity)), message) << "identity " << identity;
}

}  // namespace
}  // namespace tessaly
