#pragma once
// Whether files are still open: how many this process has (where the platform tells), and whether
// anybody holds a given file.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace tessaly::test {

// Linux: the entries of /proc/self/fd; elsewhere unknown.
std::optional<size_t> OpenFileCount();

// A closed file can be renamed away and back everywhere; on Windows an open handle of the job's
// denies that.
bool ClosedForRename(const std::filesystem::path& path);

}  // namespace tessaly::test
