#pragma once
// The layout rule of a patched image, applied by the build job and reproduced by the package
// maker, the image check and the demo generator: files back to back in package order from the
// header's first free sector, each from a sector boundary, the font in a fixed slot; then every
// file's directory record and the volume size rewritten to match.

#include <cstdint>
#include <string_view>

#include "iso/iso9660.h"

namespace tessaly {

// Byte offsets in the image are 32-bit: the volume must stay below 4 GiB.
constexpr uint32_t kVolumeSectorLimit = 1u << 21;

// The font keeps a fixed slot of 1,024 sectors; a larger font takes what it needs rather than
// overlapping the next file.
constexpr const char* kFontPath = "/PSP_GAME/USRDIR/fonts.pgf";
constexpr uint32_t kFontSlotSectors = 1024;

// Sectors the file at `path` of `size` bytes takes in the new image.
uint64_t SectorsTaken(std::string_view path, uint64_t size);

// Places files one after another. The limit is the caller's to enforce through Fits(): the image
// check lays out what a package says without refusing it.
class ImageLayout {
public:
    explicit ImageLayout(uint64_t firstFreeSector) : m_next(firstFreeSector) {}

    // Where the next file starts.
    uint32_t NextSector() const { return static_cast<uint32_t>(m_next); }
    // Puts the file at NextSector() and moves past the sectors it takes; returns its sector.
    uint32_t Place(std::string_view path, uint64_t size);
    // False once the files reach kVolumeSectorLimit.
    bool Fits() const { return m_next < kVolumeSectorLimit; }
    // The volume's size: the end of the last file.
    uint32_t VolumeSectors() const { return static_cast<uint32_t>(m_next); }

private:
    uint64_t m_next;
};

// Points the directory record at `recordOffset` of the header sectors at the file's new place:
// its extent and data length, both byte orders.
void PatchFileRecord(uint8_t* header, uint32_t recordOffset, uint32_t sector, uint32_t size);

// The volume space size of the volume descriptor in `descriptorSector` (the primary one by
// default), both byte orders.
void PatchVolumeSize(uint8_t* header, uint32_t volumeSectors,
                     uint32_t descriptorSector = iso9660::kFirstDescriptorSector);

}  // namespace tessaly
