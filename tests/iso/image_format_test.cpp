/*
 * Tests DetectImageFormat, which names an image's format from a buffer of its first bytes,
 * together with ImageFormatName and IsReadableCompressedFormat. Signatures are checked at offset 0
 * in zero-padded buffers, along with near misses and lengths one byte too short. An ISO is checked
 * by its volume descriptor mark at sector 16, which needs a buffer of kImageFormatProbeBytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iso/image_format.h"

namespace tessaly {
namespace {

// Pads with zeros to at least size bytes, so any byte read past a short signature is zero. A head
// longer than size is kept whole.
std::vector<uint8_t> Bytes(const std::string& head, size_t size = 64) {
    std::vector<uint8_t> bytes(std::max(size, head.size()), 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

std::vector<uint8_t> IsoHead() {
    std::vector<uint8_t> bytes(kImageFormatProbeBytes, 0);
    // The literal is split in two because the hex escape would otherwise take in the C that
    // follows it.
    const std::string mark = "\x01" "CD001";
    std::copy(mark.begin(), mark.end(), bytes.begin() + 16 * 2048);
    return bytes;
}

TEST(ImageFormat, EachSignatureIsToldByItsFirstBytes) {
    struct Row {
        std::string head;
        ImageFormat format;
        const char* name;
    };
    const Row rows[] = {
        {"CISO", ImageFormat::Cso, "CSO"},
        {"ZISO", ImageFormat::Zso, "ZSO"},
        {std::string("DAX\0", 4), ImageFormat::Dax, "DAX"},
        {"JISO", ImageFormat::Jso, "JSO"},
        {"MComprHD", ImageFormat::Chd, "CHD"},
        {std::string("\0PBP", 4), ImageFormat::Pbp, "PBP"},
        {"\x1F\x8B", ImageFormat::Gzip, "gzip"},
        {"PK\x03\x04", ImageFormat::Zip, "zip"},
        {"7z\xBC\xAF\x27\x1C", ImageFormat::SevenZip, "7z"},
        {"Rar!\x1A\x07", ImageFormat::Rar, "RAR"},
        {std::string("\xFD" "7zXZ\0", 6), ImageFormat::Xz, "xz"},
        // Near misses: one byte off.
        {"CISP", ImageFormat::Unknown, ""},
        {"DAX!", ImageFormat::Unknown, ""},
        {"MComprH_", ImageFormat::Unknown, ""},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = Bytes(row.head);
        EXPECT_EQ(DetectImageFormat(bytes.data(), bytes.size()), row.format) << row.name;
        EXPECT_STREQ(ImageFormatName(row.format), row.name);
        // Each head is exactly its signature: cut short by one byte, it is no match.
        if (row.format != ImageFormat::Unknown) {
            // The buffer still holds the whole head, so an Unknown here shows that detection reads
            // no further than the length it is given.
            EXPECT_EQ(DetectImageFormat(bytes.data(), row.head.size() - 1), ImageFormat::Unknown) << row.name;
        }
    }
}

TEST(ImageFormat, AnIsoIsToldByItsFirstVolumeDescriptor) {
    std::vector<uint8_t> iso = IsoHead();
    EXPECT_EQ(DetectImageFormat(iso.data(), iso.size()), ImageFormat::Iso);
    EXPECT_STREQ(ImageFormatName(ImageFormat::Iso), "ISO 9660");
    EXPECT_EQ(DetectImageFormat(iso.data(), iso.size() - 1), ImageFormat::Unknown);
    // Changing one byte inside the mark, at 16 * 2048 + 3, is enough to make the buffer Unknown.
    iso[16 * 2048 + 3] = 'X';
    EXPECT_EQ(DetectImageFormat(iso.data(), iso.size()), ImageFormat::Unknown);
    // A null buffer with length 0 must give Unknown.
    EXPECT_EQ(DetectImageFormat(nullptr, 0), ImageFormat::Unknown);
}

TEST(ImageFormat, OnlyTheCompressedImagesWeDecompressAreReadable) {
    for (ImageFormat format : {ImageFormat::Cso, ImageFormat::Zso, ImageFormat::Dax}) {
        EXPECT_TRUE(IsReadableCompressedFormat(format)) << ImageFormatName(format);
    }
    for (ImageFormat format : {ImageFormat::Unknown, ImageFormat::Iso, ImageFormat::Jso, ImageFormat::Chd,
                               ImageFormat::Pbp, ImageFormat::Gzip, ImageFormat::Zip, ImageFormat::SevenZip,
                               ImageFormat::Rar, ImageFormat::Xz}) {
        EXPECT_FALSE(IsReadableCompressedFormat(format)) << ImageFormatName(format);
    }
}

}  // namespace
}  // namespace tessaly
