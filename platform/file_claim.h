#pragma once
// An exclusive claim on a file, held through an open handle: the system drops it when the process
// ends, however it ends (a kill -9 or a power cut included), so a claim that can be taken means
// no running process is writing the file. Separate claims on one file exclude each other even
// within one process.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessaly {

class FileClaim {
public:
    enum class Outcome { Claimed, HeldElsewhere, Failed };

    FileClaim() = default;
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    ~FileClaim() { Release(); }

    // Opens `path` (creating it when missing) and claims it without waiting. Claimed: the file at
    // `path` now is the claimed one (one that was removed or replaced while this run waited for
    // it is not taken). HeldElsewhere: another claim holds it. Failed: `reason` says why.
    Outcome Claim(const std::filesystem::path& path, std::string& reason);
    // Cuts the claimed file to nothing: what a run that ended without cleaning up left in it.
    bool Empty();
    bool Held() const { return m_handle != kNoHandle; }
    void Release();

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;  // a file descriptor, or a HANDLE's bits
    std::filesystem::path m_path;
};

}  // namespace tessaly
