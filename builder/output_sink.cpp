#include "builder/output_sink.h"

#include <algorithm>

#include "builder/job_result.h"
#include "platform/file.h"

namespace tessaly {

namespace {

// Opens `file` for writing with `length` reserved; the job's one answer when that fails.
void CreateOutput(CFile& file, const std::filesystem::path& path, uint64_t length) {
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
        throw CPathException(kMsgCannotCreateOutput);
    try {
        file.SetLength(length);
    } catch (const CException& e) {
        throw CPathException(kMsgCannotCreateOutput, e.what());  // no room, a file-size limit
    }
}

// The image as it is: the file has the image's length from the start, each entry is written at
// its offset and the gaps keep the zeros that the reservation gave them.
class PlainSink : public OutputSink {
public:
    PlainSink(const std::filesystem::path& path, uint64_t imageBytes) : m_imageBytes(imageBytes) {
        CreateOutput(m_file, path, imageBytes);
    }
    void StartEntry(uint64_t imageOffset) override { m_file.Seek(static_cast<int64_t>(imageOffset), CFile::begin); }
    void Write(const uint8_t* data, uint32_t length) override { m_file.Write(data, length); }
    uint64_t Position() const override { return m_file.GetPosition(); }
    uint64_t Finish() override {
        m_file.Close();
        return m_imageBytes;
    }

private:
    const uint64_t m_imageBytes;
    CFile m_file;
};

// The image compressed block by block; the gaps are compressed as the zeros they are.
class CsoSink : public OutputSink {
public:
    CsoSink(const std::filesystem::path& path, uint64_t imageBytes, int level) : m_imageBytes(imageBytes) {
        CreateOutput(m_file, path, cso::DataStart(imageBytes));
        m_writer = std::make_unique<cso::CsoWriter>(m_file, imageBytes, level, cso::DefaultCompressionThreads());
    }
    void StartEntry(uint64_t imageOffset) override {
        static const uint8_t kZeros[64 * 1024] = {};
        while (m_writer->Position() < imageOffset) {
            const uint64_t gap = std::min<uint64_t>(imageOffset - m_writer->Position(), sizeof kZeros);
            m_writer->Write(kZeros, static_cast<size_t>(gap));
        }
    }
    void Write(const uint8_t* data, uint32_t length) override { m_writer->Write(data, length); }
    uint64_t Position() const override { return m_writer->Position(); }
    uint64_t Finish() override {
        StartEntry(m_imageBytes);
        const uint64_t length = m_writer->Finish();
        m_writer.reset();
        m_file.Close();
        return length;
    }

private:
    const uint64_t m_imageBytes;
    CFile m_file;                             // declared first: the writer stops before the file closes
    std::unique_ptr<cso::CsoWriter> m_writer;
};

}  // namespace

std::unique_ptr<OutputSink> OpenOutputSink(const std::filesystem::path& path, uint64_t imageBytes,
                                           const OutputChoice& choice) {
    if (choice.format == OutputFormat::Cso) return std::make_unique<CsoSink>(path, imageBytes, choice.level);
    return std::make_unique<PlainSink>(path, imageBytes);
}

}  // namespace tessaly
