#pragma once
// An output written under a temporary name in its own folder and renamed over the final name
// only when it is complete, so a failed, cancelled or killed run never leaves a half-written file
// under the name the user chose, and an existing file stays as it was until then.
//
// The temporary's name comes from the final name alone, so the next run to the same output finds
// what a killed run left; the run writing it holds a FileClaim on it, so that next run can tell
// a leftover (taken over and emptied) from a run still writing (left alone).

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_claim.h"

namespace tessaly {

class PartialOutput {
public:
    enum class Claim { Ready, InUse, Failed };

    // ".NAME.partial" beside `final`: hidden and recognisable.
    explicit PartialOutput(std::filesystem::path final);
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;
    // Removes the temporary unless it was committed.
    ~PartialOutput();

    // Takes the temporary for this run, before anything is written: Ready (a leftover of a run
    // that ended without cleaning up is emptied), InUse (another running process is writing it:
    // nothing is touched), or Failed with the system's reason.
    Claim TakeTemporary(std::string& reason);

    const std::filesystem::path& FinalPath() const { return m_final; }
    const std::filesystem::path& TemporaryPath() const { return m_temporary; }
    // Renames the temporary over the final name; the system's reason when that fails (the
    // temporary is then removed).
    std::optional<std::string> Commit();

private:
    std::filesystem::path m_final;
    std::filesystem::path m_temporary;
    FileClaim m_claim;
    bool m_committed = false;
};

}  // namespace tessaly
