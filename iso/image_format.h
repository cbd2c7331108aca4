#pragma once
// What kind of file a user gave as a disc image, told by its first bytes (never its name).
// Compressed images that we read and packed files that we only name share this one table.

#include <cstddef>
#include <cstdint>

#include "iso/iso9660.h"

namespace tessaly {

enum class ImageFormat {
    Unknown,   // neither an ISO 9660 volume nor any format below
    Iso,       // a plain ISO 9660 image ("CD001" at sector 16)
    Cso,       // "CISO": deflate blocks (versions 0, 1 and 2)
    Zso,       // "ZISO": LZ4 blocks in the CSO layout
    Dax,       // "DAX\0": zlib frames of 8 KiB
    Jso,       // "JISO"
    Chd,       // "MComprHD"
    Pbp,       // "\0PBP": an eboot
    Gzip,
    Zip,
    SevenZip,
    Rar,
    Xz,
};

// How many leading bytes DetectImageFormat may look at: the ISO 9660 mark ends there.
constexpr size_t kImageFormatProbeBytes =
    iso9660::kPrimaryDescriptorOffset + iso9660::descriptor::kStandardId + iso9660::kStandardIdBytes;

// `size` may be shorter than kImageFormatProbeBytes; a short file is simply not an ISO.
ImageFormat DetectImageFormat(const uint8_t* data, size_t size);

// The format's usual name for a message ("CSO", "7z", …); "ISO 9660" for Iso, "" for Unknown.
const char* ImageFormatName(ImageFormat format);

// Formats whose images we decompress and patch like a plain ISO.
bool IsReadableCompressedFormat(ImageFormat format);

}  // namespace tessaly
