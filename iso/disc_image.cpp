#include "iso/disc_image.h"

#include "iso/block_image.h"
#include "platform/file.h"

namespace tessaly {

namespace {

class PlainImage final : public DiscImage {
public:
    explicit PlainImage(std::unique_ptr<CFile> file) : m_file(std::move(file)), m_size(m_file->GetLength()) {}

    ImageFormat Format() const override { return ImageFormat::Iso; }
    uint64_t Size() const override { return m_size; }

    uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        if (offset >= m_size) return 0;
        m_file->Seek(static_cast<int64_t>(offset), CFile::begin);
        return m_file->Read(buffer, count);
    }

    void Close() override { m_file->Close(); }

private:
    std::unique_ptr<CFile> m_file;
    uint64_t m_size;
};

}  // namespace

std::unique_ptr<DiscImage> OpenDiscImage(const std::filesystem::path& path, std::string& refusal) {
    refusal.clear();
    auto file = std::make_unique<CFile>();
    if (!file->Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return nullptr;
    uint8_t probe[kImageFormatProbeBytes];
    try {
        const uint32_t got = file->Read(probe, sizeof probe);
        const ImageFormat format = DetectImageFormat(probe, got);
        if (format == ImageFormat::Cso || format == ImageFormat::Zso)
            return OpenCsoImage(std::move(file), format, refusal);
        if (format == ImageFormat::Dax) return OpenDaxImage(std::move(file), refusal);
        // Anything else is read as it is: whether it is an image is for its reader to say.
        return std::make_unique<PlainImage>(std::move(file));
    } catch (const CFileException& e) {
        refusal = e.what();
        return nullptr;
    }
}

}  // namespace tessaly
