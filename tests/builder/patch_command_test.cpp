// `tessaly patch` end to end on demo discs the tests build: each row damages the disc or the
// package in one way and states the exit code, the message and what must be on disk afterwards.
// Expected images come from the demo generator's own layout code, never from the build job's.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "cli/command_line.h"
#include "demo_fixture.h"
#include "package/patch_package.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "support/cli_run.h"
#include "support/package_builder.h"

namespace tessaly {
namespace {

using test::DemoFixture;
using test::ReadFileBytes;
using test::WriteFileBytes;

using test::CliResult;
constexpr auto runCli = test::RunCli;

CliResult patch(const DemoFixture& f, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--quiet", "--package", PathToUtf8(f.package)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(PathToUtf8(f.original));
    args.push_back(PathToUtf8(f.output));
    return runCli(cli::RunPatch, args);
}

constexpr auto contains = test::Contains;

void truncateFile(const std::filesystem::path& path, uint64_t length) {
    auto bytes = ReadFileBytes(path);
    bytes.resize(static_cast<size_t>(length));
    WriteFileBytes(path, bytes);
}

void overwritePackageBytes(DemoFixture& f, const std::function<void(std::vector<uint8_t>&, PatchPackage&)>& edit) {
    auto bytes = ReadFileBytes(f.package);
    PatchPackage loaded;
    loaded.load(bytes.data(), bytes.size());
    edit(bytes, loaded);
    loaded.release();
    WriteFileBytes(f.package, bytes);
}

// Offset of a stored file's bytes inside the package file.
size_t storedOffset(const std::vector<uint8_t>& bytes, const PatchPackage& package, const char* path) {
    for (uint32_t i = 1; i <= package.entryCount; ++i)
        if (std::string(package.entries[i].path) == path) return static_cast<size_t>(package.entries[i].data - bytes.data());
    throw std::out_of_range(path);
}

TEST(PatchCommand, BuildsTheExpectedImage) {
    DemoFixture f;
    f.Write();
    const auto r = patch(f);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, MessageUtf8(154))) << r.out;
    EXPECT_TRUE(ReadFileBytes(f.output) == ReadFileBytes(f.expected));
    // Determinism: a second build gives the same bytes.
    EXPECT_EQ(patch(f, {"--force"}).code, 0);
    EXPECT_TRUE(ReadFileBytes(f.output) == ReadFileBytes(f.expected));
}

uint32_t fileCrc(const std::filesystem::path& path) { return test::ReferenceCrc32(ReadFileBytes(path)); }

// The figures of the Linux build: the Windows build (these tests under Wine) must make the same
// package and patch the same source to the same bytes, or a correct Windows image would fail a
// comparison with the Linux build's expected image.
TEST(PatchCommand, DemoIsTheSameOnEveryPlatform) {
    DemoFixture f;
    f.Write();
    EXPECT_EQ(fileCrc(f.original), 0xD56DFA88u);
    EXPECT_EQ(fileCrc(f.package), 0x336F343Du);
    const auto r = patch(f);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fileCrc(f.output), 0xDA14986Cu);
}

TEST(PatchCommand, CopiedFileRunningPastTheEndOfATruncatedSourceIsZeroFilled) {
    DemoFixture f;
    // The copied OP.PMF goes last in the original, so cutting the image cuts only it.
    f.PutLastInOriginal("/PSP_GAME/USRDIR/OP.PMF");
    f.Write();
    const uint64_t start = DemoFixture::FileOffsetIn(f.original, "/PSP_GAME/USRDIR/OP.PMF");
    const uint64_t kept = 1000000;
    truncateFile(f.original, start + kept);

    const auto r = patch(f);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(contains(r.out, MessageUtf8(155)));
    EXPECT_TRUE(contains(r.out, "/PSP_GAME/USRDIR/OP.PMF")) << r.out;
    auto expected = ReadFileBytes(f.expected);
    const uint64_t at = DemoFixture::FileOffsetIn(f.expected, "/PSP_GAME/USRDIR/OP.PMF");
    const uint64_t size = f.File("/PSP_GAME/USRDIR/OP.PMF").translated.size;
    std::fill(expected.begin() + static_cast<long>(at + kept), expected.begin() + static_cast<long>(at + size), 0);
    EXPECT_TRUE(ReadFileBytes(f.output) == expected);
}

TEST(PatchCommand, CopiedFileOfAnotherSizeMovesTheLayoutAndFailsVerification) {
    DemoFixture f;
    auto& moved = f.File("/PSP_GAME/USRDIR/BGM.PBD");
    moved.original = demo::Contents::Pattern(4242, moved.original.size + 70000);
    f.Write();
    // The image the package gives from this source: the source's file, laid out by its own size.
    DemoFixture reference;
    reference.disc = f.disc;
    reference.File("/PSP_GAME/USRDIR/BGM.PBD").translated = moved.original;
    reference.Write();

    const auto r = patch(f);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "/PSP_GAME/USRDIR/BGM.PBD")) << r.out;
    EXPECT_TRUE(contains(r.out, "(header sectors)")) << r.out;
    EXPECT_TRUE(ReadFileBytes(f.output) == ReadFileBytes(reference.expected));
}

// Failures before the output is opened: a file already at the output path keeps its bytes.
struct EarlyFailure {
    const char* name;
    std::function<void(DemoFixture&)> damage;  // before Write
    std::function<void(DemoFixture&)> after;   // after Write
    int code;
    int message;
    const char* reason = nullptr;  // what the line after the message must say
};

std::string earlyName(const ::testing::TestParamInfo<EarlyFailure>& info) { return info.param.name; }
void PrintTo(const EarlyFailure& failure, std::ostream* out) { *out << failure.name; }

class PatchCommandEarlyFailure : public ::testing::TestWithParam<EarlyFailure> {};

TEST_P(PatchCommandEarlyFailure, EndsWithItsMessageAndLeavesTheOutputAlone) {
    DemoFixture f;
    if (GetParam().damage) GetParam().damage(f);
    f.Write();
    if (GetParam().after) GetParam().after(f);
    const std::vector<uint8_t> previous{'k', 'e', 'e', 'p'};
    WriteFileBytes(f.output, previous);
    const auto sourceBefore = ReadFileBytes(f.original);

    const auto r = patch(f, {"--force"});
    EXPECT_EQ(r.code, GetParam().code) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, MessageUtf8(GetParam().message))) << r.err;
    if (GetParam().reason != nullptr) {
        EXPECT_TRUE(contains(r.err, "original.iso': " + std::string(GetParam().reason))) << r.err;
    }
    EXPECT_TRUE(ReadFileBytes(f.output) == previous);
    EXPECT_TRUE(ReadFileBytes(f.original) == sourceBefore);
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
        EXPECT_NE(entry.path().extension(), ".partial") << PathToUtf8(entry.path());
}

void setProductCode(DemoFixture& f, const char* code) {
    auto& umd = f.File("/UMD_DATA.BIN");
    auto bytes = umd.original.Materialise();
    std::copy(code, code + 10, bytes.begin());
    umd.original = demo::Contents::Bytes(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchCommandEarlyFailure,
    ::testing::Values(
        EarlyFailure{"MissingCopiedFile", [](DemoFixture& f) { f.File("/PSP_GAME/USRDIR/SE.PBD").inOriginal = false; },
                     nullptr, 3, 151},
        EarlyFailure{"CopiedFileStartsBeyondTheEnd",
                     [](DemoFixture& f) { f.PutLastInOriginal("/PSP_GAME/USRDIR/ED.PMF"); },
                     [](DemoFixture& f) {
                         truncateFile(f.original, DemoFixture::FileOffsetIn(f.original, "/PSP_GAME/USRDIR/ED.PMF") - 2048);
                     },
                     3, 151},
        EarlyFailure{"ArchiveRecordPathLeadsNowhere",
                     [](DemoFixture& f) {
                         // The first record's first member index (after count, length and depth).
                         auto& records = f.File("/PSP_GAME/INSDIR/RES.DAT").records;
                         records[12] = 0xFF;
                         records[13] = 0x7F;
                     },
                     nullptr, 3, 151},
        EarlyFailure{"ArchiveInTheSourceIsInvalid",
                     [](DemoFixture& f) {
                         auto& res = f.File("/PSP_GAME/INSDIR/RES.DAT");
                         auto bytes = res.original.Materialise();
                         bytes[16 + 8 + 3] = 0x7F;  // member 1 runs far past the archive's end
                         res.original = demo::Contents::Bytes(bytes);
                     },
                     nullptr, 3, 151},
        EarlyFailure{"SecondDisc", [](DemoFixture& f) { setProductCode(f, "KVXM-20418"); }, nullptr, 12, 146,
                     "is another disc: product code KVXM-20418; give the image of disc 1 (KVXM-20417)"},
        EarlyFailure{"EarlierGame", [](DemoFixture& f) { setProductCode(f, "KVXL-00815"); }, nullptr, 13, 147,
                     "is another disc: product code KVXL-00815"},
        EarlyFailure{"EarlierGameBonus", [](DemoFixture& f) { setProductCode(f, "KVXL-00814"); }, nullptr, 14, 148,
                     "is another disc: product code KVXL-00814"},
        EarlyFailure{"UnknownDisc", [](DemoFixture& f) { setProductCode(f, "KVXM-99999"); }, nullptr, 11, 145,
                     "is another disc: product code KVXM-99999"},
        EarlyFailure{"LowerCaseCode", [](DemoFixture& f) { setProductCode(f, "kvxm-20417"); }, nullptr, 11, 145,
                     "is another disc: product code kvxm-20417"},
        EarlyFailure{"NotAnImage", nullptr,
                     [](DemoFixture& f) { WriteFileBytes(f.original, test::PatternBytes(700000, 9)); }, 11, 145,
                     "is not an ISO 9660 image"},
        EarlyFailure{"CorruptPackage", nullptr,
                     [](DemoFixture& f) {
                         overwritePackageBytes(f, [](std::vector<uint8_t>& bytes, PatchPackage&) {
                             bytes.resize(bytes.size() - 1);  // the last entry's stored bytes run past the end
                         });
                     },
                     30, 138}),
    earlyName);

// The job itself leaves what it wrote (the window keeps that behaviour); the command line builds
// into a temporary and removes it, so OUTPUT stays as it was.
TEST(PatchCommand, DamagedStoredFileStopsWith139AndLeavesNothingBehind) {
    DemoFixture f;
    f.Write();
    overwritePackageBytes(f, [](std::vector<uint8_t>& bytes, PatchPackage& package) {
        bytes[storedOffset(bytes, package, "/PSP_GAME/USRDIR/SCRIPT.BIN") + 100] ^= 0x55;
    });
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
    WriteFileBytes(f.output, previous);
    const auto r = patch(f, {"--force"});
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(contains(r.err, MessageUtf8(139))) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing was written to")) << r.err;
    EXPECT_EQ(ReadFileBytes(f.output), previous);
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
        EXPECT_NE(entry.path().extension(), ".partial") << PathToUtf8(entry.path());
}

// Only the package can spoil its own header sectors and stored files: when every copied file
// matched, the message blames the package, not the user's dump.
TEST(PatchCommand, DamagedHeaderCrcInThePackageBlamesThePackage) {
    DemoFixture f;
    f.Write();
    overwritePackageBytes(f, [](std::vector<uint8_t>& bytes, PatchPackage&) {
        bytes[8] ^= 0x01;  // the header sectors' CRC-32, after the entry count and the header length
    });
    const auto r = patch(f);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "(header sectors)")) << r.out;
    EXPECT_TRUE(contains(r.out, "the package is damaged")) << r.out;
    EXPECT_FALSE(contains(r.out, "dump")) << r.out;
    EXPECT_TRUE(ReadFileBytes(f.output) == ReadFileBytes(f.expected));  // the image itself is whole
}

TEST(PatchCommand, OutputThatIsTheSourceIsRefusedAndTheSourceStaysIntact) {
    DemoFixture f;
    f.Write();
    const auto before = ReadFileBytes(f.original);
    std::filesystem::create_directory(f.dir / "sub");
    std::filesystem::create_hard_link(f.original, f.dir / "link.iso");
    const std::filesystem::path aliases[] = {f.original, f.dir / "sub" / ".." / "original.iso", f.dir / "link.iso"};
    for (const auto& alias : aliases) {
        const auto r = runCli(cli::RunPatch, {"--force", "--package", PathToUtf8(f.package), PathToUtf8(f.original),
                                              PathToUtf8(alias)});
        EXPECT_EQ(r.code, 20) << alias;
        EXPECT_TRUE(contains(r.err, MessageUtf8(143)));
        EXPECT_TRUE(ReadFileBytes(f.original) == before);
    }
}

TEST(PatchCommand, ExistingOutputNeedsForce) {
    DemoFixture f;
    f.Write();
    WriteFileBytes(f.output, std::vector<uint8_t>{1, 2, 3});
    const auto r = patch(f);
    EXPECT_EQ(r.code, 22);
    EXPECT_TRUE(contains(r.err, "--force")) << r.err;
    EXPECT_EQ(ReadFileBytes(f.output), (std::vector<uint8_t>{1, 2, 3}));
#ifndef _WIN32
    // A link that leads nowhere exists too.
    std::filesystem::remove(f.output);
    std::filesystem::create_symlink(f.dir / "nowhere" / "image.iso", f.output);
    EXPECT_EQ(patch(f).code, 22);
    EXPECT_TRUE(std::filesystem::is_symlink(f.output));
#endif
}

TEST(PatchCommand, DryRunChecksEverythingAndWritesNothing) {
    DemoFixture f;
    f.Write();
    auto dry = runCli(cli::RunPatch, {"--dry-run", "--package", PathToUtf8(f.package), PathToUtf8(f.original)});
    EXPECT_EQ(dry.code, 0) << dry.out;
    EXPECT_FALSE(std::filesystem::exists(f.output));

    // A damaged copied file in the source: named, with both CRC-32 values, and exit 1.
    auto source = ReadFileBytes(f.original);
    source[static_cast<size_t>(DemoFixture::FileOffsetIn(f.original, "/PSP_GAME/USRDIR/SE.PHD")) + 10] ^= 1;
    WriteFileBytes(f.original, source);
    dry = runCli(cli::RunPatch, {"--dry-run", "--package", PathToUtf8(f.package), PathToUtf8(f.original)});
    EXPECT_EQ(dry.code, 1) << dry.out;
    EXPECT_TRUE(contains(dry.out, "/PSP_GAME/USRDIR/SE.PHD: expected CRC-32")) << dry.out;
    EXPECT_TRUE(contains(dry.out, "bad or modified dump")) << dry.out;
}

TEST(PatchCommand, UsageErrorsExit64) {
    const std::vector<std::vector<std::string>> calls = {
        {}, {"only-source.iso"}, {"--bogus", "a.iso", "b.iso"}, {"a.iso", "b.iso", "c.iso"}, {"--package"}};
    for (const auto& args : calls) EXPECT_EQ(runCli(cli::RunPatch, args).code, 64);
    EXPECT_EQ(runCli(cli::RunPatch, {"--help"}).code, 0);
}

}  // namespace
}  // namespace tessaly
