#pragma once
// The one stand-in for whoever runs a build (the window or the command line) in the tests: it
// loads a package file, records every report, completion and mismatch the job makes, and lets a
// test act inside a report or at the completion.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/build_context.h"
#include "package/patch_package.h"

namespace tessaly::test {

class BuildDouble : public BuildContext {
public:
    BuildDouble(std::filesystem::path source, std::filesystem::path output, const std::filesystem::path& packageFile);
    BuildDouble(const BuildDouble&) = delete;
    BuildDouble& operator=(const BuildDouble&) = delete;

    std::filesystem::path SourcePath() const override { return m_source; }
    std::filesystem::path OutputPath() const override { return m_output; }
    PatchPackage& Package() override { return m_package; }
    std::atomic<bool>& CancelFlag() override { return m_cancel; }
    void ReportProgress(uint32_t perMille) override;
    void BuildComplete(JobResult result, int messageId) override;
    void FileMismatch(uint32_t entryIndex, uint32_t expectedCrc, uint32_t actualCrc) override;
    void ImageWritten(uint64_t imageBytes, uint32_t imageCrc) override { imageWritten.emplace(imageBytes, imageCrc); }
    OutputChoice Output() const override { return outputChoice; }
    void OutputWritten(uint64_t fileBytes) override { outputWritten = fileBytes; }

    // The job on the calling thread, through its thread entry; returns the entry's exit code.
    uint32_t Run();
    // The loader's number of the entry for `path`; 0 when the package has none.
    uint32_t EntryIndex(std::string_view path) const;

    std::vector<uint32_t> reports;
    std::vector<std::pair<JobResult, int>> completions;
    std::set<uint32_t> mismatches;  // entry numbers
    std::optional<std::pair<uint64_t, uint32_t>> imageWritten;  // size and CRC-32
    std::optional<uint64_t> outputWritten;                      // the output file's size
    OutputChoice outputChoice;                                  // what the job writes

    std::optional<size_t> cancelAtReport;            // raise the flag inside this report (1-based)
    std::function<void(uint32_t)> onReport;          // inside each report, after it is recorded
    std::function<void(JobResult, int)> onComplete;  // inside the completion, after it is recorded

    std::filesystem::path m_source, m_output;
    std::vector<uint8_t> m_bytes;  // the package file; the loaded package points into it
    PatchPackage m_package;
    std::atomic<bool> m_cancel{false};
};

}  // namespace tessaly::test
