/*
 * Implements the patch command, either a real run or a dry run. RunPatch parses the options, lets
 * ChooseOutput pick ISO or CSO and the level, loads the package, and refuses a SOURCE that is not
 * the untouched target disc. For a real run it also claims and checks OUTPUT through a
 * PartialOutput. runBuild then hands a CommandLineBuild to BuildThreadProc on a worker thread; the
 * build reports back only through that object's overrides, which fill its public fields. After the
 * thread ends, those fields decide whether the temporary image is renamed to OUTPUT or discarded
 * and what is printed, and BuildThreadProc's code is the exit code except where runBuild picks
 * another.
 */
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "builder/image_build_job.h"
#include "builder/outcome_messages.h"
#include "builder/output_checks.h"
#include "builder/source_check.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/file_arguments.h"
#include "cli/output_options.h"
#include "cli/package_source.h"
#include "cli/refused_source.h"
#include "cli/terminal_progress.h"
#include "iso/disc_identity.h"
#include "package/entry_text.h"
#include "package/patch_package.h"
#include "platform/console.h"
#include "platform/fault_injection.h"
#include "platform/file_identity.h"
#include "platform/text.h"
#include "resources/messages.h"

namespace tessaly::cli {

namespace {

constexpr const char* kUsage = "tessaly patch [--package FILE] [-f|--force] [-q|--quiet] [--format iso|cso] [--level N]\n"
                               "                     SOURCE OUTPUT\n"
                               "       tessaly patch --dry-run [--package FILE] SOURCE";
constexpr const char* kHelp =
    "tessaly patch [--package FILE] [-f|--force] [-q|--quiet] [--format iso|cso] [--level N] SOURCE OUTPUT\n"
    "tessaly patch --dry-run [--package FILE] [-q|--quiet] SOURCE\n\n"
    "Builds the translated image OUTPUT from SOURCE, the untouched image of the game's first disc\n"
    "(an ISO, or a CSO, ZSO or DAX compressed image: told by its first bytes, not its name).\n"
    "SOURCE is checked first (its product code; a line says why it is refused); OUTPUT must not be\n"
    "SOURCE or the package under any name, nor a folder; its folder needs room for the whole new\n"
    "image (an existing OUTPUT stays until the new one is complete), and an existing OUTPUT is only\n"
    "replaced with --force. Every file written is verified by CRC-32. The image is written to\n"
    "'.OUTPUT.partial' beside OUTPUT and renamed to OUTPUT when it is complete; Ctrl-C or any failure\n"
    "removes it, and the next run removes one that a killed run left. While one run writes OUTPUT,\n"
    "another to the same OUTPUT is refused. At the end: OUTPUT's path, its size and the image's CRC-32.\n"
    "An OUTPUT named *.cso (any case) is written as a CSO, a compressed image: each block is checked\n"
    "to inflate to the image's bytes before it is written. Its folder still needs room for the\n"
    "whole uncompressed image.\n\n"
    "options:\n"
    "  --package FILE  use this patch package instead of the one built into the program\n"
    "  -f, --force     replace OUTPUT if it exists\n"
    "  -q, --quiet     print only the result line (no progress, no summary)\n"
    "  --dry-run       do everything but write: read and rebuild every file and check its CRC-32\n"
    "  --format F      iso or cso: write this kind of image, whatever OUTPUT's name\n"
    "  --level N       CSO compression level, 1 (fastest) to 12 (smallest); default %d\n\n"
    "exit codes: 0 done, every file verified; 1 written but some files failed verification;\n"
    "            2 cancelled; 3 the build stopped (message says why); 4 read/write error;\n"
    "            5 other error; 6 a file argument cannot be used (missing, folder, unreadable...);\n"
    "            11-14 SOURCE is not the right disc (or already translated); 20 OUTPUT is an input;\n"
    "            21 not enough free space; 22 OUTPUT exists (use --force); 23 another run is\n"
    "            writing OUTPUT; 30 corrupt package; 64 usage error\n";

// The BuildContext the build job sees: the getters give it its inputs and the overrides record
// what it reports. The public fields are read by runBuild and the printers only after the worker
// thread has been joined.
class CommandLineBuild : public BuildContext {
public:
    CommandLineBuild(std::filesystem::path source, std::filesystem::path output, PatchPackage& package,
                     bool dryRun, const OutputChoice& choice, bool showProgress, uint64_t totalBytes)
        : m_source(std::move(source)),
          m_output(std::move(output)),
          m_package(package),
          m_dryRun(dryRun),
          m_choice(choice) {
        // Without shown progress there is no progress object at all; ReportProgress and runBuild
        // both check for null.
        if (showProgress) m_progress = std::make_unique<TerminalProgress>(stdout, totalBytes);
    }

    std::filesystem::path SourcePath() const override { return m_source; }
    std::filesystem::path OutputPath() const override { return m_output; }
    PatchPackage& Package() override { return m_package; }
    std::atomic<bool>& CancelFlag() override { return m_cancel; }
    bool DryRun() const override { return m_dryRun; }
    OutputChoice Output() const override { return m_choice; }

    // perMille runs up to 1000. In a real build, once half is reached, FaultInjection gets a pause
    // point named "writing"; a dry run never pauses there.
    void ReportProgress(uint32_t perMille) override {
        if (perMille >= kHalfWrittenPerMille && !m_dryRun) FaultInjection::PauseAt("writing");
        if (m_progress) m_progress->Update(perMille);
    }
    // The only place m_completed is set. If the build never calls it, runBuild reports the run as
    // cancelled whatever m_result holds.
    void BuildComplete(JobResult result, int messageId) override {
        m_result = result;
        m_messageId = messageId;
        m_completed = true;
    }
    // Called for each file whose CRC-32 did not match; every call is kept, so all failures are
    // listed, not only the first.
    void FileMismatch(uint32_t entryIndex, uint32_t expectedCrc, uint32_t actualCrc) override {
        m_mismatches.push_back({entryIndex, expectedCrc, actualCrc});
    }
    void ImageWritten(uint64_t imageBytes, uint32_t imageCrc) override {
        m_imageBytes = imageBytes;
        m_imageCrc = imageCrc;
    }
    void FailureText(const char* what) override { m_failure = what; }
    // Stays empty unless the build reports the output file's size, and printCsoSize then prints
    // nothing.
    void OutputWritten(uint64_t fileBytes) override { m_outputBytes = fileBytes; }

    struct Mismatch {
        uint32_t entry;
        uint32_t expected;
        uint32_t actual;
    };

    // Installed as the interrupt flag for the length of the build, so Ctrl-C and the other signals
    // set it and the build sees it through CancelFlag.
    std::atomic<bool> m_cancel{false};
    // Starts as Cancelled with m_completed false, so a build that ends without BuildComplete reads
    // as cancelled.
    JobResult m_result = JobResult::Cancelled;
    int m_messageId = 0;
    bool m_completed = false;
    std::vector<Mismatch> m_mismatches;
    std::unique_ptr<TerminalProgress> m_progress;
    uint64_t m_imageBytes = 0;
    uint32_t m_imageCrc = 0;
    std::string m_failure;
    std::optional<uint64_t> m_outputBytes;

private:
    // Half of the 0 to 1000 progress scale.
    static constexpr uint32_t kHalfWrittenPerMille = 500;
    std::filesystem::path m_source;
    std::filesystem::path m_output;
    PatchPackage& m_package;
    bool m_dryRun;
    OutputChoice m_choice;
};

// Lists every failed file, then says which side is at fault. If each failure is index 0 or a
// Stored entry, only the package can be wrong; one copied or rebuilt file among them blames the
// source image instead. For example, failures in entry 0 and a stored entry 5 blame the package;
// add a copied entry 7 and the source is blamed.
void printMismatches(const Invocation& call, const CommandLineBuild& build, const PatchPackage& package) {
    if (build.m_mismatches.empty()) return;
    call.out << "files that failed verification:\n";
    bool fromSource = false;
    for (const auto& m : build.m_mismatches) {
        const PatchEntry& e = package.entries[m.entry];
        call.out << "  " << EntryName(e) << ": " << Crc32MismatchText(m.expected, m.actual) << "\n";
        // Stored files and the header sectors come from the package alone; a copied or rebuilt
        // file is the only thing the source can spoil (a copied file of another size also moves
        // the header's records, and then fails itself).
        if (m.entry != 0 && e.mode != static_cast<uint32_t>(EntryMode::Stored)) fromSource = true;
    }
    if (!fromSource) {
        call.out << "Only files that the patch package holds itself failed (every file copied from the source\n"
                    "matched): the package is damaged. Get the patch again; the source image is fine.\n";
        return;
    }
    call.out << "The source image is most likely a bad or modified dump of the disc: the files above do not\n"
                "have the contents this patch was made for. Make a new dump of the original disc and try again.\n";
}

// The end of a build that wrote an image: where it is, its size and the CRC-32 users compare
// with a published one.
void printSummary(const Invocation& call, const std::string& shown, const CommandLineBuild& build) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", build.m_imageCrc);
    // MiB are rounded to nearest by adding half a MiB before dividing: 1572864 bytes (1.5 MiB)
    // gives (1572864 + 524288) / 1048576 = 2.
    call.out << "written: " << shown << "\n"
             << "size:    " << build.m_imageBytes << " bytes (" << (build.m_imageBytes + (1 << 19)) / (1 << 20)
             << " MiB)\n"
             << "CRC-32:  " << crc << "\n";
}

// A CSO's own size beside the image's: what the compression saved.
void printCsoSize(const Invocation& call, const CommandLineBuild& build, const OutputChoice& choice) {
    // Prints only for a CSO whose file size was reported and a non-empty image, which also rules
    // out dividing by zero; 350000000 bytes of a 700000000-byte image print 50.0 %.
    if (choice.format != OutputFormat::Cso || !build.m_outputBytes || build.m_imageBytes == 0) return;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f", 100.0 * static_cast<double>(*build.m_outputBytes) /
                                                       static_cast<double>(build.m_imageBytes));
    call.out << "CSO: " << *build.m_outputBytes << " bytes, " << percent << " % of the image's "
             << build.m_imageBytes << " bytes\n";
}

// The exit code when SOURCE is not the untouched target disc (the reasons printed), nothing when
// it is.
std::optional<int> refuseSource(const Invocation& call, const std::string& shown, const PatchPackage& package) {
    // The package lets CheckSource recognise an image that already carries the package's header
    // sectors as translated rather than untouched.
    const SourceVerdict verdict = CheckSource(PathFromUtf8(shown), package);
    if (verdict.Accepted()) return std::nullopt;
    return PrintRefusedSource(call, shown, verdict);
}

// The exit code when OUTPUT cannot take the image (the reason printed), nothing when it can.
// `shown` is OUTPUT as the user typed it.
std::optional<int> refuseOutput(const Invocation& call, const std::filesystem::path& sourcePath,
                                const std::optional<std::string>& packageFile, const std::string& shown, bool force,
                                const PatchPackage& package, PartialOutput& partial) {
    // The checks run in this order: an unusable argument, OUTPUT being SOURCE, OUTPUT being the
    // package file, the claim, free space, then an existing OUTPUT without --force. The first
    // check that fails decides the exit code.
    if (const auto refused = RefuseOutputFile(call, shown)) return refused;
    const std::filesystem::path outputPath = PathFromUtf8(shown);
    if (IsSameFile(sourcePath, outputPath)) {
        call.err << MessageUtf8(kMsgOutputIsSource) << "\n";
        call.err << "tessaly: '" << shown << "' is SOURCE; choose another OUTPUT\n";
        return kExitOutputIsSource;
    }
    // Only a --package file is compared; the embedded package has no file that OUTPUT could
    // overwrite.
    if (packageFile && IsSameFile(PathFromUtf8(*packageFile), outputPath)) {
        call.err << "tessaly: '" << shown << "' is the patch package; choose another OUTPUT\n";
        return kExitOutputIsSource;
    }
    // Claimed before anything else is decided, so two runs starting together cannot both go on;
    // what a killed run left no longer counts against the free space.
    if (const auto refused = ClaimOutput(call, partial, shown)) return refused;
    std::error_code error;
    // A link counts as existing even when it leads nowhere: the finished image replaces it.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(outputPath, error));
    // The new image is written beside an existing OUTPUT, which stays until the image is whole:
    // the space it holds is not counted. When the volume cannot be asked, the build's own space
    // reservation decides.
    const auto available = AvailableBytesFor(outputPath);
    // The check is skipped when AvailableBytesFor gives nothing. Free space is tested before
    // existence, so a full folder is reported even when --force is missing.
    if (available && *available < RequiredFreeBytes(package)) {
        call.err << MessageUtf8(kMsgNotEnoughSpace) << "\n";
        call.err << "tessaly: '" << shown << "': its folder has " << *available << " bytes free; the image needs "
                 << RequiredFreeBytes(package) << "\n";
        return kExitNoSpace;
    }
    if (exists && !force) {
        call.err << "tessaly: '" << shown << "' already exists; use --force to replace it\n";
        return kExitOutputExists;
    }
    return std::nullopt;
}

// Runs the build on a worker thread (Ctrl-C, SIGTERM, SIGHUP or the console closing cancel it),
// prints how it ended and returns the exit code. `shown` is OUTPUT as typed; empty in a dry run.
int runBuild(const Invocation& call, const std::filesystem::path& sourcePath, const std::string& shown,
             std::optional<PartialOutput>& partial, PatchPackage& package, const OutputChoice& choice, bool quiet) {
    // A dry run is marked by having no PartialOutput, and the build then gets an empty output
    // path.
    const bool dryRun = !partial;
    CommandLineBuild build(sourcePath, partial ? partial->TemporaryPath() : std::filesystem::path(), package, dryRun,
                           choice, !quiet && IsTerminal(stdout), RequiredFreeBytes(package));
    InstallInterruptFlag(&build.m_cancel);
    uint32_t exitCode = 0;
    // The calling thread blocks in join at once, so the fields the callbacks fill are read only
    // after the build has ended.
    std::thread worker([&] { exitCode = BuildThreadProc(&build); });
    worker.join();
    // What a cancelled or failed build wrote goes before the interrupt flag does.
    const bool imageWhole =
        build.m_completed && (build.m_result == JobResult::Ok || build.m_result == JobResult::VerifyFailed);
    if (!imageWhole) partial.reset();
    InstallInterruptFlag(nullptr);
    if (build.m_progress) build.m_progress->Finish();

    // A build that never reported completion is treated as cancelled, whatever BuildThreadProc
    // returned.
    if (!build.m_completed) {
        call.err << MessageUtf8(kMsgCancelled) << "\n";
        return kExitCancelled;
    }
    printMismatches(call, build, package);
    if (dryRun && build.m_result == JobResult::Ok) {
        call.out << "dry run: every file of the new image was built and verified; nothing was written\n";
    } else if (dryRun && build.m_result == JobResult::VerifyFailed) {
        call.out << "dry run: this source would give an image that fails verification; nothing was written\n";
    } else if (!imageWhole) {
        call.err << MessageUtf8(OutcomeMessagesFor(build.m_result, build.m_messageId).text) << "\n";
        if (!build.m_failure.empty()) call.err << "tessaly: " << build.m_failure << "\n";
        if (!dryRun) call.err << "tessaly: nothing was written to '" << shown << "'\n";
        // The output's space could not be reserved (a full disk, a file-size limit): a write error.
        if (build.m_result == JobResult::PathError && build.m_messageId == kMsgCannotCreateOutput &&
            !build.m_failure.empty())
            return kExitFileError;
    } else {
        // Reached only in a real run with a whole image: finished dry runs are handled above and
        // any other ending fails imageWhole, so partial is set here.
        if (const auto failed = partial->Commit()) {
            call.err << "tessaly: cannot rename the finished image to '" << shown << "': " << *failed << "\n";
            return kExitFileError;
        }
        call.out << MessageUtf8(OutcomeMessagesFor(build.m_result, build.m_messageId).text) << "\n";
        if (!quiet) {
            printSummary(call, shown, build);
            printCsoSize(call, build, choice);
        }
    }
    // Every other ending passes on BuildThreadProc's code.
    return static_cast<int>(exitCode);
}

}  // namespace

int RunPatch(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) {
        char help[4096];
        // kHelp is a format string whose one %d takes cso::kDefaultLevel.
        std::snprintf(help, sizeof help, kHelp, cso::kDefaultLevel);
        return ShowHelp(call, help);
    }
    const bool force = scan.flag("--force", "-f");
    const bool quiet = scan.flag("--quiet", "-q");
    const bool dryRun = scan.flag("--dry-run");
    const auto packageFile = scan.value("--package");
    const auto format = scan.value("--format");
    const auto level = scan.value("--level");
    if (scan.missingValue()) return UsageError(call, kUsage, "--package, --format and --level need a value");
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    // A dry run takes SOURCE alone; a real run needs SOURCE and OUTPUT.
    if (rest.size() != (dryRun ? 1u : 2u))
        return UsageError(call, kUsage, dryRun ? "expected SOURCE" : "expected SOURCE and OUTPUT");

    // ChooseOutput returns either an error text or an OutputChoice. A dry run passes an empty
    // path, as it has no OUTPUT name to take the format from.
    const auto choice = ChooseOutput(format, level, dryRun ? std::filesystem::path() : PathFromUtf8(rest[1]));
    if (const auto* problem = std::get_if<std::string>(&choice)) return UsageError(call, kUsage, *problem);

    PackageSource source;
    PatchPackage package;
    // Loaded before SOURCE is checked, since the check compares SOURCE with this package.
    if (const auto failed = LoadCommandPackage(call, packageFile, source, package)) return *failed;

    if (const auto refused = refuseSource(call, rest[0], package)) return *refused;
    std::optional<PartialOutput> partial;
    if (!dryRun) {
        // The PartialOutput exists only for a real run, and its presence is what runBuild reads as
        // "not a dry run".
        partial.emplace(PathFromUtf8(rest[1]));
        if (const auto refused =
                refuseOutput(call, PathFromUtf8(rest[0]), packageFile, rest[1], force, package, *partial))
            return *refused;
    }
    // A dry run passes an empty name, which runBuild prints only in a real run.
    return runBuild(call, PathFromUtf8(rest[0]), dryRun ? std::string() : rest[1], partial, package,
                    std::get<OutputChoice>(choice), quiet);
}

}  // namespace tessaly::cli
