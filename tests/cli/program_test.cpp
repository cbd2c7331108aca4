// The `tessaly` program itself, run as a user runs it: its conventions (--version, each
// command's help), what reaches a pipe, and a build stopped by a file-size limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "support/temp_dir.h"
#include "tools/demo/demo_disc.h"

namespace tessaly {
namespace {

struct Ran {
    int code;
    std::string out;  // stdout only; stderr goes to the test's log
};

#ifndef _WIN32
const std::string kProgram = std::string("'") + TESSALY_PROGRAM + "' ";

Ran runShell(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    std::array<char, 4096> buffer{};
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

Ran runProgram(const std::string& arguments) { return runShell(kProgram + arguments); }

std::string quoted(const std::filesystem::path& path) { return "'" + PathToUtf8(path) + "'"; }
#endif

class Program : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "runs the program through a POSIX shell";
#endif
    }
};

#ifndef _WIN32
TEST_F(Program, PrintsItsVersionAndEachCommandsHelp) {
    const Ran version = runProgram("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("tessaly ", 0), 0u) << version.out;
    for (const char* command : {"identify", "patch", "make-package", "verify", "package-info", "archive-list"}) {
        SCOPED_TRACE(command);
        const Ran help = runProgram(std::string("help ") + command);
        const Ran flag = runProgram(std::string(command) + " --help");
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(flag.code, 0);
        EXPECT_EQ(help.out, flag.out);
        EXPECT_EQ(help.out.rfind(std::string("tessaly ") + command, 0), 0u) << help.out;
    }
    EXPECT_EQ(runProgram("help no-such-command 2>/dev/null").code, 64);
}

// A reader that is gone before the output comes ends the output, never the program by SIGPIPE.
TEST_F(Program, OutputIntoAClosedPipeEndsNormally) {
    test::TempDir dir;
    const std::string status = PathToUtf8(dir / "status");
    const Ran ran =
        runShell("(" + kProgram + "package-info 2>/dev/null; echo $? > '" + status + "') | true; cat '" + status + "'");
    EXPECT_EQ(ran.out, "0\n");
}

// Into a pipe: no progress line, no carriage return; the result, then the summary (the path, the
// size and the image's CRC-32). With a file-size limit, a clean exit 4 and nothing left.
TEST_F(Program, SummaryOnAPipeAndAFileSizeLimitLeavesNothing) {
    test::TempDir dir;
    const auto disc = demo::MakeDemoDisc({});
    demo::WriteOriginalImage(disc, dir / "original.iso");
    const auto facts = demo::WriteTranslatedImage(disc, dir / "expected.iso");
    test::WriteFileBytes(dir / "package.bin", demo::MakePackage(disc));
    const std::string common =
        "patch --package " + quoted(dir / "package.bin") + " " + quoted(dir / "original.iso") + " ";

    const Ran built = runProgram(common + quoted(dir / "new.iso"));
    ASSERT_EQ(built.code, 0) << built.out;
    EXPECT_EQ(built.out.find('\r'), std::string::npos);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", facts.crc);
    EXPECT_NE(built.out.find("written: " + PathToUtf8(dir / "new.iso")), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("size:    " + std::to_string(facts.bytes) + " bytes"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find(std::string("CRC-32:  ") + crc), std::string::npos) << built.out;
    EXPECT_EQ(test::ReadFileBytes(dir / "new.iso"), test::ReadFileBytes(dir / "expected.iso"));

    const Ran quiet = runProgram(common + "-q -f " + quoted(dir / "new.iso"));
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 1) << quiet.out;

    // 1 MiB, far less than the image: the reservation or a write fails with "File too large".
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
    test::WriteFileBytes(dir / "new.iso", previous);
    const Ran limited =
        runShell("ulimit -f 2048; exec " + kProgram + common + "-f " + quoted(dir / "new.iso") + " 2>&1");
    EXPECT_EQ(limited.code, 4) << limited.out;
    EXPECT_NE(limited.out.find("File too large"), std::string::npos) << limited.out;
    EXPECT_EQ(test::ReadFileBytes(dir / "new.iso"), previous);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".partial") << PathToUtf8(entry.path());
}
#endif

}  // namespace
}  // namespace tessaly
