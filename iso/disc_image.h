#pragma once
// The one way every reader of a user's disc image gets its bytes: "N bytes at offset X of the
// uncompressed image". A plain file reads as itself; a compressed image (CSO, ZSO, DAX), chosen by
// its first bytes and never by its name, decompresses on the way. The ISO index, the build job and
// the archive tree above it take bytes and never learn which it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "iso/image_format.h"
#include "iso/stored_file.h"

namespace tessaly {

// Not thread-safe: one reader at a time.
class DiscImage {
public:
    DiscImage() = default;
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;
    virtual ~DiscImage() = default;

    virtual ImageFormat Format() const = 0;
    // The uncompressed image's length.
    virtual uint64_t Size() const = 0;
    // Fills buffer[0, count) from `offset`; returns fewer bytes only at the image's end. A failed
    // read, or a compressed block that does not decompress to its length, throws CFileException:
    // no made-up bytes ever come out.
    virtual uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) = 0;
    // Closes the file, throwing CFileException when that fails; no read may follow.
    virtual void Close() = 0;
};

// Opens `path` for reading as the format its first bytes say. Null when the file cannot be
// opened (refusal empty) or when its header fails the checks of its format (refusal says why in
// one English sentence that names the file). A file of any other format reads as itself.
std::unique_ptr<DiscImage> OpenDiscImage(const std::filesystem::path& path, std::string& refusal);

// The same over a file already open (or bytes in memory); null only when the header fails.
std::unique_ptr<DiscImage> OpenDiscImage(std::unique_ptr<StoredFile> file, std::string& refusal);

}  // namespace tessaly
