#pragma once
// How the cso_round_trip target's input describes the image it writes, after its two option
// bytes: segments, each a head byte (bits 0-1 the kind, bits 2-7 a pattern's length - 1) and a
// 16-bit little-endian length, then what the kind takes from the input. The seed generator
// writes recipes with AppendSegment.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"

namespace tessaly::fuzz {

enum class SegmentKind : uint8_t {
    Zeros,    // `length` zero bytes
    Literal,  // the next `length` input bytes (fewer where the input ends)
    Noise,    // `length` bytes that do not compress, seeded by the head byte
    Pattern,  // the next (pattern length) input bytes, repeated to `length`
};

constexpr size_t kSegmentHeadBytes = 3;

// Appends a segment's head (and for Literal and Pattern, `bytes`) to a recipe.
inline void AppendSegment(std::vector<uint8_t>& recipe, SegmentKind kind, uint16_t length,
                          const std::vector<uint8_t>& bytes = {}) {
    const size_t pattern = kind == SegmentKind::Pattern && !bytes.empty() ? bytes.size() - 1 : 0;
    recipe.push_back(static_cast<uint8_t>(static_cast<uint8_t>(kind) | pattern << 2));
    recipe.resize(recipe.size() + 2);
    PutLe16(recipe.data() + recipe.size() - 2, length);
    recipe.insert(recipe.end(), bytes.begin(), bytes.end());
}

// The image a recipe describes, cut at `most` bytes; it ends where the recipe does.
inline std::vector<uint8_t> ImageFromRecipe(const uint8_t* data, size_t size, size_t most) {
    std::vector<uint8_t> image;
    uint32_t state = 0x9E3779B9u;
    while (size >= kSegmentHeadBytes && image.size() < most) {
        const uint8_t head = data[0];
        const auto kind = static_cast<SegmentKind>(head & 3);
        const size_t length = std::min<size_t>(GetLe16(data + 1), most - image.size());
        const size_t patternBytes = 1 + (head >> 2);
        data += kSegmentHeadBytes;
        size -= kSegmentHeadBytes;
        if (kind == SegmentKind::Zeros) {
            image.insert(image.end(), length, 0);
        } else if (kind == SegmentKind::Literal) {
            const size_t n = std::min(length, size);
            image.insert(image.end(), data, data + n);
            data += n;
            size -= n;
        } else if (kind == SegmentKind::Noise) {
            state ^= head | uint32_t{1} << 31;
            for (size_t i = 0; i < length; ++i) {  // xorshift32
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                image.push_back(static_cast<uint8_t>(state >> 24));
            }
        } else {
            const size_t n = std::min(patternBytes, size);
            if (n == 0) break;
            for (size_t i = 0; i < length; ++i) image.push_back(data[i % n]);
            data += n;
            size -= n;
        }
    }
    return image;
}

}  // namespace tessaly::fuzz
