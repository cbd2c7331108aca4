// CFile's system calls in a browser worker: the source is the user's File, read in pieces with
// FileReaderSync; the output is a file of the origin's private storage, written through its
// synchronous access handle. Both are registered by name in platform/file_web.js. Every browser
// failure comes back as an error code, so that it becomes a CFileException in C++ (a JavaScript
// exception would unwind past every C++ frame: no catch, no destructor).

#include <emscripten.h>

#include <cerrno>

#include "platform/file_os.h"

namespace tessaly::file_os {

namespace {

// The kinds of failure file_web.js reports, and the errno each stands for.
constexpr int kBrowserErrno[] = {
    0,
    ENOENT,  // 1: NotFoundError, the file is gone
    ESTALE,  // 2: NotReadableError, the file changed (or was removed) after it was chosen
    ENOSPC,  // 3: QuotaExceededError, the origin's storage is full
    EACCES,  // 4: SecurityError or NoModificationAllowedError
    EIO,     // 5: anything else
};

int Errno(int kind) {
    constexpr int kinds = static_cast<int>(sizeof kBrowserErrno / sizeof kBrowserErrno[0]);
    return kind > 0 && kind < kinds ? kBrowserErrno[kind] : EIO;
}

// clang-format off
EM_JS(int, tessaly_file_open, (const char* path, int write, int create), {
    return Module.tessalyFiles.open(UTF8ToString(path), write !== 0, create !== 0);
});
EM_JS(int, tessaly_file_length, (int handle, double* length), {
    return Module.tessalyFiles.length(handle, length);
});
EM_JS(int, tessaly_file_read, (int handle, void* buffer, uint32_t count, double offset, uint32_t* got), {
    return Module.tessalyFiles.read(handle, buffer, count, offset, got);
});
EM_JS(int, tessaly_file_write, (int handle, const void* buffer, uint32_t count, double offset, uint32_t* put), {
    return Module.tessalyFiles.write(handle, buffer, count, offset, put);
});
EM_JS(int, tessaly_file_set_length, (int handle, double length), {
    return Module.tessalyFiles.setLength(handle, length);
});
EM_JS(int, tessaly_file_close, (int handle), {
    return Module.tessalyFiles.close(handle);
});
// clang-format on

int handleOf(Handle handle) { return static_cast<int>(handle); }

}  // namespace

const ErrorCodes kErrors{EBADF, EIO, EIO, EINVAL, ENOSPC};

bool Open(const std::filesystem::path& path, bool write, bool create, Handle& handle) {
    const int opened = tessaly_file_open(path.c_str(), write ? 1 : 0, create ? 1 : 0);
    if (opened < 0) return false;
    handle = opened;
    return true;
}

int Length(Handle handle, uint64_t& length) {
    double bytes = 0;
    if (const int kind = tessaly_file_length(handleOf(handle), &bytes)) return Errno(kind);
    length = static_cast<uint64_t>(bytes);
    return 0;
}

// Offsets travel as doubles: exact up to 2^53 bytes, far past any disc image.
int ReadAt(Handle handle, void* buffer, uint32_t count, uint64_t offset, uint32_t& got) {
    got = 0;
    const int kind = tessaly_file_read(handleOf(handle), buffer, count, static_cast<double>(offset), &got);
    return kind == 0 ? 0 : Errno(kind);
}

int WriteAt(Handle handle, const void* buffer, uint32_t count, uint64_t offset, uint32_t& put) {
    put = 0;
    const int kind = tessaly_file_write(handleOf(handle), buffer, count, static_cast<double>(offset), &put);
    return kind == 0 ? 0 : Errno(kind);
}

int SetLength(Handle handle, uint64_t length) {
    const int kind = tessaly_file_set_length(handleOf(handle), static_cast<double>(length));
    return kind == 0 ? 0 : Errno(kind);
}

int Close(Handle handle) {
    const int kind = tessaly_file_close(handleOf(handle));
    return kind == 0 ? 0 : Errno(kind);
}

bool IsDiskFull(int error) { return error == ENOSPC; }

}  // namespace tessaly::file_os
