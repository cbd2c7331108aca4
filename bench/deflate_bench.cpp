// CRC-32 and raw deflate on 2048-byte blocks: libdeflate (what the program uses) beside zlib
// (what the reference CSO tool's fast mode uses, at level 9), single-threaded, in MB (10^6 bytes)
// a second of wall time, the median of five runs. Built for Windows too, where bench/cso-output runs it under Wine.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "iso/cso_writer.h"
#include "package/crc32.h"

namespace {

constexpr size_t kBlock = 2048;
// 64 MiB is 32,768 blocks of 2048 bytes and exactly 64 of the 1 MiB slices the zlib CRC loop
// takes, so no slice runs past the end.
constexpr size_t kBytes = 64 * 1024 * 1024;

// Half text-like blocks (a few symbols), a quarter media-like (noise with stuffing), a quarter noise.
std::vector<uint8_t> Sample() {
    std::vector<uint8_t> data(kBytes);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < kBytes; ++i) {
        // A xorshift step on one 32-bit state; its low byte becomes the sample byte.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Blocks cycle by index: kinds 0 and 1 are text, 2 is noise whose last 480 bytes are 0xFF,
        // 3 is plain noise; block 6, for example, is kind 2.
        const size_t kind = (i / kBlock) % 4;
        uint8_t b = static_cast<uint8_t>(x);
        // Maps each byte to one of the 16 characters of the string.
        if (kind < 2) b = static_cast<uint8_t>("etaoin shrdlu\n,."[b % 16]);
        if (kind == 2 && i % kBlock >= kBlock - 480) b = 0xFF;
        data[i] = b;
    }
    return data;
}

template <class F>
double MegabytesPerSecond(F&& run) {
    constexpr int kRuns = 5;
    double rates[kRuns];
    for (double& rate : rates) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rate = static_cast<double>(kBytes) / 1e6 / seconds;
    }
    std::sort(rates, rates + kRuns);
    // With the five rates sorted, index 2 is the median, so one slow or fast run does not move the
    // figure.
    return rates[kRuns / 2];
}

}  // namespace

int main() {
    const std::vector<uint8_t> data = Sample();
    // Volatile and read in the exit status, so each CRC result is really stored.
    volatile uint32_t sink = 0;

    const double ourCrc = MegabytesPerSecond([&] {
        uint32_t crc = 0;
        tessaly::Crc32Update(data.data(), crc, data.size());
        sink = crc;
    });
    const double zlibCrc = MegabytesPerSecond([&] {
        uLong crc = crc32(0, nullptr, 0);
        for (size_t at = 0; at < data.size(); at += 1 << 20) crc = crc32(crc, data.data() + at, 1 << 20);
        sink = static_cast<uint32_t>(crc);
    });
    std::printf("CRC-32             libdeflate %8.0f MB/s   zlib %8.0f MB/s\n", ourCrc, zlibCrc);

    std::vector<uint8_t> out(kBlock * 2);
    size_t ourBytes = 0;
    // Made outside the timed runs, at the level the program's CSO writer defaults to.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(tessaly::cso::kDefaultLevel);
    const double ourDeflate = MegabytesPerSecond([&] {
        ourBytes = 0;
        for (size_t at = 0; at < data.size(); at += kBlock) {
            // Capacity is one byte short of the block, so a block that would not shrink returns 0
            // and is counted as the full 2048 bytes.
            const size_t n = libdeflate_deflate_compress(compressor, data.data() + at, kBlock, out.data(), kBlock - 1);
            ourBytes += n == 0 ? kBlock : n;
        }
    });
    libdeflate_free_compressor(compressor);

    size_t zlibBytes = 0;
    z_stream z{};
    // Negative window bits give raw deflate with no zlib header, the same format
    // libdeflate_deflate_compress writes.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const double zlibDeflate = MegabytesPerSecond([&] {
        zlibBytes = 0;
        for (size_t at = 0; at < data.size(); at += kBlock) {
            // Reset per block so each block is compressed on its own, as each libdeflate call is.
            deflateReset(&z);
            z.next_in = const_cast<Bytef*>(data.data() + at);
            z.avail_in = kBlock;
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FINISH);
            const size_t n = out.size() - z.avail_out;
            // The output buffer holds two blocks so deflate can finish; results of a block or more
            // count as one block, matching the libdeflate count.
            zlibBytes += n < kBlock ? n : kBlock;
        }
    });
    deflateEnd(&z);
    std::printf("deflate, 2 KiB blocks  libdeflate level %d %6.1f MB/s (%.2f %%)   zlib level 9 %6.1f MB/s (%.2f %%)\n",
                tessaly::cso::kDefaultLevel, ourDeflate, 100.0 * static_cast<double>(ourBytes) / kBytes, zlibDeflate,
                100.0 * static_cast<double>(zlibBytes) / kBytes);
    // Returns 1 only if the last CRC stored happens to equal that constant, otherwise 0.
    return sink == 0x12345678u ? 1 : 0;
}
