#pragma once
// Free space where a file will go: asked of the folder itself, so a folder that is the mount
// point of another volume, or a share (\\server\share\...), is measured and not the drive its
// path begins with.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessaly {

// Bytes the current user may still write in `folder`; nothing when the system cannot say.
std::optional<uint64_t> FreeBytesInFolder(const std::filesystem::path& folder);

}  // namespace tessaly
