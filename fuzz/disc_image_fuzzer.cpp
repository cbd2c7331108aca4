// The disc-image readers (CSO versions 0 to 2, ZSO, DAX; any other file reads as itself) over a
// file held in memory. The input's first 40 bytes choose four reads of up to 16 KiB
// (fuzz/read_plan.h); the rest is the file.
// Checked: an image that opens has the size its header gives and its whole index inside the
// file; a read of N bytes returns exactly the N (fewer only at the image's end) or throws the
// damaged-data error, and writes nothing outside its buffer; the same range gives the same bytes
// again after the other reads (the cache never hands out another block's bytes), in pieces, and
// from a fresh reader; no read starts past the file's end, and no block read runs past it.

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_file.h"
#include "fuzz/read_plan.h"
#include "iso/cso_format.h"
#include "iso/dax_format.h"
#include "iso/disc_image.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace {

using namespace tessaly;

constexpr size_t kReads = fuzz::kPlannedReads;
constexpr size_t kPlanBytes = fuzz::kReadPlanBytes;
// A few blocks of any size from 2 KiB; longer reads only cost time (each pass decodes each block).
constexpr uint32_t kMostReadBytes = 16 * 1024;
// Reading a range in pieces of 1 byte would cost a call per byte: at most this many pieces.
constexpr uint32_t kMostPieces = 256;
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuard = 0xA5;

struct Outcome {
    bool failed = false;
    std::vector<uint8_t> bytes;
    bool operator==(const Outcome&) const = default;
};

uint64_t Expected(const DiscImage& image, uint64_t offset, uint32_t length) {
    return offset >= image.Size() ? 0 : std::min<uint64_t>(length, image.Size() - offset);
}

// One ReadAt into a buffer with guard bytes on both sides.
Outcome GuardedRead(DiscImage& image, uint64_t offset, uint32_t length) {
    std::vector<uint8_t> buffer(length + 2 * kGuardBytes, kGuard);
    uint8_t* inside = buffer.data() + kGuardBytes;
    Outcome outcome;
    uint32_t got = 0;
    try {
        got = image.ReadAt(offset, inside, length);
    } catch (const CFileException& e) {
        // Bytes in memory never fail to read: only a block that does not decode may throw.
        TESSALY_FUZZ_CHECK(e.m_cause == CFileException::Cause::DataDamaged);
        TESSALY_FUZZ_CHECK(std::string(e.what()).find("'fuzz input'") != std::string::npos);
        outcome.failed = true;
    }
    for (size_t i = 0; i < kGuardBytes; ++i) {
        TESSALY_FUZZ_CHECK(buffer[i] == kGuard);
        TESSALY_FUZZ_CHECK(buffer[kGuardBytes + length + i] == kGuard);
    }
    if (!outcome.failed) {
        TESSALY_FUZZ_CHECK(got == Expected(image, offset, length));
        outcome.bytes.assign(inside, inside + got);
    }
    return outcome;
}

// The same range as several reads of `piece` bytes: one fails exactly when a block of the range
// is damaged, and otherwise they give the bytes of one read.
Outcome ReadInPieces(DiscImage& image, uint64_t offset, uint32_t length, uint32_t piece) {
    const auto total = static_cast<uint32_t>(Expected(image, offset, length));
    piece = std::max({piece, uint32_t{1}, (total + kMostPieces - 1) / kMostPieces});
    Outcome outcome;
    for (uint32_t done = 0; done < total; done += piece) {
        const uint32_t n = std::min(piece, total - done);
        Outcome part = GuardedRead(image, offset + done, n);
        if (part.failed) return part;
        TESSALY_FUZZ_CHECK(part.bytes.size() == n);
        outcome.bytes.insert(outcome.bytes.end(), part.bytes.begin(), part.bytes.end());
    }
    return outcome;
}

uint64_t BlocksOf(uint64_t imageBytes, uint64_t blockBytes) { return imageBytes / blockBytes + (imageBytes % blockBytes != 0); }

// What the reader reports against the header it accepted.
void CheckAgainstHeader(const DiscImage& image, ImageFormat detected, const uint8_t* file, size_t size) {
    if (detected == ImageFormat::Cso || detected == ImageFormat::Zso) {
        TESSALY_FUZZ_CHECK(image.Format() == detected && size >= cso::kHeaderBytes);
        const uint32_t blockBytes = GetLe32(file + cso::kBlockSize);
        const uint8_t shift = file[cso::kIndexShift];
        TESSALY_FUZZ_CHECK(image.Size() == GetLe64(file + cso::kUncompressedSize));
        TESSALY_FUZZ_CHECK(std::has_single_bit(blockBytes) && blockBytes >= cso::kMinBlockSize &&
                           blockBytes <= cso::kMaxBlockSize);
        TESSALY_FUZZ_CHECK(file[cso::kVersion] <= cso::kHighestVersion && shift <= cso::kMaxIndexShift);
        // One index entry per block and the end, all inside the file, the end no further than it.
        const uint64_t blocks = BlocksOf(image.Size(), blockBytes);
        TESSALY_FUZZ_CHECK(blocks < (size - cso::kHeaderBytes) / 4);
        const uint32_t last = GetLe32(file + cso::kHeaderBytes + 4 * blocks);
        TESSALY_FUZZ_CHECK((uint64_t{last & cso::kOffsetMask} << shift) <= size);
    } else if (detected == ImageFormat::Dax) {
        TESSALY_FUZZ_CHECK(image.Format() == ImageFormat::Dax && size >= dax::kHeaderBytes);
        TESSALY_FUZZ_CHECK(image.Size() == GetLe32(file + dax::kUncompressedSize));
        TESSALY_FUZZ_CHECK(GetLe32(file + dax::kVersion) <= dax::kHighestVersion);
        const uint64_t frames = BlocksOf(image.Size(), dax::kFrameBytes);
        TESSALY_FUZZ_CHECK(dax::kHeaderBytes + frames * (dax::kOffsetEntryBytes + dax::kLengthEntryBytes) <= size);
    } else {
        TESSALY_FUZZ_CHECK(image.Format() == ImageFormat::Iso && image.Size() == size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPlanBytes) return 0;
    const uint8_t* file = data + kPlanBytes;
    const size_t fileBytes = size - kPlanBytes;
    const ImageFormat detected = DetectImageFormat(file, fileBytes);
    const bool compressed = IsReadableCompressedFormat(detected);

    // Open over bytes that end where libFuzzer's buffer ends.
    const auto open = [&]() {
        auto stored = std::make_unique<fuzz::MemoryFile>(file, fileBytes);
        fuzz::MemoryFile& seam = *stored;
        std::string refusal;
        std::unique_ptr<DiscImage> image = OpenDiscImage(std::move(stored), refusal);
        if (!image) {
            TESSALY_FUZZ_CHECK(compressed && refusal.find("'fuzz input'") != std::string::npos);
            return image;
        }
        TESSALY_FUZZ_CHECK(refusal.empty());
        // The header and index have been read; blocks come only from where the index says.
        if (compressed) seam.RequireWholeReads();
        return image;
    };
    const std::unique_ptr<DiscImage> image = open();
    if (!image) return 0;
    CheckAgainstHeader(*image, detected, file, fileBytes);

    fuzz::ReadPlan reads = fuzz::DecodeReadPlan(data);
    for (fuzz::PlannedRead& read : reads) {
        read.offset = image->Size() == UINT64_MAX ? read.offset : read.offset % (image->Size() + 1);
        read.length %= kMostReadBytes + 1;
    }
    Outcome first[kReads];
    for (size_t k = 0; k < kReads; ++k) first[k] = GuardedRead(*image, reads[k].offset, reads[k].length);
    // Again, backwards: the last range at once, the others after other ranges went through the
    // cache; the same bytes, or the same failure. Then in pieces.
    for (size_t k = kReads; k-- > 0;)
        TESSALY_FUZZ_CHECK(GuardedRead(*image, reads[k].offset, reads[k].length) == first[k]);
    for (size_t k = 0; k < kReads; ++k)
        TESSALY_FUZZ_CHECK(ReadInPieces(*image, reads[k].offset, reads[k].length, reads[k].piece) == first[k]);
    image->Close();

    // A reader with nothing cached yet, backwards.
    const std::unique_ptr<DiscImage> fresh = open();
    TESSALY_FUZZ_CHECK(fresh != nullptr && fresh->Size() == image->Size());
    for (size_t k = kReads; k-- > 0;)
        TESSALY_FUZZ_CHECK(GuardedRead(*fresh, reads[k].offset, reads[k].length) == first[k]);
    return 0;
}
