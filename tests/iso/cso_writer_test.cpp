// The CSO writer: the layout it writes (read back by a small reader here and by the reference
// tool), plain blocks where deflate does not shrink a block, the same bytes from one thread and
// from many, and no complete-looking file when it stops before the end.

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iso/cso_format.h"
#include "iso/cso_writer.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "support/external_tools.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using test::PatternBytes;
using test::ReadFileBytes;
using test::TempDir;

constexpr uint32_t kBlock = cso::kWrittenBlockSize;

// Writes `image` as a CSO in pieces of `piece` bytes; returns the file's bytes.
std::vector<uint8_t> WriteCso(const TempDir& dir, const std::vector<uint8_t>& image, int level, unsigned threads,
                              size_t piece = 100000) {
    // Appended, not `"t" + string`: mingw's g++ 12 warns falsely (-Wrestrict) on that form.
    std::string name = "t";
    name += std::to_string(threads);
    name += "-l";
    name += std::to_string(level);
    name += ".cso";
    const auto path = dir / name;
    CFile file;
    EXPECT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
    file.SetLength(cso::DataStart(image.size()));
    uint64_t size = 0;
    {
        cso::CsoWriter writer(file, image.size(), level, threads);
        for (size_t at = 0; at < image.size(); at += piece)
            writer.Write(image.data() + at, std::min(piece, image.size() - at));
        size = writer.Finish();
    }
    file.Close();
    auto bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

struct Decoded {
    std::vector<uint8_t> image;
    std::vector<bool> plain;  // per block
};

// An independent reading of the layout: header fields, index, each block inflated or copied.
Decoded ReadCso(const std::vector<uint8_t>& file) {
    Decoded out;
    EXPECT_GE(file.size(), cso::kHeaderBytes);
    EXPECT_EQ(std::memcmp(file.data(), cso::kCsoMagic, 4), 0);
    const uint64_t imageBytes = GetLe32(file.data() + cso::kUncompressedSize) |
                                uint64_t{GetLe32(file.data() + cso::kUncompressedSize + 4)} << 32;
    EXPECT_EQ(GetLe32(file.data() + cso::kBlockSize), kBlock);
    EXPECT_EQ(file[cso::kVersion], 1);
    EXPECT_EQ(file[cso::kIndexShift], 0);
    const uint64_t blocks = (imageBytes + kBlock - 1) / kBlock;
    auto entry = [&](uint64_t k) { return GetLe32(file.data() + cso::kHeaderBytes + 4 * k); };
    EXPECT_EQ(entry(blocks) & cso::kOffsetMask, file.size()) << "the last entry ends the file";
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    std::vector<uint8_t> block(kBlock);
    for (uint64_t k = 0; k < blocks; ++k) {
        const uint32_t start = entry(k) & cso::kOffsetMask;
        const uint32_t end = entry(k + 1) & cso::kOffsetMask;
        const bool plain = (entry(k) & cso::kPlainBit) != 0;
        out.plain.push_back(plain);
        if (plain) {
            EXPECT_EQ(end - start, kBlock);
            std::memcpy(block.data(), file.data() + start, kBlock);
        } else {
            EXPECT_LT(end - start, kBlock) << "a compressed block must be smaller than the block";
            size_t got = 0;
            EXPECT_EQ(
                libdeflate_deflate_decompress(inflater, file.data() + start, end - start, block.data(), kBlock, &got),
                LIBDEFLATE_SUCCESS);
            EXPECT_EQ(got, kBlock);
        }
        const uint64_t keep = std::min<uint64_t>(kBlock, imageBytes - k * kBlock);
        out.image.insert(out.image.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(keep));
    }
    libdeflate_free_decompressor(inflater);
    return out;
}

// Text-like bytes: few symbols, so deflate shrinks them well.
std::vector<uint8_t> TextBytes(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes = PatternBytes(length, seed);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>("etaoin shrdlu\n,."[b % 16]);
    return bytes;
}

// Noise with a run of stuffing at its end, as video and audio packs have.
std::vector<uint8_t> StuffedBytes(uint32_t seed) {
    std::vector<uint8_t> bytes = PatternBytes(kBlock, seed);
    std::fill(bytes.begin() + 1500, bytes.end(), uint8_t{0xFF});
    return bytes;
}

// Blocks of four kinds in one image: incompressible, zeros, text, stuffed; the end cut mid-block
// unless whole sectors are asked for.
std::vector<uint8_t> MixedImage(size_t blocks, bool wholeSectors = false) {
    std::vector<uint8_t> image;
    for (size_t k = 0; k < blocks; ++k) {
        const auto seed = static_cast<uint32_t>(k) + 1;
        std::vector<uint8_t> block = k % 4 == 0   ? PatternBytes(kBlock, seed)
                                     : k % 4 == 1 ? std::vector<uint8_t>(kBlock, 0)
                                     : k % 4 == 2 ? TextBytes(kBlock, seed)
                                                  : StuffedBytes(seed);
        image.insert(image.end(), block.begin(), block.end());
    }
    if (!wholeSectors) image.resize(image.size() - 700);
    return image;
}

TEST(CsoWriter, EachKindOfImageReadsBackWithPlainBlocksOnlyWhereDeflateDoesNotShrink) {
    struct Row {
        const char* name;
        std::vector<uint8_t> image;
        bool allPlain;
        bool nonePlain;
    };
    const Row rows[] = {
        {"incompressible", PatternBytes(40 * kBlock, 7), true, false},
        {"all zeros", std::vector<uint8_t>(40 * kBlock, 0), false, true},
        {"text with a short last block", TextBytes(40 * kBlock + 1000, 3), false, true},
        {"mixed", MixedImage(300), false, false},
        {"one byte", std::vector<uint8_t>(1, 0x5A), false, true},
        {"empty", {}, true, true},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = WriteCso(dir, row.image, cso::kDefaultLevel, 2);
        const Decoded decoded = ReadCso(file);
        EXPECT_TRUE(decoded.image == row.image);
        for (size_t k = 0; k < decoded.plain.size(); ++k) {
            if (row.allPlain) {
                EXPECT_TRUE(decoded.plain[k]) << "block " << k;
            }
            if (row.nonePlain) {
                EXPECT_FALSE(decoded.plain[k]) << "block " << k;
            }
        }
        if (row.name == std::string("mixed")) {
            for (size_t k = 0; k + 1 < decoded.plain.size(); ++k)
                EXPECT_EQ(decoded.plain[k], k % 4 == 0) << "block " << k;
        }
    }
}

TEST(CsoWriter, OneThreadAndManyWriteTheSameBytesAtEachLevel) {
    // Enough blocks for many batches in flight; pieces that do not line up with blocks.
    const std::vector<uint8_t> image = MixedImage(3000);
    TempDir dir;
    for (int level : {cso::kMinLevel, cso::kDefaultLevel, cso::kMaxLevel}) {
        SCOPED_TRACE(level);
        const auto alone = WriteCso(dir, image, level, 0, 77777);
        EXPECT_TRUE(WriteCso(dir, image, level, 1, 4096) == alone);
        EXPECT_TRUE(WriteCso(dir, image, level, 4, 1 << 20) == alone);
        EXPECT_TRUE(ReadCso(alone).image == image);
    }
    // Higher levels are worth their time: level 12 is smaller than level 1 on this image.
    EXPECT_LT(WriteCso(dir, image, cso::kMaxLevel, 2).size(), WriteCso(dir, image, cso::kMinLevel, 2).size());
}

// The slowest levels also try a stuffed block as a stored block of its noise followed by the
// stuffing compressed, which saves the Huffman table that the noise would need.
TEST(CsoWriter, SlowLevelsStoreTheNoiseOfAStuffedBlockAndCompressTheRest) {
    std::vector<uint8_t> image;
    for (uint32_t k = 0; k < 64; ++k) {
        const auto block = StuffedBytes(k + 1);
        image.insert(image.end(), block.begin(), block.end());
    }
    TempDir dir;
    const auto level9 = WriteCso(dir, image, 9, 2);
    const auto level12 = WriteCso(dir, image, cso::kMaxLevel, 2);
    EXPECT_TRUE(ReadCso(level12).image == image);
    EXPECT_LT(level12.size() + 64 * 20, level9.size());
}

TEST(CsoWriter, AWriterStoppedBeforeTheEndLeavesNoCompleteLookingFile) {
    TempDir dir;
    const auto path = dir / "cut.cso";
    const std::vector<uint8_t> image = MixedImage(2000);
    for (unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(threads);
        {
            CFile file;
            ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
            file.SetLength(cso::DataStart(image.size()));
            cso::CsoWriter writer(file, image.size(), cso::kDefaultLevel, threads);
            writer.Write(image.data(), image.size() / 2);
        }
        const auto bytes = ReadFileBytes(path);
        ASSERT_GE(bytes.size(), cso::kHeaderBytes);
        EXPECT_NE(std::memcmp(bytes.data(), cso::kCsoMagic, 4), 0);
    }
}

TEST(CsoWriter, TheReferenceToolReadsOurOutputAsTheImage) {
    if (test::ToolMissing(test::Tool::Maxcso)) GTEST_SKIP() << test::WhyMissing(test::Tool::Maxcso);
    TempDir dir;
    const std::vector<uint8_t> image = MixedImage(1500, true);  // it takes whole sectors only
    test::WriteFileBytes(dir / "image.iso", image);
    for (int level : {cso::kDefaultLevel, cso::kMaxLevel}) {
        SCOPED_TRACE(level);
        test::WriteFileBytes(dir / "ours.cso", WriteCso(dir, image, level, 2));

        int status = 0;
        const std::string crc =
            test::RunCommand(test::ToolCommand(test::Tool::Maxcso) + " --crc " + test::Quoted(dir / "ours.cso"),
                             dir / "crc.log", &status);
        EXPECT_EQ(status, 0) << crc;
        const std::string isoCrc =
            test::RunCommand(test::ToolCommand(test::Tool::Maxcso) + " --crc " + test::Quoted(dir / "image.iso"),
                             dir / "crc2.log", &status);
        EXPECT_EQ(status, 0) << isoCrc;
        auto crcIn = [](const std::string& log) {
            const auto at = log.find("CRC32: ");
            return at == std::string::npos ? std::string("none in: ") + log : log.substr(at + 7, 8);
        };
        EXPECT_EQ(crcIn(crc), crcIn(isoCrc));

        const std::string out =
            test::RunCommand(test::ToolCommand(test::Tool::Maxcso) + " --decompress " + test::Quoted(dir / "ours.cso") +
                                 " -o " + test::Quoted(dir / "back.iso"),
                             dir / "decompress.log", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(ReadFileBytes(dir / "back.iso") == image);
        std::filesystem::remove(dir / "back.iso");
    }
}

}  // namespace
}  // namespace tessaly
