#pragma once
// Small compressed disc images written by the tests themselves, with the format's facts stated
// here on purpose (they check the reader from outside): CSO/ZSO whose blocks are plain or raw
// deflate made of stored blocks, and DAX whose frames are plain or zlib streams of stored blocks.
// Valid deflate that needs no compressor, so the reader's inflate path runs on every platform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly::test {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value);

struct CsoLayout {
    const char* magic = "CISO";
    uint32_t blockBytes = 2048;
    uint8_t version = 1;
    uint8_t shift = 0;
    bool padLastBlock = false;  // the last block inflates to a whole block, as some writers make it
    std::function<bool(size_t)> plain = [](size_t k) { return k % 2 == 1; };  // blocks stored plain
};

// A CSO (or ZSO: only plain blocks then) of `image`.
std::vector<uint8_t> MakeCso(const std::vector<uint8_t>& image, const CsoLayout& layout);

// A DAX of `image`: frames in [plainFrom, plainTo) are stored plain (one plain area), the others
// as zlib streams of stored deflate blocks.
std::vector<uint8_t> MakeDax(const std::vector<uint8_t>& image, size_t plainFrom, size_t plainTo);

}  // namespace tessaly::test
