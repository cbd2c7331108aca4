#pragma once
// The ISO 9660 implementations nobody here wrote (isoinfo, xorriso, 7z, and pycdlib under a python3
// that has it) and the reference CSO tool (maxcso), found when configuring (tessaly_external_tools in cmake/TessalyTesting.cmake), and
// how the tests run them. None exists for the cross build, whose tests run under Wine; a test that
// needs a missing tool skips with WhyMissing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessaly::test {

enum class Tool { Isoinfo, Xorriso, SevenZip, Pycdlib, Maxcso };

bool ToolMissing(Tool tool);
// Names the tool and the package that brings it.
const char* WhyMissing(Tool tool);
// The quoted program, to which a command line adds its arguments (for pycdlib: use PycdlibCommand).
std::string ToolCommand(Tool tool);
// A python3 that has pycdlib, running `script`.
std::string PycdlibCommand(const std::filesystem::path& script);

// A path as one word of a POSIX shell command line.
std::string Quoted(const std::filesystem::path& path);

// Runs a shell command with its standard output and error in the file `log`; returns what the
// command wrote, and its exit status through `status`.
std::string RunCommand(const std::string& command, const std::filesystem::path& log, int* status = nullptr);

// What a tool extracted below `root`: every file's bytes and every directory, by its path in the
// image ("/PSP_GAME/PARAM.SFO").
struct ExtractedTree {
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> directories;
};
ExtractedTree ReadExtractedTree(const std::filesystem::path& root);

}  // namespace tessaly::test
