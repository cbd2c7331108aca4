#pragma once
// An image file read by byte ranges, for the package maker and the verifier: a plain image or a
// compressed one, read as its uncompressed bytes. Bytes past the end of the image read as zeros,
// as the build job writes them, and are counted so callers can say so.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>

#include "iso/disc_image.h"

namespace tessaly::maker {

constexpr uint32_t kChunkBytes = 1024 * 1024;

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // False when the file cannot be opened, or when its header fails its format's checks (then
    // Refusal() says why).
    bool Open(const std::filesystem::path& path);
    const std::string& Refusal() const { return m_refusal; }
    uint64_t Length() const { return m_image ? m_image->Size() : 0; }
    const std::filesystem::path& Path() const { return m_path; }

    // Fills out[0, n) from the image at `offset`; returns how many bytes came from the image.
    uint32_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n);
    // The image's bytes as a stream of its own (for the archive tree), sharing this image.
    std::unique_ptr<std::istream> Stream() const;

private:
    std::shared_ptr<DiscImage> m_image;
    std::filesystem::path m_path;
    std::string m_refusal;
};

struct RangeScan {
    uint32_t crc = 0;        // CRC-32 of the first range
    bool identical = false;  // the second range holds the same bytes (false without one)
    bool complete = true;    // the first range lies wholly inside its file
};

// Streams [offset, offset + size) of `image` in 1 MiB pieces; compares with `other` at
// `otherOffset` while they agree.
RangeScan ScanRange(ImageFile& image, uint64_t offset, uint32_t size, ImageFile* other = nullptr,
                    uint64_t otherOffset = 0);

}  // namespace tessaly::maker
