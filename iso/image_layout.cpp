/*
 * Computes where each file lands in the patched image and writes the new positions into the header
 * bytes, storing every field in both byte orders.
 */
#include "iso/image_layout.h"

#include "platform/byte_order.h"

namespace tessaly {

uint64_t SectorsTaken(std::string_view path, uint64_t size) {
    const uint64_t sectors = SectorsFor(size);
    // Only a font smaller than its slot is padded. A 10-sector font still takes 1,024 sectors,
    // while a 1,500-sector font takes 1,500.
    if (path == kFontPath && sectors < kFontSlotSectors) return kFontSlotSectors;
    return sectors;
}

uint32_t ImageLayout::Place(std::string_view path, uint64_t size) {
    const uint32_t sector = NextSector();
    m_next += SectorsTaken(path, size);
    return sector;
}

void PatchFileRecord(uint8_t* header, uint32_t recordOffset, uint32_t sector, uint32_t size) {
    uint8_t* record = header + recordOffset;
    PutBoth32(record + iso9660::record::kExtent, sector);
    PutBoth32(record + iso9660::record::kDataLength, size);
}

void PatchVolumeSize(uint8_t* header, uint32_t volumeSectors, uint32_t descriptorSector) {
    PutBoth32(header + uint64_t{descriptorSector} * kSectorBytes + iso9660::descriptor::kVolumeSpaceSize,
              volumeSectors);
}

}  // namespace tessaly
