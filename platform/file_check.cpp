/*
 * Checks a path before a stream is opened on it and, when the path cannot be used, returns a short
 * reason, the system's message where it gives one. A readable path is a regular, non-empty file
 * that fopen can open. A writable path is an existing regular file, or a missing one whose parent
 * is an existing folder.
 */
#include "platform/file_check.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tessaly {

namespace {
std::string SystemText(int error) { return std::generic_category().message(error); }
}  // namespace

std::optional<std::string> WhyNotARegularFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return error.message();
    if (std::filesystem::is_directory(status)) return "is a folder";
    if (!std::filesystem::is_regular_file(status)) return "is not a regular file";
    return std::nullopt;
}

std::optional<std::string> WhyNotAReadableFile(const std::filesystem::path& path) {
    if (auto why = WhyNotARegularFile(path)) return why;
    // Only a regular file reaches the open, so it cannot block.
    errno = 0;
#ifdef _WIN32
    std::FILE* file = ::_wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) return SystemText(errno != 0 ? errno : EACCES);
    std::fclose(file);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return error.message();
    if (size == 0) return "is empty";
    return std::nullopt;
}

std::optional<std::string> WhyNotAWritablePath(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // An existing path, or a status error other than not-found, is judged here; only a missing
    // path goes on to the name and folder checks.
    if (!error || status.type() != std::filesystem::file_type::not_found) {
        if (error) return error.message();
        if (std::filesystem::is_directory(status)) return "is a folder";
        if (!std::filesystem::is_regular_file(status)) return "is not a regular file";
        return std::nullopt;
    }
    // Some systems report a name too long for any volume as merely absent.
    if (path.filename().native().size() > kLongestFileName) return SystemText(ENAMETOOLONG);
    // absolute() gives a bare name such as "out.iso" the current folder as its parent, so the
    // folder check still has a folder to test.
    const auto folder = std::filesystem::absolute(path, error).parent_path();
    if (error) return error.message();
    const auto folderStatus = std::filesystem::status(folder, error);
    if (error) return "its folder: " + error.message();
    if (!std::filesystem::is_directory(folderStatus)) return "its folder: " + SystemText(ENOTDIR);
    return std::nullopt;
}

}  // namespace tessaly
