#pragma once
// The build's context in the browser worker: the paths the worker registered with the file layer,
// the loaded package, and progress and the outcome handed to the worker's script. The page stops
// a build by ending the worker, so the cancel flag is never raised.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "builder/build_context.h"

namespace tessaly::web {

// What the worker reports in its 'done' message.
struct BuildOutcome {
    JobResult result = JobResult::OtherError;
    int messageId = 0;  // the text of the outcome (kMsgBuildOk, kMsgReadWriteError, ...)
    std::string failureText;
    uint64_t imageBytes = 0;
    uint32_t imageCrc = 0;
    uint64_t outputBytes = 0;
};

class WebBuildContext : public BuildContext {
public:
    WebBuildContext(std::filesystem::path source, std::filesystem::path output, PatchPackage& package,
                    OutputChoice choice);

    std::filesystem::path SourcePath() const override { return m_source; }
    std::filesystem::path OutputPath() const override { return m_output; }
    PatchPackage& Package() override { return m_package; }
    std::atomic<bool>& CancelFlag() override { return m_cancel; }
    OutputChoice Output() const override { return m_choice; }

    // Posts the value only when it changed: every message costs the page a task.
    void ReportProgress(uint32_t perMille) override;
    void BuildComplete(JobResult result, int messageId) override;
    void ImageWritten(uint64_t imageBytes, uint32_t imageCrc) override;
    void OutputWritten(uint64_t fileBytes) override;
    void FailureText(const char* what) override;

    const BuildOutcome& Outcome() const { return m_outcome; }

private:
    const std::filesystem::path m_source;
    const std::filesystem::path m_output;
    PatchPackage& m_package;
    const OutputChoice m_choice;
    std::atomic<bool> m_cancel{false};
    int64_t m_lastPerMille = -1;
    BuildOutcome m_outcome;
};

}  // namespace tessaly::web
