/*
 * Derives a temporary path beside the final one, claims it for this run, and then either renames
 * it over the final name or deletes it on destruction. TakeTemporary must return Ready before
 * anything is written. Commit comes once the output is whole, and m_committed then keeps the
 * destructor from removing anything. The FileClaim is what lets a later run tell a leftover from a
 * file another process is still writing.
 */
#include "platform/partial_output.h"

#include <string>
#include <system_error>

#include "platform/fault_injection.h"
#include "platform/file_check.h"

namespace tessaly {

PartialOutput::PartialOutput(std::filesystem::path final) : m_final(std::move(final)) {
    const std::string suffix = ".partial";
    // Cut so that the temporary's name is no longer than the longest name OUTPUT's may be.
    auto stem = m_final.filename().native();
    // The 1 is the leading dot. With a limit of 255, a 250-character name gives 1 + 250 + 8 = 259,
    // so the stem is cut to 246 and the full name is exactly 255.
    if (stem.size() + suffix.size() + 1 > kLongestFileName) stem.resize(kLongestFileName - suffix.size() - 1);
    std::filesystem::path name = ".";
    name += stem;
    name += suffix;
    m_temporary = m_final.parent_path() / name;
}

PartialOutput::~PartialOutput() {
    // Removed while still claimed, so no other run takes it over between the two.
    if (!m_committed && m_claim.Held()) {
        std::error_code ignored;
        std::filesystem::remove(m_temporary, ignored);
    }
}

PartialOutput::Claim PartialOutput::TakeTemporary(std::string& reason) {
    switch (m_claim.Claim(m_temporary, reason)) {
        case FileClaim::Outcome::HeldElsewhere: return Claim::InUse;
        case FileClaim::Outcome::Failed: return Claim::Failed;
        case FileClaim::Outcome::Claimed: break;
    }
    if (!m_claim.Empty()) {
        reason = "what an earlier run left in it cannot be removed";
        return Claim::Failed;
    }
    FaultInjection::PauseAt("claimed");
    return Claim::Ready;
}

std::optional<std::string> PartialOutput::Commit() {
    FaultInjection::PauseAt("renaming");
    std::error_code error;
    std::filesystem::rename(m_temporary, m_final, error);
    if (error) {
        const std::string reason = error.message();
        // The reason is saved first because remove reuses `error` and would overwrite the rename's
        // message.
        std::filesystem::remove(m_temporary, error);
        return reason;
    }
    m_committed = true;
    FaultInjection::PauseAt("renamed");
    return std::nullopt;
}

}  // namespace tessaly
