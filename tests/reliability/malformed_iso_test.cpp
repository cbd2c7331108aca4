// The ISO 9660 index against the known bug classes of ISO readers, and every failure text it has.
// Each row damages one thing in a valid header of the shipped shape and states the defined
// outcome: a failure text, or an index with a stated property (the other side of a boundary, or
// damage the index must survive). Blocks are exactly sized, so AddressSanitizer reports any read
// outside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "iso/iso_index.h"
#include "support/exact_bytes.h"
#include "support/image_builder.h"
#include "support/package_builder.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// The shipped-shape header: root 22, PSP_GAME 23, INSDIR 24, SYSDIR 25, USRDIR 26 (the block's last
// sector); type-L path table at 18, its optional copy at 19.
struct Header {
    // Each Header builds its own shipped-shape package and copies its header bytes, and the test
    // makes a fresh one for every row, so damage done by one row never reaches the next.
    Header() : shape(test::ShippedShapePackage()), bytes(shape.recipe.header) {}
    // Declared before bytes on purpose: members are built in declaration order, and bytes is
    // copied out of shape.recipe.
    test::ShippedShape shape;
    Bytes bytes;
};

// Sectors are 2048 bytes and the header block spans sectors 0 to 26, so USRDIR's sector 26 is the
// block's last and a record placed near kBlockEnd falls inside USRDIR.
constexpr uint32_t kRoot = 22, kPspGame = 23, kInsDir = 24, kSysDir = 25, kUsrDir = 26, kHeaderSectors = 27;
constexpr uint32_t kDirectories = 5;
// 27 * 2048 = 55296 bytes, the exact size of the undamaged block, which the test checks before
// running any row.
constexpr size_t kBlockEnd = kHeaderSectors * 2048;
// 19 * 2048 = 38912, so the walked path-table range is sector 18 alone, bytes 36864 up to 38912.
constexpr size_t kPathTableEnd = 19 * 2048;  // the walked range ends where the optional copy begins

// Gives the byte offset, within the header, of the directory record for an absolute path; the
// damage lambdas use it to find the bytes they change.
size_t record(const Bytes& b, const char* path) { return test::RecordOffset(b, path); }

// A file record (identifier of X's, CD-XA file attribute) at `at`; bytes beyond the block are dropped.
void putFileRecord(Bytes& b, size_t at, uint8_t identifierLength, uint32_t extent, uint32_t size) {
    // Pads an even identifier length to an odd total, so the fixed 33 bytes plus identifier plus
    // padding stay even before the 14 system-use bytes; for length 1 the record is 33 + 1 + 0 + 14
    // = 48 bytes, for length 30 it is 33 + 30 + 1 + 14 = 78.
    const size_t padding = identifierLength % 2 == 0 ? 1 : 0;
    Bytes r(33 + identifierLength + padding + 14, 0);
    // The length byte always holds the full size, even when the copy below cuts the record short
    // at the block's end.
    r[0] = static_cast<uint8_t>(r.size());
    // Byte 2 holds the extent and byte 10 the data length, each written in both byte orders as ISO
    // 9660 directory records store them.
    test::PutBoth32(r, 2, extent);
    test::PutBoth32(r, 10, size);
    r[32] = identifierLength;
    std::fill(r.begin() + 33, r.begin() + 33 + identifierLength, uint8_t{'X'});
    // The fifth system-use byte gets 0x0D, the value the rows also write through setAttribute to
    // mark a record as a file.
    r[33 + identifierLength + padding + 4] = 0x0D;
    // Copying stops at b.size(), so a record placed near the end is truncated instead of
    // overrunning the vector: at kBlockEnd - 20 its fixed part is cut, at kBlockEnd - 36 with a
    // 30-byte identifier its name is cut, and at kBlockEnd - 44 its system-use field is cut.
    for (size_t i = 0; i < r.size() && at + i < b.size(); ++i) b[at + i] = r[i];
}

// Writes one byte, at the offset that XaAttributeOffset gives for the record at `at`, leaving the
// rest of the record as it was.
void setAttribute(Bytes& b, size_t at, uint8_t value) { b[test::XaAttributeOffset(b, at)] = value; }

// Turns a file record into a directory record that points at `sector` (one sector long).
void pointDirectoryAt(Bytes& b, size_t at, uint32_t sector) {
    test::SetRecordExtent(b, at, sector);
    test::SetRecordSize(b, at, 2048);
    // Byte 25 is the ISO 9660 file-flags byte; 0x02 is its directory flag.
    b[at + 25] = 0x02;
    // The XA attribute is changed to 0x8D as well, so both the ISO 9660 flag and the XA byte call
    // the record a directory.
    setAttribute(b, at, 0x8D);
}

// Used by the rows that damage BOOT.BIN's length byte: BOOT.BIN must still be found, and so must
// EBOOT.BIN, whose record is read after the damaged one, both with the sectors the layout gave
// them.
void expectBootAndEbootFound(const Header& h, const IsoIndex& index) {
    const IsoFileRecord* boot = index.find("/PSP_GAME/SYSDIR/BOOT.BIN");
    const IsoFileRecord* eboot = index.find("/PSP_GAME/SYSDIR/EBOOT.BIN");
    ASSERT_NE(boot, nullptr);
    ASSERT_NE(eboot, nullptr);
    EXPECT_EQ(boot->startSector, h.shape.file("/PSP_GAME/SYSDIR/BOOT.BIN").startSector);
    EXPECT_EQ(eboot->startSector, h.shape.file("/PSP_GAME/SYSDIR/EBOOT.BIN").startSector);
    // EBOOT.BIN's size is compared too, since a walk that lost its step would read the wrong bytes
    // as EBOOT.BIN's fields.
    EXPECT_EQ(eboot->size, h.shape.file("/PSP_GAME/SYSDIR/EBOOT.BIN").size);
}

// A directory record that names an ancestor (or its own directory) is a record like any other:
// the index never follows records, so nothing loops and nothing is listed below it.
void expectNamedButNotWalked(const IsoIndex& index, uint32_t sector) {
    const IsoFileRecord* loop = index.find("/PSP_GAME/SYSDIR/BOOT.BIN");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->type, IsoFileRecord::Directory);
    EXPECT_EQ(loop->startSector, sector);
    // The index files the record but does not descend into the sector it names, so the directory
    // it points at is never listed a second time below it.
    EXPECT_TRUE(loop->children.empty());
    EXPECT_EQ(index.find("/PSP_GAME/SYSDIR/BOOT.BIN/EBOOT.BIN"), nullptr);
    EXPECT_EQ(index.find("/PSP_GAME/SYSDIR/BOOT.BIN/SYSDIR"), nullptr);
    // Five walked directories plus the record now marked as one gives 6.
    EXPECT_EQ(index.volume->directoryCount, kDirectories + 1);
}

struct IsoRow {
    const char* name;
    std::function<void(Header&)> damage;
    // Exactly one of error and check is used for each row, chosen by whether error is null.
    const char* error;                                               // the failure text; null when the index builds
    // Left empty in the error rows; the test calls it only when the index builds.
    std::function<void(const Header&, const IsoIndex&)> check = {};  // what a built index must show
};

// Each row names one damage to the header and its outcome; the test builds the index once per row,
// on a fresh Header.
const IsoRow kRows[] = {
    // Block and volume size.
    {"empty block", [](Header& h) { h.bytes.clear(); }, IsoErrors::kHeaderTooSmallForSize},
    {"block of 32851 bytes", [](Header& h) { h.bytes.resize(32851); }, IsoErrors::kHeaderTooSmallForSize},
    {"block of 32852 bytes", [](Header& h) { h.bytes.resize(32852); }, IsoErrors::kHeaderTooSmallForFolders},
    {"block of 32915 bytes", [](Header& h) { h.bytes.resize(32915); }, IsoErrors::kHeaderTooSmallForFolders},
    {"block of 32916 bytes, path-table range empty (passes the size checks)",
     [](Header& h) {
         // 32916 bytes clear both size checks, so the two zeroed path-table fields below make the
         // failure come from the empty walked range instead.
         h.bytes.resize(32916);
         test::PutLe32(h.bytes, test::kPathTableLField, 0);
         test::PutLe32(h.bytes, test::kOptionalPathTableLField, 0);
     },
     IsoErrors::kIllegalHeader},
    {"volume of 2^21 sectors", [](Header& h) { test::SetVolumeSectors(h.bytes, 1u << 21); },
     IsoErrors::kVolumeTooLarge},
    {"volume of 2^21 - 1 sectors", [](Header& h) { test::SetVolumeSectors(h.bytes, (1u << 21) - 1); }, nullptr,
     [](const Header&, const IsoIndex& index) { EXPECT_EQ(index.volume->volumeSectors, 2097151u); }},
    {"volume of 0xFFFFFFFF sectors", [](Header& h) { test::SetVolumeSectors(h.bytes, 0xFFFFFFFFu); },
     IsoErrors::kVolumeTooLarge},
    {"volume too large is found before the short block",
     [](Header& h) {
         // Both faults are present at once, so the error returned shows that the volume-size check
         // runs before the block-length check.
         test::SetVolumeSectors(h.bytes, 1u << 21);
         h.bytes.resize(32852);
     },
     IsoErrors::kVolumeTooLarge},
    {"optional path table in the sector after the block",
     [](Header& h) { test::PutLe32(h.bytes, test::kOptionalPathTableLField, kHeaderSectors); },
     IsoErrors::kHeaderTooSmallForFolders},
    {"optional path table at sector 0xFFFFFFFF",
     [](Header& h) { test::PutLe32(h.bytes, test::kOptionalPathTableLField, 0xFFFFFFFFu); },
     IsoErrors::kHeaderTooSmallForFolders},
    {"block ending one byte short of the optional path table sector's end",
     [](Header& h) { h.bytes.resize(20 * 2048 - 1); }, IsoErrors::kHeaderTooSmallForFolders},

    // Path table.
    {"path-table directory in the sector after the block",
     [](Header& h) { test::PutLe32(h.bytes, test::PathTableRecordOffset(h.bytes, 4) + 2, kHeaderSectors); },
     IsoErrors::kBadFolderOffset},
    {"path-table directory at sector 0xFFFFFFFF",
     [](Header& h) { test::PutLe32(h.bytes, test::PathTableRecordOffset(h.bytes, 1) + 2, 0xFFFFFFFFu); },
     IsoErrors::kBadFolderOffset},
    {"path-table record whose fixed part crosses the walked range's end",
     [](Header& h) {
         // At 38906 the 8-byte fixed part of a path-table record would reach 38914, two bytes past
         // the walked range; identifier length 1 keeps the record otherwise well formed.
         const size_t at = kPathTableEnd - 6;
         h.bytes[at] = 1;
         test::PutLe32(h.bytes, at + 2, kRoot);
     },
     IsoErrors::kBadFolderOffset},
    {"path-table record whose identifier crosses the walked range's end",
     [](Header& h) {
         // At 38902 an identifier length of 4 needs 8 + 4 = 12 bytes, up to 38914; only the first
         // two identifier bytes fit inside the range.
         const size_t at = kPathTableEnd - 10;
         h.bytes[at] = 4;
         test::PutLe32(h.bytes, at + 2, kRoot);
         h.bytes[at + 8] = 'A';
         h.bytes[at + 9] = 'B';
     },
     IsoErrors::kBadFolderOffset},
    {"path-table record ending exactly at the walked range's end",
     [](Header& h) {
         // Lists a blank system-area sector: walked, but it holds no records.
         const size_t at = kPathTableEnd - 10;
         // At 38902 an identifier length of 2 gives 8 + 2 = 10 bytes, ending exactly at 38912, so
         // the record lies wholly inside the range.
         h.bytes[at] = 2;
         test::PutLe32(h.bytes, at + 2, 5);
         h.bytes[at + 8] = 'Z';
         h.bytes[at + 9] = 'Z';
     },
     nullptr,
     [](const Header&, const IsoIndex& index) {
         // The extra path-table entry does not raise the count above five, and the first free
         // sector stays at 27.
         EXPECT_EQ(index.volume->directoryCount, kDirectories);
         EXPECT_EQ(index.volume->firstFreeSector, kHeaderSectors);
     }},
    {"path table listing INSDIR twice",
     [](Header& h) { test::PutLe32(h.bytes, test::PathTableRecordOffset(h.bytes, 3) + 2, kInsDir); },
     IsoErrors::kFolderLinkedTwice},
    {"path table listing the root twice",
     [](Header& h) { test::PutLe32(h.bytes, test::PathTableRecordOffset(h.bytes, 1) + 2, kRoot); },
     IsoErrors::kFolderLinkedTwice},
    {"path table without records",
     [](Header& h) { std::fill(h.bytes.begin() + 18 * 2048, h.bytes.begin() + 19 * 2048, uint8_t{0}); },
     IsoErrors::kIllegalHeader},
    {"path-table range of no bytes (optional table at the table's own sector)",
     [](Header& h) { test::PutLe32(h.bytes, test::kOptionalPathTableLField, 18); }, IsoErrors::kIllegalHeader},
    {"only the root listed, its sector blank",
     [](Header& h) {
         // Clears every path-table record after the root's, up to the end of sector 18, so the
         // root is the only entry left.
         std::fill(h.bytes.begin() + static_cast<ptrdiff_t>(test::PathTableRecordOffset(h.bytes, 1)),
                   h.bytes.begin() + 19 * 2048, uint8_t{0});
         // Then clears the root's own sector 22, so the one listed directory has no records.
         std::fill(h.bytes.begin() + kRoot * 2048, h.bytes.begin() + (kRoot + 1) * 2048, uint8_t{0});
     },
     IsoErrors::kIllegalHeader},
    {"root's path-table identifier not empty",
     [](Header& h) { h.bytes[test::PathTableRecordOffset(h.bytes, 0) + 8] = 'R'; }, IsoErrors::kFolderMissing},

    // Record lengths: only the padding test reads the length byte, so a wrong one neither
    // desynchronises the walk nor drops the next record.
    {"record length 0 (extended-attribute byte set)",
     [](Header& h) {
         const size_t boot = record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN");
         h.bytes[boot] = 0;
         // Byte 1 is made non-zero, so the record does not start with two zero bytes.
         h.bytes[boot + 1] = 1;
     },
     nullptr, expectBootAndEbootFound},
    {"record length 1", [](Header& h) { h.bytes[record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN")] = 1; }, nullptr,
     expectBootAndEbootFound},
    {"record length shorter than its fixed part and identifier",
     [](Header& h) { h.bytes[record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN")] = 33 + 8 - 1; }, nullptr,
     expectBootAndEbootFound},
    {"record length 255, longer than the record",
     [](Header& h) { h.bytes[record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN")] = 255; }, nullptr, expectBootAndEbootFound},

    // Reads that would leave the block.
    {"last directory's data length reaching past the block",
     [](Header& h) { test::SetRecordSize(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/USRDIR"), 2 * 2048); },
     IsoErrors::kBadFolderOffset},
    {"middle directory's data length reaching past the block",
     [](Header& h) {
         // From INSDIR's sector 24, (27 - 24) * 2048 + 2 = 6146 bytes ends two bytes past the
         // block's end at 55296.
         test::SetRecordSize(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/INSDIR"),
                             (kHeaderSectors - kInsDir) * 2048 + 2);
     },
     IsoErrors::kBadFolderOffset},
    {"length byte in the last byte of the block's last sector", [](Header& h) { h.bytes[kBlockEnd - 1] = 48; },
     IsoErrors::kBadFolderOffset},
    {"record with only its length bytes before the block's end", [](Header& h) { h.bytes[kBlockEnd - 2] = 48; },
     IsoErrors::kBadFolderOffset},
    {"record whose fixed part runs past the block's end",
     [](Header& h) { putFileRecord(h.bytes, kBlockEnd - 20, 1, 30, 1); }, IsoErrors::kBadFolderOffset},
    {"record whose identifier runs past the block's end",
     [](Header& h) { putFileRecord(h.bytes, kBlockEnd - 36, 30, 30, 1); }, IsoErrors::kBadFolderOffset},
    {"record whose system-use field runs past the block's end",
     [](Header& h) { putFileRecord(h.bytes, kBlockEnd - 44, 1, 30, 1); }, IsoErrors::kBadFolderOffset},
    {"record ending exactly at the block's end", [](Header& h) { putFileRecord(h.bytes, kBlockEnd - 48, 1, 30, 1); },
     nullptr,
     [](const Header& h, const IsoIndex& index) {
         const IsoFileRecord* r = index.find("/PSP_GAME/USRDIR/X");
         ASSERT_NE(r, nullptr);
         // USRDIR is the block's last sector, so this record sits inside USRDIR and its last byte
         // is the block's last byte.
         EXPECT_EQ(r->recordOffset, kBlockEnd - 48);
         // The added record counts as one more file than the layout has.
         EXPECT_EQ(index.volume->fileCount, h.shape.layout.files.size() + 1);
     }},
    {"identifier length 0 with a non-zero padding byte: a file with an empty name, not reachable by path",
     [](Header& h) {
         putFileRecord(h.bytes, kBlockEnd - 48, 1, 30, 1);
         h.bytes[kBlockEnd - 48 + 32] = 0;    // identifier length
         h.bytes[kBlockEnd - 48 + 33] = 'A';  // the padding byte, read as the identifier's first byte
     },
     nullptr,
     [](const Header& h, const IsoIndex& index) {
         const IsoFileRecord* usrdir = index.find("/PSP_GAME/USRDIR");
         // The empty-named file is filed under the key "".
         ASSERT_EQ(usrdir->children.count(""), 1u);
         EXPECT_EQ(usrdir->children.at("")->recordOffset, kBlockEnd - 48);
         // A trailing slash resolves to USRDIR itself, which is why the row says the file cannot
         // be reached by path.
         EXPECT_EQ(index.find("/PSP_GAME/USRDIR/"), usrdir);
         EXPECT_EQ(index.volume->fileCount, h.shape.layout.files.size() + 1);
     }},

    // Extents and sizes against the volume, in 64 bits.
    {"file extent ending one byte beyond the volume",
     [](Header& h) {
         const size_t at = record(h.bytes, "/PSP_GAME/USRDIR/BGM02.AT3");
         const uint32_t start = test::GetLe32(h.bytes, at + 2);
         // The extent then ends at start * 2048 + (volumeSectors - start) * 2048 + 1, one byte
         // past volumeSectors * 2048.
         test::SetRecordSize(h.bytes, at, (h.shape.layout.volumeSectors - start) * 2048 + 1);
     },
     IsoErrors::kBeyondVolume},
    {"file extent ending exactly at the volume's end",
     [](Header& h) {
         const size_t at = record(h.bytes, "/PSP_GAME/USRDIR/BGM02.AT3");
         const uint32_t start = test::GetLe32(h.bytes, at + 2);
         test::SetRecordSize(h.bytes, at, (h.shape.layout.volumeSectors - start) * 2048);
     },
     nullptr,
     [](const Header& h, const IsoIndex& index) {
         const IsoFileRecord* r = index.find("/PSP_GAME/USRDIR/BGM02.AT3");
         ASSERT_NE(r, nullptr);
         // Summed in 64 bits so that an end at or near 2^32 cannot wrap to a small number.
         EXPECT_EQ(uint64_t{r->startSector} * 2048 + r->size, uint64_t{h.shape.layout.volumeSectors} * 2048);
     }},
    {"file at sector 0xFFFFFFFF (wraps in 32 bits)",
     [](Header& h) { test::SetRecordExtent(h.bytes, record(h.bytes, "/UMD_DATA.BIN"), 0xFFFFFFFFu); },
     IsoErrors::kBeyondVolume},
    {"file at sector 2^21, whose byte offset wraps to 0 in 32 bits",
     [](Header& h) {
         // 2^21 * 2048 = 2^32, which is 0 in 32 bits; with size 0 a 32-bit end would also be 0 and
         // look in range, while in 64 bits it lies past any volume the size check allows.
         test::SetRecordExtent(h.bytes, record(h.bytes, "/UMD_DATA.BIN"), 1u << 21);
         test::SetRecordSize(h.bytes, record(h.bytes, "/UMD_DATA.BIN"), 0);
     },
     IsoErrors::kBeyondVolume},
    {"file of 0xFFFFFFFF bytes",
     [](Header& h) { test::SetRecordSize(h.bytes, record(h.bytes, "/UMD_DATA.BIN"), 0xFFFFFFFFu); },
     IsoErrors::kBeyondVolume},
    {"volume of 2^21 - 1 sectors, file of 0xFFFFF800 bytes from sector 0: ends at the volume's end",
     [](Header& h) {
         // (2^21 - 1) * 2048 = 4294965248 = 0xFFFFF800 bytes, so a file from sector 0 of
         // 0xFFFFF800 bytes ends exactly at the volume's end.
         test::SetVolumeSectors(h.bytes, (1u << 21) - 1);
         test::SetRecordExtent(h.bytes, record(h.bytes, "/PSP_GAME/USRDIR/BGM02.AT3"), 0);
         test::SetRecordSize(h.bytes, record(h.bytes, "/PSP_GAME/USRDIR/BGM02.AT3"), 0xFFFFF800u);
     },
     nullptr,
     [](const Header&, const IsoIndex& index) {
         EXPECT_EQ(index.volume->volumeSectors, 2097151u);
         EXPECT_EQ(index.find("/PSP_GAME/USRDIR/BGM02.AT3")->size, 0xFFFFF800u);
         // The first free sector stays at 27 although this file now spans the whole volume.
         EXPECT_EQ(index.volume->firstFreeSector, kHeaderSectors);
     }},
    {"same volume, file of 0xFFFFF801 bytes: its last sector rounds up past 2^32",
     [](Header& h) {
         test::SetVolumeSectors(h.bytes, (1u << 21) - 1);
         test::SetRecordExtent(h.bytes, record(h.bytes, "/PSP_GAME/USRDIR/BGM02.AT3"), 0);
         // One byte more rounds up to 2^21 sectors, whose 2^32 bytes pass the volume's end and no
         // longer fit in 32 bits.
         test::SetRecordSize(h.bytes, record(h.bytes, "/PSP_GAME/USRDIR/BGM02.AT3"), 0xFFFFF801u);
     },
     IsoErrors::kBeyondVolume},
    {"'.' record longer than the volume",
     [](Header& h) { test::SetRecordSize(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/USRDIR"), 0xFFFFF800u); },
     IsoErrors::kBeyondVolume},
    {"directory data length 0xFFFFFFFF",
     [](Header& h) { test::SetRecordSize(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR"), 0xFFFFFFFFu); },
     IsoErrors::kBeyondVolume},
    {"volume smaller than the header", [](Header& h) { test::SetVolumeSectors(h.bytes, kRoot); },
     IsoErrors::kBeyondVolume},

    // The directory hierarchy: "." and ".." records, records naming directories.
    {"root's '.' record marked as a file",
     [](Header& h) { setAttribute(h.bytes, test::DotRecordOffset(h.bytes, "/"), 0x0D); }, IsoErrors::kNotAFolder},
    {"SYSDIR's '.' record marked as a file",
     [](Header& h) { setAttribute(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR"), 0x0D); },
     IsoErrors::kNotAFolder},
    {"'.' record naming a sector that is no path-table directory",
     [](Header& h) { test::SetRecordExtent(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR"), 30); },
     IsoErrors::kFolderMissing},
    {"'.' record naming the parent: the directory's records are filed under the parent",
     [](Header& h) { test::SetRecordExtent(h.bytes, test::DotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR"), kPspGame); },
     nullptr,
     [](const Header&, const IsoIndex& index) {
         // SYSDIR's '.' now names PSP_GAME's sector 23, so SYSDIR's files show up under PSP_GAME
         // and SYSDIR itself lists nothing.
         EXPECT_NE(index.find("/PSP_GAME/EBOOT.BIN"), nullptr);
         EXPECT_EQ(index.find("/PSP_GAME/SYSDIR/EBOOT.BIN"), nullptr);
         EXPECT_TRUE(index.find("/PSP_GAME/SYSDIR")->children.empty());
     }},
    {"'..' record naming its own directory",
     [](Header& h) { test::SetRecordExtent(h.bytes, test::DotDotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR"), kSysDir); },
     nullptr, expectBootAndEbootFound},
    {"'..' record naming a sector without a record",
     [](Header& h) { test::SetRecordExtent(h.bytes, test::DotDotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR"), 30); },
     IsoErrors::kFolderMissing},
    {"directory that no record names",
     [](Header& h) {
         const size_t at = record(h.bytes, "/PSP_GAME/INSDIR");
         // INSDIR's record is pointed at RES.DAT's data and marked as a file, so no record names
         // sector 24, which the path table still lists.
         test::SetRecordExtent(h.bytes, at, h.shape.file("/PSP_GAME/INSDIR/RES.DAT").startSector);
         setAttribute(h.bytes, at, 0x0D);
     },
     IsoErrors::kFolderMissing},
    {"directory at a lower sector than its parent",
     [](Header& h) { test::MoveDirectory(h.bytes, "/", kHeaderSectors); }, IsoErrors::kFolderMissing},
    {"the directory's '.' record blanked: '..' comes first",
     [](Header& h) {
         const size_t dot = test::DotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR");
         // Clears exactly the '.' record, using its own length byte as the count, and leaves the
         // '..' record after it untouched.
         std::fill(h.bytes.begin() + static_cast<ptrdiff_t>(dot),
                   h.bytes.begin() + static_cast<ptrdiff_t>(dot + h.bytes[dot]), uint8_t{0});
     },
     IsoErrors::kFolderMissing},
    {"the directory's '.' and '..' records blanked: files come first",
     [](Header& h) {
         const size_t dot = test::DotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR");
         // 48 is the size of a record with a one-byte identifier and the 14 system-use bytes, as
         // putFileRecord builds it, so this is where the first file record starts.
         const size_t firstFile = test::DotDotRecordOffset(h.bytes, "/PSP_GAME/SYSDIR") + 48;
         std::fill(h.bytes.begin() + static_cast<ptrdiff_t>(dot), h.bytes.begin() + static_cast<ptrdiff_t>(firstFile),
                   uint8_t{0});
     },
     IsoErrors::kFolderMissing},
    {"directory record naming its own directory",
     [](Header& h) { pointDirectoryAt(h.bytes, record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN"), kSysDir); }, nullptr,
     [](const Header&, const IsoIndex& index) { expectNamedButNotWalked(index, kSysDir); }},
    {"directory record naming its parent",
     [](Header& h) { pointDirectoryAt(h.bytes, record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN"), kPspGame); }, nullptr,
     [](const Header&, const IsoIndex& index) { expectNamedButNotWalked(index, kPspGame); }},
    {"directory record naming its grandparent (the root)",
     [](Header& h) { pointDirectoryAt(h.bytes, record(h.bytes, "/PSP_GAME/SYSDIR/BOOT.BIN"), kRoot); }, nullptr,
     [](const Header&, const IsoIndex& index) { expectNamedButNotWalked(index, kRoot); }},
};

TEST(MalformedIso, EveryRowGivesItsDefinedOutcome) {
    {
        // Confirms that the undamaged header matches the constants above, since the rows place
        // their bytes by those constants.
        const Header valid;
        ASSERT_EQ(valid.shape.headerSectors, kHeaderSectors);
        ASSERT_EQ(valid.bytes.size(), kBlockEnd);
        ASSERT_EQ(test::DotRecordOffset(valid.bytes, "/PSP_GAME/USRDIR"), size_t{kUsrDir} * 2048);
    }
    for (const IsoRow& row : kRows) {
        SCOPED_TRACE(row.name);
        Header h;
        row.damage(h);
        // The index reads this buffer rather than h.bytes, because a vector cut by resize keeps
        // its spare capacity, and AddressSanitizer would not report reads into that capacity.
        const test::ExactBytes block(h.bytes);
        IsoIndex index;
        index.build(block.data(), block.size());
        if (row.error != nullptr) {
            // A failed build leaves no volume, and errorText refers to the same failure text that
            // the row names.
            EXPECT_EQ(index.volume, nullptr);
            ASSERT_NE(index.errorText, nullptr);
            // On a mismatch both texts are printed as UTF-8 through IsoErrorTextUtf8, so the
            // message shows which failure was returned.
            EXPECT_EQ(*index.errorText, row.error)
                << "got " << IsoErrorTextUtf8(*index.errorText) << ", expected " << IsoErrorTextUtf8(row.error);
        } else {
            // If a row meant to succeed fails, the message prints the failure text, or an empty
            // string when errorText is null.
            ASSERT_NE(index.volume, nullptr) << IsoErrorTextUtf8(index.errorText ? *index.errorText : "");
            EXPECT_EQ(index.errorText, nullptr);
            // The check runs only after a successful build, so a row that expects a failure never
            // needs one.
            row.check(h, index);
        }
    }
}

}  // namespace
}  // namespace tessaly
