/*
 * Checks a finished image against a loaded package in two steps. The expected header sectors are
 * rebuilt from the package alone and compared byte for byte with the image's leading bytes; when
 * they differ, the directory records whose sector or size differ are named. Each entry is then
 * looked up in the image's own ISO 9660 directory, and its bytes at that record's sector and
 * length are checked by CRC-32 against the package. Failures that stop the check go into problem;
 * every other finding becomes a difference.
 */
#include "maker/image_verify.h"

#include <cstdio>
#include <cstring>

#include "iso/image_layout.h"
#include "iso/iso9660.h"
#include "iso/iso_index.h"
#include "maker/image_file.h"
#include "package/crc32.h"
#include "package/entry_text.h"
#include "platform/byte_order.h"
#include "platform/text.h"

namespace tessaly::maker {

namespace {

// Offsets of the extent and data-length fields inside a directory record; recordOffset plus one of
// these reads a record's place.
constexpr uint32_t kRecordExtentField = iso9660::record::kExtent;
constexpr uint32_t kRecordSizeField = iso9660::record::kDataLength;
// The extent and the data length, both byte orders.
constexpr uint32_t kRecordPlaceBytes = kRecordSizeField + 8 - kRecordExtentField;
// At most this many differing records are spelled out; any further ones are summed up as "; ...".
constexpr size_t kRecordsNamed = 3;

// The header sectors as the build job writes them when every file has the package's size.
std::vector<uint8_t> laidOutHeader(const PatchPackage& package) {
    // Entries run from 1 to entryCount, so entries[0] is never laid out. Each Place call advances
    // the layout, so entries are placed in package order from the header's first free sector.
    std::vector<uint8_t> header(package.header.get(), package.header.get() + package.headerLength);
    ImageLayout layout(package.headerIndex->volume->firstFreeSector);
    for (uint32_t i = 1; i <= package.entryCount; ++i) {
        const PatchEntry& e = package.entries[i];
        PatchFileRecord(header.data(), e.newRecord->recordOffset, layout.Place(e.path, e.size), e.size);
    }
    // The volume size is written only after every file is placed, so that VolumeSectors counts all
    // of them.
    PatchVolumeSize(header.data(), layout.VolumeSectors());
    return header;
}

// Which directory records of the image differ from the laid-out header, for the message.
std::string recordDifferences(const PatchPackage& package, const std::vector<uint8_t>& expected,
                              const std::vector<uint8_t>& actual) {
    std::string text;
    size_t named = 0, differing = 0;
    for (uint32_t i = 1; i <= package.entryCount; ++i) {
        const uint32_t at = package.entries[i].newRecord->recordOffset;
        const uint8_t* want = expected.data() + at;
        const uint8_t* got = actual.data() + at;
        // Only the place fields are compared. A record that differs elsewhere is passed over, and
        // when nothing here differs the caller falls back to a CRC-32 message.
        if (std::memcmp(want + kRecordExtentField, got + kRecordExtentField, kRecordPlaceBytes) == 0) continue;
        // Example: five differing records name the first three and end with "; ...". The values
        // shown are the little-endian halves of the fields.
        if (named++ < kRecordsNamed)
            text += std::string(text.empty() ? "" : "; ") + package.entries[i].path + " at sector " +
                    std::to_string(GetLe32(got + kRecordExtentField)) + " with " +
                    std::to_string(GetLe32(got + kRecordSizeField)) + " bytes, expected sector " +
                    std::to_string(GetLe32(want + kRecordExtentField)) + " with " +
                    std::to_string(GetLe32(want + kRecordSizeField));
        ++differing;
    }
    // An empty result means the header differs only outside the records' place fields.
    if (differing == 0) return {};
    return "directory records differ: " + text + (differing > kRecordsNamed ? "; ..." : "");
}

}  // namespace

VerifyOutcome VerifyImage(const PatchPackage& package, const std::filesystem::path& imagePath) {
    VerifyOutcome outcome;
    ImageFile image;
    if (!image.Open(imagePath)) {
        outcome.problem = image.Refusal().empty() ? "cannot open " + QuotedPath(imagePath) : image.Refusal();
        return outcome;
    }
    IsoIndex index;
    // The directory comes from IsoIndex reading the path itself; the bytes compared below come
    // through ImageFile.
    index.openImage(imagePath);
    if (!index.volume) {
        outcome.problem = QuotedPath(imagePath) + " cannot be read as a UMD disc image: " +
                          (index.errorText ? IsoErrorTextUtf8(*index.errorText) : std::string());
        if (!index.refusal.empty()) outcome.problem += " (" + index.refusal + ")";
        return outcome;
    }
    // From here on the image counts as readable, even if every file differs.
    outcome.readable = true;

    const std::vector<uint8_t> expected = laidOutHeader(package);
    std::vector<uint8_t> actual(expected.size());
    // Bytes past the image's end read as zeros, so a short image still gives a full-length header
    // to compare.
    image.ReadAt(0, actual.data(), static_cast<uint32_t>(actual.size()));
    uint32_t expectedCrc = 0, actualCrc = 0;
    Crc32Update(expected.data(), expectedCrc, expected.size());
    Crc32Update(actual.data(), actualCrc, actual.size());
    outcome.headerMatches = actual == expected;
    if (!outcome.headerMatches) {
        std::string detail = recordDifferences(package, expected, actual);
        outcome.differences.push_back(
            {kHeaderSectorsName, detail.empty() ? Crc32MismatchText(expectedCrc, actualCrc) : detail});
    } else if (expectedCrc != package.headerCrc) {
        // A build with this package reports its header sectors as failed, whatever the source.
        outcome.headerMatches = false;
        outcome.differences.push_back(
            {kHeaderSectorsName, "the package's header CRC-32 does not match its own layout: " +
                                     Crc32MismatchText(package.headerCrc, expectedCrc)});
    }

    for (uint32_t i = 1; i <= package.entryCount; ++i) {
        const PatchEntry& e = package.entries[i];
        ++outcome.filesChecked;
        const IsoFileRecord* record = index.find(e.path);
        // A directory found at the entry's path counts as missing.
        if (record == nullptr || record->type != IsoFileRecord::File) {
            outcome.differences.push_back({e.path, "missing from the image"});
            continue;
        }
        // The scan uses the image's record, not the package's size, so a size mismatch still
        // reports the CRC-32 of what the image holds.
        const RangeScan scan = ScanRange(image, uint64_t{record->startSector} * kSectorBytes, record->size);
        std::string detail;
        // Equal CRCs with different sizes still produce the CRC text, followed by the two sizes.
        if (scan.crc != e.crc || record->size != e.size) detail = Crc32MismatchText(e.crc, scan.crc);
        if (record->size != e.size)
            detail += std::string(" (") + std::to_string(record->size) + " bytes, expected " + std::to_string(e.size) +
                      ")";
        if (!scan.complete) detail += " (the image ends inside it)";
        if (!detail.empty()) outcome.differences.push_back({e.path, detail});
    }
    return outcome;
}

}  // namespace tessaly::maker
