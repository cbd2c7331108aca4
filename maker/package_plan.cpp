/*
 * Turns an ORIGINAL and a TRANSLATED disc image into a patch package and proves it by rebuilding.
 * PlanPackage indexes the first 512 KiB of each image and checks their product codes. It checks
 * that TRANSLATED's descriptors, CD-XA attributes, path tables and names are ones the build job
 * can rewrite. It then classifies every file as copied, stored or rebuilt from archive patch
 * records, applies the boot-file rule, and lays the files out to patch the header. FinishPackage
 * alternates EncodePackage with a dry run of the build job over ORIGINAL until the run succeeds,
 * storing any archive entry that misses its CRC-32; WritePackageFile then writes the bytes.
 */
#include "maker/package_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "builder/build_context.h"
#include "builder/image_build_job.h"
#include "iso/image_layout.h"
#include "iso/iso9660.h"
#include "iso/index_diagnosis.h"
#include "iso/iso_index.h"
#include "maker/archive_diff.h"
#include "maker/image_file.h"
#include "package/crc32.h"
#include "package/entry_text.h"
#include "package/package_format.h"
#include "package/package_writer.h"
#include "platform/byte_order.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/text.h"
#include "resources/messages.h"

namespace tessaly::maker {

namespace {

using Kind = MakeError::Kind;
using iso9660::kFirstDescriptorSector;
using iso9660::kPrimaryDescriptorOffset;
namespace descriptor = iso9660::descriptor;

// Sectors covered by the indexed block. A volume whose first free sector lies beyond this has
// directories that the indexed block does not reach.
constexpr uint32_t kIndexedSectors = IsoIndex::kImageIndexBytes / kSectorBytes;
// How far to look for directories when the first 512 KiB do not index, to say why.
constexpr uint64_t kDiagnosisBytes = uint64_t{64} << 20;
// Offset, within a descriptor sector, of the little-endian root directory extent.
constexpr uint32_t kRootExtentInDescriptor = descriptor::kRootRecord + iso9660::record::kExtent;
// The first two fields hold little-endian sector numbers and the last two big-endian ones;
// checkPathTables relies on that order.
constexpr uint32_t kPathTableFields[4] = {descriptor::kTypeLPathTable, descriptor::kOptionalTypeLPathTable,
                                          descriptor::kTypeMPathTable, descriptor::kOptionalTypeMPathTable};
// At most this many moved files are named in a layout note.
constexpr size_t kMovesNamed = 3;

// One image with what planning needs of it. label names the image in every error, and block is
// kept because the descriptor, XA and layout checks read it after indexing.
struct IndexedImage {
    explicit IndexedImage(const char* name) : label(name) {}
    std::string label;
    ImageFile file;
    std::vector<uint8_t> block;  // the first 512 KiB, which is what the build job indexes
    IsoIndex index;
};

void indexImage(IndexedImage& image, const std::filesystem::path& path) {
    if (!image.file.Open(path))
        throw MakeError(Kind::CannotRead, image.file.Refusal().empty()
                                              ? image.label + " " + QuotedPath(path) + " cannot be opened"
                                              : image.label + ": " + image.file.Refusal());
    // An image shorter than 512 KiB is indexed from the bytes it has.
    const auto blockBytes = static_cast<uint32_t>(std::min<uint64_t>(image.file.Length(), IsoIndex::kImageIndexBytes));
    image.block.resize(blockBytes);
    image.file.ReadAt(0, image.block.data(), blockBytes);
    image.index.build(image.block.data(), image.block.size());
    if (image.index.volume) return;
    const std::string reason = image.index.errorText ? IsoErrorTextUtf8(*image.index.errorText) : "";
    // Example: directories that end at sector 300 fail to index in the 256-sector block. The 64
    // MiB probe indexes them with first free sector 301, which is over 256, so the error says they
    // reach sector 300.
    const auto wider = static_cast<uint32_t>(std::min<uint64_t>(image.file.Length(), kDiagnosisBytes));
    if (wider > blockBytes) {
        std::vector<uint8_t> more(wider);
        image.file.ReadAt(0, more.data(), wider);
        IsoIndex probe;
        probe.build(more.data(), more.size());
        if (probe.volume && probe.volume->firstFreeSector > kIndexedSectors)
            throw MakeError(Kind::DirectoriesTooFar,
                            image.label + "'s directories reach sector " +
                                std::to_string(probe.volume->firstFreeSector - 1) +
                                "; the patcher reads an image's directories from its first 256 sectors (512 KiB) only");
    }
    // Any other failure reports the first attempt's reason: a probe that also fails, directories
    // within 256 sectors, or an image no larger than the block.
    throw MakeError(Kind::CannotRead, image.label + " " + QuotedPath(path) +
                                          " cannot be read as a UMD disc image (ISO 9660 with CD-XA attributes): " +
                                          reason);
}

// Builds the path by prepending names up to the root, whose own name is left out; the root itself,
// or null, gives "/".
std::string pathOf(const IsoFileRecord* record) {
    std::string path;
    for (; record != nullptr && record->parent != nullptr; record = record->parent) path = "/" + record->name + path;
    return path.empty() ? "/" : path;
}

// record points into the TRANSLATED index, which must outlive this entry.
struct TranslatedFile {
    std::string path;
    const IsoFileRecord* record;
};

// Walks the tree depth first and adds only files; each directory adds its name to the prefix.
void collectFiles(const IsoFileRecord& directory, const std::string& prefix, std::vector<TranslatedFile>& out) {
    for (const auto& [name, child] : directory.children) {
        const std::string path = prefix + "/" + name;
        // A '/' inside a name would make its path look the same as a nested one.
        if (name.find('/') != std::string::npos)
            throw MakeError(Kind::Unsupported, "TRANSLATED names a file or directory with a '/' in it: " + path);
        // Paths are matched as stored: "EBOOT.BIN;1" would never meet ORIGINAL's "EBOOT.BIN".
        if (HasVersionSuffix(name))
            throw MakeError(Kind::Unsupported, "TRANSLATED's names carry ISO 9660 version suffixes (" + path +
                                                   "); UMD discs have none, so master the image without them");
        if (child->type == IsoFileRecord::Directory) collectFiles(*child, path, out);
        else out.push_back({path, child});
    }
}

// The primary descriptor, the terminator, and descriptors that share the primary directory (the
// enhanced descriptor of ISO 9660:1999 that level-4 mastering adds): the build job rewrites the primary
// directory and nothing else, so a second tree (Joliet) or a boot record would point at the old
// places. Returns the sectors of the copies, whose volume size must be rewritten too.
std::vector<uint32_t> checkDescriptors(const std::vector<uint8_t>& block) {
    // Sectors of supplementary descriptors that share the primary root.
    std::vector<uint32_t> copies;
    for (uint32_t sector = kFirstDescriptorSector;; ++sector) {
        const size_t at = size_t{sector} * kSectorBytes;
        // Each descriptor must lie wholly inside the block and carry the standard identifier;
        // running out before a terminator is refused.
        if (at + kSectorBytes > block.size() ||
            std::memcmp(block.data() + at + descriptor::kStandardId, iso9660::kStandardId, iso9660::kStandardIdBytes) !=
                0)
            throw MakeError(Kind::Unsupported, "TRANSLATED's volume descriptors end without a terminator");
        const uint8_t type = block[at + descriptor::kType];
        if (type == iso9660::kTerminatorDescriptor) return copies;
        // Only a primary descriptor in the first descriptor sector is passed over; a primary
        // anywhere else falls to the check below and is refused.
        if (sector == kFirstDescriptorSector && type == iso9660::kPrimaryDescriptor) continue;
        const uint32_t root = GetLe32(block.data() + at + kRootExtentInDescriptor);
        const uint32_t primaryRoot = GetLe32(block.data() + kPrimaryDescriptorOffset + kRootExtentInDescriptor);
        // A supplementary descriptor is accepted only when its root extent equals the primary's,
        // so it describes the same tree.
        const bool sharesThePrimaryTree = type == iso9660::kSupplementaryDescriptor && root == primaryRoot;
        if (!sharesThePrimaryTree)
            throw MakeError(Kind::Unsupported,
                            "TRANSLATED has a volume descriptor of type " + std::to_string(type) + " at sector " +
                                std::to_string(sector) +
                                " (a boot record, Joliet or another second directory tree); the patcher rewrites only "
                                "the primary directory, so master the image without it");
        copies.push_back(sector);
    }
}

void checkXa(const std::vector<uint8_t>& block, const IsoVolume& volume) {
    // Every record the index knows by sector is checked at its system-use area plus the XA
    // signature offset; a signature past the block also counts as missing.
    for (const auto& [sector, record] : volume.bySector) {
        const uint64_t signature =
            iso9660::SystemUseOffset(record->recordOffset, record->name.size()) + iso9660::xa::kSignature;
        if (signature + 2 > block.size() || block[signature] != 'X' || block[signature + 1] != 'A')
            throw MakeError(Kind::Unsupported,
                            "TRANSLATED's directory record of " + pathOf(record.get()) +
                                " carries no CD-XA attributes; UMD images need them on every record");
    }
}

// The path tables stay where they are in the header sectors: they must lie inside them.
void checkPathTables(const std::vector<uint8_t>& block, uint32_t descriptorSector, uint32_t headerSectors) {
    const uint8_t* fields = block.data() + size_t{descriptorSector} * kSectorBytes;
    // All four tables are taken to have the descriptor's single size.
    const uint32_t tableBytes = GetLe32(fields + descriptor::kPathTableSize);
    for (int t = 0; t < 4; ++t) {
        const uint8_t* field = fields + kPathTableFields[t];
        const uint64_t sector = t < 2 ? GetLe32(field) : GetBe32(field);
        // A zero location means that table is absent.
        if (sector == 0) continue;
        // Example: with a 22-sector header, a table at sector 21 taking 2 sectors ends at 23 and
        // is refused. sector is 64-bit, so the sum cannot wrap.
        if (sector + SectorsFor(tableBytes) > headerSectors)
            throw MakeError(Kind::Unsupported, "TRANSLATED's path table at sector " + std::to_string(sector) +
                                                   " lies after its directories, where the build job lays files out");
    }
}

// Different sizes, or a start past either file's end, give false without reading; otherwise both
// ranges are streamed and compared.
bool sameBytes(ImageFile& a, const IsoFileRecord& ra, ImageFile& b, const IsoFileRecord& rb) {
    if (ra.size != rb.size) return false;
    const uint64_t offsetA = uint64_t{ra.startSector} * kSectorBytes;
    const uint64_t offsetB = uint64_t{rb.startSector} * kSectorBytes;
    if (offsetA > a.Length() || offsetB > b.Length()) return false;
    return ScanRange(a, offsetA, ra.size, &b, offsetB).identical;
}

// Decides how one TRANSLATED file goes into the package. It is Copied when ORIGINAL holds
// identical bytes at the same path, Archive when archive patch records describe the change in
// fewer bytes than the file, and Stored otherwise. crc is always TRANSLATED's CRC-32.
PlannedFile classify(IndexedImage& original, IndexedImage& translated, const TranslatedFile& file) {
    const IsoFileRecord& t = *file.record;
    PlannedFile f;
    f.path = file.path;
    f.size = t.size;
    f.translatedSector = t.startSector;
    const uint64_t translatedOffset = uint64_t{t.startSector} * kSectorBytes;

    // The build job refuses a copied file that starts past the end of ORIGINAL.
    const IsoFileRecord* o = original.index.find(file.path);
    if (o != nullptr &&
        (o->type != IsoFileRecord::File || uint64_t{o->startSector} * kSectorBytes > original.file.Length()))
        o = nullptr;
    const uint64_t originalOffset = o != nullptr ? uint64_t{o->startSector} * kSectorBytes : 0;

    // The comparison is tried only for equal sizes, in the same pass that computes the CRC-32.
    const bool sameSize = o != nullptr && o->size == t.size;
    const RangeScan scan =
        ScanRange(translated.file, translatedOffset, t.size, sameSize ? &original.file : nullptr, originalOffset);
    if (!scan.complete) throw MakeError(Kind::Unsupported, "TRANSLATED ends inside " + file.path);
    f.crc = scan.crc;
    if (scan.identical) {
        f.mode = EntryMode::Copied;
        return f;
    }
    f.mode = EntryMode::Stored;
    // An archive diff needs the file on both sides, with bytes in each.
    if (o == nullptr || t.size == 0 || o->size == 0) return f;

    const ArchiveNode before(original.file.Stream(), static_cast<uint32_t>(originalOffset), o->size);
    const ArchiveNode after(translated.file.Stream(), static_cast<uint32_t>(translatedOffset), t.size);
    // If either side does not parse as an archive, the file stays stored with no note.
    if (!before.IsArchive() || !after.IsArchive()) return f;
    ArchiveDiff diff = DiffArchives({before, &original.file}, {after, &translated.file});
    if (!diff.expressible) {
        f.note = "stored: " + diff.reason;
        return f;
    }
    const uint64_t recordBytes = EncodedArchivePatchBytes(diff.records);
    // Records that are no smaller than the file gain nothing; for example, 5000 bytes of records
    // for a 4096-byte file stays stored.
    if (recordBytes >= t.size) {
        f.note = "stored: its " + std::to_string(diff.records.size()) + " archive patch records (" +
                 std::to_string(recordBytes) + " bytes) would not be smaller than the file";
        return f;
    }
    f.mode = EntryMode::Archive;
    f.records = std::move(diff.records);
    f.recordBytes = recordBytes;
    return f;
}

// Returns the first plan entry with exactly this path, or null.
PlannedFile* findPlanned(std::vector<PlannedFile>& files, const char* path) {
    for (auto& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

const std::string kBootRuleFiles = std::string(PatchPackage::kBootPath) + ", " + PatchPackage::kEbootPath + " and " +
                                   PatchPackage::kEbootOldPath;

// The loader writes BOOT.BIN as a second copy of EBOOT.OLD (EBOOT.BIN without it): TRANSLATED's
// BOOT.BIN must be that copy, and the source entry must give it those bytes in every mode.
void applyBootRule(IndexedImage& original, IndexedImage& translated, std::vector<PlannedFile>& files) {
    // Runs after classify, so it overrides the modes classify chose for these entries.
    PlannedFile* boot = findPlanned(files, PatchPackage::kBootPath);
    PlannedFile* eboot = findPlanned(files, PatchPackage::kEbootPath);
    PlannedFile* ebootOld = findPlanned(files, PatchPackage::kEbootOldPath);
    if (boot == nullptr || eboot == nullptr)
        throw MakeError(Kind::BootFileRule,
                        std::string("TRANSLATED has no ") +
                            (boot == nullptr ? PatchPackage::kBootPath : PatchPackage::kEbootPath) +
                            "; the patcher's boot-file rule (" + kBootRuleFiles +
                            ") needs both BOOT.BIN and EBOOT.BIN in every package");
    // The source is EBOOT.OLD when TRANSLATED has it, and EBOOT.BIN otherwise.
    PlannedFile& source = ebootOld != nullptr ? *ebootOld : *eboot;
    const IsoFileRecord& bootRecord = *translated.index.find(boot->path);
    const IsoFileRecord& sourceRecord = *translated.index.find(source.path);
    // BOOT.BIN is compared byte for byte with the source inside TRANSLATED itself.
    if (!sameBytes(translated.file, bootRecord, translated.file, sourceRecord))
        throw MakeError(Kind::BootFileRule,
                        "TRANSLATED's " + boot->path + " is not a copy of its " + source.path +
                            ". The patcher's boot-file rule writes BOOT.BIN as a second copy of EBOOT.OLD when the "
                            "image has one, otherwise of EBOOT.BIN (files: " + kBootRuleFiles +
                            "); make BOOT.BIN a byte-for-byte copy of " + source.path + " in TRANSLATED");
    boot->bootCopy = true;
    boot->mode = EntryMode::Copied;  // its own entry carries nothing; the loader overrides it
    boot->records.clear();
    boot->note = "written by the boot-file rule as a copy of " + source.path;

    // A Stored source already carries its bytes and is left as it is.
    if (source.mode == EntryMode::Copied) {
        // Copied, BOOT.BIN would be ORIGINAL's BOOT.BIN checked against the source's CRC-32.
        const IsoFileRecord* originalBoot = original.index.find(PatchPackage::kBootPath);
        // The copy is kept only when ORIGINAL's BOOT.BIN exists and already holds the source's
        // TRANSLATED bytes.
        if (originalBoot == nullptr || !sameBytes(original.file, *originalBoot, translated.file, sourceRecord)) {
            source.mode = EntryMode::Stored;
            source.note = "stored, not copied: the boot-file rule builds BOOT.BIN from this entry, and ORIGINAL's "
                          "BOOT.BIN holds other bytes";
        }
    } else if (source.mode == EntryMode::Archive) {
        // An Archive source always becomes Stored and drops its records and their byte count.
        source.mode = EntryMode::Stored;
        source.records.clear();
        source.recordBytes = 0;
        source.note = "stored, not rebuilt: the boot-file rule builds BOOT.BIN from this entry";
    }
}

// Where TRANSLATED differs from the layout the build gives; empty when it follows it exactly.
std::vector<std::string> layoutDifferences(const PackagePlan& plan, IndexedImage& translated) {
    // Any note added here makes followsLayout false in PlanPackage.
    std::vector<std::string> notes;
    size_t moved = 0;
    std::string named;
    for (const auto& f : plan.files) {
        // Every moved file is counted, but only the first three are named; for example, five moves
        // give "5 of N files move (a; b; c; ...)".
        if (f.newSector == f.translatedSector) continue;
        if (moved++ < kMovesNamed)
            named += (named.empty() ? "" : "; ") + f.path + " from sector " + std::to_string(f.translatedSector) +
                     " to " + std::to_string(f.newSector);
    }
    if (moved > 0)
        notes.push_back(std::to_string(moved) + " of " + std::to_string(plan.files.size()) +
                        " files move (" + named + (moved > kMovesNamed ? "; ..." : "") + ")");
    if (plan.translatedVolumeSectors != plan.volumeSectors)
        notes.push_back("the volume is " + std::to_string(plan.translatedVolumeSectors) +
                        " sectors in TRANSLATED and " + std::to_string(plan.volumeSectors) + " in the layout");
    // The header is compared with TRANSLATED's leading bytes only when no earlier note already
    // explains a difference.
    const bool sameHeader = std::equal(plan.header.begin(), plan.header.end(), translated.block.begin());
    if (notes.empty() && !sameHeader) notes.push_back("the header sectors differ from TRANSLATED's");
    const uint64_t volumeBytes = uint64_t{plan.volumeSectors} * kSectorBytes;
    if (plan.translatedBytes != volumeBytes)
        notes.push_back("TRANSLATED's file is " + std::to_string(plan.translatedBytes) + " bytes, the volume " +
                        std::to_string(volumeBytes));
    // The zero-gap check below runs only when the places match exactly.
    if (!notes.empty()) return notes;

    // Same places: the space the build leaves zero must be zero in TRANSLATED too.
    std::vector<uint8_t> gap;
    for (const auto& f : plan.files) {
        const uint64_t from = uint64_t{f.newSector} * kSectorBytes + f.size;
        // Example with 2048-byte sectors: a 5000-byte file at sector 100 that takes 3 sectors
        // checks from byte 209800 up to 210944, the 1144 bytes after its end.
        const uint64_t to = (f.newSector + SectorsTaken(f.path, f.size)) * kSectorBytes;
        // A file that fills its last sector exactly, or takes no sectors, has no gap.
        if (from >= to) continue;
        gap.resize(static_cast<size_t>(to - from));
        translated.file.ReadAt(from, gap.data(), static_cast<uint32_t>(gap.size()));
        if (std::any_of(gap.begin(), gap.end(), [](uint8_t b) { return b != 0; })) {
            notes.push_back("TRANSLATED has bytes other than zero after " + f.path + ", where the build writes zeros");
            // The first nonzero gap is enough, so at most one such note is added.
            break;
        }
    }
    return notes;
}

// A BuildContext for running the build job with no output. Progress and completion are ignored and
// the cancel flag is never set. Each CRC-32 mismatch the job reports is kept, with its entry index
// and name, for FinishPackage.
class DryRunContext : public BuildContext {
public:
    DryRunContext(std::filesystem::path source, PatchPackage& package)
        : m_source(std::move(source)), m_package(package) {}

    std::filesystem::path SourcePath() const override { return m_source; }
    std::filesystem::path OutputPath() const override { return {}; }
    PatchPackage& Package() override { return m_package; }
    std::atomic<bool>& CancelFlag() override { return m_cancel; }
    void ReportProgress(uint32_t) override {}
    void BuildComplete(JobResult, int) override {}
    bool DryRun() const override { return true; }
    void FileMismatch(uint32_t entryIndex, uint32_t expectedCrc, uint32_t actualCrc) override {
        const PatchEntry& e = m_package.entries[entryIndex];
        mismatches.push_back({entryIndex, EntryName(e), expectedCrc, actualCrc});
    }

    std::vector<CrcMismatch> mismatches;

private:
    std::filesystem::path m_source;
    PatchPackage& m_package;
    std::atomic<bool> m_cancel{false};
};

}  // namespace

// The data bytes that follow the entry's fields: the file for Stored, the encoded records for
// Archive, and nothing for any other mode.
uint64_t PlannedFile::StoredBytes() const {
    switch (mode) {
        case EntryMode::Stored: return size;
        case EntryMode::Archive: return recordBytes;
        default: return 0;
    }
}

PackagePlan PlanPackage(const std::filesystem::path& originalPath, const std::filesystem::path& translatedPath) {
    PackagePlan plan;
    plan.original = originalPath;
    plan.translated = translatedPath;
    IndexedImage original("ORIGINAL");
    IndexedImage translated("TRANSLATED");
    indexImage(original, originalPath);
    indexImage(translated, translatedPath);

    std::string originalCode, translatedCode;
    // Stays Unrecognised if reading ORIGINAL's code throws, which then fails the target-disc check
    // below.
    DiscIdentity identity = DiscIdentity::Unrecognised;
    try {
        identity = identifyDisc(originalPath, originalCode);
        identifyDisc(translatedPath, translatedCode);
    } catch (const CFileException&) {
        // Unreadable product codes are reported below as what they are: none.
    }
    if (identity != DiscIdentity::Target)
        throw MakeError(Kind::NotTargetDisc,
                        "ORIGINAL is not the game's first disc (product code " + PrintableProductCode(originalCode) +
                            ", expected " + kTargetProductCode + ")",
                        identity);
    if (translatedCode != originalCode)
        throw MakeError(Kind::DifferentDiscs, "the images are of different discs: ORIGINAL is " +
                                                  PrintableProductCode(originalCode) + ", TRANSLATED is " +
                                                  PrintableProductCode(translatedCode));
    plan.productCode = originalCode;

    const IsoVolume& volume = *translated.index.volume;
    // All the structural checks run on TRANSLATED's indexed block before any file is read.
    const std::vector<uint32_t> descriptorCopies = checkDescriptors(translated.block);
    checkXa(translated.block, volume);
    checkPathTables(translated.block, kFirstDescriptorSector, volume.firstFreeSector);
    // Each descriptor copy has its own path table fields, checked against the same header size.
    for (uint32_t sector : descriptorCopies) checkPathTables(translated.block, sector, volume.firstFreeSector);

    std::vector<TranslatedFile> files;
    collectFiles(*volume.root, "", files);
    // The number of files the walk finds must equal the index's file count; any mismatch is
    // reported as a name listed twice.
    if (files.size() != volume.fileCount)
        throw MakeError(Kind::Unsupported, "a directory of TRANSLATED lists the same name twice");
    // Translated order; an empty file shares its sector with the next one, so it goes first.
    std::sort(files.begin(), files.end(), [](const TranslatedFile& a, const TranslatedFile& b) {
        // Example: an empty A.DAT and a 10-byte B.DAT both at sector 300 sort with A.DAT first;
        // equal keys fall back to path order.
        const auto key = [](const TranslatedFile& f) {
            return std::make_tuple(f.record->startSector, f.record->size != 0);
        };
        return key(a) != key(b) ? key(a) < key(b) : a.path < b.path;
    });

    // plan.files matches files index for index, and the layout loop below depends on that.
    for (const auto& f : files) plan.files.push_back(classify(original, translated, f));
    // The boot rule needs every file to be classified first.
    applyBootRule(original, translated, plan.files);

    // The header: TRANSLATED's leading sectors, every file record moved where the build puts it.
    const uint32_t headerSectors = volume.firstFreeSector;
    // The header is every sector before TRANSLATED's first free sector, copied from the block.
    plan.header.assign(translated.block.begin(), translated.block.begin() + size_t{headerSectors} * kSectorBytes);
    ImageLayout layout(headerSectors);
    for (size_t i = 0; i < files.size(); ++i) {
        PlannedFile& f = plan.files[i];
        // Files are placed in the sorted order, so an empty file is placed before the file that
        // shares its sector.
        f.newSector = layout.Place(f.path, f.size);
        PatchFileRecord(plan.header.data(), files[i].record->recordOffset, f.newSector, f.size);
        // Checked after each placement, so the first file to cross 4 GiB stops the plan.
        if (!layout.Fits())
            throw MakeError(Kind::Unsupported, "laid out by the patcher, TRANSLATED's files would pass 4 GiB");
    }
    plan.volumeSectors = layout.VolumeSectors();
    PatchVolumeSize(plan.header.data(), plan.volumeSectors);
    // Supplementary descriptors that share the primary tree get the same volume size.
    for (uint32_t sector : descriptorCopies) PatchVolumeSize(plan.header.data(), plan.volumeSectors, sector);
    plan.translatedVolumeSectors = volume.volumeSectors;
    plan.translatedBytes = translated.file.Length();
    // Must run after newSector, volumeSectors and the translated fields are all set.
    plan.layoutNotes = layoutDifferences(plan, translated);
    plan.followsLayout = plan.layoutNotes.empty();
    return plan;
}

std::vector<uint8_t> EncodePackage(const PackagePlan& plan) {
    // The total is computed first only so the output is reserved once.
    uint64_t total = kPackageHeaderFixedBytes + plan.header.size();
    for (const auto& f : plan.files) total += PackageEntryBytes(f.path.size(), f.StoredBytes());
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    AppendPackageHeader(out, plan.files.size(), plan.header);

    // TRANSLATED is opened again on each call, so a plan can be encoded more than once, as
    // FinishPackage does.
    ImageFile translated;
    if (!translated.Open(plan.translated))
        throw MakeError(Kind::CannotRead, "TRANSLATED " + QuotedPath(plan.translated) + " cannot be opened");
    for (const auto& f : plan.files) {
        AppendPackageEntryFields(out, f.path, f.size, f.crc, static_cast<uint32_t>(f.mode), f.StoredBytes());
        if (f.mode == EntryMode::Stored) {
            const size_t at = out.size();
            out.resize(at + f.size);
            for (uint32_t done = 0; done < f.size;) {
                const uint32_t n = std::min(kChunkBytes, f.size - done);
                // Stored bytes come from the file's place in TRANSLATED, not from its planned
                // newSector, read in pieces of at most 1 MiB.
                translated.ReadAt(uint64_t{f.translatedSector} * kSectorBytes + done, out.data() + at + done, n);
                done += n;
            }
        } else if (f.mode == EntryMode::Archive) {
            const std::vector<uint8_t> records = EncodeArchivePatchRecords(f.records);
            out.insert(out.end(), records.begin(), records.end());
        }
    }
    return out;
}

DryRunOutcome DryRunPackage(const std::vector<uint8_t>& bytes, const std::filesystem::path& source) {
    DryRunOutcome outcome;
    PatchPackage package;
    package.load(bytes.data(), bytes.size());
    // A package that does not load leaves loaded false and no result set.
    if (package.corrupt) return outcome;
    outcome.loaded = true;
    DryRunContext context(source, package);
    try {
        // Exceptions become results, so the mismatches the job reported before failing are still
        // returned.
        outcome.result = ImageBuildJob::Run(context);
    } catch (const CPathException& e) {
        outcome.result = JobResult::PathError;
        outcome.messageId = e.m_nMessageId;
    } catch (const CFileException&) {
        outcome.result = JobResult::FileError;
    } catch (const std::exception&) {
        outcome.result = JobResult::OtherError;
    }
    outcome.mismatches = std::move(context.mismatches);
    return outcome;
}

std::vector<uint8_t> FinishPackage(PackagePlan& plan) {
    plan.dryRuns = 0;
    for (;;) {
        std::vector<uint8_t> bytes = EncodePackage(plan);
        // The dry run reads ORIGINAL as its source.
        const DryRunOutcome check = DryRunPackage(bytes, plan.original);
        ++plan.dryRuns;
        if (!check.loaded)
            throw MakeError(Kind::SelfCheckFailed, "the package made from these images does not load");
        if (check.result == JobResult::Ok) return bytes;
        // Only VerifyFailed can be recovered from; any other result ends the loop, reporting its
        // number and, if set, its message.
        if (check.result != JobResult::VerifyFailed) {
            std::string text = "rebuilding TRANSLATED from ORIGINAL stopped (result " +
                               std::to_string(static_cast<uint32_t>(check.result));
            if (check.messageId != 0)
                text += ", message " + std::to_string(check.messageId) + " " + MessageUtf8(check.messageId);
            throw MakeError(Kind::SelfCheckFailed, text + ")");
        }
        // A rebuilt archive that misses its CRC-32 is stored instead; anything else is fatal.
        bool changed = false;
        std::string failures;
        for (const auto& m : check.mismatches) {
            failures += "\n  " + m.path + ": " + Crc32MismatchText(m.expected, m.actual);
            if (m.entry == 0) continue;  // follows from a file whose size came out different
            // Package entries count from 1 and plan files from 0, hence the minus one; at() throws
            // on an index outside the plan.
            PlannedFile& f = plan.files.at(m.entry - 1);
            if (f.mode != EntryMode::Archive) continue;
            f.mode = EntryMode::Stored;
            f.records.clear();
            f.recordBytes = 0;
            f.note = "stored: rebuilt from ORIGINAL's archive it came out with CRC-32 " + Crc32Hex(m.actual);
            changed = true;
        }
        // A pass that continues has turned at least one Archive entry into Stored, and nothing
        // turns one back, so the loop runs at most one more time than there are Archive entries.
        if (!changed)
            throw MakeError(Kind::SelfCheckFailed,
                            "a dry run of the package over ORIGINAL does not reproduce TRANSLATED:" + failures);
    }
}

void WritePackageFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    CFile out;
    if (!out.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
        throw CFileException(CFileException::Cause::Generic, 0, PathToUtf8(path), "open");
    try {
        // Written in pieces of at most 1 MiB, with a fault-injection pause after each.
        for (size_t done = 0; done < bytes.size();) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, kChunkBytes));
            out.Write(bytes.data() + done, n);
            done += n;
            FaultInjection::PauseAt("writing");
        }
        // Close sits inside the try so that a failure while closing also aborts the file.
        out.Close();
    } catch (...) {
        // Aborts before rethrowing, whatever was thrown.
        out.Abort();
        throw;
    }
}

}  // namespace tessaly::maker
