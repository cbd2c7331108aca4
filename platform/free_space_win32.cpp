#include <windows.h>

#include "platform/free_space.h"

namespace tessaly {

std::optional<uint64_t> FreeBytesInFolder(const std::filesystem::path& folder) {
    // GetDiskFreeSpaceExW takes any folder, with a trailing separator. (The standard library's
    // space() drops the last name of a path without one, and so measures the parent.)
    std::wstring name = folder.native();
    if (name.empty()) return std::nullopt;
    if (name.back() != L'\\' && name.back() != L'/') name += L'\\';
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<uint64_t>(available.QuadPart);
}

}  // namespace tessaly
