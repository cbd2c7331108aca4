#include "package/crc32.h"

#include <libdeflate.h>

namespace tessaly {

uint32_t Crc32Table[256];

bool BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        Crc32Table[i] = c;
    }
    return true;
}

namespace {
[[maybe_unused]] const bool s_tableBuilt = BuildCrc32Table();
}

void Crc32UpdateReference(const uint8_t* data, uint32_t& running, uint64_t length) {
    uint32_t c = ~running;
    for (uint64_t i = 0; i < length; ++i) c = (c >> 8) ^ Crc32Table[(c ^ data[i]) & 0xFF];
    running = ~c;
}

void Crc32Update(const uint8_t* data, uint32_t& running, uint64_t length) {
    // libdeflate takes a size_t; feed in pieces so a 64-bit count is safe on every platform.
    while (length > 0) {
        const uint64_t piece = length > 0x40000000u ? 0x40000000u : length;
        running = libdeflate_crc32(running, data, static_cast<size_t>(piece));
        data += piece;
        length -= piece;
    }
}

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected: bit 31 is x^0
constexpr uint32_t kXPower0 = 0x80000000u;

// a * b modulo the CRC polynomial, both in the reflected representation.
uint32_t MultiplyModPolynomial(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = kXPower0; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;  // b * x
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial, by squaring: what shifting a CRC past `bytes` multiplies it by.
uint32_t ShiftPastBytes(uint64_t bytes) {
    uint32_t result = kXPower0;
    uint32_t square = kXPower0 >> 8;  // x^8: one byte
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1) != 0) result = MultiplyModPolynomial(result, square);
        square = MultiplyModPolynomial(square, square);
    }
    return result;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    // The pre- and post-inversions of A and B cancel out: A's CRC shifted past B's length, plus B's.
    return MultiplyModPolynomial(crcA, ShiftPastBytes(lengthB)) ^ crcB;
}

const char* Crc32Implementation() { return "libdeflate"; }

}  // namespace tessaly
