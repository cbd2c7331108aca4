// FileClaim on POSIX: flock, which belongs to the open file description (so the file layer
// opening and closing the same file does not drop it, as it would an fcntl lock) and goes with
// the last descriptor when the process dies.

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/file_claim.h"

namespace tessaly {

namespace {
std::string systemReason(int error) { return std::error_code(error, std::generic_category()).message(); }

// The claimed descriptor still names what `path` names: a run that held the file may have
// removed it (its cleanup) between our open and our lock.
bool stillAtPath(int fd, const std::filesystem::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
}  // namespace

FileClaim::Outcome FileClaim::Claim(const std::filesystem::path& path, std::string& reason) {
    Release();
    // Only a removal between open and lock sends us round again; a few tries are plenty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            reason = systemReason(errno);
            return Outcome::Failed;
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return Outcome::HeldElsewhere;
            reason = systemReason(error);
            return Outcome::Failed;
        }
        if (stillAtPath(fd, path)) {
            m_handle = fd;
            m_path = path;
            return Outcome::Claimed;
        }
        ::close(fd);
    }
    reason = "the file keeps being replaced";
    return Outcome::Failed;
}

bool FileClaim::Empty() { return Held() && ::ftruncate(static_cast<int>(m_handle), 0) == 0; }

void FileClaim::Release() {
    if (!Held()) return;
    ::close(static_cast<int>(m_handle));  // drops the lock
    m_handle = kNoHandle;
}

}  // namespace tessaly
