/*
 * Implements package-info. It loads the package bytes from FILE, or the embedded copy, through
 * PackageSource, parses them with PatchPackage::load, and prints the header facts and a table of
 * entries. A package that does not parse is reported on standard error with the corrupt-package
 * exit, and the volume facts are read only after that check.
 */
#include <cstdio>
#include <ostream>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/package_source.h"
#include "package/entry_text.h"
#include "package/patch_package.h"
#include "resources/messages.h"

namespace tessaly::cli {

namespace {
constexpr const char* kUsage = "tessaly package-info [FILE]";
constexpr const char* kHelp =
    "tessaly package-info [FILE]\n\n"
    "Loads a patch package (the embedded one when FILE is not given) and prints its header facts\n"
    "and one line per entry: index, mode, size, CRC-32, offset in the new image, path.\n\n"
    "exit codes: 0 loaded; 6 FILE cannot be read; 30 the package is corrupt; 64 usage error\n";
}  // namespace

int RunPackageInfo(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) return ShowHelp(call, kHelp);
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    if (rest.size() > 1) return UsageError(call, kUsage, "expected at most one FILE");

    PackageSource source;
    std::string problem;
    // No operand means std::nullopt, which selects the embedded package; a FILE that cannot be
    // read exits with kExitBadFile (6 in the help).
    if (!source.Load(rest.empty() ? std::nullopt : std::optional<std::string>(rest[0]), problem)) {
        call.err << "tessaly: " << problem << "\n";
        return kExitBadFile;
    }
    PatchPackage package;
    package.load(source.Bytes(), source.Size());
    // Checked before headerIndex is dereferenced below. The bare word "corrupt" comes first, then
    // the string table's text, and the path message only when the user named a FILE.
    if (package.corrupt) {
        call.err << "corrupt\n" << MessageUtf8(kMsgPackageCorrupt) << "\n";
        if (!rest.empty())
            call.err << "tessaly: '" << rest[0] << "': not a valid patch package (damaged, or another kind of file)\n";
        return kExitPackageCorrupt;
    }
    // Sizes are in 2048-byte sectors: a 4096-byte header prints as 2 sectors. The volume's sector
    // count is widened to 64 bits before multiplying, so the byte count of a large volume does not
    // wrap.
    const IsoVolume& volume = *package.headerIndex->volume;
    call.out << "package:            " << source.Description() << " (" << source.Size() << " bytes)\n"
             << "header length:      " << package.headerLength << " bytes (" << package.headerLength / 2048
             << " sectors)\n"
             << "header CRC-32:      " << Crc32Hex(package.headerCrc) << "\n"
             << "volume size:        " << volume.volumeSectors << " sectors ("
             << static_cast<uint64_t>(volume.volumeSectors) * 2048 << " bytes)\n"
             << "first free sector:  " << volume.firstFreeSector << "\n"
             << "directories:        " << volume.directoryCount << "\n"
             << "files:              " << volume.fileCount << "\n"
             << "entries:            " << package.entryCount << "\n\n"
             << "index mode       size      crc32   offset path\n";
    // Runs from 0 to entryCount inclusive, so entryCount + 1 rows are printed. That includes index
    // 0, which the patch command's mismatch check treats as the header sectors.
    for (uint32_t i = 0; i <= package.entryCount; ++i) {
        const PatchEntry& e = package.entries[i];
        // snprintf limits the fixed columns to the buffer; the name is streamed separately, so its
        // length is not limited.
        char line[96];
        std::snprintf(line, sizeof line, "%5u %4u %10u %s %10u ", i, e.mode, e.size, Crc32Hex(e.crc).c_str(),
                      e.imageOffset);
        call.out << line << EntryName(e) << "\n";
    }
    return kExitOk;
}

}  // namespace tessaly::cli
