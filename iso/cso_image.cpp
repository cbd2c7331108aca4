// CSO (versions 0, 1 and 2) and ZSO images: the header's checks and the index.

#include <algorithm>
#include <bit>
#include <vector>

#include "iso/block_image.h"
#include "iso/cso_format.h"
#include "platform/byte_order.h"

namespace tessaly {

namespace {

using namespace cso;

// ZSO headers above version 1 are refused, while CSO headers may go up to kHighestVersion (2);
// OpenCsoImage picks between the two limits.
constexpr uint8_t kHighestZsoVersion = 1;

// Drops bit 31, the plain or LZ4 flag, and shifts the remaining 31 bits left by the header's index
// shift. The value is widened first, so a shift of up to 20 cannot overflow; for example, entry
// 0x80000010 with shift 11 gives 0x10 << 11 = 32768.
uint64_t EntryOffset(uint32_t entry, uint8_t shift) { return static_cast<uint64_t>(entry & kOffsetMask) << shift; }

class CsoImage final : public BlockImage {
public:
    CsoImage(std::unique_ptr<StoredFile> file, uint64_t fileLength, ImageFormat format, uint64_t size, uint32_t blockBytes,
             uint8_t version, uint8_t shift, std::vector<uint32_t> index)
        : BlockImage(std::move(file), fileLength, size, blockBytes), m_format(format), m_version(version),
          m_shift(shift), m_index(std::move(index)) {}

    ImageFormat Format() const override { return m_format; }

protected:
    // A block's stored length is its own entry's offset subtracted from the next entry's offset,
    // which is why the index holds blocks + 1 entries. The caller must pass a block below the
    // block count.
    StoredBlock Locate(uint64_t block) const override {
        StoredBlock where;
        where.fileOffset = EntryOffset(m_index[block], m_shift);
        where.storedBytes = EntryOffset(m_index[block + 1], m_shift) - where.fileOffset;
        const bool topBit = (m_index[block] & kPlainBit) != 0;
        // Coding by format. In ZSO, a set bit means plain and a clear bit means LZ4. In CSO
        // versions 0 and 1, a clear bit means deflate. In version 2, a length of at least the
        // block size is plain whatever the bit; otherwise the bit picks LZ4. For example, version
        // 2 with 2048-byte blocks and entries 0x80000100 then 0x80000500 at shift 0 gives 1024
        // bytes, which is LZ4.
        if (m_format == ImageFormat::Zso) where.coding = topBit ? Coding::Plain : Coding::Lz4;
        else if (m_version != kVersion2) where.coding = topBit ? Coding::Plain : Coding::Deflate;
        else if (where.storedBytes >= BlockBytes()) where.coding = Coding::Plain;
        else where.coding = (m_index[block] & kLz4Bit) != 0 ? Coding::Lz4 : Coding::Deflate;
        return where;
    }

private:
    ImageFormat m_format;
    uint8_t m_version;
    uint8_t m_shift;
    std::vector<uint32_t> m_index;  // blocks + 1 entries
};

}  // namespace

// Each check either returns nullptr with refusal filled or moves on to the next. The file is moved
// into the image only when every check has passed.
std::unique_ptr<DiscImage> OpenCsoImage(std::unique_ptr<StoredFile> file, ImageFormat format, std::string& refusal) {
    const uint64_t fileLength = file->Length();
    const std::string name = ImageFormatName(format);
    const auto refuse = [&](const std::string& why) {
        refusal = "'" + file->Name() + "' is not a readable " + name + " image: " + why;
        return nullptr;
    };
    uint8_t header[kHeaderBytes];
    if (file->ReadAt(0, header, kHeaderBytes) < kHeaderBytes)
        return refuse("its header is cut short (" + std::to_string(fileLength) + " of " + std::to_string(kHeaderBytes) +
                      " bytes)");
    // The header-size field at offset 4 is never read; the index is always taken from byte 24.
    const uint64_t size = GetLe64(header + kUncompressedSize);
    const uint32_t blockBytes = GetLe32(header + kBlockSize);
    const uint8_t version = header[kVersion];
    const uint8_t shift = header[kIndexShift];

    const uint8_t highestVersion = format == ImageFormat::Zso ? kHighestZsoVersion : kHighestVersion;
    if (version > highestVersion)
        return refuse("its version " + std::to_string(version) + " is unknown (this program reads 0 to " +
                      std::to_string(highestVersion) + ")");
    // has_single_bit also rejects 0, and the upper bound caps the memory for one block.
    if (!std::has_single_bit(blockBytes) || blockBytes < kMinBlockSize || blockBytes > kMaxBlockSize)
        return refuse("its block size " + std::to_string(blockBytes) + " is not a power of two from " +
                      std::to_string(kMinBlockSize) + " to " + std::to_string(kMaxBlockSize));
    if (shift > kMaxIndexShift)
        return refuse("its index shift " + std::to_string(shift) + " is above " + std::to_string(kMaxIndexShift));

    // Ceiling division: a size of 5000 with 2048-byte blocks gives 2 + 1 = 3 blocks, so 4 index
    // entries. A size of 0 gives 0 blocks and a single entry.
    const uint64_t blocks = size / blockBytes + (size % blockBytes != 0 ? 1 : 0);
    // Equivalent to entries > room / 4, and it bounds the allocation below by the file's length
    // before anything is read. For example, a 40-byte file leaves 16 bytes of room, which accepts
    // at most 3 blocks.
    if (blocks >= (fileLength - kHeaderBytes) / sizeof(uint32_t))
        return refuse("its index of " + std::to_string(blocks + 1) + " entries (" + std::to_string(blocks) +
                      " blocks of " + std::to_string(blockBytes) + " bytes) does not fit in the file's " +
                      std::to_string(fileLength) + " bytes");
    const uint64_t entries = blocks + 1;
    std::vector<uint8_t> raw(static_cast<size_t>(entries * sizeof(uint32_t)));
    if (file->ReadAt(kHeaderBytes, raw.data(), raw.size()) < raw.size())
        return refuse("its index could not be read whole");
    std::vector<uint32_t> index(static_cast<size_t>(entries));
    for (size_t k = 0; k < index.size(); ++k) index[k] = GetLe32(raw.data() + k * sizeof(uint32_t));
    // Frees the raw copy now that the entries are decoded to host order.
    raw = {};

    const auto offset = [&](uint64_t k) { return EntryOffset(index[k], shift); };
    // Non-decreasing offsets keep every length in Locate non-negative; equal offsets give a
    // zero-length block.
    for (uint64_t k = 1; k < entries; ++k) {
        if (offset(k) < offset(k - 1))
            return refuse("its index decreases at entry " + std::to_string(k) + " (offset " +
                          std::to_string(offset(k)) + " after " + std::to_string(offset(k - 1)) + ")");
    }
    // Because the offsets never decrease, checking only the final entry keeps every block's end
    // inside the file.
    if (offset(blocks) > fileLength)
        return refuse("its last index entry points past the file's end (offset " + std::to_string(offset(blocks)) +
                      ", file " + std::to_string(fileLength) + " bytes)");
    return std::make_unique<CsoImage>(std::move(file), fileLength, format, size, blockBytes, version, shift,
                                      std::move(index));
}

}  // namespace tessaly
