/*
 * Turns a recipe's file table into a DemoDisc, one DemoFile per entry in order: the product-code
 * file gets fixed text, the mode-2 entry gets the recipe's archive, and the rest get seeded
 * patterns. Finally the translated BOOT.BIN becomes the translated EBOOT.BIN.
 */
#include "tools/demo/disc_files.h"

#include <stdexcept>
#include <string>

#include "iso/disc_identity.h"
#include "package/patch_package.h"

namespace tessaly::demo {

DemoDisc MakeDiscFiles(const DiscRecipe& recipe, Random& random) {
    DemoDisc disc;
    for (const FileRecipe& file : recipe.files) {
        DemoFile f;
        f.path = file.path;
        f.mode = file.mode;
        // disc.files.size() is this entry's index, so entry k gets firstPatternSeed + k.
        const uint64_t seed = recipe.firstPatternSeed + disc.files.size();
        if (f.path == kProductCodeFile) {
            const std::string text = std::string(kTargetProductCode) + "|0123456789ABCDEF|0001|G|" + recipe.discName;
            // Keeps only the first originalSize characters, which must not exceed the text's
            // length.
            f.original = Contents::Bytes(std::vector<uint8_t>(text.begin(), text.begin() + file.originalSize));
            f.translated = f.original;
        } else if (file.mode == 2) {
            ResourceArchive archive = recipe.makeResourceArchive(random);
            f.original = std::move(archive.original);
            f.translated = std::move(archive.translated);
            f.records = EncodeArchivePatchRecords(archive.records);
            disc.recordCount = static_cast<uint32_t>(archive.records.size());
        } else {
            f.original = Contents::Pattern(seed, file.originalSize, file.texture);
            f.translated =
                file.mode == 1 ? f.original : Contents::Pattern(seed + 0x5000, file.translatedSize, file.texture);
        }
        disc.files.push_back(std::move(f));
    }
    auto find = [&](const char* path) -> DemoFile& {
        for (auto& f : disc.files)
            if (f.path == path) return f;
        throw std::logic_error(path);
    };
    // This runs after the loop so both entries exist; a missing path makes find throw logic_error
    // naming it.
    find(PatchPackage::kBootPath).translated = find(PatchPackage::kEbootPath).translated;
    return disc;
}

}  // namespace tessaly::demo
