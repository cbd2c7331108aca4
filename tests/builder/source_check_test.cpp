// Why a source is refused: one row per kind of wrong file, each with the identity it is reported
// as and the words the reason line must hold. Images come from the tests' own image builder.

#include <gtest/gtest.h>

#include <functional>

#include "builder/source_check.h"
#include "iso/iso9660.h"
#include "iso/iso_index.h"
#include "package/patch_package.h"
#include "platform/fault_injection.h"
#include "support/image_builder.h"
#include "support/temp_dir.h"
#include "tools/demo/demo_disc.h"

namespace tessaly {
namespace {

using test::BuildImage;
using test::SampleDiscRecipe;

std::vector<uint8_t> sample(const char* code = kTargetProductCode) { return BuildImage(SampleDiscRecipe(code)).bytes; }

std::vector<uint8_t> withPrefix(const char* magic, size_t magicBytes, size_t total) {
    std::vector<uint8_t> bytes = test::PatternBytes(total, 5);
    std::copy(magic, magic + magicBytes, bytes.begin());
    return bytes;
}

std::vector<uint8_t> withoutOptionalPathTable(std::vector<uint8_t> image) {
    test::PutLe32(image, test::kOptionalPathTableLField, 0);
    return image;
}

// What a reader finds where the CD-XA field should be when an image has none: other bytes, here
// a file's attributes on the root's own record and no "XA" signature.
std::vector<uint8_t> withoutXa(std::vector<uint8_t> image) {
    const size_t attributes = test::XaAttributeOffset(image, test::DotRecordOffset(image, "/"));
    image[attributes] = 0x0D;
    image[attributes + 2] = 0;
    image[attributes + 3] = 0;
    return image;
}

struct Row {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;  // writes the source at the path
    DiscIdentity refusedAs;
    MessageId reasonText;           // the kind of reason, as the page shows it in Chinese
    std::vector<std::string> says;  // every piece must be in the reason
    bool unreadable = false;        // refused because its bytes cannot be read at all
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) { test::WriteFileBytes(path, bytes); }

const Row kRows[] = {
    {"Missing", [](const auto&) {}, DiscIdentity::Unrecognised, kMsgReasonCannotRead, {}, true},
    {"Folder",
     [](const auto& p) { std::filesystem::create_directory(p); },
     DiscIdentity::Unrecognised,
     kMsgReasonCannotRead,
     {"is a folder"},
     true},
    {"Empty", [](const auto& p) { write(p, {}); }, DiscIdentity::Unrecognised, kMsgReasonTooShort, {"is empty"}},
    {"Short",
     [](const auto& p) { write(p, test::PatternBytes(100000, 1)); },
     DiscIdentity::Unrecognised,
     kMsgReasonTooShort,
     {"is 100000 bytes", "512 KiB"}},
    {"CutIso",
     [](const auto& p) {
         auto b = sample();
         b.resize(300 * 1024);
         write(p, b);
     },
     DiscIdentity::Unrecognised,
     kMsgReasonTooShort,
     {"is 307200 bytes"}},
    {"NoVolumeDescriptor",
     [](const auto& p) { write(p, test::PatternBytes(700000, 2)); },
     DiscIdentity::Unrecognised,
     kMsgReasonNotDiscImage,
     {"not an ISO 9660 image"}},
    // A compressed image is read, whatever its own length; a header that fails its checks says why.
    {"Cso",
     [](const auto& p) { write(p, withPrefix("CISO", 4, 4000)); },
     DiscIdentity::Unrecognised,
     kMsgReasonDamagedCompressed,
     {"is not a readable CSO image: "}},
    {"Dax",
     [](const auto& p) { write(p, withPrefix("DAX\0", 4, 700000)); },
     DiscIdentity::Unrecognised,
     kMsgReasonDamagedCompressed,
     {"is not a readable DAX image: "}},
    {"SevenZip",
     [](const auto& p) { write(p, withPrefix("7z\xBC\xAF\x27\x1C", 6, 700000)); },
     DiscIdentity::Unrecognised,
     kMsgReasonPackedFormat,
     {"is a 7z file, not a disc image"}},
    {"Gzip",
     [](const auto& p) { write(p, withPrefix("\x1F\x8B", 2, 900)); },
     DiscIdentity::Unrecognised,
     kMsgReasonPackedFormat,
     {"is a gzip file"}},
    {"NoOptionalPathTable",
     [](const auto& p) { write(p, withoutOptionalPathTable(sample())); },
     DiscIdentity::Unrecognised,
     kMsgReasonNotUmdImage,
     {"cannot be read as a UMD disc image: ", "no optional path table"}},
    {"NoXaAttributes",
     [](const auto& p) { write(p, withoutXa(sample())); },
     DiscIdentity::Unrecognised,
     kMsgReasonNotUmdImage,
     {"cannot be read as a UMD disc image: ", "no CD-XA attributes"}},
    // An image mastered for another system lacks both: each cause is named.
    {"NoOptionalPathTableNorXa",
     [](const auto& p) { write(p, withoutXa(withoutOptionalPathTable(sample()))); },
     DiscIdentity::Unrecognised,
     kMsgReasonNotUmdImage,
     {"no optional path table", "; its directory records carry no CD-XA attributes"}},
    {"DirectoriesBeyond512KiB",
     [](const auto& p) {
         auto b = sample();
         test::MoveDirectory(b, "/PSP_GAME/USRDIR", 400);
         write(p, b);
     },
     DiscIdentity::Unrecognised,
     kMsgReasonNotUmdImage,
     {"cannot be read as a UMD disc image: ", "reach sector 400", "first 512 KiB"}},
    {"VersionSuffixes",
     [](const auto& p) {
         auto recipe = SampleDiscRecipe(kTargetProductCode);
         for (auto& f : recipe.files) f.path += ";1";
         write(p, BuildImage(recipe).bytes);
     },
     DiscIdentity::Unrecognised,
     kMsgReasonNotUmdImage,
     {"version suffixes", "/UMD_DATA.BIN is not found"}},
    {"NoProductCodeFile",
     [](const auto& p) {
         auto recipe = SampleDiscRecipe(kTargetProductCode);
         std::erase_if(recipe.files, [](const auto& f) { return f.path == "/UMD_DATA.BIN"; });
         write(p, BuildImage(recipe).bytes);
     },
     DiscIdentity::Unrecognised,
     kMsgReasonNotUmdImage,
     {"without /UMD_DATA.BIN"}},
    {"SecondDisc",
     [](const auto& p) { write(p, sample("KVXM-20418")); },
     DiscIdentity::SecondDisc,
     kMsgNone,
     {"another disc: product code KVXM-20418", "give the image of disc 1 (KVXM-20417)"}},
    {"OtherCode",
     [](const auto& p) {
         write(p, sample("ABCD-\x01"
                         "2345"));
     },
     DiscIdentity::Unrecognised,
     kMsgReasonOtherDisc,
     {"another disc: product code ABCD-?2345"}},
};

class SourceRefusal : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { packageBytes = new std::vector<uint8_t>(demo::MakePackage(demo::MakeDemoDisc({}))); }
    static void TearDownTestSuite() { delete packageBytes; }
    static std::vector<uint8_t>* packageBytes;
};
std::vector<uint8_t>* SourceRefusal::packageBytes = nullptr;

TEST_P(SourceRefusal, SaysWhy) {
    test::TempDir dir;
    const auto path = dir / "source.iso";
    GetParam().make(path);
    PatchPackage package;
    package.load(packageBytes->data(), packageBytes->size());
    SourceVerdict verdict;
    EXPECT_NO_THROW(verdict = CheckSource(path, package));
    EXPECT_FALSE(verdict.Accepted());
    EXPECT_EQ(verdict.RefusedAs(), GetParam().refusedAs);
    EXPECT_EQ(verdict.Unreadable(), GetParam().unreadable);
    EXPECT_EQ(verdict.reasonText, GetParam().reasonText);
    EXPECT_FALSE(verdict.reason.empty());
    EXPECT_EQ(verdict.reason.find('\n'), std::string::npos) << verdict.reason;
    for (const std::string& piece : GetParam().says)
        EXPECT_NE(verdict.reason.find(piece), std::string::npos) << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceRefusal, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The demo's untouched image is accepted; the translated one (the package's header sectors) is
// refused as already translated, and so is it under identify's rule.
TEST(SourceCheck, TellsTheUntouchedDiscFromTheTranslatedOne) {
    test::TempDir dir;
    const auto disc = demo::MakeDemoDisc({});
    demo::WriteOriginalImage(disc, dir / "original.iso");
    demo::WriteTranslatedImage(disc, dir / "translated.iso");
    const auto bytes = demo::MakePackage(disc);
    PatchPackage package;
    package.load(bytes.data(), bytes.size());

    const SourceVerdict original = CheckSource(dir / "original.iso", package);
    EXPECT_TRUE(original.Accepted()) << original.reason;
    EXPECT_TRUE(original.reason.empty());
    EXPECT_EQ(original.reasonText, kMsgNone);
    const SourceVerdict translated = CheckSource(dir / "translated.iso", package);
    EXPECT_FALSE(translated.Accepted());
    EXPECT_TRUE(translated.alreadyTranslated);
    EXPECT_EQ(translated.reasonText, kMsgReasonAlreadyTranslated);
    EXPECT_EQ(translated.identity, DiscIdentity::Target);
    EXPECT_EQ(translated.productCode, kTargetProductCode);
    EXPECT_NE(translated.reason.find("already the translated image"), std::string::npos) << translated.reason;

    // A patch whose files keep their sizes leaves the header sectors as they were: an untouched
    // disc then has the package's header, but not the files the package stores. It is patched.
    const PatchEntry* stored = nullptr;
    for (uint32_t i = 1; i <= package.entryCount && stored == nullptr; ++i)
        if (package.entries[i].mode == static_cast<uint32_t>(EntryMode::Stored) && package.entries[i].dataLength > 0)
            stored = &package.entries[i];
    ASSERT_NE(stored, nullptr);
    IsoIndex index;
    index.openImage(dir / "translated.iso");
    ASSERT_NE(index.find(stored->path), nullptr);
    auto sameLayout = test::ReadFileBytes(dir / "translated.iso");
    // Its last byte: the first may be the product code.
    sameLayout[static_cast<size_t>(index.find(stored->path)->startSector) * kSectorBytes + stored->dataLength - 1] ^= 0xFF;
    test::WriteFileBytes(dir / "same-layout.iso", sameLayout);
    const SourceVerdict untouched = CheckSource(dir / "same-layout.iso", package);
    EXPECT_TRUE(untouched.Accepted()) << untouched.reason;
    EXPECT_FALSE(untouched.alreadyTranslated);
}

// A read that fails is a file that cannot be read (the window's "cannot open" text), not a wrong
// disc, and the reason names the failure.
TEST(SourceCheck, AFailedReadMakesTheFileUnreadable) {
    test::TempDir dir;
    const auto disc = demo::MakeDemoDisc({});
    demo::WriteOriginalImage(disc, dir / "original.iso");
    const auto bytes = demo::MakePackage(disc);
    PatchPackage package;
    package.load(bytes.data(), bytes.size());

    FaultInjection::ArmFailure(FileOperation::Read, "original.iso");
    const SourceVerdict verdict = CheckSource(dir / "original.iso", package);
    FaultInjection::Disarm();
    EXPECT_FALSE(verdict.Accepted());
    EXPECT_TRUE(verdict.Unreadable());
    EXPECT_EQ(verdict.reasonText, kMsgReasonCannotRead);
    EXPECT_NE(verdict.reason.find("read failed on"), std::string::npos) << verdict.reason;
    EXPECT_TRUE(CheckSource(dir / "original.iso", package).Accepted());
}

}  // namespace
}  // namespace tessaly
