// DiffArchives on archives in memory: which records it makes for each kind of change, and that
// the build job's own replacement and relayout turn the original into the translated archive
// with them, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "archive/archive_node.h"
#include "archive/archive_patch.h"
#include "archive_model.h"
#include "maker/archive_diff.h"
#include "platform/byte_order.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using test::ArchiveModel;
using Path = std::vector<uint32_t>;

// A fixed seed, depth and width give every case the same random tree, so the member paths in
// kCases name the same members on each run.
constexpr uint64_t kSeed = 7;
constexpr uint32_t kDepth = 4;
constexpr uint32_t kWidth = 5;

// One change to test: an edit to the model, optional damage to the serialised bytes, and then
// either the member paths DiffArchives should report or a fragment of its refusal reason.
struct DiffCase {
    std::string name;
    std::function<void(ArchiveModel&)> edit;           // the translation, on the model
    std::function<void(std::vector<uint8_t>&)> damage;  // then on the translated bytes
    // When false, DiffArchives must refuse and return no records.
    bool expressible = true;
    std::vector<Path> paths;  // the records expected, in order
    std::string reasonPart;   // not expressible: what the reason names
};

// Lets gtest name each instantiated case by its name field instead of dumping the struct.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// What the build job makes of the original with these records.
std::vector<uint8_t> rebuild(const std::vector<uint8_t>& original, const std::vector<ArchivePatchInput>& records) {
    // The records go through the same encode and apply steps as the build job. RelayoutAndRewind
    // then lays the archive out again before it is read back whole.
    const std::vector<uint8_t> encoded = EncodeArchivePatchRecords(records);
    ArchiveNode root(original.data(), static_cast<uint32_t>(original.size()), false);
    EXPECT_TRUE(root.valid);
    EXPECT_TRUE(ApplyArchivePatchRecords(root, encoded.data(), encoded.size()));
    EXPECT_TRUE(root.RelayoutAndRewind());
    std::vector<uint8_t> out(root.size);
    // A short read shows up here, and again as a mismatch against the translated bytes.
    EXPECT_EQ(root.Read(out.data(), root.size), root.size);
    return out;
}

// Byte offset of a nested member, following the member tables.
uint32_t memberOffset(const std::vector<uint8_t>& bytes, const Path& path) {
    uint32_t base = 0;
    // Each archive's table has 16-byte entries with the member's offset at +0, relative to that
    // archive, so offsets are summed down the path. For example, {2} reads the offset at byte 32.
    for (uint32_t k : path) base += GetLe32(bytes.data() + base + 16 * k);
    return base;
}

class ArchiveDiffCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ArchiveDiffCases, RecordsRebuildTheTranslatedArchive) {
    const DiffCase& c = GetParam();
    const ArchiveModel before = test::RandomArchive(kSeed, kDepth, kWidth);
    ArchiveModel after = before;
    // A null edit or damage skips that step, as the Unchanged case does.
    if (c.edit) c.edit(after);
    const std::vector<uint8_t> original = before.Serialise();
    std::vector<uint8_t> translated = after.Serialise();
    if (c.damage) c.damage(translated);

    const ArchiveNode a(original.data(), static_cast<uint32_t>(original.size()), false);
    const ArchiveNode b(translated.data(), static_cast<uint32_t>(translated.size()), false);
    const maker::ArchiveDiff diff = maker::DiffArchives({a}, {b});
    // The reason is printed on failure to show why DiffArchives refused.
    ASSERT_EQ(diff.expressible, c.expressible) << diff.reason;
    if (!c.expressible) {
        EXPECT_NE(diff.reason.find(c.reasonPart), std::string::npos) << diff.reason;
        EXPECT_TRUE(diff.records.empty());
        return;
    }
    std::vector<Path> paths;
    for (const auto& r : diff.records) paths.push_back(r.memberPath);
    EXPECT_EQ(paths, c.paths);
    // Each record carries the whole serialised member at its path in the edited model.
    for (const auto& r : diff.records) EXPECT_EQ(r.content, after.At(r.memberPath).Serialise());
    // The records must rebuild the translated archive exactly after relayout, not merely touch the
    // right members.
    EXPECT_TRUE(rebuild(original, diff.records) == translated);
}

std::vector<uint8_t> bytesOf(size_t size, uint32_t seed) { return test::PatternBytes(size, seed); }

// Expected paths are sorted by path, not by edit order. A rename or a change to a member list
// gives a record for the archive holding that table, and the empty path stands for the whole root.
const DiffCase kCases[] = {
    {"Unchanged", nullptr, nullptr, true, {}, ""},
    {"OneLeafFourLevelsDown", [](ArchiveModel& m) { m.At({2, 2, 2, 1}).bytes = bytesOf(500, 1); }, nullptr, true,
     {{2, 2, 2, 1}}, ""},
    {"LeavesInSeveralArchivesInPathOrder",
     [](ArchiveModel& m) {
         // These are edited in the order {5}, {2,1}, {2,2,4}, but expected as {2,1}, {2,2,4}, {5}.
         m.At({5}).bytes = bytesOf(70, 2);
         m.At({2, 1}).bytes = bytesOf(80, 3);
         m.At({2, 2, 4}).bytes = bytesOf(90, 4);
     },
     nullptr, true, {{2, 1}, {2, 2, 4}, {5}}, ""},
    {"ReplacementOfAnotherLengthMovesLaterMembers",
     [](ArchiveModel& m) { m.At({2, 1}).bytes = bytesOf(20000, 5); }, nullptr, true, {{2, 1}}, ""},
    {"EmptyMemberFilled", [](ArchiveModel& m) { m.At({2, 3}).bytes = bytesOf(100, 6); }, nullptr, true, {{2, 3}}, ""},
    {"MemberEmptied", [](ArchiveModel& m) { m.At({2, 2, 1}).bytes.clear(); }, nullptr, true, {{2, 2, 1}}, ""},
    {"NestedArchiveGainsAMember",
     [](ArchiveModel& m) { m.At({2, 2}).members.push_back(ArchiveModel::Leaf("added", bytesOf(300, 7))); }, nullptr,
     true, {{2, 2}}, ""},
    {"NestedArchiveLosesAMember", [](ArchiveModel& m) { m.At({2, 2, 2}).members.pop_back(); }, nullptr, true,
     {{2, 2, 2}}, ""},
    {"RenamedMemberReplacesItsArchive", [](ArchiveModel& m) { m.At({2, 2, 1}).name = "renamed"; }, nullptr, true,
     {{2, 2}}, ""},
    {"LeafBecomesAnArchive",
     [](ArchiveModel& m) {
         m.At({2, 1}) = ArchiveModel::Archive(
             "m2_1", {ArchiveModel::Leaf("a", bytesOf(40, 8)), ArchiveModel::Leaf("b", bytesOf(3000, 9))});
     },
     nullptr, true, {{2, 1}}, ""},
    {"ArchiveBecomesALeaf", [](ArchiveModel& m) { m.At({2, 2, 2}) = ArchiveModel::Leaf("m3_2", bytesOf(64, 10)); },
     nullptr, true, {{2, 2, 2}}, ""},
    {"RootHeaderChangedReplacesTheWhole", [](ArchiveModel& m) { m.At({1}).name = "renamed"; }, nullptr, true, {{}}, ""},
    {"TrailingBytesAfterTheArchive", [](ArchiveModel& m) { m.At({1}).bytes = bytesOf(10, 11); },
     [](std::vector<uint8_t>& b) { b.resize(b.size() + 2048, 0); }, false, {}, "the relayout makes it"},
    {"BytesInAGapBetweenMembers", [](ArchiveModel& m) { m.At({1}).bytes = bytesOf(10, 12); },
     [](std::vector<uint8_t>& b) {
         // Each damage case also changes member 1, so the archives differ in a member as well as
         // in the damage.
         const uint32_t end = GetLe32(b.data() + 16) + GetLe32(b.data() + 24);  // member 1's offset + size
         // Puts one nonzero byte in the gap right after member 1's data.
         b[end] = 0xAA;
     },
     false, {}, "other than zero after its member 1"},
    {"MemberNotWhereTheRelayoutPutsIt", [](ArchiveModel& m) { m.At({1}).bytes = bytesOf(10, 13); },
     [](std::vector<uint8_t>& b) {
         // Member 5 moved one sector on into the archive's slack, its old place zeroed.
         const uint32_t entry = 16 * 5;
         // Entry 5 holds member 5's offset at +0 and its size at +8.
         const uint32_t at = GetLe32(b.data() + entry), size = GetLe32(b.data() + entry + 8);
         b.resize(b.size() + 2048, 0);
         // copy_backward is needed because the source and destination overlap, with the
         // destination later.
         std::copy_backward(b.begin() + at, b.begin() + at + size, b.begin() + at + size + 2048);
         std::fill(b.begin() + at, b.begin() + at + 2048, uint8_t{0});
         PutLe32(b.data() + entry, at + 2048);
         // Byte 4 of the header holds the archive's total size, updated here for the added sector.
         PutLe32(b.data() + 4, static_cast<uint32_t>(b.size()));
     },
     false, {}, "member 5 starts at byte"},
    {"NestedArchiveWithAStructuralError", [](ArchiveModel& m) { m.At({1}).bytes = bytesOf(10, 14); },
     [](std::vector<uint8_t>& b) {
         // The nested archive's member 1 entry is at +16 from its start, and its size field at +8
         // within that entry.
         const uint32_t nested = memberOffset(b, {2});
         PutLe32(b.data() + nested + 16 + 8, 0x7FFFFFFF);  // its member 1 runs past its end
     },
     false, {}, "member 2 is a GPDA archive with a structural error"},
};

INSTANTIATE_TEST_SUITE_P(Changes, ArchiveDiffCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiffCase>& row) { return row.param.name; });

TEST(ArchiveDiff, EncodedSizeCountsEveryRecord) {
    // EncodedArchivePatchBytes must give the encoded length without encoding, here for records of
    // different path depth and content size.
    std::vector<ArchivePatchInput> records = {{{2, 1}, std::vector<uint8_t>(10)}, {{3}, std::vector<uint8_t>(7)}};
    EXPECT_EQ(EncodedArchivePatchBytes(records), EncodeArchivePatchRecords(records).size());
}

TEST(ArchiveDiff, LeafOnEitherSideIsNoArchiveDiff) {
    const std::vector<uint8_t> archive = test::RandomArchive(kSeed, 2, 3).Serialise();
    // Pattern bytes of the same size are not an archive, so the diff is refused with the leaf on
    // either side.
    const std::vector<uint8_t> leaf = test::PatternBytes(archive.size(), 3);
    const ArchiveNode a(archive.data(), static_cast<uint32_t>(archive.size()), false);
    const ArchiveNode b(leaf.data(), static_cast<uint32_t>(leaf.size()), false);
    EXPECT_FALSE(maker::DiffArchives({a}, {b}).expressible);
    EXPECT_FALSE(maker::DiffArchives({b}, {a}).expressible);
}

}  // namespace
}  // namespace tessaly
