/*
 * Implements the identify command. After the arguments, it loads the patch package (the embedded
 * one, or --package FILE) and hands IMAGE to CheckSource, which compares the disc with that
 * package. The product code is printed whenever one was read, even for a refused image. An
 * accepted untouched target disc exits 0; every other verdict goes to PrintRefusedSource, which
 * prints the reason and chooses the exit code.
 */
#include <ostream>
#include <string>
#include <vector>

#include "builder/source_check.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/package_source.h"
#include "cli/refused_source.h"
#include "platform/text.h"

namespace tessaly::cli {

namespace {
constexpr const char* kUsage = "tessaly identify [--package FILE] IMAGE";
constexpr const char* kHelp =
    "tessaly identify [--package FILE] IMAGE\n\n"
    "Reads the product code in the image's /UMD_DATA.BIN and says whether the image is the disc\n"
    "this patcher is made for, and whether it is still untouched (an image that already has the\n"
    "patch's header sectors is the translated one). IMAGE may be an ISO or a compressed image (CSO,\n"
    "ZSO or DAX). When it is refused, a line says why: the file is missing or unreadable, too short,\n"
    "a damaged compressed image, a packed file, not a UMD image, or another disc.\n\n"
    "options:\n"
    "  --package FILE  compare with this patch package instead of the one built into the program\n\n"
    "exit codes: 0 the untouched target disc; 11 not recognised, not a disc image, or already\n"
    "            translated; 12 the second disc; 13 the earlier game; 14 the earlier game's bonus\n"
    "            disc; 6 the package cannot be read; 30 corrupt package; 64 usage error\n";
}  // namespace

int RunIdentify(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) return ShowHelp(call, kHelp);
    const auto packageFile = scan.value("--package");
    if (scan.missingValue()) return UsageError(call, kUsage, "--package needs a FILE");
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    if (rest.size() != 1) return UsageError(call, kUsage, "expected one IMAGE");

    PackageSource source;
    PatchPackage package;
    // The package is loaded first because CheckSource needs it to tell the untouched disc from one
    // that already carries the package's header sectors. A load failure returns its own exit code
    // (6 or 30 in the help).
    if (const auto failed = LoadCommandPackage(call, packageFile, source, package)) return *failed;

    // CheckSource does not throw on a bad path, so a missing or unreadable IMAGE still comes back
    // as a verdict with a reason.
    const SourceVerdict verdict = CheckSource(PathFromUtf8(rest[0]), package);
    // The code comes straight from the disc's /UMD_DATA.BIN, so it goes through
    // PrintableProductCode before reaching the terminal.
    if (!verdict.productCode.empty()) call.out << "product code: " << PrintableProductCode(verdict.productCode) << "\n";
    if (verdict.Accepted()) {
        call.out << "the target disc: this image can be patched\n";
        return kExitOk;
    }
    return PrintRefusedSource(call, rest[0], verdict);
}

}  // namespace tessaly::cli
