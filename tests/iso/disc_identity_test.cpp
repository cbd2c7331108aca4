/*
 * Checks how identifyDisc classifies a disc image by the product code read from its root
 * UMD_DATA.BIN, and how IsoIndex::openImage reports each way an image fails to be indexed. Each
 * test writes images built from SampleDiscRecipe into a per-test temporary directory, sometimes
 * cut short, moved about or patched byte by byte. It then compares identifyDisc's result with the
 * volume and errorText of a freshly opened index. FaultInjection arms open failures, read failures
 * and short reads for the file whose name holds a given part. The fixture disarms it after every
 * test and, where the platform can count open files, checks that the count has not changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "iso/disc_identity.h"
#include "iso/iso_index.h"
#include "iso_test_util.h"
#include "platform/exceptions.h"
#include "platform/fault_injection.h"
#include "platform/text.h"
#include "support/image_builder.h"
#include "support/open_files.h"
#include "support/temp_dir.h"
#include "support/utf8_literal.h"

namespace tessaly {
namespace {

using test::ErrorOf;

// Every test checks afterwards that no file was left open (where the platform can tell).
class Identify : public ::testing::Test {
protected:
    // OpenFileCount gives an optional: an empty value means the platform cannot count, and
    // TearDown then skips the check. A count of zero is still a value and is still checked.
    void SetUp() override { m_openBefore = test::OpenFileCount(); }
    void TearDown() override {
        // Disarmed before the check so that a fault left armed by a failing test cannot reach the
        // next test's files.
        FaultInjection::Disarm();
        if (m_openBefore) {
            EXPECT_EQ(test::OpenFileCount(), m_openBefore) << "a file stayed open";
        }
    }

    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = m_dir / name;
        test::WriteFileBytes(path, bytes);
        return path;
    }
    // The default code is the target's, so writeSample(name) gives an image that identifyDisc
    // reports as Target.
    std::filesystem::path writeSample(const std::string& name, const std::string& code = kTargetProductCode) {
        return write(name, test::BuildImage(test::SampleDiscRecipe(code)).bytes);
    }

    test::TempDir m_dir;

private:
    std::optional<size_t> m_openBefore;
};

// Flattens an index after openImage: built tells whether a volume was produced, and error holds
// the error text, or is empty when none was set.
struct OpenResult {
    bool built;
    std::string error;  // GBK
};

// A new IsoIndex per call, so no state from an earlier open carries into the result.
OpenResult openImage(const std::filesystem::path& path) {
    IsoIndex index;
    index.openImage(path);
    return {index.volume != nullptr, index.errorText ? *index.errorText : std::string()};
}

// Only the exact upper-case codes of the four discs are recognised. A change of case, separator or
// number, or a leading space, gives Unrecognised, while a NUL after the ten characters still gives
// Target, because only 10 bytes are read.
TEST_F(Identify, ProductCodes) {
    struct Case { std::string code; DiscIdentity expected; };
    const Case cases[] = {
        {"KVXM-20417", DiscIdentity::Target},
        {"KVXM-20418", DiscIdentity::SecondDisc},
        {"KVXL-00815", DiscIdentity::EarlierGame},
        {"KVXL-00814", DiscIdentity::EarlierGameBonus},
        {"kvxm-20417", DiscIdentity::Unrecognised},
        {"KVXM-20417" + std::string(1, '\0'), DiscIdentity::Target},
        {"KVXM-20419", DiscIdentity::Unrecognised},
        {"KVXL-00816", DiscIdentity::Unrecognised},
        {"KVXM 20417", DiscIdentity::Unrecognised},
        {" KVXM-20417", DiscIdentity::Unrecognised},
        {"", DiscIdentity::Unrecognised},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("code \"" + c.code + "\"");
        // SampleDiscRecipe follows the code with further bytes ("|...|G").
        const std::filesystem::path path = writeSample("disc" + std::to_string(n++) + ".iso", c.code);
        std::string read;
        EXPECT_EQ(identifyDisc(path, read), c.expected);
        // The expected read is the first 10 bytes of what the recipe puts in the file, whatever
        // the code's length. For example, "KVXM-20417" plus a NUL reads as "KVXM-20417", and a
        // shorter code reads on into the bytes that follow it.
        std::string expectedRead = c.code + "|4F1C29A83B0D7E65|0001|G";
        expectedRead.resize(48, '\0');
        EXPECT_EQ(read, expectedRead.substr(0, 10));
        // The overload without the out-parameter must give the same identity as the one that also
        // returns the bytes read.
        EXPECT_EQ(identifyDisc(path), c.expected);
    }
}

TEST_F(Identify, OpenImageIndexesTheFirst512KiB) {
    test::ImageRecipe recipe = test::SampleDiscRecipe(kTargetProductCode);
    recipe.files.push_back({"/PSP_GAME/USRDIR/FAR.BIN", test::PatternBytes(5000, 9), 400});  // beyond 512 KiB
    const test::BuiltImage image = test::BuildImage(recipe);
    const std::filesystem::path path = write("far.iso", image.bytes);

    IsoIndex index;
    // This also shows that a successful openImage clears an errorText left by an earlier failure.
    test::BuildExact(index, image.bytes, 100);  // a failure first: openImage starts afresh
    ASSERT_NE(index.errorText, nullptr);
    index.openImage(path);
    ASSERT_NE(index.volume, nullptr) << ErrorOf(index);
    EXPECT_EQ(index.errorText, nullptr);
    const IsoFileRecord* far = index.find("/PSP_GAME/USRDIR/FAR.BIN");
    ASSERT_NE(far, nullptr);
    // Sector 400 starts at 400 * 2048 = 819200 bytes, past the 524288-byte index block. Only the
    // file's directory record has to lie inside the block, not its data.
    EXPECT_EQ(far->startSector, 400u);
    EXPECT_EQ(index.find("/UMD_DATA.BIN")->startSector, image.file("/UMD_DATA.BIN").startSector);
    EXPECT_EQ(identifyDisc(path), DiscIdentity::Target);
}

TEST_F(Identify, FilesShorterThanTheIndexBlock) {
    const std::vector<uint8_t> full = test::BuildImage(test::SampleDiscRecipe(kTargetProductCode)).bytes;
    ASSERT_GT(full.size(), IsoIndex::kImageIndexBytes);
    // Every length here, down to an empty file, is below the index block. The file opens, the
    // block read fails, and the error is kReadFailed rather than kCannotOpenFile.
    const size_t lengths[] = {0, 1, 32852, IsoIndex::kImageIndexBytes - 1};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::filesystem::path path =
            write("short.iso", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(length)));
        const OpenResult opened = openImage(path);
        EXPECT_FALSE(opened.built);
        EXPECT_EQ(opened.error, IsoErrors::kReadFailed) << IsoErrorTextUtf8(opened.error);
        EXPECT_EQ(identifyDisc(path), DiscIdentity::Unrecognised);
    }
    // Exactly 512 KiB is enough.
    const std::filesystem::path exact =
        write("exact.iso", std::vector<uint8_t>(full.begin(), full.begin() + IsoIndex::kImageIndexBytes));
    EXPECT_TRUE(openImage(exact).built);
    EXPECT_EQ(identifyDisc(exact), DiscIdentity::Target);
}

TEST_F(Identify, PathsThatCannotBeOpened) {
    const std::filesystem::path missing = m_dir / "missing.iso";
    const std::filesystem::path folder = m_dir / "folder.iso";
    std::filesystem::create_directory(folder);
    for (const auto& path : {missing, folder}) {
        SCOPED_TRACE(path.filename().string());
        const OpenResult opened = openImage(path);
        EXPECT_FALSE(opened.built);
        EXPECT_EQ(opened.error, IsoErrors::kCannotOpenFile) << IsoErrorTextUtf8(opened.error);
        // code starts out non-empty to show that identifyDisc clears it on failure instead of
        // leaving the old value.
        std::string code = "stale";
        EXPECT_EQ(identifyDisc(path, code), DiscIdentity::Unrecognised);
        EXPECT_TRUE(code.empty());
    }
}

// Only the exact root path /UMD_DATA.BIN counts. When the file sits elsewhere or has a lower-case
// name, the image still indexes, but no code is found.
TEST_F(Identify, ImagesWithoutARootUmdDataBin) {
    test::ImageRecipe elsewhere = test::SampleDiscRecipe(kTargetProductCode);
    elsewhere.files[0].path = "/PSP_GAME/UMD_DATA.BIN";
    test::ImageRecipe lowerCase = test::SampleDiscRecipe(kTargetProductCode);
    lowerCase.files[0].path = "/umd_data.bin";
    for (const auto& recipe : {elsewhere, lowerCase}) {
        SCOPED_TRACE(recipe.files[0].path);
        const std::filesystem::path path = write("no-umd-data.iso", test::BuildImage(recipe).bytes);
        EXPECT_TRUE(openImage(path).built);
        EXPECT_EQ(identifyDisc(path), DiscIdentity::Unrecognised);
    }
}

// The code is read as 10 bytes from the file's start sector, whatever its recorded size.
TEST_F(Identify, ProductCodeReadAtTheStartSectorOnly) {
    constexpr uint32_t kFarSector = 300;  // beyond the index block, so the image can end right after it
    test::ImageRecipe recipe = test::SampleDiscRecipe(kTargetProductCode);
    recipe.files[0].startSector = kFarSector;
    const std::vector<uint8_t> full = test::BuildImage(recipe).bytes;
    // At 2048 bytes a sector, the code starts at byte 300 * 2048 = 614400.
    const size_t codeStart = size_t{kFarSector} * 2048;

    // An image cut 9 bytes into the code leaves the 10-byte read one byte short. That gives
    // Unrecognised rather than an exception; 10 bytes are enough.
    const std::filesystem::path nine = write("nine.iso", std::vector<uint8_t>(full.begin(), full.begin() + codeStart + 9));
    EXPECT_EQ(identifyDisc(nine), DiscIdentity::Unrecognised);
    const std::filesystem::path ten = write("ten.iso", std::vector<uint8_t>(full.begin(), full.begin() + codeStart + 10));
    EXPECT_EQ(identifyDisc(ten), DiscIdentity::Target);

    // A 4-byte UMD_DATA.BIN followed in its sector by the rest of a code: read past its end.
    test::ImageRecipe shortFile = test::SampleDiscRecipe(kTargetProductCode);
    shortFile.files[0].contents = {'K', 'V', 'X', 'M'};
    test::BuiltImage image = test::BuildImage(shortFile);
    const size_t at = size_t{image.file("/UMD_DATA.BIN").startSector} * 2048;
    // Before the patch, the six bytes after KVXM hold no code, so the 10 bytes read match nothing.
    EXPECT_EQ(identifyDisc(write("short-zero.iso", image.bytes)), DiscIdentity::Unrecognised);
    // Writing -20418 just past the file's 4 bytes turns the read into KVXM-20418. The result
    // therefore follows the sector's bytes, not the file's recorded size.
    std::memcpy(image.bytes.data() + at + 4, "-20418", 6);
    EXPECT_EQ(identifyDisc(write("short-code.iso", image.bytes)), DiscIdentity::SecondDisc);
}

// A directory whose extent starts at sector 256 or above begins at or past 256 * 2048 = 524288
// bytes, the end of the index block. That fails with kBadFolderOffset; sector 255 still indexes.
TEST_F(Identify, DirectoriesMustLieInTheFirst256Sectors) {
    struct Case { const char* directory; uint32_t sector; bool indexed; };
    const Case cases[] = {
        {"/PSP_GAME/SYSDIR", 255, true},
        {"/PSP_GAME/SYSDIR", 256, false},
        {"/PSP_GAME", 256, false},  // the root's child: nothing below it can be indexed
        {"/", 256, false},
        {"/", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " at sector " + std::to_string(c.sector));
        std::vector<uint8_t> bytes = test::BuildImage(test::SampleDiscRecipe(kTargetProductCode)).bytes;
        test::MoveDirectory(bytes, c.directory, c.sector);
        const std::filesystem::path path = write("moved.iso", bytes);
        const OpenResult opened = openImage(path);
        EXPECT_EQ(opened.built, c.indexed) << IsoErrorTextUtf8(opened.error);
        if (!c.indexed) {
            EXPECT_EQ(opened.error, IsoErrors::kBadFolderOffset) << IsoErrorTextUtf8(opened.error);
        }
        EXPECT_EQ(identifyDisc(path), c.indexed ? DiscIdentity::Target : DiscIdentity::Unrecognised);
    }
}

// A name with non-ASCII characters and a space must reach both the index and identification
// through PathFromUtf8.
TEST_F(Identify, ChineseFileNameWithSpace) {
    const std::filesystem::path path = m_dir.path() / PathFromUtf8(test::Utf8(u8"镜像 文件.iso"));
    test::WriteFileBytes(path, test::BuildImage(test::SampleDiscRecipe("KVXL-00814")).bytes);
    EXPECT_TRUE(openImage(path).built);
    EXPECT_EQ(identifyDisc(path), DiscIdentity::EarlierGameBonus);
}

// Failures of the file layer, injected at each of identification's file operations.
TEST_F(Identify, FileLayerFailures) {
    const std::filesystem::path path = writeSample("fault-target.iso");
    const std::string part = "fault-target";

    // Reads: 0 the first bytes (which format), 1 the 512 KiB index block, 2 the product code.
    FaultInjection::ArmFailure(FileOperation::Open, part);
    // Read failures are counted per file from 0, in the order listed above. A failed open gives a
    // different error from a failed read.
    EXPECT_EQ(openImage(path).error, IsoErrors::kCannotOpenFile);
    for (uint64_t read : {0, 1}) {
        FaultInjection::ArmFailure(FileOperation::Read, part, read);
        EXPECT_EQ(openImage(path).error, IsoErrors::kReadFailed) << read;
    }
    // Read 1 returning only 4096 bytes also fails, so the index needs the whole block, not just
    // part of it.
    FaultInjection::ArmShortRead(part, 1, 4096);
    EXPECT_EQ(openImage(path).error, IsoErrors::kReadFailed);

    // The product code's read comes up short.
    FaultInjection::ArmShortRead(part, 2, 9);
    // With the code read cut to 9 bytes the disc is Unrecognised, while 10 bytes give Target:
    // exactly the 10 bytes are needed.
    EXPECT_EQ(identifyDisc(path), DiscIdentity::Unrecognised);
    FaultInjection::ArmShortRead(part, 2, 10);
    EXPECT_EQ(identifyDisc(path), DiscIdentity::Target);

    // A read error while reading the code is not identification's to hide; the file still closes.
    FaultInjection::ArmFailure(FileOperation::Read, part, 2);
    // identifyDisc lets the exception through. The fixture's open-file count in TearDown then
    // checks that the file was closed on this path too.
    EXPECT_THROW(identifyDisc(path), CFileException);
    FaultInjection::Disarm();
    // Once disarmed, the same path identifies normally, so the failure left no lasting state.
    EXPECT_EQ(identifyDisc(path), DiscIdentity::Target);
}

}  // namespace
}  // namespace tessaly
