/*
 * Writes CSO/ZSO and DAX containers around a disc image byte by byte, compressing nothing: every
 * compressed block or frame is deflate stored blocks that hold the data verbatim. MakeCso fills a
 * block index of file offsets, and MakeDax fills tables of offsets and lengths. Both reserve their
 * tables first and patch them with Put32 as the data is appended.
 */
#include "support/compressed_image_builder.h"

#include <algorithm>
#include <cstring>

namespace tessaly::test {

// Writes value little-endian into four bytes that must already exist at `at`; the vector is not
// grown.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

static void Append32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, value);
}

// Raw deflate made of stored blocks: what any inflater must accept, written without a compressor.
static std::vector<uint8_t> StoredDeflate(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    size_t done = 0;
    do {
        // A stored block holds at most 65535 bytes, so 70000 bytes become a block of 65535 and a
        // final one of 4465; an empty input still gives one final block of length 0.
        const size_t n = std::min<size_t>(length - done, 65535);
        const bool last = done + n == length;
        // Header byte: bit 0 marks the final block and the zero type bits select a stored block;
        // LEN and its complement NLEN follow, low byte first.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), data + done, data + done + n);
        done += n;
    } while (done < length);
    return out;
}

std::vector<uint8_t> MakeCso(const std::vector<uint8_t>& image, const CsoLayout& layout) {
    // After the header come blocks + 1 index entries, the last giving where the data ends; a
    // 5000-byte image in 2048-byte blocks has 3 blocks and 4 entries.
    const size_t blocks = (image.size() + layout.blockBytes - 1) / layout.blockBytes;
    std::vector<uint8_t> out(24);
    std::memcpy(out.data(), layout.magic, 4);
    Put32(out, 4, 24);
    Put32(out, 8, static_cast<uint32_t>(image.size()));
    Put32(out, 16, layout.blockBytes);
    out[20] = layout.version;
    out[21] = layout.shift;
    const size_t indexAt = out.size();
    out.resize(indexAt + (blocks + 1) * 4);
    // With shift s every block starts on a 2^s boundary and entries hold offset >> s; shift 0
    // gives no padding.
    const size_t align = size_t{1} << layout.shift;
    const auto pad = [&] { out.resize((out.size() + align - 1) / align * align); };
    pad();
    for (size_t k = 0; k <= blocks; ++k) {
        uint32_t entry = static_cast<uint32_t>(out.size() >> layout.shift);
        if (k < blocks) {
            std::vector<uint8_t> data(
                image.begin() + static_cast<long>(k * layout.blockBytes),
                image.begin() + static_cast<long>(std::min(image.size(), (k + 1) * layout.blockBytes)));
            if (layout.plain(k)) {
                // The top bit marks a plain block, written as a whole zero-padded block even when
                // it is the short last one.
                entry |= 0x80000000u;
                data.resize(layout.blockBytes);
                out.insert(out.end(), data.begin(), data.end());
            } else {
                if (layout.padLastBlock) data.resize(layout.blockBytes);
                const auto packed = StoredDeflate(data.data(), data.size());
                out.insert(out.end(), packed.begin(), packed.end());
            }
            pad();
        }
        Put32(out, indexAt + k * 4, entry);
    }
    return out;
}

static uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::vector<uint8_t> MakeDax(const std::vector<uint8_t>& image, size_t plainFrom, size_t plainTo) {
    constexpr size_t kFrame = 8192;
    // After the 32-byte header come a 4-byte offset per frame, a 2-byte length per frame, then the
    // plain area's first frame and frame count; 20000 bytes make 3 frames, so frame data starts at
    // 32 + 12 + 6 + 8 = 58.
    const size_t frames = (image.size() + kFrame - 1) / kFrame;
    std::vector<uint8_t> out(32);
    std::memcpy(out.data(), "DAX\0", 4);
    Put32(out, 4, static_cast<uint32_t>(image.size()));
    Put32(out, 8, 1);
    Put32(out, 12, 1);
    const size_t offsetsAt = out.size();
    out.resize(out.size() + frames * 6);
    Append32(out, static_cast<uint32_t>(plainFrom));
    Append32(out, static_cast<uint32_t>(plainTo - plainFrom));
    for (size_t k = 0; k < frames; ++k) {
        std::vector<uint8_t> data(image.begin() + static_cast<long>(k * kFrame),
                                  image.begin() + static_cast<long>(std::min(image.size(), (k + 1) * kFrame)));
        std::vector<uint8_t> stored;
        if (k >= plainFrom && k < plainTo) {
            stored = data;
        } else {
            // A two-byte zlib header, then the stored deflate, then the Adler-32 of the
            // uncompressed frame, high byte first.
            stored = {0x78, 0x01};
            const auto packed = StoredDeflate(data.data(), data.size());
            stored.insert(stored.end(), packed.begin(), packed.end());
            const uint32_t adler = Adler32(data);
            for (int i = 3; i >= 0; --i) stored.push_back(static_cast<uint8_t>(adler >> (8 * i)));
        }
        Put32(out, offsetsAt + k * 4, static_cast<uint32_t>(out.size()));
        out[offsetsAt + frames * 4 + k * 2] = static_cast<uint8_t>(stored.size());
        out[offsetsAt + frames * 4 + k * 2 + 1] = static_cast<uint8_t>(stored.size() >> 8);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return out;
}

}  // namespace tessaly::test
