/*
 * Loads an image's first kImageIndexBytes into a heap block and builds the index from it. Every
 * failure becomes errorText, together with the reader's reason in refusal when it gave one.
 */
#include <memory>
#include <new>

#include "iso/disc_image.h"
#include "iso/iso_index.h"
#include "platform/exceptions.h"

namespace tessaly {

void IsoIndex::openImage(const std::filesystem::path& path) {
    volume.reset();
    errorText.reset();
    refusal.clear();
    std::string why;
    const std::unique_ptr<DiscImage> image = OpenDiscImage(path, why);
    if (!image) {
        // An empty reason means the file could not be opened at all; a non-empty reason means its
        // header was refused.
        errorText = std::make_unique<std::string>(why.empty() ? IsoErrors::kCannotOpenFile : IsoErrors::kReadFailed);
        refusal = why;
        return;
    }
    openImage(*image);
}

void IsoIndex::openImage(DiscImage& image) {
    volume.reset();
    errorText.reset();
    refusal.clear();
    // The nothrow form lets a failed allocation become kCannotAllocate instead of an exception.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kImageIndexBytes]);
    if (!block) {
        errorText = std::make_unique<std::string>(IsoErrors::kCannotAllocate);
        return;
    }
    uint32_t got = 0;
    try {
        got = image.ReadAt(0, block.get(), kImageIndexBytes);
    } catch (const CFileException& e) {
        // Both a short read and a thrown one end in kReadFailed below; only a thrown one leaves a
        // refusal.
        got = 0;  // a failing read counts as a short one
        refusal = e.what();
    }
    if (got < kImageIndexBytes) {
        errorText = std::make_unique<std::string>(IsoErrors::kReadFailed);
        return;
    }
    build(block.get(), kImageIndexBytes);
}

}  // namespace tessaly
