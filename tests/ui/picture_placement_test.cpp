/*
 * Tests the mapping between the fixed-size picture and the window's client area. DrawnPictureSize
 * scales the design layout to fit a client, and ClientSizeForDpi gives the client size for a
 * display DPI. ClientToPicture maps a client pixel back to a picture pixel, which HotSpotAt then
 * uses. The tests pin exact sizes, keep the mapping monotonic with no gaps, and check that a hot
 * spot vertex still reacts at 150 %.
 */
#include "ui/picture_placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ui/hot_spot.h"

namespace tessaly {
namespace {

struct ClientCase {
    const char* name;
    int32_t clientWidth;
    int32_t clientHeight;
    PixelSize drawn;
};

void PrintTo(const ClientCase& row, std::ostream* out) { *out << row.name; }

class DrawnSize : public ::testing::TestWithParam<ClientCase> {};

// Besides the exact size, the drawn picture must never be larger than the client on either side.
TEST_P(DrawnSize, IsTheDesignLayoutScaledToFit) {
    const ClientCase& c = GetParam();
    const PixelSize drawn = DrawnPictureSize(c.clientWidth, c.clientHeight);
    EXPECT_EQ(drawn.width, c.drawn.width);
    EXPECT_EQ(drawn.height, c.drawn.height);
    EXPECT_LE(drawn.width, c.clientWidth);
    EXPECT_LE(drawn.height, c.clientHeight);
}

// Traced for WidthDecides: 1075 / 753 ≈ 1.428 is smaller than 745 / 497 ≈ 1.499. So 750 × 1.428 ≈
// 1070.7 and 477 × 1.428 ≈ 680.98 come out as 1071 × 681, rounded rather than truncated.
INSTANTIATE_TEST_SUITE_P(Clients, DrawnSize,
                         ::testing::Values(
                             // 100 %: one picture pixel per screen pixel, as the picture was always drawn.
                             ClientCase{"Design", 753, 497, {750, 477}}, ClientCase{"Double", 1506, 994, {1500, 954}},
                             // Dialog units do not grow exactly with the display: the narrower side decides.
                             ClientCase{"WidthDecides", 1075, 745, {1071, 681}},
                             ClientCase{"HeightDecides", 1200, 745, {1124, 715}},
                             ClientCase{"Smaller", 500, 330, {498, 317}}, ClientCase{"Empty", 0, 497, {0, 0}}),
                         [](const ::testing::TestParamInfo<ClientCase>& row) { return std::string(row.param.name); });

// The client grows with dpi / 96, rounded. At 120, 753 × 1.25 = 941.25 gives 941; at 144, 753 ×
// 1.5 = 1129.5 gives 1130 and 745.5 gives 746.
TEST(ClientSize, GrowsInProportionWithTheDisplayAndThePictureFillsIt) {
    const struct {
        int32_t dpi;
        PixelSize client;
        PixelSize drawn;
    } rows[] = {
        {96, {753, 497}, {750, 477}},    {120, {941, 621}, {937, 596}}, {144, {1130, 746}, {1125, 716}},
        {192, {1506, 994}, {1500, 954}}, {0, {753, 497}, {750, 477}},  // no answer from the system: 100 %
    };
    for (const auto& row : rows) {
        const PixelSize client = ClientSizeForDpi(row.dpi);
        EXPECT_EQ(client, row.client) << row.dpi;
        EXPECT_EQ(DrawnPictureSize(client.width, client.height), row.drawn) << row.dpi;
    }
}

TEST(ClientToPicture, IsTheIdentityAtTheDesignSize) {
    const PixelSize drawn = DrawnPictureSize(kDesignClientWidth, kDesignClientHeight);
    // At the design size each client pixel is the same picture pixel.
    for (int32_t v : {0, 1, 146, 147, 476}) EXPECT_EQ(ClientToPicture(drawn, v, v), (PicturePoint{v, v}));
    EXPECT_EQ(ClientToPicture(drawn, 749, 476), (PicturePoint{749, 476}));
    // Coordinates past the picture are not clamped, so callers must treat them as outside.
    EXPECT_EQ(ClientToPicture(drawn, 750, 477), (PicturePoint{750, 477}));  // past the picture
}

// Walks the diagonal for several drawn sizes. Picture coordinates never go back, and x never skips
// more than one pixel, or two when the picture is shrunk (498 client pixels cover 750). The ends
// map exactly to the corners, and one past the end falls outside.
TEST(ClientToPicture, EveryClientPixelOfTheDrawnPictureMapsOntoItMonotonically) {
    for (const PixelSize drawn :
         {PixelSize{1500, 954}, PixelSize{937, 596}, PixelSize{1071, 681}, PixelSize{498, 317}}) {
        PicturePoint previous{-1, -1};
        // The loop runs to the longer side, and each axis is checked only while it is still inside
        // the drawn picture.
        for (int32_t i = 0; i < drawn.width || i < drawn.height; ++i) {
            const PicturePoint p = ClientToPicture(drawn, i, i);
            if (i < drawn.width) {
                EXPECT_GE(p.x, previous.x);
                EXPECT_LE(p.x - previous.x, drawn.width < kPictureWidth ? 2 : 1) << drawn.width << " at " << i;
                EXPECT_LT(p.x, kPictureWidth);
            }
            if (i < drawn.height) {
                EXPECT_GE(p.y, previous.y);
                EXPECT_LT(p.y, kPictureHeight);
            }
            previous = p;
        }
        EXPECT_EQ(ClientToPicture(drawn, 0, 0), (PicturePoint{0, 0}));
        EXPECT_EQ(ClientToPicture(drawn, drawn.width - 1, drawn.height - 1),
                  (PicturePoint{kPictureWidth - 1, kPictureHeight - 1}));
        EXPECT_GE(ClientToPicture(drawn, drawn.width, drawn.height).x, kPictureWidth);
    }
}

TEST(ClientToPicture, AtTwiceTheSizeEachPicturePixelIsTwoByTwoClientPixels) {
    const PixelSize drawn{1500, 954};
    for (int32_t p : {0, 147, 300, 749}) {
        // Traced: p = 147 is covered by client pixels 294 and 295.
        EXPECT_EQ(ClientToPicture(drawn, 2 * p, 0).x, p);
        EXPECT_EQ(ClientToPicture(drawn, 2 * p + 1, 0).x, p);
    }
}

TEST(ClientToPicture, TheHotSpotsReactAtTheirScaledPlaces) {
    // Slot 1's vertex (289, 147) and the point just left of it, at 150 %.
    const PixelSize drawn{1125, 716};
    // Integer maths gives 867 / 2 + 1 = 434 and 441 / 2 + 1 = 221. At 1.5 per pixel these map to
    // (289, 147), while 432 maps to 288, which lies outside slot 1.
    const PicturePoint vertex = ClientToPicture(drawn, 289 * 3 / 2 + 1, 147 * 3 / 2 + 1);
    EXPECT_EQ(vertex, (PicturePoint{289, 147}));
    EXPECT_EQ(HotSpotAt(vertex.x, vertex.y), &kHotSpots[0]);
    const PicturePoint left = ClientToPicture(drawn, 289 * 3 / 2 - 1, 147 * 3 / 2 + 1);
    EXPECT_EQ(HotSpotAt(left.x, left.y), nullptr);
}

}  // namespace
}  // namespace tessaly
