/*
 * Collects a browser build's results into one BuildOutcome that the caller reads after the build
 * returns, and posts each changed progress value to the worker's script as a 'progress' message.
 * Only progress is posted during the build; the outcome fields are just stored.
 */
#include "web/core/web_build_context.h"

#include <emscripten.h>

#include <utility>

#include "builder/outcome_messages.h"

namespace tessaly::web {

namespace {

// clang-format off
EM_JS(void, tessaly_post_progress, (uint32_t perMille), {
    Module.tessalyReport({ type: 'progress', perMille: perMille });
});
// clang-format on

}  // namespace

WebBuildContext::WebBuildContext(std::filesystem::path source, std::filesystem::path output, PatchPackage& package,
                                 OutputChoice choice)
    : m_source(std::move(source)), m_output(std::move(output)), m_package(package), m_choice(choice) {}

void WebBuildContext::ReportProgress(uint32_t perMille) {
    // m_lastPerMille starts at -1, so the first report, even 0, is always posted; repeated values
    // such as 412 then 412 post once.
    if (perMille == m_lastPerMille) return;
    m_lastPerMille = perMille;
    tessaly_post_progress(perMille);
}

void WebBuildContext::BuildComplete(JobResult result, int messageId) {
    m_outcome.result = result;
    // Keeps the text id that OutcomeMessagesFor picks, not the raw messageId passed in.
    m_outcome.messageId = OutcomeMessagesFor(result, messageId).text;
}

void WebBuildContext::ImageWritten(uint64_t imageBytes, uint32_t imageCrc) {
    m_outcome.imageBytes = imageBytes;
    m_outcome.imageCrc = imageCrc;
}

void WebBuildContext::OutputWritten(uint64_t fileBytes) { m_outcome.outputBytes = fileBytes; }

void WebBuildContext::FailureText(const char* what) { m_outcome.failureText = what; }

}  // namespace tessaly::web
