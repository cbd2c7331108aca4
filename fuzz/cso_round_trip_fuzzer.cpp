// The CSO writer's round trip: an image made from the input is written as a CSO, which the reader
// must give back byte for byte. Input: byte 0 chooses the level; byte 1 bit 0 writes the image a
// second time with two compressing threads, bits 1 to 3 how the image is handed to the writer
// (whole, or in pieces across block edges); then the image's recipe (fuzz/image_recipe.h):
// zeros, input bytes as they are, noise that does not compress, or a short pattern repeated (what
// a disc's padding, packed data and tables look like). The image ends where the recipe does, so
// its last block may be short.
// Checked: the file is as long as the writer says; it opens as a CSO of the image's size and
// reads back as the image; two threads write the same bytes as none.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/image_recipe.h"
#include "fuzz/scratch_file.h"
#include "iso/cso_writer.h"
#include "iso/disc_image.h"
#include "platform/file.h"

namespace {

using namespace tessaly;
using Bytes = std::vector<uint8_t>;

// A few blocks: enough for every kind of block side by side and a short last one. From level 10
// libdeflate parses near-optimally, which costs tens of times more per block: fewer blocks there.
constexpr size_t kMaxImageBytes = 16 * 1024;
constexpr int kNearOptimalLevel = 10;
constexpr size_t kMaxNearOptimalImageBytes = 6 * 1024;
constexpr unsigned kThreads = 2;
// Pieces of Write: the whole image, one block, one byte either side of a block, odd sizes.
constexpr size_t kPieces[] = {kMaxImageBytes, 2048, 2047, 2049, 511, 4099, 7, 6145};

Bytes FileBytes(const std::filesystem::path& path) {
    Bytes bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    TESSALY_FUZZ_CHECK(in.gcount() == static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Writes `image` as a CSO at `path` as the build's output does (the index's room reserved first)
// and returns the file's bytes.
Bytes WriteCso(const std::filesystem::path& path, const Bytes& image, int level, unsigned threads, size_t piece) {
    CFile file;
    TESSALY_FUZZ_CHECK(file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    file.SetLength(cso::DataStart(image.size()));
    uint64_t length = 0;
    {
        cso::CsoWriter writer(file, image.size(), level, threads);
        for (size_t at = 0; at < image.size(); at += piece) {
            writer.Write(image.data() + at, std::min(piece, image.size() - at));
            TESSALY_FUZZ_CHECK(writer.Position() == std::min(at + piece, image.size()));
        }
        length = writer.Finish();
    }
    file.Close();
    Bytes bytes = FileBytes(path);
    TESSALY_FUZZ_CHECK(bytes.size() == length);
    return bytes;
}

const std::filesystem::path& ScratchPath() {
    static const fuzz::ScratchFile file("cso-round-trip");
    return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int level = cso::kMinLevel + data[0] % (cso::kMaxLevel - cso::kMinLevel + 1);
    const bool threaded = (data[1] & 1) != 0;
    const size_t piece = kPieces[(data[1] >> 1) % std::size(kPieces)];
    const Bytes image =
        fuzz::ImageFromRecipe(data + 2, size - 2, level >= kNearOptimalLevel ? kMaxNearOptimalImageBytes : kMaxImageBytes);

    const Bytes written = WriteCso(ScratchPath(), image, level, 0, piece);
    std::string refusal;
    const std::unique_ptr<DiscImage> reader = OpenDiscImage(ScratchPath(), refusal);
    TESSALY_FUZZ_CHECK(reader != nullptr && refusal.empty());
    TESSALY_FUZZ_CHECK(reader->Format() == ImageFormat::Cso && reader->Size() == image.size());
    Bytes back(image.size() + 1, 0xA5);
    TESSALY_FUZZ_CHECK(reader->ReadAt(0, back.data(), static_cast<uint32_t>(back.size())) == image.size());
    TESSALY_FUZZ_CHECK(std::equal(image.begin(), image.end(), back.begin()) && back.back() == 0xA5);
    reader->Close();

    if (threaded) TESSALY_FUZZ_CHECK(WriteCso(ScratchPath(), image, level, kThreads, piece) == written);
    return 0;
}
