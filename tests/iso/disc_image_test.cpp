// Compressed disc images read through the disc-image seam, on images this file writes itself:
// CSO/ZSO and DAX with every block either plain or a deflate stream of stored blocks (valid
// deflate that needs no compressor), so each layout rule, refusal and damage is one row. Images of
// the real kinds, from the reference tool and our script, are read in tests/builder.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iso/disc_identity.h"
#include "iso/disc_image.h"
#include "iso/disc_image_stream.h"
#include "platform/exceptions.h"
#include "support/compressed_image_builder.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using test::CsoLayout;
using test::MakeCso;
using test::MakeDax;
using test::PatternBytes;
using test::Put32;

class DiscImageTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::vector<uint8_t>& bytes, const char* name = "image.cso") {
        const auto path = m_dir / name;
        test::WriteFileBytes(path, bytes);
        return path;
    }

    // Every byte, whole and in ranges that start and end inside blocks, directly and through a
    // stream.
    void expectReadsAs(const std::filesystem::path& path, const std::vector<uint8_t>& image) {
        std::string refusal;
        std::shared_ptr<DiscImage> opened = OpenDiscImage(path, refusal);
        ASSERT_NE(opened, nullptr) << refusal;
        ASSERT_EQ(opened->Size(), image.size());
        std::vector<uint8_t> got(image.size() + 100, 0xEE);
        EXPECT_EQ(opened->ReadAt(0, got.data(), static_cast<uint32_t>(got.size())), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), got.begin()));
        const std::vector<std::pair<size_t, size_t>> ranges = {
            {1, 1}, {2047, 2}, {3000, 9000}, {image.size() - 5, 5}, {100, image.size() - 100}};
        for (const auto& [from, length] : ranges) {
            std::vector<uint8_t> piece(length);
            ASSERT_EQ(opened->ReadAt(from, piece.data(), static_cast<uint32_t>(length)), length) << from;
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), image.begin() + static_cast<long>(from))) << from;
        }
        EXPECT_EQ(opened->ReadAt(image.size(), got.data(), 10), 0u);
        const auto stream = MakeDiscImageStream(opened);
        stream->seekg(5000);
        std::vector<char> viaStream(7000);
        stream->read(viaStream.data(), static_cast<std::streamsize>(viaStream.size()));
        EXPECT_EQ(std::memcmp(viaStream.data(), image.data() + 5000, viaStream.size()), 0);
    }

    test::TempDir m_dir;
};

struct LayoutRow {
    const char* name;
    CsoLayout layout;
};

const LayoutRow kLayouts[] = {
    {"Version1", {}},
    {"Version0", {.version = 0}},
    {"IndexShift2", {.shift = 2}},
    {"IndexShift11", {.shift = 11}},
    {"Block16384WithTheLastBlockShort", {.blockBytes = 16384}},
    {"Block16384WithTheLastBlockPadded", {.blockBytes = 16384, .padLastBlock = true}},
    {"EveryBlockDeflated", {.plain = [](size_t) { return false; }}},
    {"ZsoOfPlainBlocks", {.magic = "ZISO", .plain = [](size_t) { return true; }}},
};

class CsoLayouts : public DiscImageTest, public ::testing::WithParamInterface<LayoutRow> {};

TEST_P(CsoLayouts, ReadAsTheImage) {
    const auto image = PatternBytes(9 * 4096 + 2048, 7);
    expectReadsAs(write(MakeCso(image, GetParam().layout)), image);
}

INSTANTIATE_TEST_SUITE_P(Table, CsoLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DiscImageTest, DaxWithZlibFramesAndAPlainAreaReadsAsTheImage) {
    const auto image = PatternBytes(5 * 8192 + 2048, 9);
    expectReadsAs(write(MakeDax(image, 1, 3), "image.dax"), image);
}

TEST_F(DiscImageTest, AnyOtherFileReadsAsItIs) {
    const auto bytes = PatternBytes(40000, 3);
    expectReadsAs(write(bytes, "plain.bin"), bytes);
}

// Every check of a header and its index, each on an otherwise good image.
struct RefusalRow {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    const char* reason;
};

std::vector<uint8_t> GoodCso() { return MakeCso(PatternBytes(8 * 2048, 1), {}); }
std::vector<uint8_t> GoodDax() { return MakeDax(PatternBytes(4 * 8192, 1), 1, 2); }

std::vector<uint8_t> Edited(std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& edit) {
    edit(bytes);
    return bytes;
}

const RefusalRow kRefusals[] = {
    {"CsoHeaderCutShort", [] { return Edited(GoodCso(), [](auto& b) { b.resize(23); }); },
     "is not a readable CSO image: its header is cut short (23 of 24 bytes)"},
    {"CsoVersion3", [] { return Edited(GoodCso(), [](auto& b) { b[20] = 3; }); }, "its version 3 is unknown"},
    {"ZsoVersion2", [] { return Edited(GoodCso(), [](auto& b) { std::memcpy(b.data(), "ZISO", 4), b[20] = 2; }); },
     "not a readable ZSO image: its version 2 is unknown"},
    {"BlockSizeNotAPowerOfTwo", [] { return Edited(GoodCso(), [](auto& b) { Put32(b, 16, 3072); }); },
     "its block size 3072 is not a power of two"},
    {"BlockSizeBelow2048", [] { return Edited(GoodCso(), [](auto& b) { Put32(b, 16, 1024); }); },
     "its block size 1024 is not a power of two from 2048"},
    {"IndexShiftAbove20", [] { return Edited(GoodCso(), [](auto& b) { b[21] = 21; }); },
     "its index shift 21 is above 20"},
    {"IndexLargerThanTheFile", [] { return Edited(GoodCso(), [](auto& b) { Put32(b, 12, 1); }); },
     "entries (2097160 blocks of 2048 bytes) does not fit in the file's"},
    {"IndexDecreases", [] { return Edited(GoodCso(), [](auto& b) { Put32(b, 24 + 3 * 4, 30); }); },
     "its index decreases at entry 3 (offset 30 after"},
    {"LastEntryPastTheEnd", [] { return Edited(GoodCso(), [](auto& b) { b.pop_back(); }); },
     "its last index entry points past the file's end"},
    {"DaxHeaderCutShort", [] { return Edited(GoodDax(), [](auto& b) { b.resize(31); }); },
     "is not a readable DAX image: its header is cut short (31 of 32 bytes)"},
    {"DaxVersion2", [] { return Edited(GoodDax(), [](auto& b) { Put32(b, 8, 2); }); }, "its version 2 is unknown"},
    {"DaxTablesLargerThanTheFile", [] { return Edited(GoodDax(), [](auto& b) { Put32(b, 12, 100000); }); },
     "its tables of 4 frames and 100000 plain areas do not fit"},
    {"DaxPlainAreaOutsideTheFrames", [] { return Edited(GoodDax(), [](auto& b) { Put32(b, 32 + 4 * 6 + 4, 4); }); },
     "its plain area 0 (frames 1 to 5) lies outside its 4 frames"},
    {"DaxFramePastTheEnd", [] { return Edited(GoodDax(), [](auto& b) { b.pop_back(); }); }, "its frame 3 (offset"},
};

class CompressedImageRefusal : public DiscImageTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(CompressedImageRefusal, SaysWhyAndIsNotIdentified) {
    const auto path = write(GetParam().make(), "refused.img");
    std::string refusal;
    EXPECT_EQ(OpenDiscImage(path, refusal), nullptr);
    EXPECT_NE(refusal.find(GetParam().reason), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("refused.img"), std::string::npos) << refusal;

    std::string code, why;
    EXPECT_EQ(identifyDisc(path, code, why), DiscIdentity::Unrecognised);
    EXPECT_EQ(why, refusal);
}

INSTANTIATE_TEST_SUITE_P(Table, CompressedImageRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// A block that does not decode to its length is an error naming it, never made-up bytes; the
// blocks around it still read.
struct DamageRow {
    const char* name;
    std::function<void(std::vector<uint8_t>& cso, size_t blockAt)> damage;  // blockAt: block 2's bytes
    const char* how;
};

const DamageRow kDamages[] = {
    {"NotDeflate", [](auto& b, size_t at) { b[at] = 0xFF; }, "does not inflate"},
    {"InflatesShort",
     [](auto& b, size_t at) {
         // The stored block's length, 2048, made 100 (and its complement with it).
         b[at + 1] = 100, b[at + 2] = 0, b[at + 3] = static_cast<uint8_t>(~100), b[at + 4] = 0xFF;
     },
     "inflates to 100 bytes, not 2048"},
    {"StoredPlainInTooFewBytes",
     [](auto& b, size_t at) {
         // Block 2 marked plain, with a span of 1000 bytes (block 3 starts earlier).
         const auto start = static_cast<uint32_t>(at);
         Put32(b, 24 + 2 * 4, start | 0x80000000u);
         Put32(b, 24 + 3 * 4, start + 1000);
     },
     "is stored plain in 1000 bytes, fewer than the 2048 it holds"},
    // Block 3 starts where block 2 does: no compressed stream is empty.
    {"StoredInNoBytes", [](auto& b, size_t at) { Put32(b, 24 + 3 * 4, static_cast<uint32_t>(at)); },
     "is stored in 0 bytes"},
};

class DamagedBlock : public DiscImageTest, public ::testing::WithParamInterface<DamageRow> {};

TEST_P(DamagedBlock, IsAReadErrorNamingTheBlock) {
    const auto image = PatternBytes(6 * 2048, 4);
    auto cso = MakeCso(image, {.plain = [](size_t k) { return k == 4; }});
    const size_t blockAt = static_cast<size_t>(cso[24 + 2 * 4]) | static_cast<size_t>(cso[24 + 2 * 4 + 1]) << 8;
    GetParam().damage(cso, blockAt);
    std::string refusal;
    const auto opened = OpenDiscImage(write(cso), refusal);
    ASSERT_NE(opened, nullptr) << refusal;

    std::vector<uint8_t> got(2048 * 3);
    ASSERT_EQ(opened->ReadAt(0, got.data(), 2 * 2048), 2u * 2048);
    try {
        opened->ReadAt(2 * 2048 + 10, got.data(), 10);
        FAIL() << "a damaged block read without an error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::Cause::DataDamaged);
        const std::string what = e.what();
        EXPECT_NE(what.find("image.cso"), std::string::npos) << what;
        EXPECT_NE(
            what.find("block 2 (image offset 4096, file offset " + std::to_string(blockAt) + ") " + GetParam().how),
            std::string::npos)
            << what;
    }
    // A whole-block read of it fails the same way; the blocks after it still read.
    EXPECT_THROW(opened->ReadAt(2 * 2048, got.data(), 2048), CFileException);
    got.resize(2 * 2048);
    ASSERT_EQ(opened->ReadAt(4 * 2048, got.data(), 2 * 2048), 2u * 2048);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + 4 * 2048));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedBlock, ::testing::ValuesIn(kDamages),
                         [](const auto& row) { return std::string(row.param.name); });

// An LZ4 block whose long match copies from offset 0 (invalid; found by fuzzing): whatever it
// reads as, it reads the same whatever the buffer held before, so no other bytes show through.
TEST_F(DiscImageTest, AnLz4MatchAtOffsetZeroNeverShowsWhatTheBufferHeld) {
    // One literal 0, a match at offset 0 of 2042 bytes (15 + 4 + 7 * 255 + 238), five literal 0s.
    std::vector<uint8_t> lz4 = {0x1F, 0x00, 0x00, 0x00};
    lz4.insert(lz4.end(), 7, 0xFF);
    lz4.insert(lz4.end(), {0xEE, 0x50, 0, 0, 0, 0, 0});
    const auto plain = PatternBytes(2048, 5);
    std::vector<uint8_t> zso(24 + 3 * 4);
    std::memcpy(zso.data(), "ZISO", 4);
    Put32(zso, 8, 2 * 2048);
    Put32(zso, 16, 2048);
    zso[20] = 1;
    Put32(zso, 24, static_cast<uint32_t>(zso.size()) | 0x80000000u);  // block 0 plain
    Put32(zso, 28, static_cast<uint32_t>(zso.size() + plain.size()));
    Put32(zso, 32, static_cast<uint32_t>(zso.size() + plain.size() + lz4.size()));
    zso.insert(zso.end(), plain.begin(), plain.end());
    zso.insert(zso.end(), lz4.begin(), lz4.end());
    std::string refusal;
    const auto opened = OpenDiscImage(write(zso, "image.zso"), refusal);
    ASSERT_NE(opened, nullptr) << refusal;

    std::vector<uint8_t> first(2048, 0xA5), second(2048, 0x5A);
    ASSERT_EQ(opened->ReadAt(2048, first.data(), 2048), 2048u);  // whole: into the caller's buffer
    ASSERT_EQ(opened->ReadAt(2048, second.data(), 2048), 2048u);
    EXPECT_EQ(first, second);
    ASSERT_EQ(opened->ReadAt(2048, second.data(), 100), 100u);  // part: through the cache
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + 100, first.begin()));
}

}  // namespace
}  // namespace tessaly
