/*
 * Wraps a file on disk, opened read-only with sharing allowed, as a StoredFile; DiskFile owns the
 * CFile and forwards length, name and close to it.
 */
#include "iso/stored_file.h"

#include <algorithm>

#include "platform/file.h"

namespace tessaly {

namespace {

class DiskFile final : public StoredFile {
public:
    explicit DiskFile(std::unique_ptr<CFile> file) : m_file(std::move(file)) {}

    uint64_t Length() const override { return m_file->GetLength(); }

    uint64_t ReadAt(uint64_t offset, uint8_t* out, uint64_t count) override {
        m_file->Seek(static_cast<int64_t>(offset), CFile::begin);
        uint64_t got = 0;
        while (got < count) {
            // The count is passed to Read as 32 bits, so the request goes in pieces of at most
            // 2^30 bytes; a short piece ends the loop, so fewer bytes come back only at the end of
            // the file.
            const auto piece = static_cast<uint32_t>(std::min<uint64_t>(count - got, uint64_t{1} << 30));
            const uint32_t n = m_file->Read(out + got, piece);
            got += n;
            if (n < piece) break;  // the end of the file
        }
        return got;
    }

    const std::string& Name() const override { return m_file->FileName(); }
    void Close() override { m_file->Close(); }

private:
    std::unique_ptr<CFile> m_file;
};

}  // namespace

std::unique_ptr<StoredFile> OpenStoredFile(const std::filesystem::path& path) {
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return nullptr;
    return std::make_unique<DiskFile>(std::move(file));
}

}  // namespace tessaly
