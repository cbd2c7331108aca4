// The demo disc as a compressed image: CSO, ZSO and DAX files made by the reference tool and by our
// own script (tests/iso/write_cso.py, for the layouts the tool does not write) patch to exactly the
// ISO's output; a damaged block ends the command with a read error or a refusal that names it;
// dry run, verify, archive-list and make-package read them like the ISO.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "demo_fixture.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "support/cli_run.h"
#include "support/external_tools.h"

namespace tessaly {
namespace {

using test::DemoFixture;
using test::Quoted;
using test::ReadFileBytes;
using test::Tool;

using test::CliResult;
// Plain aliases of the shared helpers, so each call reads as run(entry point, arguments).
constexpr auto run = test::RunCli;
constexpr auto contains = test::Contains;

struct Maker {
    Tool tool;  // Maxcso or Python (our script)
    const char* args;
};

// Writes `image` compressed by `maker` as `out`; an empty text when it worked, else the tool's log.
std::string Compress(const Maker& maker, const std::filesystem::path& image, const std::filesystem::path& out) {
    // The reference tool takes the image first and the output after -o, with the row's options
    // before them; our script takes image and output as positional arguments and the row's options
    // after them.
    const std::string command = maker.tool == Tool::Maxcso
                                    ? test::ToolCommand(Tool::Maxcso) + " --quiet --fast " + maker.args + " " +
                                          Quoted(image) + " -o " + Quoted(out)
                                    : test::ToolCommand(Tool::Python) + " " + Quoted(TESSALY_WRITE_CSO_SCRIPT) + " " +
                                          Quoted(image) + " " + Quoted(out) + " " + maker.args;
    int status = 0;
    const std::string log = test::RunCommand(command, out.string() + ".log", &status);
    // A zero exit status alone is not enough: the output file must also exist, or the command and
    // its log are returned as the failure text.
    return status == 0 && std::filesystem::exists(out) ? "" : command + ": " + log;
}

// One demo disc for the whole suite: making it and its compressed copies takes seconds.
class CompressedSource : public test::DemoSuite<CompressedSource> {
protected:
    // Skips every test of the suite when either tool is missing, even rows that would use only one
    // of them, because GTEST_SKIP in SetUp skips the test body.
    void SetUp() override {
        for (Tool tool : {Tool::Maxcso, Tool::Python})
            if (test::ToolMissing(tool)) GTEST_SKIP() << test::WhyMissing(tool);
    }

    static std::filesystem::path compressed(const Maker& maker, const std::filesystem::path& image,
                                            const std::string& name) {
        const auto out = s_fixture->dir / name;
        // The failure is non-fatal and the path is still returned, so a compression that did not
        // work shows up again as a missing or unreadable source in the next step.
        const std::string failure = Compress(maker, image, out);
        if (!failure.empty()) ADD_FAILURE() << failure;
        return out;
    }

    // Options in `extra` go before the two positional arguments, SOURCE then OUTPUT; --force lets
    // every test write over the one shared output file.
    static CliResult patch(const std::filesystem::path& source, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--quiet", "--force", "--package", PathToUtf8(s_fixture->package)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(PathToUtf8(source));
        args.push_back(PathToUtf8(s_fixture->output));
        return run(cli::RunPatch, args);
    }

};

struct FormatRow {
    const char* name;
    Maker maker;
};

// The row names become the test names through the instantiation below.
const FormatRow kFormats[] = {
    // The reference tool.
    {"Cso1Block2048", {Tool::Maxcso, "--block=2048"}},
    {"Cso1Block16384", {Tool::Maxcso, "--block=16384"}},
    {"Cso2", {Tool::Maxcso, "--format=cso2"}},
    {"Zso", {Tool::Maxcso, "--format=zso"}},
    {"Dax", {Tool::Maxcso, "--format=dax"}},
    // Our script: what the reference tool does not write.
    {"Version0", {Tool::Python, "--version 0"}},
    {"IndexShift1", {Tool::Python, "--shift 1"}},
    {"IndexShift2WithPlainBlocks", {Tool::Python, "--shift 2 --plain-every 3"}},
    {"Block4096WithPlainBlocks", {Tool::Python, "--block 4096 --plain-every 2"}},
    {"Block16384WithAShortLastBlock", {Tool::Python, "--block 16384 --always-deflate"}},
};

class CompressedFormat : public CompressedSource, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(CompressedFormat, PatchesToTheIsosOutput) {
    // Each row writes its own file name, so rows sharing the suite's directory do not overwrite
    // each other's source.
    const auto source = compressed(GetParam().maker, s_fixture->original, std::string(GetParam().name) + ".img");
    // The compressed source must be identified as the expected disc before patching is tried, so a
    // failure here points at reading the format rather than at the build.
    const CliResult identified = run(cli::RunIdentify, {PathToUtf8(source)});
    EXPECT_EQ(identified.code, cli::kExitOk) << identified.out << identified.err;
    const CliResult r = patch(source);
    EXPECT_EQ(r.code, cli::kExitOk) << r.out << r.err;
    // Byte equality with the ISO-built expected image: compression of the source must change
    // nothing in the output.
    EXPECT_TRUE(ReadFileBytes(s_fixture->output) == ReadFileBytes(s_fixture->expected));
}

INSTANTIATE_TEST_SUITE_P(Table, CompressedFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& row) { return std::string(row.param.name); });

// Our own small reader of a CSO's index: the stored bytes of the block holding `imageOffset`.
struct StoredBlock {
    uint64_t number;
    uint64_t imageOffset;
    uint64_t fileOffset;
    uint64_t bytes;
};

StoredBlock LocateBlock(const std::vector<uint8_t>& cso, uint64_t imageOffset) {
    // Reads a little-endian 32-bit value; the top byte is cast to uint32_t before its shift of 24,
    // so the shift is never done on a signed int.
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(cso[at] | cso[at + 1] << 8 | cso[at + 2] << 16 |
                                     static_cast<uint32_t>(cso[at + 3]) << 24);
    };
    // Header fields read at fixed positions: the block size at byte 16, the index shift at byte
    // 21, and the index of 32-bit entries from byte 24.
    const uint32_t blockBytes = u32(16);
    const uint8_t shift = cso[21];
    const uint64_t k = imageOffset / blockBytes;
    // The top bit of an index entry is masked off so only the position remains, which is then
    // shifted left by the header's shift. For example, with 2048-byte blocks an image offset of
    // 32768 is block 16, whose entry is read at 24 + 16 * 4 = 88.
    const uint64_t from = static_cast<uint64_t>(u32(24 + k * 4) & 0x7FFFFFFF) << shift;
    const uint64_t to = static_cast<uint64_t>(u32(24 + (k + 1) * 4) & 0x7FFFFFFF) << shift;
    // The stored length is the next entry's position minus this one's, so the entry after the last
    // block must exist in the index.
    return {k, k * blockBytes, from, to - from};
}

struct DamageRow {
    const char* name;
    // Added to the start of that file in the original image to give the image offset of the
    // damaged byte.
    const char* isoPath;  // the damaged block lies in this file; null: in the volume descriptor
    uint64_t within;
    int exitCode;
    MessageId message;
};

const DamageRow kDamages[] = {
    {"InACopiedFile", "/PSP_GAME/USRDIR/BGM.PBD", 300000, cli::kExitFileError, kMsgReadWriteError},
    // Inside a member that the package keeps: read while the rebuilt archive streams out.
    {"InTheArchive", "/PSP_GAME/INSDIR/RES.DAT", 200000, cli::kExitFileError, kMsgReadWriteError},
    {"InTheFirst512KiB", nullptr, 16 * 2048, cli::ExitForRefusedDisc(DiscIdentity::Unrecognised), kMsgWrongDisc},
};

class CompressedDamage : public CompressedSource, public ::testing::WithParamInterface<DamageRow> {};

TEST_P(CompressedDamage, EndsWithTheBlockNamed) {
    const DamageRow& row = GetParam();
    // Made by our script with every block deflated, so the byte overwritten below is the start of
    // a deflate stream rather than of a plain copy.
    const auto source = compressed({Tool::Python, "--always-deflate"}, s_fixture->original, "damaged.cso");
    auto bytes = ReadFileBytes(source);
    // With no file named, `within` is an image offset of its own: 16 * 2048 = 32768, the start of
    // sector 16.
    const uint64_t at =
        (row.isoPath != nullptr ? DemoFixture::FileOffsetIn(s_fixture->original, row.isoPath) : 0) + row.within;
    const StoredBlock block = LocateBlock(bytes, at);
    // A deflate block header of the reserved type: no inflater takes it.
    bytes[block.fileOffset] = 0xFF;
    test::WriteFileBytes(source, bytes);

    // Removed first, so its absence after the run shows the failing command left no OUTPUT behind
    // rather than an earlier run's file surviving.
    std::filesystem::remove(s_fixture->output);
    const CliResult r = patch(source);
    EXPECT_EQ(r.code, row.exitCode) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, MessageUtf8(row.message))) << r.err;
    // Nothing half-written is left: neither OUTPUT nor its temporary.
    EXPECT_FALSE(std::filesystem::exists(s_fixture->output));
    // Any name containing ".partial" in OUTPUT's directory counts as a leftover temporary.
    for (const auto& entry : std::filesystem::directory_iterator(s_fixture->output.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    // The expected text is built from the same block number and offsets LocateBlock computed, so
    // the message must name exactly the block that was damaged.
    const std::string named = "block " + std::to_string(block.number) + " (image offset " +
                              std::to_string(block.imageOffset) + ", file offset " + std::to_string(block.fileOffset) +
                              ") does not inflate";
    EXPECT_TRUE(contains(r.err, named)) << r.err << "\nexpected: " << named;
}

INSTANTIATE_TEST_SUITE_P(Table, CompressedDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CompressedSource, DryRunVerifyAndArchiveListReadItLikeTheIso) {
    const Maker maker{Tool::Maxcso, "--block=2048"};
    const auto original = compressed(maker, s_fixture->original, "original.cso");
    const auto expected = compressed(maker, s_fixture->expected, "expected.cso");

    // A dry run is given no OUTPUT argument.
    const CliResult dry =
        run(cli::RunPatch, {"--dry-run", "--quiet", "--package", PathToUtf8(s_fixture->package), PathToUtf8(original)});
    EXPECT_EQ(dry.code, cli::kExitOk) << dry.out << dry.err;

    const CliResult verified = run(cli::RunVerify, {"--package", PathToUtf8(s_fixture->package), PathToUtf8(expected)});
    EXPECT_EQ(verified.code, cli::kExitOk) << verified.out << verified.err;

    const std::string archive = "/PSP_GAME/INSDIR/RES.DAT";
    // The archive's offset and size are taken from the original ISO; the CSO holds the same image,
    // so the same range must list the same archives.
    const std::vector<std::string> range = {"--offset",
                                            std::to_string(DemoFixture::FileOffsetIn(s_fixture->original, archive)),
                                            "--size", std::to_string(s_fixture->File(archive).original.size)};
    std::vector<std::string> onIso{PathToUtf8(s_fixture->original)}, onCso{PathToUtf8(original)};
    onIso.insert(onIso.end(), range.begin(), range.end());
    onCso.insert(onCso.end(), range.begin(), range.end());
    const CliResult listedIso = run(cli::RunArchiveList, onIso);
    const CliResult listedCso = run(cli::RunArchiveList, onCso);
    EXPECT_EQ(listedCso.code, cli::kExitOk) << listedCso.err;
    // The CSO listing must be identical to the ISO listing, not merely succeed.
    EXPECT_EQ(listedCso.out, listedIso.out);
    EXPECT_TRUE(contains(listedCso.out, " archives, ")) << listedCso.out;
}

TEST_F(CompressedSource, MakePackageFromCompressedImagesEqualsTheOneFromTheIsos) {
    // Two different layouts on purpose: a script-made CSO with some plain blocks as the original,
    // and a ZSO from the reference tool as the expected image.
    const auto original = compressed({Tool::Python, "--block 4096 --plain-every 5"}, s_fixture->original, "o.cso");
    const auto expected = compressed({Tool::Maxcso, "--format=zso"}, s_fixture->expected, "e.zso");
    const auto fromIsos = s_fixture->dir / "from-isos.bin";
    const auto fromCompressed = s_fixture->dir / "from-compressed.bin";
    const CliResult a = run(cli::RunMakePackage, {PathToUtf8(s_fixture->original), PathToUtf8(s_fixture->expected),
                                                  "-o", PathToUtf8(fromIsos)});
    ASSERT_EQ(a.code, cli::kExitOk) << a.out << a.err;
    const CliResult b =
        run(cli::RunMakePackage, {PathToUtf8(original), PathToUtf8(expected), "-o", PathToUtf8(fromCompressed)});
    ASSERT_EQ(b.code, cli::kExitOk) << b.out << b.err;
    // The package made from compressed images must be byte for byte the one made from the ISOs.
    EXPECT_TRUE(ReadFileBytes(fromCompressed) == ReadFileBytes(fromIsos));
}

}  // namespace
}  // namespace tessaly
