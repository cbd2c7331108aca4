/*
 * Maps each Tool to a program path fixed at configure time and runs shell commands through
 * std::system, capturing their output in a log file; an empty path marks a tool as missing.
 */
#include "support/external_tools.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace tessaly::test {
namespace {

struct Found {
    const char* program;  // empty when missing
    const char* whyMissing;
};

const Found& found(Tool tool) {
    // Indexed by the enum's value, so the rows must stay in the order Isoinfo, Xorriso, SevenZip,
    // Pycdlib, Maxcso.
    static const Found tools[] = {
        {TESSALY_ISOINFO, "isoinfo not installed (Debian: genisoimage)"},
        {TESSALY_XORRISO, "xorriso not installed"},
        {TESSALY_7Z, "7z not installed (Debian: p7zip-full or 7zip)"},
        {TESSALY_PYCDLIB_PYTHON, "no python3 with pycdlib (Debian: python3-pycdlib)"},
        {TESSALY_MAXCSO, "maxcso not installed (scripts/setup-debian puts it in /usr/local/bin)"},
    };
    return tools[static_cast<int>(tool)];
}

}  // namespace

bool ToolMissing(Tool tool) { return *found(tool).program == '\0'; }

const char* WhyMissing(Tool tool) { return found(tool).whyMissing; }

std::string ToolCommand(Tool tool) { return Quoted(found(tool).program); }

std::string PycdlibCommand(const std::filesystem::path& script) {
    return ToolCommand(Tool::Pycdlib) + " " + Quoted(script);
}

std::string Quoted(const std::filesystem::path& path) {
    // Appended, not `"'" + string`: mingw's g++ 12 warns falsely (-Wrestrict) on that form.
    std::string text = "'";
    text += path.string();
    text += "'";
    return text;
}

std::string RunCommand(const std::string& command, const std::filesystem::path& log, int* status) {
    // Both streams go to the log, which is read back after the command ends; `status` receives
    // std::system's raw return, not a decoded exit code.
    const int rc = std::system((command + " > " + Quoted(log) + " 2>&1").c_str());
    if (status != nullptr) *status = rc;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ExtractedTree ReadExtractedTree(const std::filesystem::path& root) {
    ExtractedTree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = "/";
        // Paths are made relative to root, with forward slashes and a leading slash added.
        path += std::filesystem::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) tree.directories.insert(path);
        else tree.files[path] = ReadFileBytes(entry.path());
    }
    return tree;
}

}  // namespace tessaly::test
