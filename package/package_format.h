#pragma once
// The byte layout of a patch package (all integers u32 little-endian):
//   header:  entry count N, header length H, CRC-32 of the header bytes, then the H header bytes
//            (the new image's leading sectors)
//   entries: N times { path length L, L path bytes and a NUL, size, CRC-32, mode,
//            stored length S, S stored bytes }

#include <cstdint>

namespace tessaly {

constexpr uint32_t kPackageHeaderFixedBytes = 12;  // N, H, header CRC
constexpr uint32_t kPackageEntryFixedBytes = 21;   // path length, the path's NUL, size, CRC, mode, S

// Bytes one entry takes in the package.
constexpr uint64_t PackageEntryBytes(uint64_t pathLength, uint64_t storedLength) {
    return kPackageEntryFixedBytes + pathLength + storedLength;
}

}  // namespace tessaly
