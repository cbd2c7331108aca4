// A user's file told by its first bytes, opened and identified as the source check does, over a
// file held in memory: plain ISO images, the compressed images we read (CSO, ZSO, DAX) and every
// packed format we refuse. The first input byte: bit 0 pads the file with zeros to the 512 KiB
// that indexing reads (as the `identify` target does on disk); the rest is the file.
// Checked: the format depends on the probe's bytes alone and has a name; only a compressed image
// is ever refused, with a reason that names the file and its format, and every other file reads
// as itself; identification gives a known result with a product code that agrees with it, never
// recognises an image shorter than the index's 512 KiB, and gives the same answer for a
// compressed image as for the plain image it decompresses to.

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_file.h"
#include "iso/disc_identity.h"
#include "iso/disc_image.h"
#include "iso/index_diagnosis.h"
#include "iso/iso_index.h"
#include "platform/exceptions.h"

namespace {

using namespace tessaly;

constexpr uint64_t kIndexBytes = IsoIndex::kImageIndexBytes;
// A compressed image up to this size is also decompressed whole and identified as a plain one.
constexpr uint64_t kWholeImageBytes = 2 * kIndexBytes;

struct Identified {
    bool threw = false;  // a damaged block where the product code lies
    DiscIdentity identity = DiscIdentity::Unrecognised;
    std::string code;
    std::string refusal;
};

Identified Identify(DiscImage& image) {
    Identified out;
    try {
        out.identity = identifyDisc(image, out.code, out.refusal);
    } catch (const CFileException& e) {
        TESSALY_FUZZ_CHECK(e.m_cause == CFileException::Cause::DataDamaged);
        out.threw = true;
        return out;
    }
    const int value = static_cast<int>(out.identity);
    TESSALY_FUZZ_CHECK(value >= 0 && value <= 4);
    TESSALY_FUZZ_CHECK(out.code.empty() || out.code.size() == kProductCodeBytes);
    if (out.identity != DiscIdentity::Unrecognised) TESSALY_FUZZ_CHECK(out.code.size() == kProductCodeBytes);
    if (out.identity == DiscIdentity::Target) TESSALY_FUZZ_CHECK(out.code == kTargetProductCode);
    // A refusal is why the index's bytes could not be read: then no code was.
    if (!out.refusal.empty()) TESSALY_FUZZ_CHECK(out.code.empty());
    // The index needs the whole 512 KiB: a shorter image is never recognised.
    if (image.Size() < kIndexBytes) TESSALY_FUZZ_CHECK(out.code.empty());
    return out;
}

// The image's first `count` bytes (at most kWholeImageBytes), or none when a block of them is
// damaged. One buffer for the whole run: a fresh one per input cost a third of the time in page
// faults.
std::span<const uint8_t> LeadingBytes(DiscImage& image, uint64_t count) {
    static const auto buffer = std::make_unique<uint8_t[]>(kWholeImageBytes);
    const auto size = static_cast<uint32_t>(std::min({count, image.Size(), kWholeImageBytes}));
    try {
        TESSALY_FUZZ_CHECK(image.ReadAt(0, buffer.get(), size) == size);
    } catch (const CFileException&) {
        return {};
    }
    return {buffer.get(), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pad = (data[0] & 1) != 0;
    const uint8_t* file = data + 1;
    const size_t fileBytes = size - 1;
    const uint64_t length = pad ? std::max<uint64_t>(fileBytes, kIndexBytes) : fileBytes;

    // The format of the file as stored, padding included ("DAX" and a zero of the padding is DAX).
    auto stored = std::make_unique<fuzz::MemoryFile>(file, fileBytes, length);
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(length, 2 * kImageFormatProbeBytes)));
    stored->ReadAt(0, head.data(), head.size());
    const ImageFormat format = DetectImageFormat(head.data(), head.size());
    TESSALY_FUZZ_CHECK(DetectImageFormat(head.data(), std::min(head.size(), kImageFormatProbeBytes)) == format);
    const std::string name = ImageFormatName(format);
    TESSALY_FUZZ_CHECK(name.empty() == (format == ImageFormat::Unknown));
    const bool compressed = IsReadableCompressedFormat(format);

    std::string refusal;
    const std::unique_ptr<DiscImage> image = OpenDiscImage(std::move(stored), refusal);
    if (!image) {
        TESSALY_FUZZ_CHECK(compressed);
        TESSALY_FUZZ_CHECK(refusal.find("'fuzz input' is not a readable " + name + " image: ") == 0);
        return 0;
    }
    TESSALY_FUZZ_CHECK(refusal.empty());
    TESSALY_FUZZ_CHECK(image->Format() == (compressed ? format : ImageFormat::Iso));
    if (!compressed) TESSALY_FUZZ_CHECK(image->Size() == length);

    const Identified identified = Identify(*image);
    // What the source check reads next: the leading bytes for its diagnosis of an image it
    // cannot read as a UMD disc; and the whole of a small compressed image, to compare.
    const bool diagnose = identified.code.empty() && !identified.threw && identified.refusal.empty();
    const bool compare = compressed && image->Size() <= kWholeImageBytes;
    if (!diagnose && !compare) return 0;
    const std::span<const uint8_t> leading = LeadingBytes(*image, compare ? image->Size() : kIndexBytes);
    if (diagnose && leading.size() >= kIndexBytes) WhatTheIndexMisses(leading.data(), leading.size());

    // A compressed image identifies as the plain image it holds.
    if (compare && leading.size() == image->Size()) {
        TESSALY_FUZZ_CHECK(!identified.threw && identified.refusal.empty());
        std::string ignored;
        const std::unique_ptr<DiscImage> plain =
            OpenDiscImage(std::make_unique<fuzz::MemoryFile>(leading.data(), leading.size()), ignored);
        // An image whose own first bytes are a compressed image's header opens as that one (or
        // is refused as one): compare only when it reads as itself.
        if (plain != nullptr && plain->Format() == ImageFormat::Iso) {
            const Identified asPlain = Identify(*plain);
            TESSALY_FUZZ_CHECK(!asPlain.threw && asPlain.identity == identified.identity && asPlain.code == identified.code);
        }
    }
    return 0;
}
