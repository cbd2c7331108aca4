// The save dialog's file types: CSO offered only for a compressed source, after the image's own
// type; what the chosen type writes; the name's extension following it.

#include "ui/save_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tessaly {
namespace {

// The two filters as the string table holds them (texts 141 and 166), each ending in the double
// bar that closes a filter.
const std::wstring kIsoFilter = L"VoskP2DISC1汉化镜像|*.iso||";
const std::wstring kCsoFilter = L"VoskP2DISC1汉化镜像（CSO压缩）|*.cso||";

TEST(SaveTypes, CsoFollowsTheImageTypeOnlyForACompressedSource) {
    // With no compressed source, the ISO filter is returned unchanged.
    EXPECT_EQ(SaveDialogFilter(kIsoFilter, kCsoFilter, false), kIsoFilter);
    // When combined, the ISO filter's closing double bar shrinks to one bar, so the CSO pair
    // follows it in the same list.
    EXPECT_EQ(SaveDialogFilter(kIsoFilter, kCsoFilter, true),
              L"VoskP2DISC1汉化镜像|*.iso|VoskP2DISC1汉化镜像（CSO压缩）|*.cso||");

    struct Row {
        unsigned typeIndex;
        bool offerCso;
        OutputFormat expected;
    };
    // Only index 2 with CSO offered means CSO. Index 0, index 1 and an index past the list all
    // mean ISO.
    const Row rows[] = {
        {0, true, OutputFormat::Iso},  {1, true, OutputFormat::Iso},  {2, true, OutputFormat::Cso},
        {3, true, OutputFormat::Iso},  {0, false, OutputFormat::Iso}, {1, false, OutputFormat::Iso},
        {2, false, OutputFormat::Iso},  // no second type offered: whatever the dialog says, an ISO
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.typeIndex) + (row.offerCso ? " offered" : " not offered"));
        EXPECT_EQ(SaveTypeFormat(row.typeIndex, row.offerCso), row.expected);
    }
}

TEST(SaveTypes, TheChosenNameTakesTheTypesExtension) {
    struct Row {
        const wchar_t* chosen;
        OutputFormat format;
        const wchar_t* expected;
    };
    // The extension is replaced when present, whatever its case, and added when there is none; a
    // matching lower-case one is kept.
    const Row rows[] = {
        {L"C:\\镜像\\TarnelP2_DISC1_cn_1.21.iso", OutputFormat::Cso, L"C:\\镜像\\TarnelP2_DISC1_cn_1.21.cso"},
        {L"C:\\镜像\\汉化.cso", OutputFormat::Iso, L"C:\\镜像\\汉化.iso"},
        {L"C:\\镜像\\汉化.CSO", OutputFormat::Cso, L"C:\\镜像\\汉化.cso"},
        {L"C:\\镜像\\汉化", OutputFormat::Cso, L"C:\\镜像\\汉化.cso"},
        {L"C:\\镜像\\汉化.iso", OutputFormat::Iso, L"C:\\镜像\\汉化.iso"},
    };
    for (const Row& row : rows) EXPECT_EQ(PathForFormat(row.chosen, row.format), row.expected);
}

TEST(SaveTypes, OnlyACompressedImageSourceOffersCso) {
    test::TempDir dir;
    // Writes the given leading bytes padded with zeros to 64 KiB, so only the first bytes differ
    // between files.
    auto withHead = [&](const char* name, std::vector<uint8_t> head) {
        head.resize(64 * 1024, 0);
        test::WriteFileBytes(dir / name, head);
        return dir / name;
    };
    std::vector<uint8_t> iso(64 * 1024, 0);
    // The first six bytes of an ISO 9660 volume descriptor, placed at sector 16 (byte 32768) as in
    // a real image; the literal's terminating null is not copied.
    const char kMark[] = "\x01" "CD001";
    std::copy(kMark, kMark + 6, iso.begin() + 16 * 2048);
    test::WriteFileBytes(dir / "plain.iso", iso);

    EXPECT_TRUE(OffersCso(withHead("a.cso", {'C', 'I', 'S', 'O'})));
    EXPECT_TRUE(OffersCso(withHead("a.zso", {'Z', 'I', 'S', 'O'})));
    EXPECT_TRUE(OffersCso(withHead("a.dax", {'D', 'A', 'X', 0})));
    EXPECT_TRUE(OffersCso(withHead("named.iso", {'C', 'I', 'S', 'O'})));  // the bytes decide, not the name
    EXPECT_FALSE(OffersCso(dir / "plain.iso"));
    // A near-miss of the magic, a gzip header, a missing file and a two-byte file all count as not
    // compressed.
    EXPECT_FALSE(OffersCso(withHead("b.cso", {'J', 'I', 'S', 'O'})));
    EXPECT_FALSE(OffersCso(withHead("c.cso", {0x1F, 0x8B})));
    EXPECT_FALSE(OffersCso(dir / "missing.cso"));
    test::WriteFileBytes(dir / "short", std::vector<uint8_t>{'C', 'I'});
    EXPECT_FALSE(OffersCso(dir / "short"));
}

}  // namespace
}  // namespace tessaly
