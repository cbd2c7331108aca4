/*
 * Classifies a file from its leading bytes. The signature table is tried in order at offset 0, and
 * only when no entry matches is the ISO 9660 standard identifier checked in the first volume
 * descriptor. The same table gives each format its name for messages, and the formats the reader
 * can decompress are named separately.
 */
#include "iso/image_format.h"

#include <cstring>
#include <string_view>

namespace tessaly {
namespace {

struct Signature {
    ImageFormat format;
    // The sv literals keep any embedded zero bytes in the length, so memcmp compares those bytes
    // too.
    std::string_view magic;  // at offset 0
    const char* name;
};

using namespace std::string_view_literals;

// The first entry whose magic matches decides the format.
constexpr Signature kSignatures[] = {
    {ImageFormat::Cso, "CISO"sv, "CSO"},
    {ImageFormat::Zso, "ZISO"sv, "ZSO"},
    {ImageFormat::Dax, "DAX\0"sv, "DAX"},
    {ImageFormat::Jso, "JISO"sv, "JSO"},
    {ImageFormat::Chd, "MComprHD"sv, "CHD"},
    {ImageFormat::Pbp, "\0PBP"sv, "PBP"},
    {ImageFormat::Gzip, "\x1F\x8B"sv, "gzip"},
    {ImageFormat::Zip, "PK\x03\x04"sv, "zip"},
    {ImageFormat::SevenZip, "7z\xBC\xAF\x27\x1C"sv, "7z"},
    {ImageFormat::Rar, "Rar!\x1A\x07"sv, "RAR"},
    {ImageFormat::Xz, "\xFD" "7zXZ\0"sv, "xz"},
};

// A buffer shorter than the magic never matches, so no byte past size is read.
bool StartsWith(const uint8_t* data, size_t size, std::string_view magic) {
    return size >= magic.size() && std::memcmp(data, magic.data(), magic.size()) == 0;
}

}  // namespace

ImageFormat DetectImageFormat(const uint8_t* data, size_t size) {
    for (const Signature& signature : kSignatures) {
        if (StartsWith(data, size, signature.magic)) return signature.format;
    }
    // The first volume descriptor: type byte, then the standard identifier.
    constexpr size_t kMark = iso9660::kPrimaryDescriptorOffset + iso9660::descriptor::kStandardId;
    // The size check comes first, so a probe shorter than the descriptor mark is Unknown rather
    // than read past its end.
    if (size >= kMark + iso9660::kStandardIdBytes &&
        std::memcmp(data + kMark, iso9660::kStandardId, iso9660::kStandardIdBytes) == 0) {
        return ImageFormat::Iso;
    }
    return ImageFormat::Unknown;
}

const char* ImageFormatName(ImageFormat format) {
    if (format == ImageFormat::Iso) return "ISO 9660";
    for (const Signature& signature : kSignatures) {
        if (signature.format == format) return signature.name;
    }
    // Unknown has no table entry, so it falls through to the empty name.
    return "";
}

bool IsReadableCompressedFormat(ImageFormat format) {
    return format == ImageFormat::Cso || format == ImageFormat::Zso || format == ImageFormat::Dax;
}

}  // namespace tessaly
