// Every file argument of every command, given every kind of bad path: a defined exit code, one
// line on stderr that names the path and the reason, never an exception, and no output (nor a
// temporary) left behind. An output argument that exists but cannot be read, or is empty, is
// simply replaced (with --force). As root (CI), the unreadable rows run in a child process that
// has dropped to an unprivileged user.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/command_line.h"
#include "platform/text.h"
#include "support/temp_dir.h"
#include "tools/demo/demo_disc.h"

namespace tessaly {
namespace {

enum class Kind { Folder, Missing, Unreadable, Empty, Fifo, DevNull, TooLong };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Folder: return "folder";
        case Kind::Missing: return "missing";
        case Kind::Unreadable: return "unreadable";
        case Kind::Empty: return "empty";
        case Kind::Fifo: return "fifo";
        case Kind::DevNull: return "devnull";
        default: return "toolong";
    }
}

// The demo's images and package, made once for the whole table.
struct Inputs {
    test::TempDir dir;
    std::string original, translated, package;
    Inputs() {
        const auto disc = demo::MakeDemoDisc({});
        demo::WriteOriginalImage(disc, dir / "original.iso");
        demo::WriteTranslatedImage(disc, dir / "translated.iso");
        test::WriteFileBytes(dir / "package.bin", demo::MakePackage(disc));
        original = PathToUtf8(dir / "original.iso");
        translated = PathToUtf8(dir / "translated.iso");
        package = PathToUtf8(dir / "package.bin");
    }
};

const Inputs& inputs() {
    static const Inputs made;
    return made;
}

constexpr const char* kBad = "@BAD@";  // where the bad path goes in a row's arguments

struct Row {
    const char* name;
    int (*command)(const cli::Invocation&);
    std::vector<std::string> args;  // with kBad, and "@ORIGINAL@", "@TRANSLATED@", "@PACKAGE@", "@OUT@"
    int code;                       // for every kind of bad path
    bool output;                    // an output: an existing unreadable or empty file is replaced (exit 0)
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Creates the bad path of `kind` in `dir`; an empty string when this system cannot make it.
std::string MakeBadPath(Kind kind, const test::TempDir& dir) {
    switch (kind) {
        case Kind::Folder: std::filesystem::create_directory(dir / "folder"); return PathToUtf8(dir / "folder");
        case Kind::Missing: return PathToUtf8(dir / "missing" / "file.bin");
        case Kind::Empty:
            test::WriteFileBytes(dir / "empty.bin", std::vector<uint8_t>{});
            return PathToUtf8(dir / "empty.bin");
        case Kind::TooLong: return PathToUtf8(dir / std::string(300, 'x'));
#ifndef _WIN32
        case Kind::Unreadable:
            test::WriteFileBytes(dir / "unreadable.bin", test::PatternBytes(4096, 1));
            ::chmod(PathToUtf8(dir / "unreadable.bin").c_str(), 0);
            return PathToUtf8(dir / "unreadable.bin");
        case Kind::Fifo: ::mkfifo(PathToUtf8(dir / "fifo").c_str(), 0600); return PathToUtf8(dir / "fifo");
        case Kind::DevNull: return "/dev/null";
#endif
        default: return "";  // no mode bits, FIFOs or /dev/null on Windows
    }
}

// The reason the line must give, where it does not depend on the system's wording.
std::string ExpectedReason(Kind kind) {
    switch (kind) {
        case Kind::Folder: return "is a folder";
        case Kind::Empty: return "is empty";
        case Kind::Fifo:
        case Kind::DevNull: return "is not a regular file";
        case Kind::Unreadable: return "Permission denied";
        default: return "";
    }
}

#ifndef _WIN32
constexpr int kCannotDropPrivileges = 250;
constexpr uid_t kNobody = 65534;

// Runs the command in a child process that has given up root: its exit code, and what it wrote.
int RunAsNobody(int (*command)(const cli::Invocation&), const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, const test::TempDir& dir) {
    // The child must reach the row's folder and the shared inputs.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(inputs().dir.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec);
    int pipes[2][2];
    if (::pipe(pipes[0]) != 0 || ::pipe(pipes[1]) != 0) return kCannotDropPrivileges;
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipes[0][0]);
        ::close(pipes[1][0]);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDropPrivileges);
        std::ostringstream childOut, childErr;
        int code = kCannotDropPrivileges - 1;
        try {
            code = command(cli::Invocation{args, childOut, childErr});
        } catch (...) {
            childErr << "an exception escaped\n";
        }
        const std::string texts[2] = {childOut.str(), childErr.str()};
        for (int k = 0; k < 2; ++k) {
            if (::write(pipes[k][1], texts[k].data(), texts[k].size()) < 0) code = kCannotDropPrivileges - 2;
            ::close(pipes[k][1]);
        }
        ::_exit(code);
    }
    ::close(pipes[0][1]);
    ::close(pipes[1][1]);
    std::ostream* targets[2] = {&out, &err};
    for (int k = 0; k < 2; ++k) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipes[k][0], buffer, sizeof buffer)) > 0;) targets[k]->write(buffer, got);
        ::close(pipes[k][0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

class BadFileArgument : public ::testing::TestWithParam<std::tuple<Row, Kind>> {};

TEST_P(BadFileArgument, EndsWithItsCodeAndOneLineThatNamesThePathAndTheReason) {
    const auto& [row, kind] = GetParam();
    test::TempDir dir;
    const std::string bad = MakeBadPath(kind, dir);
    if (bad.empty()) GTEST_SKIP() << "this system (or user) cannot make a " << KindName(kind) << " path";
    const std::string out = PathToUtf8(dir / "out.bin");
    std::vector<std::string> args;
    for (const std::string& a : row.args) {
        if (a == kBad) args.push_back(bad);
        else if (a == "@ORIGINAL@") args.push_back(inputs().original);
        else if (a == "@TRANSLATED@") args.push_back(inputs().translated);
        else if (a == "@PACKAGE@") args.push_back(inputs().package);
        else if (a == "@OUT@") args.push_back(out);
        else args.push_back(a);
    }
    std::ostringstream outText, errText;
    int code = -1;
#ifndef _WIN32
    if (kind == Kind::Unreadable && ::geteuid() == 0) {
        // Root reads a mode-000 file anyway: run the command as an unprivileged user instead.
        code = RunAsNobody(row.command, args, outText, errText, dir);
        if (code == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user here";
    } else
#endif
    {
        EXPECT_NO_THROW(code = row.command(cli::Invocation{args, outText, errText}));
    }
    const std::string err = errText.str();

    const bool replaced = row.output && (kind == Kind::Unreadable || kind == Kind::Empty);
    if (replaced) {
        EXPECT_EQ(code, 0) << err;
        EXPECT_GT(std::filesystem::file_size(PathFromUtf8(bad)), 0u);
    } else {
        EXPECT_EQ(code, row.code) << err;
        // One line names the path, and it gives the reason.
        std::istringstream lines(err);
        int naming = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("'" + bad + "': ");
            if (at == std::string::npos) continue;
            ++naming;
            EXPECT_GT(line.size(), at + bad.size() + 4) << "no reason: " << line;
            EXPECT_NE(line.find(ExpectedReason(kind)), std::string::npos) << line;
        }
        EXPECT_EQ(naming, 1) << err;
        EXPECT_EQ(outText.str().find(bad), std::string::npos) << "the refusal belongs on stderr: " << outText.str();
    }
    // Nothing half-written: no temporary beside any output, no output where the command failed.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".partial") << "left behind: " << PathToUtf8(entry.path());
    if (!replaced) {
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    }
#ifndef _WIN32
    if (kind == Kind::Unreadable) ::chmod(bad.c_str(), 0600);  // so the folder can be removed
#endif
}

const Row kRows[] = {
    {"IdentifyImage", cli::RunIdentify, {kBad}, 11, false},
    {"PatchSource", cli::RunPatch, {"--package", "@PACKAGE@", kBad, "@OUT@"}, 11, false},
    {"PatchOutput", cli::RunPatch, {"-q", "-f", "--package", "@PACKAGE@", "@ORIGINAL@", kBad}, 6, true},
    {"PatchPackage", cli::RunPatch, {"--package", kBad, "@ORIGINAL@", "@OUT@"}, 6, false},
    {"DryRunSource", cli::RunPatch, {"--dry-run", "--package", "@PACKAGE@", kBad}, 11, false},
    {"DryRunPackage", cli::RunPatch, {"--dry-run", "--package", kBad, "@ORIGINAL@"}, 6, false},
    {"VerifyImage", cli::RunVerify, {"--package", "@PACKAGE@", kBad}, 6, false},
    {"VerifyPackage", cli::RunVerify, {"--package", kBad, "@ORIGINAL@"}, 6, false},
    {"PackageInfo", cli::RunPackageInfo, {kBad}, 6, false},
    {"ArchiveList", cli::RunArchiveList, {kBad}, 6, false},
    {"MakeOriginal", cli::RunMakePackage, {kBad, "@TRANSLATED@", "-o", "@OUT@"}, 6, false},
    {"MakeTranslated", cli::RunMakePackage, {"@ORIGINAL@", kBad, "-o", "@OUT@"}, 6, false},
    {"MakeOutput", cli::RunMakePackage, {"@ORIGINAL@", "@TRANSLATED@", "-o", kBad}, 6, true},
    {"MakeReport", cli::RunMakePackage, {"@ORIGINAL@", "@TRANSLATED@", "-o", "@OUT@", "--report", kBad}, 6, true},
};

INSTANTIATE_TEST_SUITE_P(Commands, BadFileArgument,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Kind::Folder, Kind::Missing, Kind::Unreadable,
                                                              Kind::Empty, Kind::Fifo, Kind::DevNull, Kind::TooLong)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" + KindName(std::get<1>(row.param));
                         });

}  // namespace
}  // namespace tessaly
