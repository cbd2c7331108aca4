/*
 * Implements make-package. It refuses unusable inputs and outputs, any output that is one of the
 * two images, and -o and --report naming one file. It then claims both outputs before PlanPackage
 * compares ORIGINAL with TRANSLATED. FinishPackage turns the plan into package bytes, which go to
 * the package's temporary path, and the report goes to its own temporary path; only then are both
 * renamed into place, package first. Refusals and a failed dry run arrive as maker::MakeError and
 * read or write errors as CFileException; each maps to an exit code, and neither path commits the
 * claimed outputs.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/file_arguments.h"
#include "maker/make_report.h"
#include "maker/package_plan.h"
#include "platform/file_identity.h"
#include "platform/text.h"

namespace tessaly::cli {

namespace {

constexpr const char* kUsage = "tessaly make-package ORIGINAL TRANSLATED -o PACKAGE [--report FILE]";
constexpr const char* kHelp =
    "tessaly make-package ORIGINAL TRANSLATED -o PACKAGE [--report FILE]\n\n"
    "Makes the patch package that turns ORIGINAL, the untouched image of the game's first disc, into\n"
    "TRANSLATED, the translation team's finished image of the same disc. Each file of TRANSLATED is\n"
    "copied from ORIGINAL when the bytes there are the same, rebuilt from ORIGINAL's GPDA archive with\n"
    "the members that differ replaced, or stored. The header sectors are TRANSLATED's, with the files\n"
    "laid out the way `tessaly patch` lays them out; when TRANSLATED already follows that layout the\n"
    "patched image equals it byte for byte, otherwise the report says what moves.\n"
    "Before PACKAGE is written, a dry run of the build over ORIGINAL must reproduce every CRC-32.\n"
    "Either image may be an ISO or a compressed image (CSO, ZSO, DAX): the package is the same.\n\n"
    "options:\n"
    "  -o, --output PACKAGE  where to write the package (replaced when it exists, once the new one is\n"
    "                        whole: it is written to '.PACKAGE.partial' beside it and renamed)\n"
    "  --report FILE         write the report there instead of to standard output\n\n"
    "exit codes: 0 package written; 1 the dry run did not reproduce TRANSLATED (nothing written);\n"
    "            3 refused: the images cannot make a package (the message says why); 4 read/write\n"
    "            error; 6 a file argument cannot be used (missing, a folder, unreadable, empty...);\n"
    "            11-14 ORIGINAL is not the right disc; 20 PACKAGE or FILE is one of the images;\n"
    "            23 another run is writing PACKAGE or FILE; 64 usage error\n";

// Maps a MakeError to the help's exit codes. The wrong disc gets the per-disc code from its
// identity, a dry run that did not reproduce TRANSLATED gets the verification exit, and every
// other kind gets the general refusal exit.
int exitFor(const maker::MakeError& e) {
    using Kind = maker::MakeError::Kind;
    switch (e.kind) {
        case Kind::NotTargetDisc: return ExitForRefusedDisc(e.identity);
        case Kind::SelfCheckFailed: return kExitVerifyFailed;
        default: return kExitPathError;
    }
}

}  // namespace

int RunMakePackage(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) return ShowHelp(call, kHelp);
    const auto output = scan.value("--output", "-o");
    const auto report = scan.value("--report");
    if (scan.missingValue()) return UsageError(call, kUsage, "-o and --report need a FILE");
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    if (rest.size() != 2) return UsageError(call, kUsage, "expected ORIGINAL and TRANSLATED");
    if (!output) return UsageError(call, kUsage, "expected -o PACKAGE");

    // Inputs are checked before outputs, so a missing ORIGINAL is reported even when the output
    // arguments are also bad.
    for (const auto& input : rest)
        if (const auto refused = RefuseInputFile(call, input)) return *refused;
    if (const auto refused = RefuseOutputFile(call, *output)) return *refused;
    if (report) {
        if (const auto refused = RefuseOutputFile(call, *report)) return *refused;
    }

    const std::filesystem::path original = PathFromUtf8(rest[0]);
    const std::filesystem::path translated = PathFromUtf8(rest[1]);
    const std::filesystem::path packagePath = PathFromUtf8(*output);
    const std::filesystem::path reportPath = report ? PathFromUtf8(*report) : std::filesystem::path();
    // reportPath is empty without --report and is skipped. A package or report that is the same
    // file as either image, under any name, is refused before any claim is made.
    for (const auto& written : {packagePath, reportPath}) {
        if (!written.empty() && (IsSameFile(written, original) || IsSameFile(written, translated))) {
            call.err << "tessaly: " << QuotedPath(written) << " is one of the images; it would be overwritten\n";
            return kExitOutputIsSource;
        }
    }

    if (report) {
        // One file for both would hold whichever came last; caught before the claims below, which
        // would call it a second run.
        std::error_code error;
        // If either path cannot be resolved, error is set and the comparison is skipped, so this
        // refuses only names it resolved to the same path.
        const auto a = std::filesystem::weakly_canonical(packagePath, error);
        const auto b = error ? std::filesystem::path() : std::filesystem::weakly_canonical(reportPath, error);
        if (!error && a == b) return UsageError(call, kUsage, "-o and --report name the same file");
    }

    // Both outputs are claimed before the long work, so a second run to the same names stops here.
    PartialOutput packageOutput(packagePath);
    // Each failed claim returns at once. A failed report claim returns with the package already
    // claimed, before anything is written.
    if (const auto refused = ClaimOutput(call, packageOutput, *output)) return *refused;
    std::optional<PartialOutput> reportOutput;
    if (report) {
        reportOutput.emplace(reportPath);
        if (const auto refused = ClaimOutput(call, *reportOutput, *report)) return *refused;
    }

    try {
        // PlanPackage and FinishPackage run before WritePackageFile, so a MakeError from either
        // leaves no package bytes written.
        maker::PackagePlan plan = maker::PlanPackage(original, translated);
        const std::vector<uint8_t> package = maker::FinishPackage(plan);
        maker::WritePackageFile(packageOutput.TemporaryPath(), package);
        if (report) {
            // Like the package: a complete report, or the old one untouched.
            std::ofstream file(reportOutput->TemporaryPath(), std::ios::binary | std::ios::trunc);
            maker::WriteMakeReport(file, plan, package.size());
            file.close();
            // Checked after close, so a failure while flushing the last bytes is caught too.
            // Returning here commits neither output, so an earlier package and report stay as they
            // were.
            if (!file) {
                call.err << "tessaly: cannot write the report to '" << *report << "': it cannot be written\n";
                return kExitFileError;
            }
        }
        // The package is renamed before the report. If the report's rename then fails, the new
        // package is already in place although the report was not renamed.
        if (const auto failed = packageOutput.Commit()) {
            call.err << "tessaly: cannot rename the finished package to '" << *output << "': " << *failed << "\n";
            return kExitFileError;
        }
        if (report) {
            if (const auto failed = reportOutput->Commit()) {
                call.err << "tessaly: cannot rename the finished report to '" << *report << "': " << *failed << "\n";
                return kExitFileError;
            }
            call.out << "package written: " << *output << " (" << package.size() << " bytes); report: " << *report
                     << "\n";
        } else {
            // Without --report, the report goes to standard output only after the package is
            // committed, followed by the result line.
            maker::WriteMakeReport(call.out, plan, package.size());
            call.out << "package written: " << *output << "\n";
        }
        return kExitOk;
    } catch (const maker::MakeError& e) {
        // A failed self-check means the images were usable but the result did not reproduce
        // TRANSLATED, hence "no package written" rather than "refused".
        const bool selfCheck = e.kind == maker::MakeError::Kind::SelfCheckFailed;
        call.err << "tessaly: " << (selfCheck ? "no package written: " : "refused: ") << e.what() << "\n";
        return exitFor(e);
    } catch (const CFileException& e) {
        call.err << "tessaly: " << e.what() << "\n";
        return kExitFileError;
    }
}

}  // namespace tessaly::cli
