// CFile's system calls on Windows.

#include <windows.h>

#include "platform/file_os.h"

namespace tessaly::file_os {

namespace {
HANDLE asHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
int lastError() { return static_cast<int>(GetLastError()); }

// Packs a 64-bit file position into the low and high 32-bit halves of an OVERLAPPED. For example,
// offset 0x100000010 gives Offset 0x10 and OffsetHigh 1. On a handle opened without overlapped
// I/O, ReadFile and WriteFile then work at that position and return only when done.
OVERLAPPED at(uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}
}  // namespace

const ErrorCodes kErrors{ERROR_INVALID_HANDLE, ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_NEGATIVE_SEEK,
                         ERROR_DISK_FULL};

bool Open(const std::filesystem::path& path, bool write, bool create, Handle& handle) {
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (write) {
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ;  // no other writer while we write; readers (ours included) may stay
    }
    // CREATE_ALWAYS empties an existing file to zero length. OPEN_EXISTING fails when the file is
    // absent.
    const DWORD disposition = create ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure `handle` is left as it was. The reason stays in GetLastError, which Open does not
    // return.
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = reinterpret_cast<Handle>(h);
    return true;
}

int Length(Handle handle, uint64_t& length) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(asHandle(handle), &size)) return lastError();
    length = static_cast<uint64_t>(size.QuadPart);
    return 0;
}

int ReadAt(Handle handle, void* buffer, uint32_t count, uint64_t offset, uint32_t& got) {
    OVERLAPPED position = at(offset);
    DWORD read = 0;
    if (!ReadFile(asHandle(handle), buffer, count, &read, &position)) {
        const int error = lastError();
        // A positioned read at or past the end of a synchronous handle fails with
        // ERROR_HANDLE_EOF. That case counts as success with zero bytes, so callers see the end as
        // got == 0.
        if (error != ERROR_HANDLE_EOF) return error;
        read = 0;  // at the end of the file
    }
    got = read;
    return 0;
}

int WriteAt(Handle handle, const void* buffer, uint32_t count, uint64_t offset, uint32_t& put) {
    OVERLAPPED position = at(offset);
    DWORD written = 0;
    if (!WriteFile(asHandle(handle), buffer, count, &written, &position)) return lastError();
    put = written;
    return 0;
}

int SetLength(Handle handle, uint64_t length) {
    // SetEndOfFile allocates the clusters, so a volume too small fails here.
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(length);
    // SetEndOfFile cuts or extends the file at the current file pointer, so the pointer is moved
    // to `length` first. If either step fails, the error of that step is returned.
    if (!SetFilePointerEx(asHandle(handle), to, nullptr, FILE_BEGIN) || !SetEndOfFile(asHandle(handle)))
        return lastError();
    return 0;
}

int Close(Handle handle) { return CloseHandle(asHandle(handle)) ? 0 : lastError(); }

// Windows has two codes for a full volume, and both count here.
bool IsDiskFull(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

}  // namespace tessaly::file_os
