// DAX images: the header's checks and the frame tables.

#include <algorithm>
#include <vector>

#include "iso/block_image.h"
#include "iso/dax_format.h"
#include "platform/byte_order.h"

namespace tessaly {

namespace {

using namespace dax;

// Frames are a fixed 8192 bytes, so BlockImage's block size is kFrameBytes. Each frame's place and
// coding come from three parallel tables built by OpenDaxImage.
class DaxImage final : public BlockImage {
public:
    DaxImage(std::unique_ptr<StoredFile> file, uint64_t fileLength, uint32_t size, std::vector<uint32_t> offsets,
             std::vector<uint16_t> lengths, std::vector<bool> plain)
        : BlockImage(std::move(file), fileLength, size, kFrameBytes), m_offsets(std::move(offsets)),
          m_lengths(std::move(lengths)), m_plain(std::move(plain)) {}

    ImageFormat Format() const override { return ImageFormat::Dax; }

protected:
    // A direct lookup: unlike CSO, lengths are stored separately, so no neighbouring entry is
    // needed. Any frame outside every plain area is zlib.
    StoredBlock Locate(uint64_t frame) const override {
        StoredBlock where;
        where.fileOffset = m_offsets[frame];
        where.storedBytes = m_lengths[frame];
        where.coding = m_plain[frame] ? Coding::Plain : Coding::Zlib;
        return where;
    }

private:
    std::vector<uint32_t> m_offsets;
    std::vector<uint16_t> m_lengths;
    // One flag per frame; overlapping plain areas simply set the same flags again.
    std::vector<bool> m_plain;
};

}  // namespace

// Checks the header, the version, the size of the tables, each plain area's range and each frame's
// end, in that order. Any failure gives nullptr with refusal filled.
std::unique_ptr<DiscImage> OpenDaxImage(std::unique_ptr<StoredFile> file, std::string& refusal) {
    const uint64_t fileLength = file->Length();
    const auto refuse = [&](const std::string& why) {
        refusal = "'" + file->Name() + "' is not a readable DAX image: " + why;
        return nullptr;
    };
    // The tables are small (6 bytes per 8 KiB frame): read them with the header in one go.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(fileLength, kHeaderBytes)));
    // Resizes the one shared buffer to count and reports success only for a whole read. Reading
    // the tables replaces the header bytes, so the header fields must be taken before the second
    // call.
    const auto readAt = [&](uint64_t offset, uint64_t count) {
        bytes.resize(static_cast<size_t>(count));
        return file->ReadAt(offset, bytes.data(), count) == count;
    };
    if (fileLength < kHeaderBytes || !readAt(0, kHeaderBytes))
        return refuse("its header is cut short (" + std::to_string(fileLength) + " of " + std::to_string(kHeaderBytes) +
                      " bytes)");
    const uint32_t size = GetLe32(bytes.data() + kUncompressedSize);
    const uint32_t version = GetLe32(bytes.data() + kVersion);
    if (version > kHighestVersion)
        return refuse("its version " + std::to_string(version) + " is unknown (this program reads 0 to " +
                      std::to_string(kHighestVersion) + ")");
    // Version 0 has no area table, so its count field is not read and no areas follow.
    const uint64_t areas = version >= kFirstVersionWithPlainAreas ? GetLe32(bytes.data() + kPlainAreaCount) : 0;
    // Ceiling division: a size of 20000 gives 2 + 1 = 3 frames. Because size is 32-bit, frames
    // stays at most 524288.
    const uint64_t frames = size / kFrameBytes + (size % kFrameBytes != 0 ? 1 : 0);
    const uint64_t tableBytes = frames * (kOffsetEntryBytes + kLengthEntryBytes) + areas * kPlainAreaBytes;
    if (tableBytes > fileLength - kHeaderBytes)
        return refuse("its tables of " + std::to_string(frames) + " frames and " + std::to_string(areas) +
                      " plain areas do not fit in the file's " + std::to_string(fileLength) + " bytes");
    if (!readAt(kHeaderBytes, tableBytes)) return refuse("its tables could not be read whole");

    // The tables are laid out as all offsets, then all lengths, then the area pairs.
    const uint8_t* at = bytes.data();
    std::vector<uint32_t> offsets(static_cast<size_t>(frames));
    std::vector<uint16_t> lengths(static_cast<size_t>(frames));
    std::vector<bool> plain(static_cast<size_t>(frames), false);
    for (auto& offset : offsets) offset = GetLe32(at), at += kOffsetEntryBytes;
    for (auto& length : lengths) length = static_cast<uint16_t>(GetLe16(at)), at += kLengthEntryBytes;
    for (uint64_t k = 0; k < areas; ++k, at += kPlainAreaBytes) {
        const uint64_t first = GetLe32(at);
        const uint64_t count = GetLe32(at + 4);
        // Computed in 64 bits so it cannot wrap, and the range is half-open. With 3 frames, area
        // (2, 1) is accepted and area (2, 2) is refused.
        if (first + count > frames)
            return refuse("its plain area " + std::to_string(k) + " (frames " + std::to_string(first) + " to " +
                          std::to_string(first + count) + ") lies outside its " + std::to_string(frames) + " frames");
        std::fill(plain.begin() + static_cast<std::ptrdiff_t>(first),
                  plain.begin() + static_cast<std::ptrdiff_t>(first + count), true);
    }
    for (uint64_t k = 0; k < frames; ++k) {
        // Widened before adding so that an offset near 4 GiB cannot wrap. Only each frame's end is
        // checked; offsets may repeat or run out of order.
        if (uint64_t{offsets[k]} + lengths[k] > fileLength)
            return refuse("its frame " + std::to_string(k) + " (offset " + std::to_string(offsets[k]) + ", " +
                          std::to_string(lengths[k]) + " bytes) lies past the file's end (" +
                          std::to_string(fileLength) + " bytes)");
    }
    return std::make_unique<DaxImage>(std::move(file), fileLength, size, std::move(offsets), std::move(lengths),
                                      std::move(plain));
}

}  // namespace tessaly
