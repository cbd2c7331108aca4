/*
 * Runs the verify command. It scans the options, loads the package (the embedded one, or the file
 * given by --package) and refuses an unusable IMAGE, then passes the package and the path to
 * maker::VerifyImage. When the image cannot be read, CheckSource may supply a better reason. When
 * it can be read, the command prints one line per difference and then a summary. Each branch
 * returns one of the exit codes that kHelp lists.
 */
#include <ostream>

#include "builder/source_check.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/file_arguments.h"
#include "cli/package_source.h"
#include "maker/image_verify.h"
#include "package/patch_package.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace tessaly::cli {

namespace {

constexpr const char* kUsage = "tessaly verify IMAGE [--package FILE]";
constexpr const char* kHelp =
    "tessaly verify IMAGE [--package FILE]\n\n"
    "Checks a translated image against the patch package (the embedded one without --package): the\n"
    "header sectors as `tessaly patch` lays them out, and every file by CRC-32 at the place the\n"
    "image's own directory gives. Prints one line per file that differs, then a summary. IMAGE may\n"
    "be an ISO or a compressed image (CSO, ZSO, DAX).\n\n"
    "exit codes: 0 everything matches; 1 something differs or IMAGE cannot be read as an image;\n"
    "            4 read error (a damaged block of a compressed image); 6 IMAGE or FILE cannot be\n"
    "            used (missing, a folder, unreadable, empty...); 30 corrupt package; 64 usage error\n";

}  // namespace

int RunVerify(const Invocation& call) {
    ArgumentScanner scan(call.args);
    // Help is checked before anything else, so --help returns at once even when the other
    // arguments are wrong.
    if (scan.flag("--help", "-h")) return ShowHelp(call, kHelp);
    const auto packageFile = scan.value("--package");
    // This catches a trailing --package with nothing after it. value() returns nullopt in that
    // case just as it does for an absent option.
    if (scan.missingValue()) return UsageError(call, kUsage, "--package needs a FILE");
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    if (rest.size() != 1) return UsageError(call, kUsage, "expected IMAGE");

    PackageSource source;
    PatchPackage package;
    if (const auto failed = LoadCommandPackage(call, packageFile, source, package)) return *failed;

    // The path is checked before VerifyImage opens it, so a missing file or a folder ends with
    // exit 6 and its reason rather than an exception.
    if (const auto refused = RefuseInputFile(call, rest[0])) return *refused;
    maker::VerifyOutcome outcome;
    try {
        outcome = maker::VerifyImage(package, PathFromUtf8(rest[0]));
    } catch (const CFileException& e) {
        call.err << "tessaly: " << e.what() << "\n";
        return kExitFileError;
    }
    if (!outcome.readable) {
        // The source check knows the likelier causes (a packed file, what the index misses).
        const SourceVerdict verdict = CheckSource(PathFromUtf8(rest[0]), package);
        // The source check's reason replaces the verifier's only when it has one and the image is
        // not already translated. For example, an image that CheckSource finds translated falls
        // back to outcome.problem.
        if (!verdict.reason.empty() && !verdict.alreadyTranslated)
            call.err << "tessaly: " << verdict.Line(rest[0]) << "\n";
        else call.err << "tessaly: " << outcome.problem << "\n";
        return kExitVerifyFailed;
    }
    if (!outcome.differences.empty()) call.out << "differences from the package:\n";
    for (const auto& d : outcome.differences) call.out << "  " << d.path << ": " << d.detail << "\n";
    // When the header sectors differ, one is taken off, counting that entry as the header's rather
    // than a file's. For example, 3 differences with a header mismatch report 2 files.
    const size_t files = outcome.differences.size() - (outcome.headerMatches ? 0 : 1);
    if (outcome.Ok()) {
        call.out << "verify: the header sectors and all " << outcome.filesChecked << " files match the package\n";
        return kExitOk;
    }
    call.out << "verify: " << files << " of " << outcome.filesChecked << " files differ; the header sectors "
             << (outcome.headerMatches ? "match" : "differ") << "\n";
    return kExitVerifyFailed;
}

}  // namespace tessaly::cli
