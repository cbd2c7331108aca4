// `tessaly patch --dry-run` and `tessaly verify` with a package made by make-package: a good source
// or image passes, a damaged one is named file by file.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "maker_fixture.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "support/image_builder.h"

namespace tessaly {
namespace {

using test::Contains;
using test::MakerFixture;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Checks that dry runs and verification, run with a package built from the fixture's demo images,
// pass intact inputs and name each damaged file with its expected CRC-32. PackageMade writes both
// images and builds the package in SetUp, so every test starts with ORIGINAL, TRANSLATED and the
// package on disk. VerifyDamage builds on that fixture: it patches ORIGINAL into the output image
// and confirms the result verifies. It then applies one Damage row to that image and checks the
// exit code, the count of indented report lines, each named line and the summary.
class PackageMade : public ::testing::Test {
protected:
    void SetUp() override {
        f.WriteImages();
        const auto made = f.MakePackage();
        // A fatal failure here stops the test body from running, and the command's error text goes
        // into the failure message.
        ASSERT_EQ(made.code, 0) << made.err;
    }
    MakerFixture f;
};

TEST_F(PackageMade, DryRunPassesTheGoodSourceAndWritesNothing) {
    const auto dry = f.DryRun(f.original);
    EXPECT_EQ(dry.code, 0) << dry.out;
    EXPECT_TRUE(Contains(dry.out, "nothing was written")) << dry.out;
    // DryRun passes no output path, so the output image must still be absent afterwards.
    EXPECT_FALSE(std::filesystem::exists(f.output));
}

TEST_F(PackageMade, DryRunNamesEveryDamagedFileOfTheSource) {
    // A copied file, and a member of the rebuilt archive that no record replaces.
    test::FlipByte(f.original, test::FileOffsetIn(f.original, "/PSP_GAME/USRDIR/OP.PMF") + 4096);
    // Adding 2048 places the flipped byte past RES.DAT's first 2048 bytes.
    test::FlipByte(f.original, test::FileOffsetIn(f.original, "/PSP_GAME/INSDIR/RES.DAT") + 2048 + 5);
    const auto dry = f.DryRun(f.original);
    // Any mismatching file makes the dry run exit 1.
    EXPECT_EQ(dry.code, 1) << dry.out;
    EXPECT_TRUE(Contains(dry.out, "/PSP_GAME/USRDIR/OP.PMF: expected CRC-32")) << dry.out;
    EXPECT_TRUE(Contains(dry.out, "/PSP_GAME/INSDIR/RES.DAT: expected CRC-32")) << dry.out;
    EXPECT_TRUE(Contains(dry.out, "bad or modified dump")) << dry.out;
    // ED.PMF was left intact, so its absence shows that the report names only the files that
    // differ.
    EXPECT_FALSE(Contains(dry.out, "/PSP_GAME/USRDIR/ED.PMF")) << dry.out;
    EXPECT_FALSE(std::filesystem::exists(f.output));
}

struct Damage {
    std::string name;
    // Mutates the patched image in place, and only after that image has verified clean.
    std::function<void(const std::filesystem::path&)> apply;
    std::vector<std::string> named;  // "PATH: detail" beginnings expected in the output
    std::string summary;             // the last line's counts
};

// Lets gtest print a row by its name when a test fails.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class VerifyDamage : public PackageMade, public ::testing::WithParamInterface<Damage> {};

TEST_P(VerifyDamage, NamesEachDifferingFile) {
    ASSERT_EQ(f.Patch(f.original).code, 0);
    const auto good = f.Verify(f.output);
    ASSERT_EQ(good.code, 0) << good.out;
    ASSERT_TRUE(Contains(good.out, "match the package")) << good.out;
    // The whole summary line, with its count of 26 files and the trailing newline, must appear
    // verbatim.
    EXPECT_TRUE(Contains(good.out, "verify: the header sectors and all 26 files match the package\n")) << good.out;

    GetParam().apply(f.output);
    const auto r = f.Verify(f.output);
    EXPECT_EQ(r.code, 1) << r.out;
    size_t lines = 0;
    // Counts newline-plus-two-space sequences, which are the indented detail lines. Searching
    // again from at + 1 stops the same hit from being counted twice. For example, two damaged
    // files give two hits, which must equal named.size() of 2, so an extra or missing line fails.
    for (size_t at = r.out.find("\n  "); at != std::string::npos; at = r.out.find("\n  ", at + 1)) ++lines;
    EXPECT_EQ(lines, GetParam().named.size()) << r.out;
    for (const auto& part : GetParam().named) EXPECT_TRUE(Contains(r.out, "  " + part)) << r.out;
    EXPECT_TRUE(Contains(r.out, "verify: " + GetParam().summary + "\n")) << r.out;
}

const Damage kDamages[] = {
    {"StoredAndCopiedFileBytes",
     [](const std::filesystem::path& image) {
         test::FlipByte(image, test::FileOffsetIn(image, "/PSP_GAME/USRDIR/SCRIPT.BIN") + 10);
         // ED.PMF must be longer than 3000000 bytes for this flip to land inside it, which the
         // expected "2 of 26" relies on.
         test::FlipByte(image, test::FileOffsetIn(image, "/PSP_GAME/USRDIR/ED.PMF") + 3000000);
     },
     {"/PSP_GAME/USRDIR/SCRIPT.BIN: expected CRC-32", "/PSP_GAME/USRDIR/ED.PMF: expected CRC-32"},
     "2 of 26 files differ; the header sectors match"},
    {"DirectoryRecordPointsElsewhere",
     [](const std::filesystem::path& image) {
         auto bytes = ReadFileBytes(image);
         const size_t record = test::RecordOffset(bytes, "/PSP_GAME/USRDIR/SE.PHD");
         // Bytes 2 to 5 of an ISO 9660 directory record hold the little-endian extent location.
         // Adding one points SE.PHD's record one block later, so the header sectors differ and the
         // bytes read for SE.PHD no longer match its CRC-32.
         test::SetRecordExtent(bytes, record, test::GetLe32(bytes, record + 2) + 1);
         WriteFileBytes(image, bytes);
     },
     {"(header sectors): directory records differ: /PSP_GAME/USRDIR/SE.PHD at sector",
      "/PSP_GAME/USRDIR/SE.PHD: expected CRC-32"},
     "1 of 26 files differ; the header sectors differ"},
    {"FileRenamed",
     [](const std::filesystem::path& image) {
         auto bytes = ReadFileBytes(image);
         // Byte 33 of an ISO 9660 directory record begins the file identifier. Overwriting it
         // renames NAME.BIN in the image, so verify finds NAME.BIN missing and the header sectors'
         // CRC-32 changes.
         bytes[test::RecordOffset(bytes, "/PSP_GAME/USRDIR/NAME.BIN") + 33] = 'G';  // GAME.BIN
         WriteFileBytes(image, bytes);
     },
     {"(header sectors): expected CRC-32", "/PSP_GAME/USRDIR/NAME.BIN: missing from the image"},
     "1 of 26 files differ; the header sectors differ"},
};

// Uses each row's name as the instance name, so a name must be a valid test identifier.
INSTANTIATE_TEST_SUITE_P(Images, VerifyDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& row) { return row.param.name; });

TEST_F(PackageMade, VerifyTellsACutShortImage) {
    ASSERT_EQ(f.Patch(f.original).code, 0);
    auto bytes = ReadFileBytes(f.output);
    // Cuts the image 100 bytes into LOGO.PMF, so that file's data runs past the end of the image.
    bytes.resize(static_cast<size_t>(test::FileOffsetIn(f.output, "/PSP_GAME/USRDIR/LOGO.PMF") + 100));
    WriteFileBytes(f.output, bytes);
    const auto r = f.Verify(f.output);
    // Only the wording is checked here, not the exit code.
    EXPECT_TRUE(Contains(r.out, "(the image ends inside it)")) << r.out;
}

TEST_F(PackageMade, VerifyOfSomethingThatIsNoImage) {
    // Replaces the output with 600000 bytes from PatternBytes; verify must reject them on standard
    // error and exit 1.
    WriteFileBytes(f.output, test::PatternBytes(600000, 3));
    const auto r = f.Verify(f.output);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "is not an ISO 9660 image")) << r.err;
}

TEST_F(PackageMade, VerifyWithACorruptPackageExits30) {
    auto bytes = ReadFileBytes(f.package);
    // Dropping the package's last byte is enough for verify to exit 30 with the text of message
    // 138.
    bytes.resize(bytes.size() - 1);
    WriteFileBytes(f.package, bytes);
    const auto r = f.Verify(f.translated);
    EXPECT_EQ(r.code, 30);
    EXPECT_TRUE(Contains(r.err, MessageUtf8(138))) << r.err;
}

}  // namespace
}  // namespace tessaly
