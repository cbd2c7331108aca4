// CFile over the system calls of file_os.h: the same checks, positions and fault injection on
// every platform.

#include "platform/file.h"

#include "platform/fault_injection.h"
#include "platform/file_os.h"
#include "platform/text.h"

namespace tessaly {

using file_os::kErrors;

// Closing through Abort keeps the destructor from throwing, even when the close fails.
CFile::~CFile() { Abort(); }

bool CFile::Open(const std::filesystem::path& path, unsigned flags) {
    // Reopening an open CFile first closes its previous handle, without throwing.
    Abort();
    // Set before the injection check so that a plan can match on it; it stays set even when the
    // open fails.
    m_fileName = PathToUtf8(path);
    const bool write = (flags & modeWrite) != 0;
    const bool create = write && (flags & modeCreate) != 0;
    if (FaultInjection::ShouldFail(FileOperation::Open, m_fileName)) return false;
    file_os::Handle handle = kClosed;
    if (!file_os::Open(path, write, create, handle)) return false;
    m_handle = handle;
    // The position lives here, not in the system handle: every read and write passes it to the
    // system as an explicit offset.
    m_position = 0;
    return true;
}

bool CFile::IsOpen() const { return m_handle != kClosed; }

void CFile::Require(const char* operation) const {
    if (m_handle == kClosed) Fail(CFileException::Cause::NotOpen, kErrors.notOpen, operation);
}

void CFile::Fail(CFileException::Cause cause, int osError, const char* operation) const {
    throw CFileException(cause, osError, m_fileName, operation);
}

uint64_t CFile::GetLength() const {
    Require("length");
    if (FaultInjection::ShouldFail(FileOperation::Length, m_fileName))
        Fail(CFileException::Cause::Generic, kErrors.readFault, "length");
    uint64_t length = 0;
    if (const int error = file_os::Length(m_handle, length)) Fail(CFileException::Cause::Generic, error, "length");
    return length;
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
    Require("seek");
    int64_t base = 0;
    if (from == current) base = static_cast<int64_t>(m_position);
    // Relative to the end, this asks GetLength, so an armed Length failure also throws here.
    if (from == end) base = static_cast<int64_t>(GetLength());
    const int64_t target = base + offset;
    // A target before the start throws and leaves the position unchanged; a target past the end is
    // accepted, and later reads there deliver nothing.
    if (target < 0 || FaultInjection::ShouldFail(FileOperation::Seek, m_fileName, static_cast<uint64_t>(target)))
        Fail(CFileException::Cause::SeekFailed, kErrors.badSeek, "seek");
    m_position = static_cast<uint64_t>(target);
    return m_position;
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
    Require("read");
    // A read that fails delivers nothing, so only a read that goes ahead can come short.
    if (FaultInjection::ShouldFail(FileOperation::Read, m_fileName, m_position))
        Fail(CFileException::Cause::ReadFailed, kErrors.readFault, "read");
    // Example: under a short-read plan of 512 bytes, a 4096-byte read asks the system for only 512
    // and returns 512, as if the file ended there.
    const uint32_t allowed = FaultInjection::LimitRead(m_fileName, count, m_position);
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    // The system may deliver fewer bytes than asked, so the loop asks again at the advanced offset
    // until allowed is reached or a read returns 0 at the end of the file.
    while (done < allowed) {
        uint32_t got = 0;
        if (const int error = file_os::ReadAt(m_handle, out + done, allowed - done, m_position + done, got))
            Fail(CFileException::Cause::ReadFailed, error, "read");
        if (got == 0) break;  // end of file
        done += got;
    }
    m_position += done;
    return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
    Require("write");
    if (FaultInjection::ShouldFail(FileOperation::Write, m_fileName))
        Fail(CFileException::Cause::WriteFailed, kErrors.writeFault, "write");
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t put = 0;
        if (const int error = file_os::WriteAt(m_handle, in + done, count - done, m_position + done, put))
            Fail(file_os::IsDiskFull(error) ? CFileException::Cause::DiskFull : CFileException::Cause::WriteFailed,
                 error, "write");
        // Without this, a write that stores nothing would loop forever; it is reported as the
        // generic write fault.
        if (put == 0) Fail(CFileException::Cause::WriteFailed, kErrors.writeFault, "write");
        done += put;
    }
    m_position += done;
}

void CFile::SetLength(uint64_t length) {
    Require("set length");
    if (FaultInjection::ShouldFail(FileOperation::SetLength, m_fileName))
        Fail(CFileException::Cause::DiskFull, kErrors.diskFull, "set length");
    if (const int error = file_os::SetLength(m_handle, length))
        Fail(file_os::IsDiskFull(error) ? CFileException::Cause::DiskFull : CFileException::Cause::LengthFailed, error,
             "set length");
}

void CFile::Close() {
    if (m_handle == kClosed) return;
    const file_os::Handle handle = m_handle;
    // Cleared before closing, so a Close that throws leaves the object closed and the destructor's
    // Abort does not close the handle again.
    m_handle = kClosed;
    // The check runs before the real close but its failure is thrown only after it, so an injected
    // failure still releases the handle.
    const bool injected = FaultInjection::ShouldFail(FileOperation::Close, m_fileName);
    const int error = file_os::Close(handle);
    if (error != 0 || injected)
        Fail(CFileException::Cause::CloseFailed, injected ? kErrors.writeFault : error, "close");
}

void CFile::Abort() noexcept {
    // The close's error is dropped, because this path must not throw.
    if (m_handle != kClosed) (void)file_os::Close(m_handle);
    m_handle = kClosed;
}

}  // namespace tessaly
