/*
 * Stands in for the build's host: it loads one package file, runs the job synchronously and
 * records each report, completion and mismatch for the test.
 */
#include "support/build_double.h"

#include "builder/image_build_job.h"
#include "support/temp_dir.h"

namespace tessaly::test {

BuildDouble::BuildDouble(std::filesystem::path source, std::filesystem::path output,
                         const std::filesystem::path& packageFile)
    : m_source(std::move(source)), m_output(std::move(output)), m_bytes(ReadFileBytes(packageFile)) {
    // Loaded only after m_bytes is filled, because the package refers to those bytes.
    m_package.load(m_bytes.data(), m_bytes.size());
}

void BuildDouble::ReportProgress(uint32_t perMille) {
    reports.push_back(perMille);
    // Compared after recording, so cancelAtReport = 2 raises the flag during the second report.
    if (cancelAtReport && reports.size() == *cancelAtReport) m_cancel = true;
    if (onReport) onReport(perMille);
}

void BuildDouble::BuildComplete(JobResult result, int messageId) {
    completions.push_back({result, messageId});
    if (onComplete) onComplete(result, messageId);
}

void BuildDouble::FileMismatch(uint32_t entryIndex, uint32_t, uint32_t) { mismatches.insert(entryIndex); }

uint32_t BuildDouble::Run() { return BuildThreadProc(this); }

uint32_t BuildDouble::EntryIndex(std::string_view path) const {
    // Entries run from 1 to entryCount inclusive, which leaves 0 for not found.
    for (uint32_t i = 1; i <= m_package.entryCount; ++i)
        if (path == m_package.entries[i].path) return i;
    return 0;
}

}  // namespace tessaly::test
