#pragma once
// Deterministic file contents that are not all zero, computable at any offset (so a file of any
// size can be streamed without holding it).

#include <cstdint>

namespace tessaly::demo {

// How a pattern compresses, like the kinds of file on a real disc (the full-scale demo's CSO
// then has a real disc's proportions).
enum class Texture : uint8_t {
    Noise,  // nothing for a compressor to find: pictures, compressed data
    Media,  // video and audio: 2048-byte packs of noise with a fixed header and stuffing; barely shrinks
    Text,   // text, tables and code: a few symbols; shrinks to about half
};

// Fills out[0, n) with the bytes at [offset, offset + n) of the pattern named by seed.
void FillPattern(uint64_t seed, uint64_t offset, uint8_t* out, uint64_t n, Texture texture = Texture::Noise);

}  // namespace tessaly::demo
