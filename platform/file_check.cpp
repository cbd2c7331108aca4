#include "platform/file_check.h"

#include <system_error>

namespace tessaly {

std::optional<std::string> WhyNotARegularFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return error.message();
    if (std::filesystem::is_directory(status)) return "is a folder";
    if (!std::filesystem::is_regular_file(status)) return "is not a regular file";
    return std::nullopt;
}

}  // namespace tessaly
