#pragma once
// The system calls under CFile, one implementation per platform (file_posix.cpp, file_win32.cpp).
// Everything else of the class (positions, fault injection, causes of failure) is file.cpp's.
// Each call returns 0 or the system's error code (errno, GetLastError()).

#include <cstdint>
#include <filesystem>

namespace tessaly::file_os {

using Handle = std::intptr_t;  // a file descriptor, or a HANDLE's bits

// Error codes CFile reports for failures the system did not name.
struct ErrorCodes {
    int notOpen;     // an operation on a closed file
    int readFault;   // an injected read or length failure
    int writeFault;  // an injected write or close failure, or a write that stored nothing
    int badSeek;     // a position before the start (or an injected seek failure)
    int diskFull;    // an injected failure to reserve the space
};
extern const ErrorCodes kErrors;

// Opens an existing file for reading, or for writing (`create`: created, or truncated when it
// exists). Readers share with every other reader and writer; a writer shares with readers only.
// False when the file cannot be opened as a file (a folder included).
bool Open(const std::filesystem::path& path, bool write, bool create, Handle& handle);
int Length(Handle handle, uint64_t& length);
// Up to `count` bytes at `offset`; `got` is 0 only at the end of the file.
int ReadAt(Handle handle, void* buffer, uint32_t count, uint64_t offset, uint32_t& got);
// Up to `count` bytes at `offset`; `put` is how many were stored.
int WriteAt(Handle handle, const void* buffer, uint32_t count, uint64_t offset, uint32_t& put);
// Sets the length and reserves the space where the file system can; a reservation that fails
// leaves nothing reserved.
int SetLength(Handle handle, uint64_t length);
int Close(Handle handle);
bool IsDiskFull(int error);

}  // namespace tessaly::file_os
