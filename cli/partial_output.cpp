/*
 * Writes an output under a per-process temporary name in the same folder and renames it into place
 * on Commit. The destructor deletes the temporary unless Commit succeeded.
 */
#include "cli/partial_output.h"

#include <string>
#include <system_error>

#include "platform/file_check.h"

#ifdef _WIN32
#include <process.h>
#define TESSALY_PROCESS_ID _getpid
#else
#include <unistd.h>
#define TESSALY_PROCESS_ID getpid
#endif

namespace tessaly::cli {

PartialOutput::PartialOutput(std::filesystem::path final) : m_final(std::move(final)) {
    std::string suffix = ".";
    suffix += std::to_string(TESSALY_PROCESS_ID());
    suffix += ".partial";
    // Cut so that the temporary's name is no longer than the longest name OUTPUT's may be.
    auto stem = m_final.filename().native();
    // The extra one is for the leading dot. For example, out.iso with process 4321 gives
    // .out.iso.4321.partial. A name that is too long is cut at the end of the original name, never
    // in the suffix.
    if (stem.size() + suffix.size() + 1 > kLongestFileName) stem.resize(kLongestFileName - suffix.size() - 1);
    std::filesystem::path name = ".";
    name += stem;
    name += suffix;
    m_temporary = m_final.parent_path() / name;
}

PartialOutput::~PartialOutput() {
    if (m_committed) return;
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

std::optional<std::string> PartialOutput::Commit() {
    std::error_code error;
    std::filesystem::rename(m_temporary, m_final, error);
    if (error) {
        // The message is saved first because the remove below reuses error and would overwrite it.
        const std::string reason = error.message();
        std::filesystem::remove(m_temporary, error);
        return reason;
    }
    m_committed = true;
    return std::nullopt;
}

}  // namespace tessaly::cli
