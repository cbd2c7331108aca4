/*
 * Builds the fixture's demo disc and file paths, and runs the make-package, patch, dry-run and
 * verify commands through RunCli. It also reads images and packages back for tests. The
 * constructor only sets paths, so WriteImages or WriteTranslatedInOrder must run before any
 * command that reads the images. The image helpers index an image with IsoIndex. ListImage walks
 * the directory tree recursively, reading each file's bytes from its start sector. PackageModes
 * parses the entry table straight from the package's bytes, using bounds-checked little-endian
 * reads that throw when the bytes end early.
 */
#include "maker_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "iso/iso_index.h"
#include "platform/text.h"

namespace tessaly::test {

namespace {

// Reads a little-endian 32-bit value: bytes 01 02 03 04 give 0x04030201.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) throw std::out_of_range("package ends early");
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void listDirectory(const IsoFileRecord& directory, const std::string& prefix, std::ifstream& in, ImageListing& out) {
    for (const auto& [name, child] : directory.children) {
        const std::string path = prefix + "/" + name;
        if (child->type == IsoFileRecord::Directory) {
            out.directories.insert(path);
            listDirectory(*child, path, in, out);
            continue;
        }
        std::vector<uint8_t> bytes(child->size);
        // Clears any error state left by the previous file's read so that this seek and read are
        // attempted.
        in.clear();
        // The sector number is widened to streamoff before multiplying so that a large byte offset
        // does not wrap.
        in.seekg(static_cast<std::streamoff>(child->startSector) * kSectorBytes);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in) throw std::runtime_error("cannot read " + path);
        out.files[path] = std::move(bytes);
    }
}

// The returned reference points into index, so callers keep the IsoIndex alive while they read the
// record.
const IsoFileRecord& recordIn(IsoIndex& index, const std::filesystem::path& image, const std::string& path) {
    index.openImage(image);
    if (!index.volume) throw std::runtime_error("cannot index " + PathToUtf8(image));
    const IsoFileRecord* record = index.find(path);
    if (record == nullptr) throw std::runtime_error("no " + path);
    return *record;
}

}  // namespace

MakerFixture::MakerFixture(uint64_t seed) {
    demo::DemoOptions options;
    options.seed = seed;
    disc = demo::MakeDemoDisc(options);
    original = dir / "original.iso";
    translated = dir / "translated.iso";
    package = dir / "made.bin";
    report = dir / "report.txt";
    output = dir / "patched.iso";
}

void MakerFixture::WriteImages() {
    demo::WriteOriginalImage(disc, original);
    demo::WriteTranslatedImage(disc, translated);
}

void MakerFixture::WriteTranslatedInOrder(const std::vector<size_t>& order, uint32_t gapSectors) {
    // Works on a copy whose files all have original content equal to translated and are marked
    // present. Writing that copy with WriteOriginalImage gives TRANSLATED the requested order and
    // gaps, while disc itself is left unchanged.
    demo::DemoDisc mastered = disc;
    for (auto& f : mastered.files) {
        f.original = f.translated;
        f.inOriginal = true;
    }
    mastered.originalOrder = order;
    mastered.originalGapSectors = gapSectors;
    demo::WriteOriginalImage(mastered, translated);
}

CliResult MakerFixture::MakePackage() {
    return RunCli(cli::RunMakePackage, {PathToUtf8(original), PathToUtf8(translated), "-o", PathToUtf8(package),
                                        "--report", PathToUtf8(report)});
}

CliResult MakerFixture::Patch(const std::filesystem::path& source) {
    return RunCli(cli::RunPatch, {"--quiet", "--force", "--package", PathToUtf8(package), PathToUtf8(source),
                                  PathToUtf8(output)});
}

CliResult MakerFixture::DryRun(const std::filesystem::path& source) {
    // No output path is passed, so a dry run has nowhere to write.
    return RunCli(cli::RunPatch, {"--dry-run", "--quiet", "--package", PathToUtf8(package), PathToUtf8(source)});
}

CliResult MakerFixture::Verify(const std::filesystem::path& image) {
    return RunCli(cli::RunVerify, {"--package", PathToUtf8(package), PathToUtf8(image)});
}

demo::DemoFile& MakerFixture::File(const std::string& path) {
    for (auto& f : disc.files)
        if (f.path == path) return f;
    throw std::out_of_range("no demo file " + path);
}

std::string MakerFixture::Report() const {
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, EntryMode> PackageModes(const std::vector<uint8_t>& package) {
    std::map<std::string, EntryMode> modes;
    // Layout as read here: a u32 entry count at 0, and a u32 at 4 giving the length of a block
    // skipped along with the 12-byte header. Each entry is a u32 path length, the path, one
    // skipped byte, then 16 bytes with the mode at +8 and a data length at +12. For a path length
    // of 10, at advances by 15 and then by 16 plus the data length.
    const uint32_t count = u32(package, 0);
    size_t at = 12 + size_t{u32(package, 4)};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = u32(package, at);
        const std::string path(package.begin() + static_cast<ptrdiff_t>(at + 4),
                               package.begin() + static_cast<ptrdiff_t>(at + 4 + length));
        at += 4 + length + 1;
        const uint32_t mode = u32(package, at + 8);
        modes[path] = static_cast<EntryMode>(mode);
        at += 16 + size_t{u32(package, at + 12)};
    }
    // Leftover bytes mean the entries were not read as laid out.
    if (at != package.size()) throw std::runtime_error("bytes after the last entry");
    return modes;
}

ImageListing ListImage(const std::filesystem::path& image) {
    IsoIndex index;
    index.openImage(image);
    if (!index.volume) throw std::runtime_error("cannot index " + PathToUtf8(image));
    std::ifstream in(image, std::ios::binary);
    ImageListing listing;
    // Starting from the root with an empty prefix gives paths such as "/PSP_GAME".
    listDirectory(*index.volume->root, "", in, listing);
    return listing;
}

uint32_t RecordOffsetIn(const std::filesystem::path& image, const std::string& path) {
    IsoIndex index;
    return recordIn(index, image, path).recordOffset;
}

uint64_t FileOffsetIn(const std::filesystem::path& image, const std::string& path) {
    IsoIndex index;
    // The sector is widened to 64 bits before multiplying.
    return uint64_t{recordIn(index, image, path).startSector} * kSectorBytes;
}

void FlipByte(const std::filesystem::path& file, uint64_t offset) {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(static_cast<std::streamoff>(offset));
    const int byte = io.get();
    io.seekp(static_cast<std::streamoff>(offset));
    // XOR with 0x5A always changes the byte. An offset past the end makes get fail, and the
    // resulting stream error is caught by the check below.
    io.put(static_cast<char>(byte ^ 0x5A));
    if (!io) throw std::runtime_error("cannot change " + PathToUtf8(file));
}

}  // namespace tessaly::test
