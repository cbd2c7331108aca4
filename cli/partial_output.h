#pragma once
// An output written under a temporary name in its own folder and renamed over the final name
// only when it is complete, so a failed or cancelled build never leaves a half-written file
// under the name the user chose, and an existing file stays as it was until then.

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly::cli {

class PartialOutput {
public:
    // ".NAME.<process id>.partial" beside `final`: hidden, recognisable, and not shared with
    // another run writing the same name.
    explicit PartialOutput(std::filesystem::path final);
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;
    // Removes the temporary unless it was committed.
    ~PartialOutput();

    const std::filesystem::path& TemporaryPath() const { return m_temporary; }
    // Renames the temporary over the final name; the system's reason when that fails (the
    // temporary is then removed).
    std::optional<std::string> Commit();

private:
    std::filesystem::path m_final;
    std::filesystem::path m_temporary;
    bool m_committed = false;
};

}  // namespace tessaly::cli
