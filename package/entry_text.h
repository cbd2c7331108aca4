#pragma once
// How reports name a package entry and its CRC-32: the command line, make-package and verify
// print the same words for the same facts.

#include <cstdint>
#include <string>

#include "package/patch_package.h"

namespace tessaly {

// Entry 0 has no path: it is the image's header sectors.
inline constexpr const char* kHeaderSectorsName = "(header sectors)";

// The entry's path, or kHeaderSectorsName for entry 0.
const char* EntryName(const PatchEntry& entry);

// Eight capital hex digits.
std::string Crc32Hex(uint32_t crc);

// "expected CRC-32 1A2B3C4D, got 5E6F7A8B".
std::string Crc32MismatchText(uint32_t expected, uint32_t actual);

}  // namespace tessaly
