#pragma once
// Where the background picture is drawn in the dialog's client area at any display scale, and the
// way back from a client point to the picture's own pixels (where the hot spots are).

#include <cstdint>

namespace tessaly {

// The picture's own size: the hot spots are in these pixels.
constexpr int32_t kPictureWidth = 750;
constexpr int32_t kPictureHeight = 477;

// The client area the layout was made for: the dialog's 430 x 284 dialog units at 100 % (96 DPI,
// base units 7 x 14). The picture fills it unscaled but for a 3-pixel strip at the right and the
// 20-pixel band of the status line at the bottom.
constexpr int32_t kDesignClientWidth = 753;
constexpr int32_t kDesignClientHeight = 497;

struct PixelSize {
    int32_t width;
    int32_t height;
    bool operator==(const PixelSize&) const = default;
};

struct PicturePoint {
    int32_t x;
    int32_t y;
    bool operator==(const PicturePoint&) const = default;
};

// The display resolution the design was made for (100 %).
constexpr int32_t kDesignDpi = 96;

// The client area the window takes at a display resolution (dots per inch): the design client
// area grown in proportion, so that the picture fills it at every scale. Dialog units alone do not
// grow so: a font's height grows faster than its width (at 120 DPI the dialog would be 860 x 639).
PixelSize ClientSizeForDpi(int32_t dpi);

// The size at which the picture is drawn (at the client area's top-left corner): the design layout
// scaled by the largest factor that fits the client area, keeping the picture's proportions.
// Exactly the picture's own size in the design client area.
PixelSize DrawnPictureSize(int32_t clientWidth, int32_t clientHeight);

// The picture pixel under the client pixel (x, y) when the picture is drawn at `drawn`: the one
// whose scaled area holds the client pixel's centre. Points right of or below the drawn picture
// map past its last column or row.
PicturePoint ClientToPicture(PixelSize drawn, int32_t x, int32_t y);

}  // namespace tessaly
