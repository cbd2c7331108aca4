/*
 * Identifies a disc image by reading a product code from a fixed file on its ISO volume and
 * matching it against a short table. The path overloads open the image and pass it on, with the
 * shorter ones discarding refusal or the code. The DiscImage overload finds the file's starting
 * sector through an IsoIndex, reads kProductCodeBytes there and compares.
 */
#include "iso/disc_identity.h"

#include <cstring>
#include <memory>

#include "iso/disc_image.h"
#include "iso/iso_index.h"

namespace tessaly {

namespace {
struct KnownDisc {
    const char* code;
    DiscIdentity identity;
};
// Compared in this order.
constexpr KnownDisc kKnownDiscs[] = {
    {kTargetProductCode, DiscIdentity::Target},
    {"KVXM-20418", DiscIdentity::SecondDisc},
    {"KVXL-00815", DiscIdentity::EarlierGame},
    {"KVXL-00814", DiscIdentity::EarlierGameBonus},
};
}  // namespace

DiscIdentity identifyDisc(const std::filesystem::path& path) {
    std::string ignored;
    return identifyDisc(path, ignored);
}

DiscIdentity identifyDisc(const std::filesystem::path& path, std::string& productCode) {
    std::string ignored;
    return identifyDisc(path, productCode, ignored);
}

DiscIdentity identifyDisc(const std::filesystem::path& path, std::string& productCode, std::string& refusal) {
    productCode.clear();
    const std::unique_ptr<DiscImage> image = OpenDiscImage(path, refusal);
    if (!image) return DiscIdentity::Unrecognised;
    return identifyDisc(*image, productCode, refusal);
}

DiscIdentity identifyDisc(DiscImage& image, std::string& productCode, std::string& refusal) {
    productCode.clear();
    refusal.clear();
    uint32_t codeSector = 0;
    {
        IsoIndex index;  // its 512 KiB go before the code is read
        index.openImage(image);
        refusal = index.refusal;
        if (!index.volume) return DiscIdentity::Unrecognised;
        const IsoFileRecord* record = index.find(kProductCodeFile);
        if (record == nullptr) return DiscIdentity::Unrecognised;
        codeSector = record->startSector;
    }
    // The record's size is not consulted: the code is the first 10 bytes wherever the file starts.
    char code[kProductCodeBytes] = {};
    // The sector number is widened to 64 bits before multiplying, so that high sectors do not
    // overflow.
    const uint32_t got = image.ReadAt(static_cast<uint64_t>(codeSector) * kSectorBytes, code, kProductCodeBytes);
    if (got < kProductCodeBytes) return DiscIdentity::Unrecognised;
    // The code is kept even when nothing matches, so a caller can still show it.
    productCode.assign(code, kProductCodeBytes);
    // The first match wins. memcmp compares a fixed count of bytes and does not stop at a NUL.
    for (const KnownDisc& disc : kKnownDiscs)
        if (std::memcmp(code, disc.code, kProductCodeBytes) == 0) return disc.identity;
    return DiscIdentity::Unrecognised;
}

// Bytes outside 0x20 to 0x7E become '?'; where char is signed, bytes of 0x80 and above are caught
// by the first test. The empty code that identifyDisc leaves after a failure is shown as "(none)".
std::string PrintableProductCode(std::string code) {
    if (code.empty()) return "(none)";
    for (char& c : code)
        if (c < 0x20 || c > 0x7E) c = '?';
    return code;
}

}  // namespace tessaly
