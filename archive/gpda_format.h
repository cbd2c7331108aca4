#pragma once
// The byte layout of a GPDA archive (all fields u32 little-endian):
//   header:  "GPDA", archiveSize, reserved, member count N
//   table:   N entries of 16 bytes at 16*k (k = 1..N): { offset, reserved, size, name offset }
//   names:   { length L, L bytes padded with trailing spaces }
// Offsets count from the archive's first byte; members start on 2,048-byte boundaries.

#include <cstdint>

namespace tessaly::gpda {

constexpr uint32_t kMagic = 0x41445047;  // "GPDA" read little-endian
constexpr uint32_t kAlignment = 2048;

// The header's fields; it takes the place of table entry 0.
constexpr uint32_t kFieldMagic = 0;
constexpr uint32_t kFieldArchiveSize = 4;
constexpr uint32_t kFieldReserved = 8;
constexpr uint32_t kFieldMemberCount = 12;

constexpr uint32_t kTableEntryBytes = 16;
constexpr uint32_t kEntryOffset = 0;
constexpr uint32_t kEntryReserved = 4;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kEntryNameOffset = 12;

constexpr uint32_t kNameLengthBytes = 4;  // before the name's bytes

inline uint64_t AlignUp(uint64_t value, uint64_t alignment = kAlignment) {
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace tessaly::gpda
