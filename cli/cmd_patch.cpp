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
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/output_options.h"
#include "cli/package_source.h"
#include "cli/terminal_progress.h"
#include "iso/disc_identity.h"
#include "package/entry_text.h"
#include "package/patch_package.h"
#include "platform/console.h"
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
    "Builds the translated image OUTPUT from SOURCE, the untouched image of the game's first disc.\n"
    "SOURCE is checked first (its product code); OUTPUT must not be SOURCE under any name, its\n"
    "volume needs room for the whole image, and an existing OUTPUT is only replaced with --force.\n"
    "Every file written is verified by CRC-32. Ctrl-C stops the build (the partial OUTPUT stays).\n"
    "An OUTPUT named *.cso (any case) is written as a CSO, a compressed image: each block is checked\n"
    "to inflate to the image's bytes before it is written. The volume still needs room for the\n"
    "whole uncompressed image.\n\n"
    "options:\n"
    "  --package FILE  use this patch package instead of the one built into the program\n"
    "  -f, --force     replace OUTPUT if it exists\n"
    "  -q, --quiet     print only the result (also when stdout is not a terminal)\n"
    "  --dry-run       do everything but write: read and rebuild every file and check its CRC-32\n"
    "  --format F      iso or cso: write this kind of image, whatever OUTPUT's name\n"
    "  --level N       CSO compression level, 1 (fastest) to 12 (smallest); default %d\n\n"
    "exit codes: 0 done, every file verified; 1 written but some files failed verification;\n"
    "            2 cancelled; 3 the build stopped (message says why); 4 read/write error;\n"
    "            5 other error; 11-14 SOURCE is not the right disc; 20 OUTPUT is SOURCE;\n"
    "            21 not enough free space; 22 OUTPUT exists (use --force); 30 corrupt package;\n"
    "            64 usage error\n";

class CommandLineBuild : public BuildContext {
public:
    CommandLineBuild(std::filesystem::path source, std::filesystem::path output, PatchPackage& package,
                     bool dryRun, const OutputChoice& choice, bool showProgress, uint64_t totalBytes)
        : m_source(std::move(source)),
          m_output(std::move(output)),
          m_package(package),
          m_dryRun(dryRun),
          m_choice(choice) {
        if (showProgress) m_progress = std::make_unique<TerminalProgress>(stdout, totalBytes);
    }

    std::filesystem::path SourcePath() const override { return m_source; }
    std::filesystem::path OutputPath() const override { return m_output; }
    PatchPackage& Package() override { return m_package; }
    std::atomic<bool>& CancelFlag() override { return m_cancel; }
    bool DryRun() const override { return m_dryRun; }
    OutputChoice Output() const override { return m_choice; }

    void ReportProgress(uint32_t perMille) override {
        if (m_progress) m_progress->Update(perMille);
    }
    void BuildComplete(JobResult result, int messageId) override {
        m_result = result;
        m_messageId = messageId;
        m_completed = true;
    }
    void FileMismatch(uint32_t entryIndex, uint32_t expectedCrc, uint32_t actualCrc) override {
        m_mismatches.push_back({entryIndex, expectedCrc, actualCrc});
    }
    void ImageWritten(uint64_t imageBytes, uint32_t /*imageCrc*/) override { m_imageBytes = imageBytes; }
    void OutputWritten(uint64_t fileBytes) override { m_outputBytes = fileBytes; }

    struct Mismatch {
        uint32_t entry;
        uint32_t expected;
        uint32_t actual;
    };

    std::atomic<bool> m_cancel{false};
    JobResult m_result = JobResult::Cancelled;
    int m_messageId = 0;
    bool m_completed = false;
    std::vector<Mismatch> m_mismatches;
    std::unique_ptr<TerminalProgress> m_progress;
    uint64_t m_imageBytes = 0;
    std::optional<uint64_t> m_outputBytes;

private:
    std::filesystem::path m_source;
    std::filesystem::path m_output;
    PatchPackage& m_package;
    bool m_dryRun;
    OutputChoice m_choice;
};

void printMismatches(const Invocation& call, const CommandLineBuild& build, const PatchPackage& package) {
    if (build.m_mismatches.empty()) return;
    call.out << "files that failed verification:\n";
    bool fromSource = false;
    for (const auto& m : build.m_mismatches) {
        const PatchEntry& e = package.entries[m.entry];
        call.out << "  " << EntryName(e) << ": " << Crc32MismatchText(m.expected, m.actual) << "\n";
        // A stored file comes from the package alone: its mismatch says nothing about the source.
        if (m.entry == 0 || e.mode != static_cast<uint32_t>(EntryMode::Stored)) fromSource = true;
    }
    if (!fromSource) {
        call.out << "These files are stored in the patch package itself: the package is damaged.\n";
        return;
    }
    call.out << "The source image is most likely a bad or modified dump of the disc: the files above do not\n"
                "have the contents this patch was made for. Make a new dump of the original disc and try again.\n";
}

// A CSO's own size beside the image's: what the compression saved.
void printCsoSize(const Invocation& call, const CommandLineBuild& build, const OutputChoice& choice) {
    if (choice.format != OutputFormat::Cso || !build.m_outputBytes || build.m_imageBytes == 0) return;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f", 100.0 * static_cast<double>(*build.m_outputBytes) /
                                                       static_cast<double>(build.m_imageBytes));
    call.out << "CSO: " << *build.m_outputBytes << " bytes, " << percent << " % of the image's "
             << build.m_imageBytes << " bytes\n";
}

// The exit code when SOURCE is not the target disc (the reason printed), nothing when it is.
std::optional<int> refuseSource(const Invocation& call, const std::filesystem::path& sourcePath) {
    DiscIdentity identity = DiscIdentity::Unrecognised;
    try {
        identity = identifyDisc(sourcePath);
    } catch (const CFileException& e) {
        call.err << "tessaly: " << e.what() << "\n";
    }
    if (identity == DiscIdentity::Target) return std::nullopt;
    call.out << MessageUtf8(RefusalMessageFor(identity)) << "\n";
    return ExitForRefusedDisc(identity);
}

// The exit code when OUTPUT cannot take the image (the reason printed), nothing when it can.
// `shown` is OUTPUT as the user typed it.
std::optional<int> refuseOutput(const Invocation& call, const std::filesystem::path& sourcePath,
                                const std::filesystem::path& outputPath, const std::string& shown, bool force,
                                const PatchPackage& package) {
    if (IsSameFile(sourcePath, outputPath)) {
        call.out << MessageUtf8(kMsgOutputIsSource) << "\n";
        return kExitOutputIsSource;
    }
    std::error_code error;
    const bool exists = std::filesystem::exists(outputPath, error);
    // A replaced output gives its own space back.
    uint64_t reclaimed = 0;
    if (exists && force && std::filesystem::is_regular_file(outputPath, error))
        reclaimed = static_cast<uint64_t>(std::filesystem::file_size(outputPath, error));
    if (error) reclaimed = 0;
    const auto available = AvailableBytesFor(outputPath);
    // When the volume cannot be asked, the build's own space reservation decides.
    if (available && *available + reclaimed < RequiredFreeBytes(package)) {
        call.out << MessageUtf8(kMsgNotEnoughSpace) << "\n";
        return kExitNoSpace;
    }
    if (exists && !force) {
        call.err << "tessaly: '" << shown << "' already exists; use --force to replace it\n";
        return kExitOutputExists;
    }
    return std::nullopt;
}

// Runs the build on a worker thread (Ctrl-C cancels it), prints how it ended and returns the
// exit code.
int runBuild(const Invocation& call, const std::filesystem::path& sourcePath, const std::filesystem::path& outputPath,
             PatchPackage& package, bool dryRun, const OutputChoice& choice, bool showProgress) {
    CommandLineBuild build(sourcePath, outputPath, package, dryRun, choice, showProgress, RequiredFreeBytes(package));
    InstallInterruptFlag(&build.m_cancel);
    uint32_t exitCode = 0;
    std::thread worker([&] { exitCode = BuildThreadProc(&build); });
    worker.join();
    InstallInterruptFlag(nullptr);
    if (build.m_progress) build.m_progress->Finish();

    if (!build.m_completed) {
        call.out << MessageUtf8(kMsgCancelled) << "\n";
        return kExitCancelled;
    }
    printMismatches(call, build, package);
    if (dryRun && build.m_result == JobResult::Ok)
        call.out << "dry run: every file of the new image was built and verified; nothing was written\n";
    else if (dryRun && build.m_result == JobResult::VerifyFailed)
        call.out << "dry run: this source would give an image that fails verification; nothing was written\n";
    else
        call.out << MessageUtf8(OutcomeMessagesFor(build.m_result, build.m_messageId).text) << "\n";
    printCsoSize(call, build, choice);
    return static_cast<int>(exitCode);
}

}  // namespace

int RunPatch(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) {
        char help[4096];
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
    if (rest.size() != (dryRun ? 1u : 2u))
        return UsageError(call, kUsage, dryRun ? "expected SOURCE" : "expected SOURCE and OUTPUT");

    const auto choice = ChooseOutput(format, level, dryRun ? std::filesystem::path() : PathFromUtf8(rest[1]));
    if (const auto* problem = std::get_if<std::string>(&choice)) return UsageError(call, kUsage, *problem);

    PackageSource source;
    PatchPackage package;
    if (const auto failed = LoadCommandPackage(call, packageFile, source, package)) return *failed;

    const std::filesystem::path sourcePath = PathFromUtf8(rest[0]);
    const std::filesystem::path outputPath = dryRun ? std::filesystem::path() : PathFromUtf8(rest[1]);
    if (const auto refused = refuseSource(call, sourcePath)) return *refused;
    if (!dryRun) {
        if (const auto refused = refuseOutput(call, sourcePath, outputPath, rest[1], force, package)) return *refused;
    }
    return runBuild(call, sourcePath, outputPath, package, dryRun, std::get<OutputChoice>(choice),
                    !quiet && IsTerminal(stdout));
}

}  // namespace tessaly::cli
