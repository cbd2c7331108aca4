#pragma once
// The ISO 9660 fields this program reads and writes, as byte offsets, and the CD-XA system-use
// field that UMD images carry on every directory record. Integers marked "both" are stored
// twice: little-endian, then big-endian (platform/byte_order.h: PutBoth16, PutBoth32).

#include <cstdint>

namespace tessaly {

constexpr uint32_t kSectorBytes = 2048;

// The sectors a file of `size` bytes occupies (0 for an empty file).
constexpr uint32_t SectorsFor(uint64_t size) { return static_cast<uint32_t>((size + kSectorBytes - 1) / kSectorBytes); }

namespace iso9660 {

// Volume descriptors: one per sector from sector 16, the primary first, a terminator last.
constexpr uint32_t kFirstDescriptorSector = 16;
constexpr uint32_t kPrimaryDescriptorOffset = kFirstDescriptorSector * kSectorBytes;
constexpr uint8_t kPrimaryDescriptor = 1;
constexpr uint8_t kSupplementaryDescriptor = 2;
constexpr uint8_t kTerminatorDescriptor = 255;
constexpr const char* kStandardId = "CD001";
constexpr uint32_t kStandardIdBytes = 5;

// Fields of a volume descriptor, from the start of its sector.
namespace descriptor {
constexpr uint32_t kType = 0;
constexpr uint32_t kStandardId = 1;
constexpr uint32_t kVersion = 6;
constexpr uint32_t kSystemId = 8;                  // 32 characters
constexpr uint32_t kVolumeId = 40;                 // 32 characters
constexpr uint32_t kVolumeSpaceSize = 80;          // both, 32-bit: the volume's sectors
constexpr uint32_t kVolumeSetSize = 120;           // both, 16-bit
constexpr uint32_t kVolumeSequenceNumber = 124;    // both, 16-bit
constexpr uint32_t kLogicalBlockSize = 128;        // both, 16-bit
constexpr uint32_t kPathTableSize = 132;           // both, 32-bit: bytes
constexpr uint32_t kTypeLPathTable = 140;          // little-endian sector
constexpr uint32_t kOptionalTypeLPathTable = 144;  // little-endian sector
constexpr uint32_t kTypeMPathTable = 148;          // big-endian sector
constexpr uint32_t kOptionalTypeMPathTable = 152;  // big-endian sector
constexpr uint32_t kRootRecord = 156;              // the root's directory record, 34 bytes
constexpr uint32_t kVolumeSetId = 190;             // 128 characters each, to 701
constexpr uint32_t kPublisherId = 318;
constexpr uint32_t kDataPreparerId = 446;
constexpr uint32_t kApplicationId = 574;
constexpr uint32_t kCopyrightFileId = 702;         // 37 characters each, to 812
constexpr uint32_t kAbstractFileId = 739;
constexpr uint32_t kBibliographicFileId = 776;
constexpr uint32_t kCreationDate = 813;            // 17 bytes each: 16 digits and a zone offset
constexpr uint32_t kModificationDate = 830;
constexpr uint32_t kExpirationDate = 847;
constexpr uint32_t kEffectiveDate = 864;
constexpr uint32_t kFileStructureVersion = 881;

constexpr uint32_t kShortIdBytes = 32;
constexpr uint32_t kLongIdBytes = 128;
constexpr uint32_t kFileIdBytes = 37;
constexpr uint32_t kDateDigits = 16;
}  // namespace descriptor

// The primary descriptor's volume space size, from the image's first byte.
constexpr uint32_t kVolumeSizeOffset = kPrimaryDescriptorOffset + descriptor::kVolumeSpaceSize;

// Fields of a directory record, from its first byte.
namespace record {
constexpr uint32_t kLength = 0;
constexpr uint32_t kExtent = 2;                  // both, 32-bit: the first sector
constexpr uint32_t kDataLength = 10;             // both, 32-bit: bytes
constexpr uint32_t kRecordingDate = 18;          // 7 bytes: years since 1900, month, day, h, m, s, zone
constexpr uint32_t kFlags = 25;
constexpr uint32_t kVolumeSequenceNumber = 28;   // both, 16-bit
constexpr uint32_t kIdentifierLength = 32;
constexpr uint32_t kIdentifier = 33;
constexpr uint32_t kFixedBytes = kIdentifier;    // before the identifier
constexpr uint32_t kRecordingDateBytes = 7;
constexpr uint32_t kRootRecordBytes = 34;        // the descriptor's root record: a 1-byte identifier, no system use
constexpr uint8_t kDirectoryFlag = 2;
// The one-byte identifiers of a directory's own record and of its parent's.
constexpr uint8_t kSelfIdentifier = 0;
constexpr uint8_t kParentIdentifier = 1;
}  // namespace record

// Fields of a path table record.
namespace path_table {
constexpr uint32_t kIdentifierLength = 0;
constexpr uint32_t kExtent = 2;        // 32-bit, in the table's byte order
constexpr uint32_t kParentNumber = 6;  // 16-bit, in the table's byte order
constexpr uint32_t kIdentifier = 8;
constexpr uint32_t kFixedBytes = kIdentifier;
}  // namespace path_table

// The CD-XA system-use field after a record's identifier (padded to an even offset).
namespace xa {
constexpr uint32_t kSystemUseBytes = 14;
constexpr uint32_t kAttributes = 4;  // big-endian 16-bit
constexpr uint32_t kSignature = 6;   // "XA"
constexpr uint16_t kFileAttributes = 0x0D55;       // readable, file
constexpr uint16_t kDirectoryAttributes = 0x8D55;  // readable, directory
constexpr uint8_t kFileAttributeHighByte = kFileAttributes >> 8;
}  // namespace xa

// Where a record's identifier ends, padded to an even offset: the system-use field starts there.
constexpr uint64_t SystemUseOffset(uint64_t recordOffset, uint64_t identifierLength) {
    const uint64_t end = recordOffset + record::kIdentifier + identifierLength;
    return end + (end & 1);
}

}  // namespace iso9660

}  // namespace tessaly
