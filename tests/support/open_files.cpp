/*
 * Probes for leaked files. OpenFileCount counts the entries of /proc/self/fd on Linux and reports
 * unknown elsewhere. ClosedForRename checks whether a file can be renamed away and back.
 */
#include "support/open_files.h"

#include <filesystem>
#include <system_error>

namespace tessaly::test {

std::optional<size_t> OpenFileCount() {
#ifdef __linux__
    std::error_code error;
    size_t count = 0;
    // Any error, whether at opening or at a later step, ends the loop and makes the count unknown
    // rather than partial.
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++count;
    if (error) return std::nullopt;
    return count;  // includes the iterator's own descriptor, the same on every call
#else
    return std::nullopt;
#endif
}

bool ClosedForRename(const std::filesystem::path& path) {
    std::error_code error;
    const auto moved = path.string() + ".moved";
    std::filesystem::rename(path, moved, error);
    if (error) return false;
    std::filesystem::rename(moved, path, error);
    return !error;
}

}  // namespace tessaly::test
