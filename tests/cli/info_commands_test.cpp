// `tessaly identify` and `tessaly package-info` on the demo disc and on damaged copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/command_line.h"
#include "package/crc32.h"
#include "platform/text.h"
#include "resources/embedded_package.h"
#include "resources/messages.h"
#include "support/temp_dir.h"
#include "tools/demo/demo_disc.h"

namespace tessaly {
namespace {

// Keeps the exit code and stdout followed by stderr in one string, so a test can find a message
// without caring which stream carried it.
struct CliResult {
    int code;
    std::string out;
};

// Runs the command in this process over in-memory streams; any exception it throws reaches the
// test.
CliResult run(int (*command)(const cli::Invocation&), std::vector<std::string> args) {
    std::ostringstream out, err;
    cli::Invocation call{std::move(args), out, err};
    const int code = command(call);
    return {code, out.str() + err.str()};
}

// Each test gets a fresh folder holding the demo disc's original image and its package; setCode
// rewrites that image in place.
class InfoCommands : public ::testing::Test {
protected:
    void SetUp() override {
        disc = demo::MakeDemoDisc({});
        image = dir / "源 镜像.iso";  // a name with Chinese characters and a space
        demo::WriteOriginalImage(disc, image);
        // Kept so tests can compute the header CRC or cut the package without reading the file
        // back.
        packageBytes = demo::MakePackage(disc);
        package = dir / "package.bin";
        test::WriteFileBytes(package, packageBytes);
    }
    // Overwrites the first 10 bytes of /UMD_DATA.BIN in the original contents, then writes the
    // whole image again; `code` must hold at least 10 characters.
    void setCode(const char* code) {
        for (auto& f : disc.files)
            if (f.path == "/UMD_DATA.BIN") {
                auto bytes = f.original.Materialise();
                // Each code in the table is exactly 10 characters, so its terminating NUL is never
                // copied.
                std::copy(code, code + 10, bytes.begin());
                f.original = demo::Contents::Bytes(bytes);
            }
        demo::WriteOriginalImage(disc, image);
    }
    test::TempDir dir;
    demo::DemoDisc disc;
    std::filesystem::path image, package;
    std::vector<uint8_t> packageBytes;
};

TEST_F(InfoCommands, IdentifyNamesEachDiscWithItsExitCodeAndMessage) {
    struct Case {
        const char* code;
        int exit;
        int message;  // 0: the target disc
    };
    // Message 0 checks only that the code is printed; any other number must appear as that
    // message's text.
    const Case cases[] = {
        {"KVXM-20417", 0, 0},   {"KVXM-20418", 12, 146}, {"KVXL-00815", 13, 147},
        {"KVXL-00814", 14, 148}, {"KVXM-2041X", 11, 145},
    };
    // The cases share one image, and each setCode rewrites all of it, so their order does not
    // matter.
    for (const Case& c : cases) {
        setCode(c.code);
        const auto r = run(cli::RunIdentify, {PathToUtf8(image)});
        EXPECT_EQ(r.code, c.exit) << c.code;
        EXPECT_NE(r.out.find(c.code), std::string::npos) << r.out;
        if (c.message != 0) {
            EXPECT_NE(r.out.find(MessageUtf8(c.message)), std::string::npos) << r.out;
        }
    }
}

// A 1000-byte file and a missing file both give 11; no arguments or an unknown option give the
// usage code 64.
TEST_F(InfoCommands, IdentifyRefusesWhatIsNoImage) {
    test::WriteFileBytes(dir / "short.iso", test::PatternBytes(1000, 1));
    EXPECT_EQ(run(cli::RunIdentify, {PathToUtf8(dir / "short.iso")}).code, 11);
    EXPECT_EQ(run(cli::RunIdentify, {PathToUtf8(dir / "missing.iso")}).code, 11);
    EXPECT_EQ(run(cli::RunIdentify, {}).code, 64);
    EXPECT_EQ(run(cli::RunIdentify, {"--nope", PathToUtf8(image)}).code, 64);
}

TEST_F(InfoCommands, PackageInfoListsEveryEntry) {
    const auto r = run(cli::RunPackageInfo, {PathToUtf8(package)});
    ASSERT_EQ(r.code, 0) << r.out;
    for (const auto& f : disc.files) EXPECT_NE(r.out.find(f.path), std::string::npos) << f.path;
    uint32_t headerCrc = 0;
    // The header length is a 24-bit little-endian value in bytes 4 to 6, e.g. 0x10 0x02 0x00 gives
    // 528; the CRC covers that many bytes from offset 12, starting from 0, printed as eight
    // uppercase hex digits.
    const uint32_t headerLength = packageBytes[4] | packageBytes[5] << 8 | packageBytes[6] << 16;
    Crc32Update(packageBytes.data() + 12, headerCrc, headerLength);
    char crcText[16];
    std::snprintf(crcText, sizeof crcText, "%08X", headerCrc);
    EXPECT_NE(r.out.find(crcText), std::string::npos) << r.out;
    // The padding is matched exactly as printed, so a change in column width fails this check.
    EXPECT_NE(r.out.find("entries:            26"), std::string::npos) << r.out;
}

TEST_F(InfoCommands, PackageInfoReportsACorruptPackage) {
    // Half the package replaces the file, which must give exit 30 and the word "corrupt".
    auto cut = packageBytes;
    cut.resize(cut.size() / 2);
    test::WriteFileBytes(package, cut);
    const auto r = run(cli::RunPackageInfo, {PathToUtf8(package)});
    EXPECT_EQ(r.code, 30);
    EXPECT_NE(r.out.find("corrupt"), std::string::npos);
}

// Without an argument package-info reads the embedded package, which must equal the default demo
// package byte for byte; the size is compared first so std::equal cannot read past the embedded
// bytes.
TEST(EmbeddedPackage, IsTheDemoPackageAndLoads) {
    const auto r = run(cli::RunPackageInfo, {});
    EXPECT_EQ(r.code, 0) << r.out;
    const auto demoPackage = demo::MakePackage(demo::MakeDemoDisc({}));
    ASSERT_EQ(EmbeddedPackageSize(), demoPackage.size());
    EXPECT_TRUE(std::equal(demoPackage.begin(), demoPackage.end(), EmbeddedPackageBytes()));
}

}  // namespace
}  // namespace tessaly
