#include "iso/block_image.h"

#include <libdeflate.h>
#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/exceptions.h"

namespace tessaly {

namespace {

constexpr uint32_t kCacheBytes = 1024 * 1024;
constexpr uint32_t kMinCacheSlots = 2;
constexpr uint32_t kReadAheadBytes = 256 * 1024;
constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();

// A compressed block never needs more than this many stored bytes: deflate and LZ4 grow
// incompressible data by a few bytes per block. What lies beyond is padding of the index shift.
uint32_t MostCompressedBytes(uint32_t blockBytes) { return blockBytes * 2; }

}  // namespace

BlockImage::BlockImage(std::unique_ptr<StoredFile> file, uint64_t fileLength, uint64_t size, uint32_t blockBytes)
    : m_file(std::move(file)), m_fileLength(fileLength), m_size(size), m_blockBytes(blockBytes),
      m_blockCount(size / blockBytes + (size % blockBytes != 0 ? 1 : 0)) {
    m_inflater = libdeflate_alloc_decompressor();
    if (m_inflater == nullptr) throw std::bad_alloc();
    const uint32_t slots = std::max(kMinCacheSlots, kCacheBytes / blockBytes);
    m_slots.resize(slots);
    m_slotBlock.assign(slots, kNoBlock);
}

BlockImage::~BlockImage() { libdeflate_free_decompressor(m_inflater); }

void BlockImage::Close() { m_file->Close(); }

uint32_t BlockImage::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
    if (offset >= m_size) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, m_size - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const uint64_t position = offset + done;
        const uint64_t block = position / m_blockBytes;
        const auto within = static_cast<uint32_t>(position % m_blockBytes);
        const uint64_t blockEnd = std::min<uint64_t>(m_blockBytes, m_size - block * m_blockBytes);
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count - done, blockEnd - within));
        if (n == m_blockBytes) {
            decode(block, out + done);  // a whole block wanted: no copy through the cache
        } else {
            std::memcpy(out + done, cached(block) + within, n);
        }
        done += n;
    }
    return count;
}

const uint8_t* BlockImage::cached(uint64_t block) {
    const size_t slot = static_cast<size_t>(block % m_slots.size());
    if (m_slotBlock[slot] != block) {
        if (!m_slots[slot]) m_slots[slot] = std::make_unique<uint8_t[]>(m_blockBytes);
        m_slotBlock[slot] = kNoBlock;  // until the block has decoded whole
        decode(block, m_slots[slot].get());
        m_slotBlock[slot] = block;
    }
    return m_slots[slot].get();
}

const uint8_t* BlockImage::stored(uint64_t block, uint64_t fileOffset, uint32_t count) {
    const bool inside = fileOffset >= m_readAheadStart && fileOffset - m_readAheadStart + count <= m_readAheadBytes;
    if (!inside) {
        if (fileOffset > m_fileLength || m_fileLength - fileOffset < count)
            damaged(block, "lies past the end of the file");
        const auto bytes =
            static_cast<uint32_t>(std::min<uint64_t>(std::max(count, kReadAheadBytes), m_fileLength - fileOffset));
        if (m_readAhead.size() < bytes) m_readAhead.resize(bytes);
        m_readAheadBytes = 0;
        const uint64_t got = m_file->ReadAt(fileOffset, m_readAhead.data(), bytes);
        // The file was cut after it was opened.
        if (got < count) damaged(block, "lies past the end of the file");
        m_readAheadStart = fileOffset;
        m_readAheadBytes = got;
    }
    return m_readAhead.data() + (fileOffset - m_readAheadStart);
}

void BlockImage::decode(uint64_t block, uint8_t* out) {
    const StoredBlock where = Locate(block);
    const uint64_t imageBytes = std::min<uint64_t>(m_blockBytes, m_size - block * m_blockBytes);
    const auto wanted = static_cast<uint32_t>(imageBytes);
    if (where.coding == Coding::Plain) {
        if (where.storedBytes < wanted)
            damaged(block, "is stored plain in " + std::to_string(where.storedBytes) + " bytes, fewer than the " +
                               std::to_string(wanted) + " it holds");
        std::memcpy(out, stored(block, where.fileOffset, wanted), wanted);
        return;
    }
    // No compressed stream is empty; and the decoders must not be handed "no bytes" as a null
    // pointer, which an empty read-ahead would give.
    if (where.storedBytes == 0) damaged(block, "is stored in 0 bytes");
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(where.storedBytes, MostCompressedBytes(m_blockBytes)));
    const uint8_t* in = stored(block, where.fileOffset, count);
    size_t got = 0;
    if (where.coding == Coding::Lz4) {
        // A damaged block may copy a match from offset 0, which the decoder turns into zeros,
        // except near the block's end, where it leaves what the buffer held (another block's
        // bytes, or the caller's): start from zeros so that never shows.
        std::memset(out, 0, m_blockBytes);
        // Padding may follow the data: stop once the block's bytes are out.
        const int n = LZ4_decompress_safe_partial(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                                  static_cast<int>(count), static_cast<int>(wanted),
                                                  static_cast<int>(m_blockBytes));
        if (n < 0) damaged(block, "does not decompress (LZ4)");
        got = static_cast<size_t>(n);
        if (got < wanted)
            damaged(block, "decompresses to " + std::to_string(got) + " bytes, not " + std::to_string(wanted));
        return;
    }
    // Decompression stops at the stream's last block, so padding after it is never read.
    const libdeflate_result result =
        where.coding == Coding::Zlib ? libdeflate_zlib_decompress(m_inflater, in, count, out, m_blockBytes, &got)
                                     : libdeflate_deflate_decompress(m_inflater, in, count, out, m_blockBytes, &got);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        damaged(block, "inflates to more than " + std::to_string(m_blockBytes) + " bytes");
    if (result != LIBDEFLATE_SUCCESS) damaged(block, "does not inflate");
    // Writers differ on the last block: some pad it to a whole block. Either length is right.
    if (got != wanted && got != m_blockBytes)
        damaged(block, "inflates to " + std::to_string(got) + " bytes, not " + std::to_string(wanted));
}

void BlockImage::damaged(uint64_t block, const std::string& how) const {
    std::string where =
        "block " + std::to_string(block) + " (image offset " + std::to_string(block * m_blockBytes) + ", file offset ";
    // Locate cannot fail: every block of the index was checked when the image was opened.
    where += std::to_string(Locate(block).fileOffset) + ") " + how;
    throw CFileException::Damaged(m_file->Name(), where);
}

}  // namespace tessaly
