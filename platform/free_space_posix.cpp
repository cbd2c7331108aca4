/*
 * Asks statvfs about the folder itself and returns the blocks available to unprivileged users
 * times the fragment size.
 */
#include <sys/statvfs.h>

#include "platform/free_space.h"

namespace tessaly {

std::optional<uint64_t> FreeBytesInFolder(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace tessaly
