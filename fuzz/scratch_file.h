#pragma once
// A file name of the process's own in the temporary folder, for a target whose code under test
// takes a path; removed at exit. Each target's scratch names differ by `tag`, so targets running
// at the same time never share one.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tessaly::fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& tag) {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("tessaly-fuzz-" + tag + "-" + std::to_string(random()));
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace tessaly::fuzz
