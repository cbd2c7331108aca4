#pragma once
// Whether a path names a file whose bytes can be read, before a stream is opened on it: a C++
// stream opens a folder on POSIX and only fails (or throws) at the first read, and opening a FIFO
// for reading waits for a writer.

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly {

// Why `path` is not a regular file (the system's own text where it gives one: "No such file or
// directory"; or "is a folder", "is not a regular file"); nothing when it is one.
std::optional<std::string> WhyNotARegularFile(const std::filesystem::path& path);

// Why `path` cannot be read as an input: WhyNotARegularFile, then the system's reason when it
// cannot be opened for reading ("Permission denied"), then "is empty"; nothing when it can.
std::optional<std::string> WhyNotAReadableFile(const std::filesystem::path& path);

// The longest name of a file that common volumes (NTFS, ext4, APFS) take, in characters.
constexpr size_t kLongestFileName = 255;

// Why `path` cannot be written as an output: its folder does not exist or is no folder, or the
// path is a folder or names something other than a regular file; nothing when a regular file
// may be created or replaced there.
std::optional<std::string> WhyNotAWritablePath(const std::filesystem::path& path);

}  // namespace tessaly
