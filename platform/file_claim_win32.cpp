// FileClaim on Windows: a byte-range lock far past any data the file will hold, on a handle that
// shares reading, writing and deleting, so the file layer can still write the file and the
// finished file can still be renamed. The system drops the lock with the handle, and when the
// process ends.

#include <windows.h>

#include <system_error>

#include "platform/file_claim.h"

namespace tessaly {

namespace {
// The last byte a file can have: no image comes near it, so the lock never stands in a write's way.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

std::string systemReason(DWORD error) {
    return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// A file whose last holder removed it (its cleanup) lingers, marked for deletion, until every
// handle closes: claiming it would be claiming nothing.
bool deletePending(HANDLE h) {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}
}  // namespace

FileClaim::Outcome FileClaim::Claim(const std::filesystem::path& path, std::string& reason) {
    Release();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A file marked for deletion cannot be opened; it goes when its last handle closes.
            if (error == ERROR_ACCESS_DENIED && attempt + 1 < 8) {
                Sleep(10);
                continue;
            }
            reason = systemReason(error);
            return Outcome::Failed;
        }
        OVERLAPPED at{};
        at.Offset = kLockOffsetLow;
        at.OffsetHigh = kLockOffsetHigh;
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD error = GetLastError();
            CloseHandle(h);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Outcome::HeldElsewhere;
            reason = systemReason(error);
            return Outcome::Failed;
        }
        if (!deletePending(h)) {
            m_handle = reinterpret_cast<std::intptr_t>(h);
            m_path = path;
            return Outcome::Claimed;
        }
        CloseHandle(h);
    }
    reason = "the file keeps being replaced";
    return Outcome::Failed;
}

bool FileClaim::Empty() {
    if (!Held()) return false;
    // Through a handle of its own: a claim that could write would stop the file layer from opening
    // the file for writing, as it shares with readers only.
    const HANDLE h = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

void FileClaim::Release() {
    if (!Held()) return;
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kNoHandle;
}

}  // namespace tessaly
