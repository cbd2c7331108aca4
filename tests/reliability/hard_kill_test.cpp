// A run killed with kill -9 at any moment loses nothing and leaves nothing behind: the next run
// of the same command takes over what it left and succeeds, and an OUTPUT that was there before
// is either still the old file or the complete new one. A run that finds another still writing
// the same OUTPUT refuses; a disk that fills while a CSO is written ends cleanly. The program runs
// as a child process that stops itself at a named point (TESSALY_TEST_PAUSE_AT) to be killed there.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "support/child_process.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"
#include "platform/partial_output.h"
#include "platform/text.h"

namespace tessaly {
namespace {

#ifndef _WIN32
using test::ChildProcess;
using test::DemoFixture;
using test::ReadFileBytes;
using test::TempDir;

enum class Command { PatchIso, PatchCso, MakePackage };

const char* commandName(Command command) {
    switch (command) {
        case Command::PatchIso: return "PatchIso";
        case Command::PatchCso: return "PatchCso";
        case Command::MakePackage: return "MakePackage";
    }
    return "";
}

void PrintTo(Command command, std::ostream* out) { *out << commandName(command); }

std::string outputName(Command command) {
    switch (command) {
        case Command::PatchIso: return "new.iso";
        case Command::PatchCso: return "new.cso";
        case Command::MakePackage: return "new.bin";
    }
    return "";
}

std::vector<std::string> arguments(Command command, const DemoFixture& demo, const std::filesystem::path& output) {
    if (command == Command::MakePackage)
        return {"make-package", PathToUtf8(demo.original), PathToUtf8(demo.expected), "-o", PathToUtf8(output)};
    return {"patch", "--quiet", "--force", "--package", PathToUtf8(demo.package), PathToUtf8(demo.original),
            PathToUtf8(output)};
}

// What a run of `command` that nobody stops writes: the bytes every later run must give.
const std::vector<uint8_t>& reference(Command command, const DemoFixture& demo) {
    static std::map<Command, std::vector<uint8_t>> made;
    auto found = made.find(command);
    if (found != made.end()) return found->second;
    TempDir folder, logs;
    const auto output = folder / outputName(command);
    ChildProcess run(TESSALY_PROGRAM, arguments(command, demo, output), logs.path());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    return made[command] = ReadFileBytes(output);
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Only the name: an unclaimed PartialOutput touches nothing.
std::filesystem::path temporaryOf(const std::filesystem::path& output) { return PartialOutput(output).TemporaryPath(); }

struct KillRow {
    Command command;
    const char* point;  // where the run stops itself to be killed
    bool outputExisted;
};

void PrintTo(const KillRow& row, std::ostream* out) {
    *out << commandName(row.command) << " killed at " << row.point << (row.outputExisted ? " over an old OUTPUT" : "");
}

std::string rowName(const ::testing::TestParamInfo<KillRow>& info) {
    std::string point = info.param.point;
    point[0] = static_cast<char>(std::toupper(point[0]));
    return std::string(commandName(info.param.command)) + "At" + point +
           (info.param.outputExisted ? "OverOld" : "New");
}

class HardKill : public test::DemoSuite<HardKill>, public ::testing::WithParamInterface<KillRow> {};

// Points: "claimed" (the temporary is this run's, the output not yet opened for writing),
// "writing" (half the image, or the package's first piece, written), "renaming" (the output
// complete and closed, not yet renamed), "renamed" (renamed, the run not yet ended).
TEST_P(HardKill, TheNextRunCleansUpAndSucceeds) {
    const KillRow row = GetParam();
    const DemoFixture& demo = *s_fixture;
    const std::vector<uint8_t>& expected = reference(row.command, demo);
    ASSERT_FALSE(expected.empty());
    TempDir folder, logs;
    const auto output = folder / outputName(row.command);
    const std::vector<uint8_t> old = test::PatternBytes(100000, 7);
    if (row.outputExisted) test::WriteFileBytes(output, old);

    {
        ChildProcess killed(TESSALY_PROGRAM, arguments(row.command, demo, output), logs.path(), row.point);
        ASSERT_TRUE(killed.WaitUntilStopped()) << "ended with " << killed.Wait() << " before the point: " << killed.Err();
        killed.Kill();
    }
    const bool renamed = std::string(row.point) == "renamed";
    if (renamed) {
        EXPECT_TRUE(ReadFileBytes(output) == expected) << "the killed run's renamed output is not whole";
    } else if (row.outputExisted) {
        EXPECT_TRUE(ReadFileBytes(output) == old) << "the old output changed";
    } else {
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    // What the next run has to clean up.
    EXPECT_EQ(std::filesystem::exists(temporaryOf(output)), !renamed);

    ChildProcess again(TESSALY_PROGRAM, arguments(row.command, demo, output), logs.path());
    ASSERT_EQ(again.Wait(), 0) << again.Err();
    EXPECT_TRUE(ReadFileBytes(output) == expected);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{outputName(row.command)});
}

std::vector<KillRow> killRows() {
    std::vector<KillRow> rows;
    for (const Command command : {Command::PatchIso, Command::PatchCso, Command::MakePackage})
        for (const char* point : {"claimed", "writing", "renaming", "renamed"})
            for (const bool existed : {false, true}) rows.push_back({command, point, existed});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Points, HardKill, ::testing::ValuesIn(killRows()), rowName);

// A second run to an OUTPUT that a running one is writing is refused before it writes anything,
// and the first goes on to finish as if nothing happened.
class SecondRun : public test::DemoSuite<SecondRun>, public ::testing::WithParamInterface<Command> {};

TEST_P(SecondRun, IsRefusedWhileTheFirstWrites) {
    const Command command = GetParam();
    const DemoFixture& demo = *s_fixture;
    TempDir folder, firstLogs, secondLogs;
    const auto output = folder / outputName(command);
    const std::vector<uint8_t> old = test::PatternBytes(100000, 7);
    test::WriteFileBytes(output, old);

    ChildProcess first(TESSALY_PROGRAM, arguments(command, demo, output), firstLogs.path(), "writing");
    ASSERT_TRUE(first.WaitUntilStopped()) << first.Err();
    const auto written = ReadFileBytes(temporaryOf(output));

    ChildProcess second(TESSALY_PROGRAM, arguments(command, demo, output), secondLogs.path());
    EXPECT_EQ(second.Wait(), 23);
    const std::string err = second.Err();
    EXPECT_NE(err.find("'" + PathToUtf8(output) + "' is being written by another run"), std::string::npos) << err;
    EXPECT_NE(err.find("wait for that run to finish or stop it"), std::string::npos) << err;
    EXPECT_TRUE(ReadFileBytes(temporaryOf(output)) == written) << "the refused run touched the first's temporary";
    EXPECT_TRUE(ReadFileBytes(output) == old);

    first.Continue();
    ASSERT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_TRUE(ReadFileBytes(output) == reference(command, demo));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{outputName(command)});
}

INSTANTIATE_TEST_SUITE_P(Commands, SecondRun,
                         ::testing::Values(Command::PatchIso, Command::PatchCso, Command::MakePackage),
                         [](const ::testing::TestParamInfo<Command>& row) { return commandName(row.param); });

// A CSO's size is known only at its end, so its folder can fill while it is written (here another
// program takes the last free bytes while the run is half way): a write error with the system's
// reason, no temporary left, and the old OUTPUT untouched.
class FullDisk : public test::DemoSuite<FullDisk> {};

TEST_F(FullDisk, WhileWritingACsoEndsWithExit4AndLeavesTheOldOutput) {
    const DemoFixture& demo = *s_fixture;
    TempDir logs;
    // Room for the image the free-space check asks for, beside the old output, and no more.
    const uint64_t imageBytes = std::filesystem::file_size(demo.expected);
    const test::SmallVolume volume(demo.dir / "small", imageBytes + (8 << 20));
    if (!volume.WhyNot().empty()) GTEST_SKIP() << volume.WhyNot();
    const auto output = volume.Path() / "new.cso";
    const std::vector<uint8_t> old = test::PatternBytes(100000, 7);
    test::WriteFileBytes(output, old);

    ChildProcess run(TESSALY_PROGRAM, arguments(Command::PatchCso, demo, output), logs.path(), "writing");
    ASSERT_TRUE(run.WaitUntilStopped()) << run.Err();
    {
        // Another program fills the volume to its last byte.
        std::FILE* filler = std::fopen((volume.Path() / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::vector<char> block(1 << 16, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
    }
    run.Continue();
    EXPECT_EQ(run.Wait(), 4);
    const std::string err = run.Err();
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_NE(err.find("nothing was written to '" + PathToUtf8(output) + "'"), std::string::npos) << err;
    EXPECT_TRUE(ReadFileBytes(output) == old);
    std::filesystem::remove(volume.Path() / "filler");
    EXPECT_EQ(namesIn(volume.Path()), std::set<std::string>{"new.cso"});
}
#endif

}  // namespace
}  // namespace tessaly
