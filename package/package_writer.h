#pragma once
// Writes patch package bytes: the format the loader reads (package/package_format.h). Used by the
// package maker and the demo-disc generator.

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

struct PackageEntryInput {
    std::string path;             // ISO path in the new image
    uint32_t size = 0;            // size of the file in the new image
    uint32_t crc = 0;             // CRC-32 of the file as written
    uint32_t mode = 0;            // 0 stored, 1 copied, 2 archive rebuilt
    std::vector<uint8_t> stored;  // mode 0: the file; mode 2: archive patch records; mode 1: empty
};

// Appends N, H, the header's CRC-32 (computed here) and the header bytes.
void AppendPackageHeader(std::vector<uint8_t>& out, uint64_t entryCount, const std::vector<uint8_t>& header);

// Appends one entry up to its stored length; the caller appends the `storedLength` bytes next,
// so a writer can stream them from where they are. Throws std::length_error when a field does
// not fit 32 bits.
void AppendPackageEntryFields(std::vector<uint8_t>& out, const std::string& path, uint32_t size, uint32_t crc,
                              uint32_t mode, uint64_t storedLength);

// A whole package from entries held in memory.
std::vector<uint8_t> EncodePatchPackage(const std::vector<uint8_t>& header,
                                        const std::vector<PackageEntryInput>& entries);

}  // namespace tessaly
