#pragma once
// What the small and the full-scale demo disc share: a table of files in package order turned
// into the disc's files, each with its original and translated contents; the resource archive
// comes from the disc's own archive model.

#include <cstdint>
#include <span>
#include <vector>

#include "archive/archive_patch.h"
#include "tools/demo/demo_disc.h"
#include "tools/demo/random.h"

namespace tessaly::demo {

struct FileRecipe {
    const char* path;
    uint32_t mode;          // in the package: 0 stored, 1 copied, 2 the resource archive, rebuilt
    uint32_t originalSize;  // the translated size differs for stored files
    uint32_t translatedSize;
    Texture texture = Texture::Noise;  // how the file's pattern compresses
};

// RES.DAT before and after the translation, and the records that turn one into the other.
struct ResourceArchive {
    Contents original;
    Contents translated;
    std::vector<ArchivePatchInput> records;
};

struct DiscRecipe {
    std::span<const FileRecipe> files;  // package order
    uint64_t firstPatternSeed;          // file k's patterns take this seed + k
    const char* discName;               // in UMD_DATA.BIN, after the product code and its fields
    ResourceArchive (*makeResourceArchive)(Random& random);
};

// The disc's files in package order and its archive's record count. The translated BOOT.BIN is
// a second copy of the translated EBOOT.BIN, as the boot-file rule writes it.
DemoDisc MakeDiscFiles(const DiscRecipe& recipe, Random& random);

}  // namespace tessaly::demo
