#include "package/entry_text.h"

#include <cstdio>

namespace tessaly {

const char* EntryName(const PatchEntry& entry) { return entry.path != nullptr ? entry.path : kHeaderSectorsName; }

std::string Crc32Hex(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

std::string Crc32MismatchText(uint32_t expected, uint32_t actual) {
    // Appended, not literal + std::string: GCC 12 warns falsely (-Wrestrict) on that.
    std::string text = "expected CRC-32 ";
    text += Crc32Hex(expected);
    text += ", got ";
    text += Crc32Hex(actual);
    return text;
}

}  // namespace tessaly
