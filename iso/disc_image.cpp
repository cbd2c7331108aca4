/*
 * Turns a path or an already open stored file into a DiscImage. The first kImageFormatProbeBytes
 * are read and classified: CSO and ZSO go to OpenCsoImage, DAX goes to OpenDaxImage, and every
 * other result, Unknown included, is wrapped in a PlainImage that reads the file unchanged. A
 * CFileException thrown while probing or opening gives null, with its message in refusal.
 */
#include "iso/disc_image.h"

#include "iso/block_image.h"
#include "platform/exceptions.h"

namespace tessaly {

namespace {

class PlainImage final : public DiscImage {
public:
    // The length is read once here, and both Size and the end check in ReadAt use this cached
    // value.
    explicit PlainImage(std::unique_ptr<StoredFile> file) : m_file(std::move(file)), m_size(m_file->Length()) {}

    ImageFormat Format() const override { return ImageFormat::Iso; }
    uint64_t Size() const override { return m_size; }

    uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        // A read that starts at or past the end returns 0 without touching the file, and the
        // stream's underflow takes that 0 as end of file.
        if (offset >= m_size) return 0;
        return static_cast<uint32_t>(m_file->ReadAt(offset, static_cast<uint8_t*>(buffer), count));
    }

    void Close() override { m_file->Close(); }

private:
    std::unique_ptr<StoredFile> m_file;
    uint64_t m_size;
};

}  // namespace

std::unique_ptr<DiscImage> OpenDiscImage(const std::filesystem::path& path, std::string& refusal) {
    refusal.clear();
    std::unique_ptr<StoredFile> file = OpenStoredFile(path);
    if (!file) return nullptr;
    return OpenDiscImage(std::move(file), refusal);
}

std::unique_ptr<DiscImage> OpenDiscImage(std::unique_ptr<StoredFile> file, std::string& refusal) {
    refusal.clear();
    uint8_t probe[kImageFormatProbeBytes];
    try {
        // A file shorter than the probe returns fewer bytes, and only that count is passed on, so
        // a short file is classified from what it has.
        const uint64_t got = file->ReadAt(0, probe, sizeof probe);
        const ImageFormat format = DetectImageFormat(probe, static_cast<size_t>(got));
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
