#include "builder/source_check.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "iso/disc_image.h"
#include "iso/image_format.h"
#include "iso/index_diagnosis.h"
#include "iso/iso_index.h"
#include "package/crc32.h"
#include "package/patch_package.h"
#include "platform/file.h"
#include "platform/file_check.h"

namespace tessaly {

namespace {

constexpr const char* kGiveDiscOne = "give the image of disc 1 (";

// Up to `count` bytes from the start of the file as it is stored (fewer when it is shorter).
std::vector<uint8_t> StoredLeadingBytes(const std::filesystem::path& path, uint64_t count) {
    CFile file;
    std::vector<uint8_t> bytes;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return bytes;
    bytes.resize(static_cast<size_t>(std::min(count, file.GetLength())));
    const auto got = file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.resize(got);
    file.Abort();
    return bytes;
}

// Up to `count` bytes from the start of the image it holds (decompressed for a CSO and the like).
std::vector<uint8_t> LeadingBytes(const std::filesystem::path& path, uint64_t count) {
    std::string refusal;
    const std::unique_ptr<DiscImage> image = OpenDiscImage(path, refusal);
    std::vector<uint8_t> bytes;
    if (!image) return bytes;
    bytes.resize(static_cast<size_t>(std::min(count, image->Size())));
    bytes.resize(image->ReadAt(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

std::string WithDiscOne(std::string text) { return text + "; " + kGiveDiscOne + kTargetProductCode + ")"; }

// The reason for a file of a format we do not read (a 7z archive, a CHD, ...); none for an ISO,
// a compressed image we read, or bytes that show no format.
std::optional<std::string> FormatReason(ImageFormat format) {
    if (format == ImageFormat::Iso || format == ImageFormat::Unknown || IsReadableCompressedFormat(format))
        return std::nullopt;
    return std::string("is a ") + ImageFormatName(format) + " file, not a disc image; give the plain ISO image";
}

// Why an ISO 9660 image without a readable product code is refused.
std::string UnreadableDiscReason(const std::filesystem::path& path) {
    IsoIndex index;
    index.openImage(path);
    if (!index.volume) {
        std::string reason = "cannot be read as a UMD disc image: ";
        reason += index.errorText ? IsoErrorTextUtf8(*index.errorText) : "";
        const auto wider = LeadingBytes(path, kIndexDiagnosisBytes);
        const std::string cause = WhatTheIndexMisses(wider.data(), wider.size());
        return cause.empty() ? reason : reason + " (" + cause + ")";
    }
    const IsoFileRecord* root = index.volume->root;
    const bool suffixed =
        root != nullptr && std::any_of(root->children.begin(), root->children.end(),
                                       [](const auto& child) { return HasVersionSuffix(child.first); });
    if (index.find(kProductCodeFile) == nullptr && suffixed)
        return "its names carry ISO 9660 version suffixes (\";1\"), which UMD images never have, so " +
               std::string(kProductCodeFile) + " is not found";
    if (index.find(kProductCodeFile) == nullptr)
        return std::string("is an ISO 9660 image without ") + kProductCodeFile + ": not a UMD disc image";
    return std::string("its ") + kProductCodeFile + " lies past the end of the file: the image is cut short";
}

bool HeaderIsThePackages(const std::filesystem::path& path, const PatchPackage& package) {
    const auto header = LeadingBytes(path, package.headerLength);
    if (header.size() != package.headerLength) return false;
    uint32_t crc = 0;
    Crc32Update(header.data(), crc, static_cast<uint32_t>(header.size()));
    return crc == package.headerCrc;
}

// Whether every file that the package stores itself is already in the image, where the image's
// own directory puts it. The header alone cannot tell: a patch whose files keep their sizes lays
// the image out as the untouched disc is, header sectors and all.
bool StoredFilesArePresent(const std::filesystem::path& path, const PatchPackage& package) {
    std::string refusal;
    const std::unique_ptr<DiscImage> image = OpenDiscImage(path, refusal);
    if (!image) return false;
    IsoIndex index;
    index.openImage(*image);
    if (!index.volume) return false;
    bool any = false;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 1; i <= package.entryCount; ++i) {
        const PatchEntry& entry = package.entries[i];
        if (entry.mode != static_cast<uint32_t>(EntryMode::Stored) || entry.dataLength == 0) continue;
        const IsoFileRecord* record = index.find(entry.path);
        if (record == nullptr || record->size != entry.dataLength) return false;
        bytes.resize(entry.dataLength);
        const uint64_t offset = static_cast<uint64_t>(record->startSector) * kSectorBytes;
        if (image->ReadAt(offset, bytes.data(), entry.dataLength) != entry.dataLength) return false;
        uint32_t crc = 0;
        Crc32Update(bytes.data(), crc, entry.dataLength);
        if (crc != entry.crc) return false;
        any = true;
    }
    return any;
}

}  // namespace

ImageFormat StoredImageFormat(const std::filesystem::path& path) {
    const auto probe = StoredLeadingBytes(path, kImageFormatProbeBytes);
    return DetectImageFormat(probe.data(), probe.size());
}

std::optional<std::string> PackedFormatReason(const std::filesystem::path& path) {
    try {
        return FormatReason(StoredImageFormat(path));
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

SourceVerdict CheckSource(const std::filesystem::path& path, const PatchPackage& package) {
    SourceVerdict verdict;
    if (const auto why = WhyNotAReadableFile(path)) {
        verdict.reason = *why;
        // An empty file reads: it is merely no disc image.
        std::error_code error;
        const bool empty = std::filesystem::file_size(path, error) == 0 && !error;
        verdict.reasonText = empty ? kMsgReasonTooShort : kMsgReasonCannotRead;
        return verdict;
    }
    try {
        const ImageFormat format = StoredImageFormat(path);
        if (auto packed = FormatReason(format)) {
            verdict.reason = std::move(*packed);
            verdict.reasonText = kMsgReasonPackedFormat;
            return verdict;
        }
        // A compressed image's own length says nothing: its reader checks the image it holds.
        const bool compressed = IsReadableCompressedFormat(format);
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (!compressed && !error && size < IsoIndex::kImageIndexBytes) {
            verdict.reason =
                "is " + std::to_string(size) + " bytes, shorter than the 512 KiB that every disc image begins with";
            verdict.reasonText = kMsgReasonTooShort;
            return verdict;
        }
        if (format == ImageFormat::Unknown) {
            verdict.reason = "is not an ISO 9660 image (no volume descriptor at sector 16)";
            verdict.reasonText = kMsgReasonNotDiscImage;
            return verdict;
        }
        std::string refusal;
        verdict.identity = identifyDisc(path, verdict.productCode, refusal);
        if (verdict.productCode.empty() && !refusal.empty()) {
            // A compressed image's header or a damaged block: its reader's own sentence.
            verdict.reason = refusal;
            verdict.reasonNamesFile = true;
            verdict.reasonText = kMsgReasonDamagedCompressed;
        } else if (verdict.productCode.empty()) {
            verdict.reason = UnreadableDiscReason(path);
            verdict.reasonText = kMsgReasonNotUmdImage;
        } else if (verdict.identity == DiscIdentity::Target) {
            verdict.alreadyTranslated = HeaderIsThePackages(path, package) && StoredFilesArePresent(path, package);
            if (verdict.alreadyTranslated) {
                verdict.reason =
                    WithDiscOne("is already the translated image (its header sectors and files are the patch's)");
                verdict.reasonText = kMsgReasonAlreadyTranslated;
            }
        } else {
            verdict.reason = WithDiscOne("is another disc: product code " + PrintableProductCode(verdict.productCode));
            // The second disc and the earlier game's discs have refusal texts of their own that name them.
            if (verdict.identity == DiscIdentity::Unrecognised) verdict.reasonText = kMsgReasonOtherDisc;
        }
    } catch (const CFileException& e) {
        verdict.identity = DiscIdentity::Unrecognised;
        verdict.reason = e.what();
        verdict.reasonNamesFile = true;
        verdict.reasonText = e.m_cause == CFileException::Cause::DataDamaged ? kMsgReasonDamagedCompressed
                                                                             : kMsgReasonCannotRead;
    }
    return verdict;
}

}  // namespace tessaly
