// CFile's system calls on POSIX.

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_os.h"

namespace tessaly::file_os {

namespace {
int fd(Handle handle) { return static_cast<int>(handle); }

// Runs a read or write again when a signal interrupted it; 0 and the bytes moved, or errno.
template <typename Transfer>
int retryInterrupted(Transfer transfer, uint32_t& moved) {
    for (;;) {
        const ssize_t n = transfer();
        if (n >= 0) {
            moved = static_cast<uint32_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}
}  // namespace

const ErrorCodes kErrors{EBADF, EIO, EIO, EINVAL, ENOSPC};

bool Open(const std::filesystem::path& path, bool write, bool create, Handle& handle) {
    int oflags = O_CLOEXEC | (write ? O_WRONLY : O_RDONLY);
    if (create) oflags |= O_CREAT | O_TRUNC;
    const int opened = ::open(path.c_str(), oflags, 0666);
    if (opened < 0) return false;
    struct stat st {};
    if (::fstat(opened, &st) != 0 || S_ISDIR(st.st_mode)) {  // a directory opens on POSIX but is no file
        ::close(opened);
        return false;
    }
    handle = opened;
    return true;
}

int Length(Handle handle, uint64_t& length) {
    struct stat st {};
    if (::fstat(fd(handle), &st) != 0) return errno;
    length = static_cast<uint64_t>(st.st_size);
    return 0;
}

int ReadAt(Handle handle, void* buffer, uint32_t count, uint64_t offset, uint32_t& got) {
    return retryInterrupted([&] { return ::pread(fd(handle), buffer, count, static_cast<off_t>(offset)); }, got);
}

int WriteAt(Handle handle, const void* buffer, uint32_t count, uint64_t offset, uint32_t& put) {
    return retryInterrupted([&] { return ::pwrite(fd(handle), buffer, count, static_cast<off_t>(offset)); }, put);
}

int SetLength(Handle handle, uint64_t length) {
    // Reserve the blocks first, so a disk too small fails here and not in the middle of writing.
    const int rc = length == 0 ? 0 : ::posix_fallocate(fd(handle), 0, static_cast<off_t>(length));
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
        (void)::ftruncate(fd(handle), 0);  // give back what was reserved before the failure
        return rc;
    }
    // Shrinks, or extends sparsely where the file system cannot reserve.
    if (::ftruncate(fd(handle), static_cast<off_t>(length)) != 0) return errno;
    return 0;
}

int Close(Handle handle) { return ::close(fd(handle)) != 0 ? errno : 0; }

bool IsDiskFull(int error) { return error == ENOSPC; }

}  // namespace tessaly::file_os
