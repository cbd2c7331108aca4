#pragma once
// The bytes of an image file as they are stored, read by offset: a file on disk, or bytes already
// in memory (the fuzzers hand their input straight to the readers this way). The image readers
// (plain, CSO, ZSO, DAX) take their headers, indexes and blocks from here and nowhere else.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tessaly {

class StoredFile {
public:
    StoredFile() = default;
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;
    virtual ~StoredFile() = default;

    virtual uint64_t Length() const = 0;
    // Reads `count` bytes at `offset` into out; fewer only when the file ends first. A failed
    // read throws CFileException.
    virtual uint64_t ReadAt(uint64_t offset, uint8_t* out, uint64_t count) = 0;
    // The file's name for messages (UTF-8).
    virtual const std::string& Name() const = 0;
    // Closes the file, throwing CFileException when that fails; no read may follow.
    virtual void Close() = 0;
};

// `path` opened for reading; null when it cannot be opened.
std::unique_ptr<StoredFile> OpenStoredFile(const std::filesystem::path& path);

}  // namespace tessaly
