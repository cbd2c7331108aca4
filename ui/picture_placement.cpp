#include "ui/picture_placement.h"

namespace tessaly {

namespace {

// round(value * numerator / denominator) for non-negative values, in 64 bits.
int32_t ScaleRounded(int32_t value, int64_t numerator, int64_t denominator) {
    return static_cast<int32_t>((value * numerator * 2 + denominator) / (denominator * 2));
}

// floor(numerator / denominator) for a positive denominator, also for negative numerators.
int32_t FloorDivide(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return static_cast<int32_t>(quotient);
}

}  // namespace

PixelSize ClientSizeForDpi(int32_t dpi) {
    if (dpi <= 0) dpi = kDesignDpi;
    return {ScaleRounded(kDesignClientWidth, dpi, kDesignDpi), ScaleRounded(kDesignClientHeight, dpi, kDesignDpi)};
}

PixelSize DrawnPictureSize(int32_t clientWidth, int32_t clientHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return {0, 0};
    // The factor is clientWidth / kDesignClientWidth or clientHeight / kDesignClientHeight,
    // whichever is smaller; compared crosswise to stay in integers.
    const bool widthDecides = int64_t{clientWidth} * kDesignClientHeight <= int64_t{clientHeight} * kDesignClientWidth;
    if (widthDecides)
        return {ScaleRounded(kPictureWidth, clientWidth, kDesignClientWidth),
                ScaleRounded(kPictureHeight, clientWidth, kDesignClientWidth)};
    return {ScaleRounded(kPictureWidth, clientHeight, kDesignClientHeight),
            ScaleRounded(kPictureHeight, clientHeight, kDesignClientHeight)};
}

PicturePoint ClientToPicture(PixelSize drawn, int32_t x, int32_t y) {
    if (drawn.width <= 0 || drawn.height <= 0) return {kPictureWidth, kPictureHeight};
    // The centre of client pixel x is x + 1/2: picture column floor((2x + 1) * W / (2 * drawn)).
    return {FloorDivide((2 * int64_t{x} + 1) * kPictureWidth, 2 * int64_t{drawn.width}),
            FloorDivide((2 * int64_t{y} + 1) * kPictureHeight, 2 * int64_t{drawn.height})};
}

}  // namespace tessaly
