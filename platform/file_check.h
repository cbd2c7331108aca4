#pragma once
// Whether a path names a file whose bytes can be read, before a stream is opened on it: a C++
// stream opens a folder on POSIX and only fails (or throws) at the first read.

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly {

// Why `path` is not a regular file (the system's own text where it gives one: "No such file or
// directory"; or "is a folder", "is not a regular file"); nothing when it is one.
std::optional<std::string> WhyNotARegularFile(const std::filesystem::path& path);

}  // namespace tessaly
