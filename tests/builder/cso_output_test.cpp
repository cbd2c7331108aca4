// `tessaly patch` writing a CSO: chosen by OUTPUT's name or --format, read back by the reference
// CSO tool as exactly the expected image, its size printed; the same bytes on every platform.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "cli/command_line.h"
#include "demo_fixture.h"
#include "platform/text.h"
#include "resources/messages.h"
#include "support/cli_run.h"
#include "support/package_builder.h"
#include "support/external_tools.h"

namespace tessaly {
namespace {

using test::DemoFixture;
using test::ReadFileBytes;

using test::CliResult;
// Plain alias of the shared substring check.
constexpr auto contains = test::Contains;

// No --quiet here, unlike the compressed-source tests, because the tests read the printed output;
// --force lets a row reuse an output path.
CliResult patchTo(const DemoFixture& f, const std::filesystem::path& output, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--force", "--package", PathToUtf8(f.package)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(PathToUtf8(f.original));
    args.push_back(PathToUtf8(output));
    return test::RunCli(cli::RunPatch, std::move(args));
}

// Reads the whole file and checks its first four bytes for "CISO"; the size check keeps a file
// shorter than four bytes from being compared.
bool looksLikeCso(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path);
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "CISO", 4) == 0;
}

TEST(CsoOutput, TheNameOrTheFormatOptionChoosesWhatIsWritten) {
    DemoFixture f;
    f.Write();
    const auto expected = ReadFileBytes(f.expected);
    struct Row {
        const char* name;
        std::vector<std::string> options;
        bool cso;
    };
    // The name is matched without regard to case ("NEW.CSO"), and --format wins over the name
    // either way: "new.img" with cso gives a CSO, "new.cso" with iso gives a plain image.
    const Row rows[] = {
        {"new.cso", {}, true},
        {"NEW.CSO", {"--level", "1"}, true},
        {"new.img", {"--format", "cso"}, true},
        {"new.cso", {"--format", "iso"}, false},
        {"new.iso", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto output = f.dir / "out" / row.name;
        std::filesystem::create_directories(output.parent_path());
        const auto r = patchTo(f, output, row.options);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, MessageUtf8(154))) << r.out;
        EXPECT_EQ(looksLikeCso(output), row.cso);
        // The size line must appear for CSO output and must not appear for a plain image; the
        // printed number must equal the size of the file on disk.
        EXPECT_EQ(contains(r.out, "CSO: " + std::to_string(std::filesystem::file_size(output)) + " bytes"), row.cso)
            << r.out;
        if (!row.cso) {
            // Only a plain image can be compared directly; CSO rows are checked by decompression
            // in the next test.
            EXPECT_TRUE(ReadFileBytes(output) == expected);
        }
        // The whole "out" directory goes, so each row starts with no file from the row before.
        std::filesystem::remove_all(output.parent_path());
    }
}

TEST(CsoOutput, TheReferenceToolReadsTheExpectedImageBack) {
    if (test::ToolMissing(test::Tool::Maxcso)) GTEST_SKIP() << test::WhyMissing(test::Tool::Maxcso);
    DemoFixture f;
    f.Write();
    const auto cso = f.dir / "new.cso";
    // The lowest and highest level allowed by the usage check below.
    for (const char* level : {"1", "12"}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(patchTo(f, cso, {"--level", level}).code, 0);
        int status = 0;
        const std::string crc =
            test::RunCommand(test::ToolCommand(test::Tool::Maxcso) + " --crc " + test::Quoted(cso), f.dir / "crc.log",
                             &status);
        EXPECT_EQ(status, 0) << crc;
        char expectedCrc[16];
        // The tool prints the CRC of the decompressed image as eight lowercase hex digits, so the
        // reference CRC of the expected image is formatted the same way.
        std::snprintf(expectedCrc, sizeof expectedCrc, "%08x", test::ReferenceCrc32(ReadFileBytes(f.expected)));
        EXPECT_TRUE(contains(crc, std::string("CRC32: ") + expectedCrc)) << crc;

        const auto back = f.dir / "back.iso";
        // Removed first, so a file left from the level-1 pass cannot make the level-12 comparison
        // pass.
        std::filesystem::remove(back);
        const std::string log = test::RunCommand(test::ToolCommand(test::Tool::Maxcso) + " --decompress " +
                                                     test::Quoted(cso) + " -o " + test::Quoted(back),
                                                 f.dir / "decompress.log", &status);
        EXPECT_EQ(status, 0) << log;
        EXPECT_TRUE(ReadFileBytes(back) == ReadFileBytes(f.expected));
    }
}

// The Linux build's figures: every build links the same libdeflate, so a level gives the same CSO
// everywhere (this test runs under Wine too).
TEST(CsoOutput, TheSameLevelGivesTheSameBytesOnEveryPlatform) {
    DemoFixture f;
    f.Write();
    const auto cso = f.dir / "new.cso";
    // Default level first, then level 12 written over the same path; each must give its own fixed
    // CRC of the CSO file itself.
    ASSERT_EQ(patchTo(f, cso).code, 0);
    EXPECT_EQ(test::ReferenceCrc32(ReadFileBytes(cso)), 0x77988D97u);
    ASSERT_EQ(patchTo(f, cso, {"--level", "12"}).code, 0);
    EXPECT_EQ(test::ReferenceCrc32(ReadFileBytes(cso)), 0x8A24AE3Cu);
}

TEST(CsoOutput, BadFormatOrLevelIsAUsageErrorThatNamesIt) {
    DemoFixture f;
    f.Write();
    const auto output = f.dir / "new.cso";
    struct Row {
        std::vector<std::string> options;
        const char* line;
    };
    // Each row must fail as a usage error naming the bad value; a non-integer level such as "5.5"
    // fails like a word, and a level with --format iso is refused.
    const Row rows[] = {
        {{"--format", "zso7"}, "--format must be iso or cso, not 'zso7'"},
        {{"--level", "0"}, "--level must be a whole number from 1 to 12, not '0'"},
        {{"--level", "fast"}, "not 'fast'"},
        {{"--format", "iso", "--level", "3"}, "--level is for CSO output"},
        {{"--level", "5.5"}, "not '5.5'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto r = patchTo(f, output, row.options);
        EXPECT_EQ(r.code, 64);
        EXPECT_TRUE(contains(r.err, row.line)) << r.err;
        // A usage error must stop the command before OUTPUT is created.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

}  // namespace
}  // namespace tessaly
