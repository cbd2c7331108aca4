// Writes the seed corpora of the fuzz targets from the test fixtures' builders: valid packages,
// UMD headers, archives, patch records, small images and compressed images (sound and damaged),
// each a few tens of KB at most.
//   fuzz_make_corpus CORPUS_DIR [WORK_DIR]    (files named seed-*; other files in the folders are
//   kept). With WORK_DIR, also writes there what fuzz/make-corpus turns into seeds with other
//   writers: sample.iso (a small target disc) and plan.bin (the disc_image target's reads for it).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_patch.h"
#include "archive/archive_writer.h"
#include "fuzz/image_recipe.h"
#include "fuzz/read_plan.h"
#include "iso/cso_format.h"
#include "iso/cso_writer.h"
#include "iso/disc_identity.h"
#include "iso/umd_image_writer.h"
#include "platform/file.h"
#include "support/compressed_image_builder.h"
#include "support/image_builder.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaly;
using Bytes = std::vector<uint8_t>;
using test::PatternBytes;

fs::path s_root;
size_t s_written = 0;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = s_root / target;
    fs::create_directories(folder);
    test::WriteFileBytes(folder / ("seed-" + name), bytes);
    ++s_written;
}

// ---------------------------------------------------------------- UMD headers and packages

struct Layout {
    UmdLayout layout;
    uint32_t headerSectors = 0;
};

Layout layOut(std::vector<std::string> directories, std::vector<std::pair<std::string, uint32_t>> files) {
    Layout out;
    out.layout.directories = std::move(directories);
    for (auto& [path, size] : files) out.layout.files.push_back({path, size, 0});
    out.headerSectors = UmdHeaderSectors(out.layout);
    uint32_t next = out.headerSectors;
    for (UmdFile& f : out.layout.files) {
        f.startSector = next;
        next += SectorsFor(f.size);
    }
    out.layout.volumeSectors = next;
    return out;
}

const std::pair<std::string, uint32_t> kUmdData{"/UMD_DATA.BIN", 48};
const std::pair<std::string, uint32_t> kBoot{"/PSP_GAME/SYSDIR/BOOT.BIN", 700};
const std::pair<std::string, uint32_t> kEboot{"/PSP_GAME/SYSDIR/EBOOT.BIN", 300};

Layout minimalDisc() { return layOut({}, {kUmdData, kBoot, kEboot}); }

Layout manyFiles() {
    std::vector<std::pair<std::string, uint32_t>> files{kUmdData, kBoot, kEboot};
    // Enough names to spread USRDIR's records over two sectors.
    for (int i = 0; i < 60; ++i) files.push_back({"/PSP_GAME/USRDIR/MOVIE" + std::to_string(100 + i) + ".PMF", 0});
    return layOut({"/PSP_GAME/INSDIR"}, files);
}

Layout deepDirectories() {
    return layOut({"/PSP_GAME/USRDIR/A/B/C/D"},
                  {kUmdData, kBoot, kEboot, {"/PSP_GAME/USRDIR/A/B/C/D/LEAF.BIN", 5000}, {"/PSP_GAME/USRDIR/EMPTY.BIN", 0}});
}

struct EntryRecipe {
    std::string path;
    uint32_t mode;
    Bytes stored;  // mode 0: the contents (the size); others: as given
    uint32_t size;
};

Bytes package(const Layout& layout, const std::vector<EntryRecipe>& entries) {
    test::PackageRecipe recipe;
    recipe.header = BuildUmdHeader(layout.layout);
    for (const EntryRecipe& e : entries) {
        test::PackageEntryRecipe entry;
        entry.path = e.path;
        entry.mode = e.mode;
        entry.size = e.size;
        entry.stored = e.stored;
        entry.crc = test::ReferenceCrc32(e.mode == 0 ? e.stored : PatternBytes(e.size, 7));
        recipe.entries.push_back(std::move(entry));
    }
    return test::EncodePackage(recipe).bytes;
}

void packageSeeds() {
    const Layout minimal = minimalDisc();
    put("package_load", "minimal",
        package(minimal, {{kUmdData.first, 0, PatternBytes(48, 1), 48},
                          {kBoot.first, 1, {}, 700},
                          {kEboot.first, 0, PatternBytes(300, 2), 300}}));

    const Layout withOld = layOut({}, {kUmdData, kBoot, kEboot, {"/PSP_GAME/SYSDIR/EBOOT.OLD", 200}});
    put("package_load", "eboot-old",
        package(withOld, {{kUmdData.first, 0, PatternBytes(48, 1), 48},
                          {kBoot.first, 1, {}, 700},
                          {kEboot.first, 0, PatternBytes(300, 2), 300},
                          {"/PSP_GAME/SYSDIR/EBOOT.OLD", 0, PatternBytes(200, 3), 200}}));

    const Bytes records = EncodeArchivePatchRecords({{{1}, PatternBytes(30, 4)}, {{2, 2, 1}, PatternBytes(9, 5)}});
    const Layout modes = layOut({}, {kUmdData, kBoot, kEboot, {"/PSP_GAME/INSDIR/RES.DAT", 9000},
                                     {"/PSP_GAME/USRDIR/fonts.pgf", 64}, {"/PSP_GAME/USRDIR/BGM.PHD", 4096}});
    put("package_load", "three-modes",
        package(modes, {{kUmdData.first, 0, PatternBytes(48, 1), 48},
                        {kBoot.first, 1, {}, 700},
                        {kEboot.first, 0, PatternBytes(300, 2), 300},
                        {"/PSP_GAME/INSDIR/RES.DAT", 2, records, 9000},
                        {"/PSP_GAME/USRDIR/fonts.pgf", 0, PatternBytes(64, 6), 64},
                        {"/PSP_GAME/USRDIR/BGM.PHD", 1, PatternBytes(5, 8), 4096}}));

    // The same path twice: the later entry is the one the boot-file rule remembers.
    put("package_load", "repeated-entry",
        package(minimal, {{kUmdData.first, 0, PatternBytes(48, 1), 48},
                          {kBoot.first, 1, {}, 700},
                          {kEboot.first, 0, PatternBytes(300, 2), 300},
                          {kBoot.first, 1, {}, 700}}));
}

void isoSeeds() {
    put("iso_index", "minimal", BuildUmdHeader(minimalDisc().layout));
    put("iso_index", "many-files", BuildUmdHeader(manyFiles().layout));
    put("iso_index", "deep", BuildUmdHeader(deepDirectories().layout));
    const test::BuiltImage sample = test::BuildImage(test::SampleDiscRecipe(kTargetProductCode));
    put("iso_index", "sample-disc", Bytes(sample.bytes.begin(), sample.bytes.begin() + sample.headerSectors * 2048));
}

// ---------------------------------------------------------------- archives

ArchiveMember leaf(const std::string& name, size_t size, uint32_t seed) {
    return {name, seed, PatternBytes(size, seed)};
}

ArchiveMember nested(const std::string& name, const std::vector<ArchiveMember>& members,
                     ArchiveWriteOptions options = {}) {
    return {name, 0, WriteArchive(members, options)};
}

void archiveSeeds() {
    const ArchiveWriteOptions padded{0x20060001, 20};
    const auto deep = nested("deep", {leaf("d1", 100, 1), leaf("empty", 0, 2), leaf("d3", 2048, 3)});
    const auto inner = nested("inner", {leaf("x", 900, 4), deep, leaf("y", 7, 6)}, {0xC0DE, 16});
    const auto pack = nested("pack", {leaf("readme", 10, 7), inner, leaf("tail", 300, 9)}, padded);
    const std::vector<std::pair<std::string, Bytes>> archives = {
        {"nested", WriteArchive({leaf("alpha", 500, 10), pack, leaf("gamma", 2048, 12)}, padded)},
        {"empty", WriteArchive({})},
        {"one-member", WriteArchive({leaf("only", 40, 13)})},
        {"zero-sized-members", WriteArchive({leaf("a", 0, 14), leaf("b", 0, 15), leaf("c", 1, 16)})},
        {"chain", [] {
             ArchiveMember m = leaf("bottom", 20, 17);
             for (int level = 0; level < 6; ++level) m = nested("level" + std::to_string(level), {m});
             return m.bytes;
         }()},
        {"not-an-archive", PatternBytes(300, 18)},
    };
    for (const auto& [name, bytes] : archives) {
        put("archive_memory", name, bytes);
        put("archive_stream", name, bytes);
    }
}

// Records for the patch target's fixed archive:
// 1 alpha, 2 pack { 1 readme, 2 inner { 1 x, 2 deep { 1 d1, 2 empty, 3 d3 }, 3 y }, 3 tail }, 3 gamma.
void patchSeeds() {
    const Bytes small = WriteArchive({leaf("n1", 30, 20), leaf("n2", 3000, 21)});
    const std::vector<std::pair<std::string, std::vector<ArchivePatchInput>>> seeds = {
        {"leaf", {{{1}, PatternBytes(10, 22)}}},
        {"deepest", {{{2, 2, 2, 3}, PatternBytes(5000, 23)}}},
        {"every-level", {{{3}, PatternBytes(1, 24)}, {{2, 3}, {}}, {{2, 2, 1}, PatternBytes(2049, 25)},
                         {{2, 2, 2, 2}, PatternBytes(77, 26)}}},
        {"leaf-becomes-archive", {{{1}, small}, {{1, 2}, PatternBytes(12, 27)}}},
        {"whole-root", {{{}, small}}},
        {"replaced-twice", {{{2, 1}, PatternBytes(100, 28)}, {{2, 1}, PatternBytes(3, 29)}}},
        {"index-zero", {{{2, 0}, PatternBytes(4, 30)}}},
        {"index-too-large", {{{4}, PatternBytes(4, 31)}}},
        {"below-a-leaf", {{{1, 1}, PatternBytes(4, 32)}}},
    };
    for (const auto& [name, records] : seeds) put("archive_patch", name, EncodeArchivePatchRecords(records));
}

// ---------------------------------------------------------------- images for identification

void identifySeeds() {
    const std::pair<const char*, const char*> codes[] = {
        {"target", "KVXM-20417"}, {"second-disc", "KVXM-20418"}, {"earlier-game", "KVXL-00815"},
        {"earlier-bonus", "KVXL-00814"}, {"lower-case", "kvxm-20417"}};
    for (const auto& [name, code] : codes) {
        test::ImageRecipe recipe = test::SampleDiscRecipe(code);
        recipe.minimumBytes = 0;
        const test::BuiltImage built = test::BuildImage(recipe);
        // The header sectors and the product code's sector; the padding gives the rest.
        const size_t end = (built.file(kProductCodeFile).startSector + 1) * size_t{2048};
        const Bytes image(built.bytes.begin(), built.bytes.begin() + static_cast<ptrdiff_t>(end));
        Bytes input(1 + image.size());
        input[0] = 1;  // padded to the 512 KiB that indexing reads
        std::copy(image.begin(), image.end(), input.begin() + 1);
        put("identify", name, input);
        if (std::string(name) == "target") {
            input[0] = 0;  // the same image, not padded: too short to index
            put("identify", "target-short", input);
        }
    }
}

// ---------------------------------------------------------------- compressed images

// The start across two blocks, a range past the image's end in tiny pieces, whole blocks in
// block-sized pieces (the reader's path without its cache) and a range from the middle.
Bytes withReadPlan(const Bytes& file, uint64_t imageBytes) {
    const uint64_t end = std::max<uint64_t>(imageBytes, 100);
    Bytes input = fuzz::EncodeReadPlan({{{0, 3000, 1000}, {end - 100, 300, 7}, {2048, 4096, 2048}, {end / 2, 5000, 333}}});
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

// A target disc small enough to compress to a few KiB: the sample disc's files shortened, still
// the 600 KiB that identification needs.
test::BuiltImage smallTargetDisc() {
    test::ImageRecipe recipe = test::SampleDiscRecipe(kTargetProductCode);
    for (size_t k = 1; k < recipe.files.size(); ++k) recipe.files[k].contents = PatternBytes(64, 50 + static_cast<uint32_t>(k));
    return test::BuildImage(recipe);
}

Bytes ourCso(const Bytes& image) {
    test::TempDir dir;
    const fs::path path = dir / "image.cso";
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) throw std::runtime_error("cannot write a CSO seed");
    file.SetLength(cso::DataStart(image.size()));
    {
        cso::CsoWriter writer(file, image.size(), cso::kDefaultLevel, 0);
        writer.Write(image.data(), image.size());
        writer.Finish();
    }
    file.Close();
    return test::ReadFileBytes(path);
}

void compressedImageSeeds() {
    // 3000 bytes that do not compress, zeros, then more: a short last block at 2048 and 4096.
    Bytes image = PatternBytes(3000, 40);
    image.resize(5500, 0);
    const Bytes tail = PatternBytes(1500, 41);
    image.insert(image.end(), tail.begin(), tail.end());
    Bytes frames = PatternBytes(20000, 42);  // DAX: three 8 KiB frames, the last one short
    std::fill(frames.begin() + 9000, frames.begin() + 15000, 0);

    const Bytes cso = test::MakeCso(image, {});
    const Bytes dax = test::MakeDax(frames, 1, 2);
    const auto damaged = [](Bytes bytes, size_t at, std::vector<uint8_t> with) {
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        return bytes;
    };
    const uint32_t block0 = test::GetLe32(cso, cso::kHeaderBytes) & cso::kOffsetMask;  // deflate
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"cso-v1-odd-blocks-plain", cso},
        {"cso-v0-shift2-last-padded",
         test::MakeCso(image, {.version = 0, .shift = 2, .padLastBlock = true, .plain = [](size_t) { return false; }})},
        {"cso-4096-deflate-only", test::MakeCso(image, {.blockBytes = 4096, .plain = [](size_t) { return false; }})},
        {"zso-plain", test::MakeCso(image, {.magic = "ZISO", .plain = [](size_t) { return true; }})},
        {"cso-empty", test::MakeCso({}, {})},
        {"dax-plain-frame", dax},
        {"cso-ours", ourCso(image)},
        // Damaged: each refused when opened, or a read error where the block is read.
        {"cso-cut-short", Bytes(cso.begin(), cso.end() - 500)},
        {"cso-header-only", Bytes(cso.begin(), cso.begin() + cso::kHeaderBytes)},
        {"cso-block-size-3000", damaged(cso, cso::kBlockSize, {0xB8, 0x0B, 0, 0})},
        {"cso-version-3", damaged(cso, cso::kVersion, {3})},
        {"cso-shift-21", damaged(cso, cso::kIndexShift, {21})},
        {"cso-index-decreases", damaged(cso, cso::kHeaderBytes + 8, {0x20, 0, 0, 0})},
        {"cso-block-does-not-inflate", damaged(cso, block0, {0x07})},  // a reserved block type
        {"cso-block-inside-the-index", damaged(cso, cso::kHeaderBytes, {0x1C, 0x00, 0x00, 0x00})},
        {"dax-version-2", damaged(dax, 8, {2})},
        {"dax-frame-past-end", damaged(dax, 32 + 3 * 4 + 2 * 2, {0xFF, 0xFF})},
        {"dax-plain-area-outside", damaged(dax, 32 + 3 * 6, {3})},
    };
    for (const auto& [name, bytes] : seeds) {
        const uint64_t imageBytes = name.rfind("dax", 0) == 0 ? frames.size() : image.size();
        put("disc_image", name, withReadPlan(bytes, imageBytes));
    }

    // Identification: the target disc plain (the index's 512 KiB padded) and compressed, a
    // damaged compressed one, and the first bytes of every packed format that is refused.
    const test::BuiltImage disc = smallTargetDisc();
    const auto controlled = [](uint8_t control, const Bytes& file) {
        Bytes input{control};
        input.insert(input.end(), file.begin(), file.end());
        return input;
    };
    const Bytes discCso = ourCso(disc.bytes);
    const uint32_t firstBlock = test::GetLe32(discCso, cso::kHeaderBytes) & cso::kOffsetMask;
    // The header sectors and the product code's sector; the padding gives the rest.
    const size_t codeEnd = (disc.file(kProductCodeFile).startSector + 1) * size_t{2048};
    put("image_open", "iso-target-padded", controlled(1, Bytes(disc.bytes.begin(), disc.bytes.begin() + static_cast<ptrdiff_t>(codeEnd))));
    put("image_open", "cso-target", controlled(0, discCso));
    put("image_open", "cso-target-first-block-damaged", controlled(0, damaged(discCso, firstBlock, {0x07})));
    put("image_open", "cso-image-short", controlled(1, cso));
    put("image_open", "dax-image-short", controlled(0, dax));
    const std::pair<const char*, std::string_view> packed[] = {
        {"jso", "JISO"}, {"chd", "MComprHD"}, {"pbp", std::string_view("\0PBP", 4)}, {"gzip", "\x1F\x8B"},
        {"zip", "PK\x03\x04"}, {"7z", "7z\xBC\xAF\x27\x1C"}, {"rar", "Rar!\x1A\x07"},
        {"xz", std::string_view("\xFD" "7zXZ\0", 6)}, {"unknown", "?"}};
    for (const auto& [name, magic] : packed) {
        Bytes file(magic.begin(), magic.end());
        const Bytes rest = PatternBytes(200, 43);
        file.insert(file.end(), rest.begin(), rest.end());
        put("image_open", std::string("packed-") + name, controlled(1, file));
    }
}

// Recipes for the round trip: level byte, option byte (bit 0 two threads, bits 1-3 the piece
// size's index), then segments.
void roundTripSeeds() {
    using fuzz::AppendSegment;
    using fuzz::SegmentKind;
    const auto recipe = [](uint8_t level, uint8_t options, const std::function<void(Bytes&)>& segments) {
        Bytes out{level, options};
        segments(out);
        return out;
    };
    put("cso_round_trip", "mixed-threads", recipe(5, 1, [](Bytes& r) {
            AppendSegment(r, SegmentKind::Zeros, 4096);
            AppendSegment(r, SegmentKind::Literal, 300, PatternBytes(300, 60));
            AppendSegment(r, SegmentKind::Noise, 3000);
            AppendSegment(r, SegmentKind::Pattern, 5000, {'U', 'M', 'D', 0});
        }));
    put("cso_round_trip", "slowest-level-split", recipe(11, 2 << 1, [](Bytes& r) {
            AppendSegment(r, SegmentKind::Noise, 1500);
            AppendSegment(r, SegmentKind::Zeros, 548);
            AppendSegment(r, SegmentKind::Literal, 10, PatternBytes(10, 61));
        }));
    put("cso_round_trip", "empty", recipe(0, 0, [](Bytes&) {}));
    put("cso_round_trip", "one-short-block", recipe(0, 6 << 1, [](Bytes& r) {
            AppendSegment(r, SegmentKind::Literal, 100, PatternBytes(100, 62));
        }));
    put("cso_round_trip", "incompressible-and-one-byte", recipe(2, 1 | 3 << 1, [](Bytes& r) {
            AppendSegment(r, SegmentKind::Noise, 8193);
        }));
}

// For fuzz/make-corpus: a small target disc and the reads for it, to be compressed by other writers.
void toolInputs(const fs::path& work) {
    const Bytes disc = smallTargetDisc().bytes;
    test::WriteFileBytes(work / "sample.iso", disc);
    test::WriteFileBytes(work / "plan.bin", withReadPlan({}, disc.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_corpus CORPUS_DIR [WORK_DIR]\n");
        return 64;
    }
    s_root = argv[1];
    packageSeeds();
    isoSeeds();
    archiveSeeds();
    patchSeeds();
    identifySeeds();
    compressedImageSeeds();
    roundTripSeeds();
    if (argc == 3) toolInputs(argv[2]);
    std::printf("wrote %s seed files under %s\n", std::to_string(s_written).c_str(), s_root.string().c_str());
    return 0;
}
