/*
 * Tests the picture's hot spot polygons through PointInHotSpot and HotSpotAt. A table of single
 * points, many of them one pixel apart across an edge or vertex, states which slot each point lies
 * in. A scan of every picture pixel counts each slot's area and finds no overlaps. A built
 * 21-vertex polygon shows how the end marker limits the outline. A reversed copy of slot 1 shows
 * that winding order does not change the answer.
 */
#include "ui/hot_spot.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ui/picture_placement.h"

namespace tessaly {
namespace {

struct PointCase {
    const char* name;
    int32_t x;
    int32_t y;
    int slot;  // 1-based slot of kHotSpots that contains the point, 0 for none
};

// Rows print as their names (ctest shows the printed value in the test name).
void PrintTo(const PointCase& row, std::ostream* out) { *out << row.name; }

class HotSpotPoints : public ::testing::TestWithParam<PointCase> {};

// Every slot is checked, not only the expected one, so a point that also falls in a second slot
// fails. HotSpotAt must return the address of the kHotSpots entry itself.
TEST_P(HotSpotPoints, LiesInExactlyTheExpectedSlot) {
    const PointCase& c = GetParam();
    for (int slot = 1; slot <= kHotSpotCount; ++slot) {
        EXPECT_EQ(PointInHotSpot(kHotSpots[slot - 1], c.x, c.y), slot == c.slot)
            << "(" << c.x << ", " << c.y << ") in slot " << slot;
    }
    const HotSpot* first = HotSpotAt(c.x, c.y);
    if (c.slot == 0) {
        EXPECT_EQ(first, nullptr);
    } else {
        EXPECT_EQ(first, &kHotSpots[c.slot - 1]);
    }
}

// Pairs one pixel apart pin the edge rule, showing that edges and vertices count as inside. (289,
// 155) is in slot 1 but (288, 155) is not, and (434, 180) is in slot 1 but (435, 180) is not.
INSTANTIATE_TEST_SUITE_P(
    Table, HotSpotPoints,
    ::testing::Values(PointCase{"InsideSlot1", 350, 160, 1}, PointCase{"InsideSlot1Right", 400, 175, 1},
                      PointCase{"InsideSlot2", 350, 185, 2}, PointCase{"InsideSlot2Right", 433, 200, 2},
                      PointCase{"BelowBoth", 300, 200, 0}, PointCase{"AboveSlot1", 400, 150, 0},
                      PointCase{"BetweenTheAreas", 290, 168, 0}, PointCase{"Slot1Vertex", 289, 147, 1},
                      PointCase{"Slot1LeftEdge", 289, 155, 1}, PointCase{"Slot2Vertex", 284, 181, 2},
                      PointCase{"LeftOfSlot1Edge", 288, 155, 0}, PointCase{"LeftOfSlot2Vertex", 283, 181, 0},
                      PointCase{"Slot1Notch", 355, 140, 1}, PointCase{"AboveSlot1Notch", 356, 139, 0},
                      PointCase{"Slot1RightEdge", 434, 180, 1}, PointCase{"RightOfSlot1Edge", 435, 180, 0}),
    [](const ::testing::TestParamInfo<PointCase>& row) { return std::string(row.param.name); });

// Fixed pixel counts catch any change to a polygon or to the edge rule. The third slot covers no
// pixel at all.
TEST(HotSpotCoverage, CountsThePicturePixelsOfEachSlot) {
    int count[kHotSpotCount] = {};
    int overlaps = 0;
    for (int32_t y = 0; y < kPictureHeight; ++y) {
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            int inside = 0;
            for (int slot = 0; slot < kHotSpotCount; ++slot) {
                if (PointInHotSpot(kHotSpots[slot], x, y)) {
                    ++count[slot];
                    ++inside;
                }
            }
            // Any pixel in two slots would make which slot it belongs to depend on the order the
            // slots are searched.
            if (inside > 1) ++overlaps;
        }
    }
    EXPECT_EQ(count[0], 3146);
    EXPECT_EQ(count[1], 1729);
    EXPECT_EQ(count[2], 0);
    EXPECT_EQ(overlaps, 0);
}

// A square (0,0)-(10,10) traced through 20 vertices, plus a 21st vertex that adds a triangle to
// the left; the point (-10, 5) lies in that triangle only.
HotSpot SquareWithSpike(bool spike) {
    // Value-initialised, so every place not written below holds zeros.
    HotSpot spot{};
    int i = 0;
    for (int x = 0; x < 10; x += 2) spot.polygon[i++] = {x, 0};    // 5 along the top
    for (int y = 0; y < 10; y += 2) spot.polygon[i++] = {10, y};   // 5 down the right
    for (int x = 10; x > 0; x -= 2) spot.polygon[i++] = {x, 10};   // 5 along the bottom
    for (int k = 0; k < 5; ++k) spot.polygon[i++] = {0, 10 - k};   // 5 up the left, to (0, 6)
    // With the spike, the 21st place holds a real vertex and no end marker follows it. Without the
    // spike, that place holds the marker, and the outline closes straight from (0, 6) back to (0,
    // 0).
    spot.polygon[i++] = spike ? HotSpotVertex{-20, 5} : HotSpotVertex{kHotSpotEndOfPolygon, 0};
    spot.page = L"";
    return spot;
}

TEST(HotSpotPolygon, ReadsAllTwentyOnePlacesWhenNoneEndsTheList) {
    const HotSpot full = SquareWithSpike(true);
    // At x = -10, the spike's edges from (-20, 5) run to (0, 6) and (0, 0), giving y = 5.5 and y =
    // 2.5. So y = 5 lies between them, inside the spike.
    EXPECT_TRUE(PointInHotSpot(full, -10, 5));
    EXPECT_TRUE(PointInHotSpot(full, -20, 5));  // the 21st vertex itself
    EXPECT_TRUE(PointInHotSpot(full, 5, 5));

    const HotSpot twenty = SquareWithSpike(false);
    // Without the 21st vertex, the left side is the segment x = 0, so (-10, 5) is outside.
    EXPECT_FALSE(PointInHotSpot(twenty, -10, 5));
    EXPECT_TRUE(PointInHotSpot(twenty, 5, 5));
}

TEST(HotSpotPolygon, EmptyPolygonContainsNothing) {
    // The third slot covered no pixel in the coverage count, and it also holds none of these
    // points.
    const HotSpot& none = kHotSpots[2];
    for (const HotSpotVertex p : {HotSpotVertex{-1, -1}, HotSpotVertex{0, 0}, HotSpotVertex{350, 160}}) {
        EXPECT_FALSE(PointInHotSpot(none, p.x, p.y)) << p.x << "," << p.y;
    }
}

TEST(HotSpotPolygon, DirectionOfTheOutlineDoesNotMatter) {
    HotSpot reversed{};
    const HotSpot& slot1 = kHotSpots[0];
    int n = 0;
    while (slot1.polygon[n].x != kHotSpotEndOfPolygon) ++n;
    for (int i = 0; i < n; ++i) reversed.polygon[i] = slot1.polygon[n - 1 - i];
    reversed.polygon[n] = {kHotSpotEndOfPolygon, 0};
    int differences = 0;
    // The window surrounds slot 1 and the table's points, and every pixel in it must give the same
    // answer both ways.
    for (int32_t y = 130; y < 200; ++y) {
        for (int32_t x = 280; x < 440; ++x) {
            if (PointInHotSpot(reversed, x, y) != PointInHotSpot(slot1, x, y)) ++differences;
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace tessaly
