#pragma once
// What the compressed images (CSO, ZSO, DAX) have in common: the image cut into equal blocks,
// each stored on its own (plain or compressed) where an index of the format says. This part
// reads and decodes blocks, checks each one's length, and keeps recently decoded blocks, so a
// file or an archive member read in order decodes each block once. Memory stays bounded: a
// 1 MiB cache and a 256 KiB read-ahead of stored bytes, whatever the image's size.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iso/disc_image.h"

struct libdeflate_decompressor;

namespace tessaly {

class BlockImage : public DiscImage {
public:
    ~BlockImage() override;

    uint64_t Size() const override { return m_size; }
    uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override;
    void Close() override;

protected:
    enum class Coding { Plain, Deflate, Zlib, Lz4 };
    struct StoredBlock {
        uint64_t fileOffset = 0;
        uint64_t storedBytes = 0;  // padding included
        Coding coding = Coding::Plain;
    };

    BlockImage(std::unique_ptr<StoredFile> file, uint64_t fileLength, uint64_t size, uint32_t blockBytes);
    // Where block k (below BlockCount()) lies in the file and how it is stored.
    virtual StoredBlock Locate(uint64_t block) const = 0;

    uint64_t BlockCount() const { return m_blockCount; }
    uint32_t BlockBytes() const { return m_blockBytes; }

private:
    // Decodes block k into out (room for a whole block); exactly its bytes in the image come out.
    void decode(uint64_t block, uint8_t* out);
    // The block from the cache, decoded first when it is not there.
    const uint8_t* cached(uint64_t block);
    // `count` stored bytes from `fileOffset`, through the read-ahead.
    const uint8_t* stored(uint64_t block, uint64_t fileOffset, uint32_t count);
    [[noreturn]] void damaged(uint64_t block, const std::string& how) const;

    std::unique_ptr<StoredFile> m_file;
    uint64_t m_fileLength;
    uint64_t m_size;
    uint32_t m_blockBytes;
    uint64_t m_blockCount;
    libdeflate_decompressor* m_inflater = nullptr;

    // Direct-mapped: block k lives in slot k % slots.
    std::vector<std::unique_ptr<uint8_t[]>> m_slots;
    std::vector<uint64_t> m_slotBlock;

    std::vector<uint8_t> m_readAhead;
    uint64_t m_readAheadStart = 0;
    uint64_t m_readAheadBytes = 0;
};

// The openers of OpenDiscImage, each with its format's checks: null and a refusal when they fail.
std::unique_ptr<DiscImage> OpenCsoImage(std::unique_ptr<StoredFile> file, ImageFormat format, std::string& refusal);
std::unique_ptr<DiscImage> OpenDaxImage(std::unique_ptr<StoredFile> file, std::string& refusal);

}  // namespace tessaly
