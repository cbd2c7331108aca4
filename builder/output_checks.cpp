/*
 * Sizes the image a package will produce and asks how much room the output's folder has, so
 * callers can compare the two before building.
 */
#include "builder/output_checks.h"

#include <system_error>

#include "iso/iso_index.h"
#include "package/patch_package.h"
#include "platform/byte_order.h"
#include "platform/free_space.h"

namespace tessaly {

uint64_t PackageImageBytes(const PatchPackage& package) {
    const uint64_t sectors = GetLe32(package.header.get() + package.headerIndex->volume->volumeSizeOffset);
    return sectors * kSectorBytes;
}

uint64_t RequiredFreeBytes(const PatchPackage& package) {
    constexpr uint64_t kMiB = 1024 * 1024;
    // Rounds up to a whole MiB: 1,048,577 bytes gives (1,048,577 + 1,048,575) / 1,048,576 = 2, so
    // 2,097,152.
    return (PackageImageBytes(package) + kMiB - 1) / kMiB * kMiB;
}

std::optional<uint64_t> AvailableBytesFor(const std::filesystem::path& output) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(output, error).parent_path();
    if (error) return std::nullopt;
    return FreeBytesInFolder(folder);
}

}  // namespace tessaly
