// The package loader against malformed packages: counts and lengths that run past the bytes or
// wrap in 32 bits, a table size that overflows, missing terminators and boot files. Each row
// states its outcome; the bytes are exactly sized, so AddressSanitizer reports any overread, and
// a count that reached the allocator unchecked would be reported as too large an allocation.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iso/umd_image_writer.h"
#include "package/patch_package.h"
#include "support/exact_bytes.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;
using test::EncodedPackage;

constexpr const char* kUmd = "/UMD_DATA.BIN";
constexpr const char* kBoot = "/PSP_GAME/SYSDIR/BOOT.BIN";
constexpr const char* kEboot = "/PSP_GAME/SYSDIR/EBOOT.BIN";
constexpr const char* kData = "/PSP_GAME/USRDIR/DATA.BIN";

// Builds the package every row starts from: four entries in loader order, where UMD_DATA.BIN and
// EBOOT.BIN carry their bytes with matching CRC-32s (mode 0) and BOOT.BIN and DATA.BIN carry none
// (mode 1). The layout puts them at sectors 26, 27, 30 and 33. BOOT.BIN's 5000 bytes take sectors
// 27 to 29, EBOOT.BIN's 6100 take 30 to 32, and DATA.BIN's 4096 take 33 and 34, so the volume is
// 35 sectors.
test::PackageRecipe smallRecipe() {
    UmdLayout layout;
    layout.files = {{kUmd, 48, 26}, {kBoot, 5000, 27}, {kEboot, 6100, 30}, {kData, 4096, 33}};
    layout.volumeSectors = 35;
    test::PackageRecipe recipe;
    recipe.header = BuildUmdHeader(layout);
    // The two pattern seeds differ so the two stored files hold different bytes.
    const Bytes umd = test::PatternBytes(48, 1), eboot = test::PatternBytes(6100, 2);
    recipe.entries = {{kUmd, 48, test::ReferenceCrc32(umd), 0, umd},
                    {kBoot, 5000, 0x12345678, 1, {}},
                    {kEboot, 6100, test::ReferenceCrc32(eboot), 0, eboot},
                    {kData, 4096, 0x9ABCDEF0, 1, {}}};
    return recipe;
}

// Writes value little-endian over four existing bytes, so 0x12345678 becomes 78 56 34 12. It does
// no bounds check, so at + 4 must not exceed b.size().
void put32(Bytes& b, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Entry numbers of the loader (1-based) for the rows' checks.
constexpr uint32_t kBootEntry = 2, kEbootEntry = 3;

// One malformed case. damage rewrites a freshly encoded package in place or replaces it outright,
// corrupt is the flag load must set, and check runs only on a package that loaded.
struct PackageRow {
    const char* name;
    std::function<void(EncodedPackage&)> damage;
    bool corrupt;
    std::function<void(const PatchPackage&)> check = {};  // what a loaded package must show
};

TEST(MalformedPackage, EveryRowGivesItsDefinedOutcome) {
    // Field offsets such as entries[1].pathLength are byte positions in the encoded bytes and
    // index the recipe's entries from 0. The loader's entries are indexed from 1.
    const PackageRow rows[] = {
        // Cut short inside every field: reading stays within the bytes.
        {"no bytes", [](EncodedPackage& p) { p.bytes.clear(); }, true},
        {"count only", [](EncodedPackage& p) { p.bytes.resize(4); }, true},
        {"cut inside the header CRC", [](EncodedPackage& p) { p.bytes.resize(10); }, true},
        {"cut inside the header bytes", [](EncodedPackage& p) { p.bytes.resize(p.entries[0].pathLength - 1); }, true},
        {"cut inside a path length", [](EncodedPackage& p) { p.bytes.resize(p.entries[1].pathLength + 3); }, true},
        {"cut inside a path", [](EncodedPackage& p) { p.bytes.resize(p.entries[1].path + 5); }, true},
        {"cut before a path's zero byte", [](EncodedPackage& p) { p.bytes.resize(p.entries[1].terminator); }, true},
        {"cut inside a size", [](EncodedPackage& p) { p.bytes.resize(p.entries[1].size + 2); }, true},
        {"cut inside a stored length", [](EncodedPackage& p) { p.bytes.resize(p.entries[3].storedLength + 1); }, true},
        {"cut one byte before the end of stored bytes",
         [](EncodedPackage& p) { p.bytes.resize(p.entries[2].end - 1); }, true},

        // Counts and lengths that wrap or overflow.
        {"header length 0xFFFFFFFF", [](EncodedPackage& p) { put32(p.bytes, test::kPackageHeaderLengthField, 0xFFFFFFFFu); },
         true},
        {"header length 0", [](EncodedPackage& p) { put32(p.bytes, test::kPackageHeaderLengthField, 0); }, true},
        {"entry count 0", [](EncodedPackage& p) { put32(p.bytes, test::kPackageCountField, 0); }, true},
        {"entry count 0xFFFFFFFF: the table's byte size overflows 32 bits",
         [](EncodedPackage& p) { put32(p.bytes, test::kPackageCountField, 0xFFFFFFFFu); }, true},
        {"entry count 0x0FFFFFFF, more than the bytes could hold",
         [](EncodedPackage& p) { put32(p.bytes, test::kPackageCountField, 0x0FFFFFFFu); }, true},
        {"entry count one more than the entries present",
         [](EncodedPackage& p) { put32(p.bytes, test::kPackageCountField, 5); }, true},
        {"path length 0xFFFFFFFF: length + 1 wraps to 0 in 32 bits",
         [](EncodedPackage& p) { put32(p.bytes, p.entries[1].pathLength, 0xFFFFFFFFu); }, true},
        {"stored length 0xFFFFFFFF", [](EncodedPackage& p) { put32(p.bytes, p.entries[1].storedLength, 0xFFFFFFFFu); },
         true},
        {"stored length running one byte past the end",
         [](EncodedPackage& p) { put32(p.bytes, p.entries[3].storedLength, 1); }, true},

        // Paths.
        {"path without its zero byte", [](EncodedPackage& p) { p.bytes[p.entries[0].terminator] = 'X'; }, true},
        {"path in another letter case", [](EncodedPackage& p) { p.bytes[p.entries[0].path + 1] = 'u'; }, true},
        {"path with a zero byte inside: looked up up to that byte",
         [](EncodedPackage& p) {
             // Rebuilds the package rather than patching bytes, because the longer path shifts
             // every later field. The C-string comparison stops at the embedded zero, so the
             // loaded path must read as kUmd.
             test::PackageRecipe recipe = smallRecipe();
             recipe.entries[0].path = std::string(kUmd) + std::string(1, '\0') + "TAIL";
             p = test::EncodePackage(recipe);
         },
         false, [](const PatchPackage& package) { EXPECT_STREQ(package.entries[1].path, kUmd); }},

        // Sizes and the boot-file rule.
        {"size one byte more than the directory's record",
         [](EncodedPackage& p) { put32(p.bytes, p.entries[3].size, 4097); }, true},
        {"stored file whose stored length differs from its size",
         [](EncodedPackage& p) {
             // UMD_DATA.BIN keeps size 48 but stores only 47 bytes. Encoding again keeps every
             // offset consistent, so only the length mismatch can make it corrupt.
             test::PackageRecipe recipe = smallRecipe();
             recipe.entries[0].stored.pop_back();
             p = test::EncodePackage(recipe);
         },
         true},
        {"copied file with stored bytes of another length",
         [](EncodedPackage& p) {
             // DATA.BIN is a copied entry, yet it gets 7 stored bytes. It still loads, and the
             // loader reports those 7 bytes as its dataLength, not its 4096-byte size.
             test::PackageRecipe recipe = smallRecipe();
             recipe.entries[3].stored = Bytes(7, 0xEE);
             p = test::EncodePackage(recipe);
         },
         false, [](const PatchPackage& package) { EXPECT_EQ(package.entries[4].dataLength, 7u); }},
        {"no BOOT.BIN entry",
         [](EncodedPackage& p) {
             // Erasing entry 1 drops BOOT.BIN, leaving three entries and a matching count.
             test::PackageRecipe recipe = smallRecipe();
             recipe.entries.erase(recipe.entries.begin() + 1);
             p = test::EncodePackage(recipe);
         },
         true},
        {"no EBOOT.BIN entry",
         [](EncodedPackage& p) {
             // Erasing entry 2 drops EBOOT.BIN.
             test::PackageRecipe recipe = smallRecipe();
             recipe.entries.erase(recipe.entries.begin() + 2);
             p = test::EncodePackage(recipe);
         },
         true},
        {"bytes after the last entry: the package ends where its last entry ends",
         [](EncodedPackage& p) { p.bytes.insert(p.bytes.end(), 100, 0xAB); }, false,
         [](const PatchPackage& package) {
             // The 100 extra bytes are not read as a fifth entry.
             EXPECT_EQ(package.entryCount, 4u);
             // The loaded BOOT.BIN shares EBOOT.BIN's data and takes its size of 6100, yet keeps
             // its own place: sector 27, so 27 * 2048 = 55296 bytes into the image.
             EXPECT_EQ(package.entries[kBootEntry].data, package.entries[kEbootEntry].data);
             EXPECT_EQ(package.entries[kBootEntry].size, 6100u);
             EXPECT_EQ(package.entries[kBootEntry].imageOffset, 27u * 2048);
         }},
    };

    // Each row encodes the recipe anew, so one row's damage never reaches the next.
    for (const PackageRow& row : rows) {
        SCOPED_TRACE(row.name);
        EncodedPackage encoded = test::EncodePackage(smallRecipe());
        row.damage(encoded);
        // The loader reads this exactly sized copy, not encoded.bytes.
        const test::ExactBytes bytes(encoded.bytes);
        PatchPackage package;
        package.load(bytes.data(), bytes.size());
        EXPECT_EQ(package.corrupt, row.corrupt);
        // A package marked corrupt must hold none of its tables, so nothing can reach freed or
        // partial data.
        if (row.corrupt) {
            EXPECT_EQ(package.headerIndex, nullptr);
            EXPECT_EQ(package.entries, nullptr);
            EXPECT_EQ(package.header, nullptr);
        } else if (!package.corrupt) {
            // This runs only when the load succeeded as expected. A row that expected success but
            // got corrupt has already failed above and is not checked against null tables.
            row.check(package);
        }
    }
}

}  // namespace
}  // namespace tessaly
