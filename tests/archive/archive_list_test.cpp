/*
 * Runs the archive-list command in the same process and checks its exit code, its error text and
 * its listing rows. The first test lists a nested archive placed at an offset inside a larger
 * image file with a non-ASCII name. The next covers a root that fails to open, a file that is
 * missing and plain bytes that are no archive. The last covers usage errors and help.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "archive/archive_writer.h"
#include "archive_fixtures.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "platform/text.h"

namespace tessaly {
namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome ListArchive(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    // The command writes to the streams it is given, so both outputs are captured without starting
    // a process.
    const int code = cli::RunArchiveList({std::move(args), out, err});
    return {code, out.str(), err.str()};
}

// The line of a member path, split into its columns.
std::vector<std::string> Columns(const std::string& out, const std::string& path) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> columns;
        std::string word;
        while (words >> word) columns.push_back(word);
        // Returns the first line whose first word is the path. When no line matches, the empty
        // vector makes the comparisons below fail.
        if (!columns.empty() && columns[0] == path) return columns;
    }
    return {};
}

TEST(ArchiveList, ListsTheTreeOfAnArchiveInsideAnImage) {
    test::TempDir dir;
    auto archive = test::StandardTree().Build();
    // Member 2/1 becomes a nested archive with a structural error, and gets a non-ASCII name.
    auto broken = WriteArchive({{"m", 0, test::PatternBytes(100, 2)}});
    // Overwriting the 32-bit value at byte 24 makes the nested archive fail its structure check.
    // The listing must then mark that member invalid while its siblings are still listed.
    test::SetU32At(broken, 24, 0xFFFF);
    const test::FixtureTree fixture = [&] {
        auto tree = test::StandardTree();
        // These name bytes are not valid UTF-8, so the listing is expected to show them escaped as
        // \xE9.
        tree.At({2, 1}) = test::FixtureTree::Leaf("r\xE9sum\xE9", broken, 0x21);
        return tree;
    }();
    archive = fixture.Build();
    // The image has 6144 pattern bytes before the archive and 4096 zero bytes after it. That puts
    // the archive at offset 6144, which is 0x1800 in the second call.
    auto image = test::PatternBytes(6144, 1);
    image.insert(image.end(), archive.begin(), archive.end());
    image.resize(image.size() + 4096, 0);
    // The non-ASCII file name checks that a UTF-8 path argument reaches the file.
    const auto path = dir / std::filesystem::path(u8"镜像.iso");
    test::WriteFileBytes(path, image);
    const std::string file = PathToUtf8(path);

    const Outcome listed = ListArchive({file, "--offset", "6144", "--size", std::to_string(archive.size())});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(Columns(listed.out, "(root)"),
              (std::vector<std::string>{"(root)", "0", std::to_string(archive.size()), "archive"}));
    EXPECT_EQ(Columns(listed.out, "1"), (std::vector<std::string>{"1", "2048", "3000", "leaf", "alpha"}));
    EXPECT_EQ(Columns(listed.out, "2/2/2"), (std::vector<std::string>{"2/2/2", "8192", "6144", "archive", "deep"}));
    EXPECT_EQ(Columns(listed.out, "2/2/2/2"), (std::vector<std::string>{"2/2/2/2", "4096", "0", "leaf", "empty"}));
    EXPECT_EQ(Columns(listed.out, "2/1"),
              (std::vector<std::string>{"2/1", "2048", std::to_string(broken.size()), "invalid", "r\\xE9sum\\xE9"}));
    EXPECT_NE(listed.out.find("4 archives, 8 leaves, 1 invalid"), std::string::npos) << listed.out;

    // Hex numbers; no --size runs to the end of the file, which still holds one archive.
    const Outcome toEnd = ListArchive({file, "--offset=0x1800"});
    EXPECT_EQ(toEnd.code, 0);
    // Without --size the root runs to the end of the file, so its length includes the 4096
    // trailing zero bytes.
    EXPECT_EQ(Columns(toEnd.out, "(root)")[2], std::to_string(archive.size() + 4096));
}

TEST(ArchiveList, RootThatDoesNotOpenExitsOne) {
    test::TempDir dir;
    auto archive = test::StandardTree().Build();
    // The value at byte 24 is set here, as for the nested archive above, so the root itself fails
    // its structure check.
    test::SetU32At(archive, 16 + 8, 0xFFFFFF);
    test::WriteFileBytes(dir / "broken.dat", archive);
    const std::string file = PathToUtf8(dir / "broken.dat");

    struct Case {
        std::vector<std::string> args;
        const char* says;
        int code;
    };
    const Case cases[] = {
        {{file}, "structural error", 1},
        {{file, "--offset", std::to_string(archive.size() + 1)}, "past the end", 1},
        {{PathToUtf8(dir / "missing.dat")}, "missing.dat': ", 6},  // the file argument table covers more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome o = ListArchive(c.args);
        EXPECT_EQ(o.code, c.code);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }

    // Bytes that are not an archive open as one valid leaf.
    test::WriteFileBytes(dir / "plain.bin", test::PatternBytes(100, 3));
    const Outcome plain = ListArchive({PathToUtf8(dir / "plain.bin")});
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(Columns(plain.out, "(root)"), (std::vector<std::string>{"(root)", "0", "100", "leaf"}));
    // Bytes that are no archive are not an error: the exit code is 0 and the root is listed as a
    // leaf.
    EXPECT_NE(plain.out.find("not a GPDA archive"), std::string::npos);
}

TEST(ArchiveList, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a", "b"},
        {"a", "--offset"},
        {"a", "--offset", "12x"},
        {"a", "--size", "4294967296"},
        {"a", "--verbose"},
    };
    for (const auto& args : cases) {
        const Outcome o = ListArchive(args);
        EXPECT_EQ(o.code, cli::kExitUsage);
        EXPECT_NE(o.err.find("usage: tessaly archive-list"), std::string::npos) << o.err;
    }
    // Help is not a usage error: it exits 0 and writes to standard output.
    const Outcome help = ListArchive({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--offset"), std::string::npos);
    EXPECT_NE(help.out.find("exit codes"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
