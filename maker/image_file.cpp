/*
 * Reads a disc image through OpenDiscImage, giving reads zero-filled past a short result and a
 * stream over the image. ScanRange takes the CRC-32 of a byte range and, when a second image is
 * given, checks it byte for byte against that image.
 */
#include "maker/image_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "iso/disc_image_stream.h"
#include "package/crc32.h"

namespace tessaly::maker {

bool ImageFile::Open(const std::filesystem::path& path) {
    m_path = path;
    m_image = OpenDiscImage(path, m_refusal);
    return m_image != nullptr;
}

uint32_t ImageFile::ReadAt(uint64_t offset, uint8_t* out, uint32_t n) {
    const uint32_t got = m_image->ReadAt(offset, out, n);
    // Zero-fills past a short read, so out always holds n bytes, while the return value still
    // tells how many were real.
    if (got < n) std::memset(out + got, 0, n - got);
    return got;
}

std::unique_ptr<std::istream> ImageFile::Stream() const { return MakeDiscImageStream(m_image); }

RangeScan ScanRange(ImageFile& image, uint64_t offset, uint32_t size, ImageFile* other, uint64_t otherOffset) {
    RangeScan scan;
    // Equality is tracked only when there is another file to compare with.
    scan.identical = other != nullptr;
    std::vector<uint8_t> piece(std::min(size, kChunkBytes));
    std::vector<uint8_t> otherPiece(other != nullptr ? piece.size() : 0);
    for (uint32_t done = 0; done < size;) {
        const uint32_t n = std::min(kChunkBytes, size - done);
        // A short read clears complete, but the zero-filled tail still goes into the CRC.
        if (image.ReadAt(offset + done, piece.data(), n) < n) scan.complete = false;
        Crc32Update(piece.data(), scan.crc, n);
        if (scan.identical) {
            // A short read of the other file is a difference even where the zeros would agree.
            const bool whole = other->ReadAt(otherOffset + done, otherPiece.data(), n) == n;
            scan.identical = whole && std::memcmp(piece.data(), otherPiece.data(), n) == 0;
        }
        done += n;
    }
    return scan;
}

}  // namespace tessaly::maker
