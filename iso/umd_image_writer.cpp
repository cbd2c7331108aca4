/*
 * Builds an image's leading sectors from a UmdLayout in two passes. First, plan collects every
 * directory the files need, numbers the directories in path-table order, sizes each one and the
 * path table, and assigns their sectors. Then writeDirectories, writePathTables and
 * writePrimaryDescriptor fill a zeroed buffer, all taking sector numbers from the same Plan, so
 * the descriptor, the path tables and the records point at the same places. File contents are
 * never written here, only their records, which point at each UmdFile's own startSector.
 * UmdHeaderSectors runs the same plan, so its count matches the length of BuildUmdHeader's output.
 */
#include "iso/umd_image_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/byte_order.h"

namespace tessaly {

namespace {

namespace descriptor = iso9660::descriptor;
namespace path_table = iso9660::path_table;
namespace record = iso9660::record;
namespace xa = iso9660::xa;

constexpr uint32_t kPvdSector = iso9660::kFirstDescriptorSector;
constexpr uint32_t kFirstPathTableSector = kPvdSector + 2;  // after the terminator
constexpr uint32_t kPathTableCopies = 4;                     // L, optional L, M, optional M
// Every date the writer stores: 2026-01-01 00:00:00 GMT.
constexpr uint8_t kRecordDate[record::kRecordingDateBytes] = {126, 1, 1, 0, 0, 0, 0};
constexpr const char* kDescriptorDate = "2026010100000000";
constexpr const char* kUnsetDate = "0000000000000000";
constexpr const char* kSystemId = "PSP GAME";

// Fills a fixed-width descriptor field, padding short text with spaces and cutting text longer
// than width.
void putText(uint8_t* p, size_t width, const std::string& text) {
    for (size_t i = 0; i < width; ++i) p[i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}

// "/A/B" gives "/A"; "/A" gives "/" because its slash is at 0; a path without any slash also gives
// "/".
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}
// With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// One directory as the plan lays it out; number and parentNumber are the values the path table
// stores, and the root is its own parent (1).
struct Directory {
    std::string path;
    uint32_t number = 0;  // 1-based, path-table order
    uint32_t parentNumber = 1;
    uint32_t sector = 0;
    uint32_t bytes = 0;  // whole sectors
    std::vector<std::pair<std::string, bool>> entries;  // name, isDirectory; sorted by name
};

// Length of a directory record whose identifier has nameLength bytes, including the CD-XA
// system-use field that follows the identifier.
uint32_t recordLength(size_t nameLength) {
    return static_cast<uint32_t>(iso9660::SystemUseOffset(0, nameLength)) + xa::kSystemUseBytes;
}

// Bytes a directory's records take, starting each sector afresh where a record would cross it.
uint32_t directoryBytes(const Directory& d) {
    // "." and ".." each take a one-byte identifier.
    uint32_t used = recordLength(1) * 2;  // "." and ".."
    for (const auto& entry : d.entries) {
        const uint32_t len = recordLength(entry.first.size());
        // A record that would cross the sector end moves to the next sector's start: with used at
        // 2040 and a 48-byte record, used jumps to 2048 and then reaches 2096.
        if (used % kSectorBytes + len > kSectorBytes) used = (used / kSectorBytes + 1) * kSectorBytes;
        used += len;
    }
    // Rounded up to whole sectors; this is the size that the "." record, the parent's entry and
    // the root record state for the directory.
    return SectorsFor(used) * kSectorBytes;
}

struct Plan {
    std::vector<Directory> directories;  // path-table order
    uint32_t pathTableBytes = 0;
    uint32_t pathTableSectors = 1;
    uint32_t headerSectors = 0;
};

// Throws invalid_argument for any file path that does not begin with '/'.
Plan plan(const UmdLayout& layout) {
    std::set<std::string> dirPaths{"/"};
    // Walks up from p, inserting each ancestor, and stops at "/" or at the first one already
    // present, so shared parents are walked once: "/A/B" adds "/A/B", then "/A".
    auto addWithParents = [&](std::string p) {
        while (p != "/" && dirPaths.insert(p).second) p = parentOf(p);
    };
    for (const auto& d : layout.directories) addWithParents(d);
    for (const auto& f : layout.files) {
        if (f.path.empty() || f.path[0] != '/') throw std::invalid_argument("ISO path must begin with '/': " + f.path);
        addWithParents(parentOf(f.path));
    }
    // Path-table order: by depth, then parent number, then name.
    Plan result;
    // Path-table number of each directory already placed, used to give children their
    // parentNumber.
    std::map<std::string, uint32_t> numberOf;
    std::vector<std::string> level{"/"};
    // Breadth first: each pass numbers the current level, then gathers the directories whose
    // parent is in it.
    while (!level.empty()) {
        std::vector<std::pair<std::pair<uint32_t, std::string>, std::string>> next;
        for (const auto& p : level) {
            Directory d;
            d.path = p;
            d.number = static_cast<uint32_t>(result.directories.size() + 1);
            // Every ancestor was added by addWithParents and numbered in an earlier pass, so at()
            // finds it.
            d.parentNumber = p == "/" ? 1 : numberOf.at(parentOf(p));
            numberOf[p] = d.number;
            result.directories.push_back(d);
        }
        for (const auto& p : dirPaths) {
            if (p == "/") continue;
            const std::string parent = parentOf(p);
            if (std::find(level.begin(), level.end(), parent) != level.end())
                next.push_back({{numberOf.at(parent), leafOf(p)}, p});
        }
        // Sorting by (parent number, leaf name) orders the next level, so /B/A (parent 3) comes
        // after /A/Z (parent 2) even though "A" < "Z".
        std::sort(next.begin(), next.end());
        level.clear();
        for (auto& n : next) level.push_back(n.second);
    }
    for (auto& d : result.directories) {
        for (const auto& p : dirPaths)
            if (p != "/" && parentOf(p) == d.path) d.entries.push_back({leafOf(p), true});
        for (const auto& f : layout.files)
            if (parentOf(f.path) == d.path) d.entries.push_back({leafOf(f.path), false});
        // Pairs sort by name, and on an equal name a file (false) comes before a directory.
        std::sort(d.entries.begin(), d.entries.end());
        d.bytes = directoryBytes(d);
        const uint32_t idLength = d.path == "/" ? 1 : static_cast<uint32_t>(leafOf(d.path).size());
        // Each path-table entry is padded to an even length, and the root's identifier is one
        // byte: an 8-letter name adds kFixedBytes + 8, while a 5-letter name adds kFixedBytes + 6.
        result.pathTableBytes += path_table::kFixedBytes + idLength + (idLength % 2);
    }
    result.pathTableSectors = SectorsFor(result.pathTableBytes);
    // Directories start after the four path-table copies, each pathTableSectors long; with one
    // sector per copy, the first directory lands at kFirstPathTableSector + 4.
    uint32_t sector = kFirstPathTableSector + kPathTableCopies * result.pathTableSectors;
    for (auto& d : result.directories) {
        d.sector = sector;
        sector += d.bytes / kSectorBytes;
    }
    result.headerSectors = sector;
    return result;
}

// The buffer arrives zeroed, so fields not set here stay zero; an empty name writes the one-byte
// marker (self or parent) as the identifier.
void writeRecord(uint8_t* p, const std::string& name, uint8_t marker, uint32_t extent, uint32_t size, bool isDirectory) {
    const size_t nameLength = name.empty() ? 1 : name.size();
    p[record::kLength] = uint8_t(recordLength(nameLength));
    PutBoth32(p + record::kExtent, extent);
    PutBoth32(p + record::kDataLength, size);
    std::copy_n(kRecordDate, record::kRecordingDateBytes, p + record::kRecordingDate);
    p[record::kFlags] = isDirectory ? record::kDirectoryFlag : 0;
    PutBoth16(p + record::kVolumeSequenceNumber, 1);
    p[record::kIdentifierLength] = uint8_t(nameLength);
    if (name.empty()) p[record::kIdentifier] = marker;
    else std::copy(name.begin(), name.end(), p + record::kIdentifier);
    // The big-endian XA attributes and the 'X','A' signature go into the system-use field after
    // the identifier, inside the length recordLength counted.
    uint8_t* systemUse = p + iso9660::SystemUseOffset(0, nameLength);
    PutBe16(systemUse + xa::kAttributes, isDirectory ? xa::kDirectoryAttributes : xa::kFileAttributes);
    systemUse[xa::kSignature] = 'X';
    systemUse[xa::kSignature + 1] = 'A';
}

// Each directory's records: ".", "..", then its entries by name, none crossing a sector.
void writeDirectories(const Plan& p, const UmdLayout& layout, std::vector<uint8_t>& out) {
    // Lookups by full path for each entry's target; entries were built from the same directory set
    // and file list, so at() finds each one.
    std::map<std::string, const Directory*> dirByPath;
    for (const auto& d : p.directories) dirByPath[d.path] = &d;
    std::map<std::string, const UmdFile*> fileByPath;
    for (const auto& f : layout.files) fileByPath[f.path] = &f;
    for (const auto& d : p.directories) {
        uint8_t* base = out.data() + static_cast<size_t>(d.sector) * kSectorBytes;
        // The root's parentNumber is 1, so its ".." record points at the root itself.
        const Directory& parent = p.directories[d.parentNumber - 1];
        uint32_t used = 0;
        writeRecord(base, "", record::kSelfIdentifier, d.sector, d.bytes, true);
        used += recordLength(1);
        writeRecord(base + used, "", record::kParentIdentifier, parent.sector, parent.bytes, true);
        used += recordLength(1);
        for (const auto& [name, isDirectory] : d.entries) {
            const uint32_t len = recordLength(name.size());
            // Same sector rule as directoryBytes, so the records land exactly within the bytes
            // that function reserved.
            if (used % kSectorBytes + len > kSectorBytes) used = (used / kSectorBytes + 1) * kSectorBytes;
            // Rebuilds the full path in the form plan used, so a root child becomes "/" + name.
            const std::string full = (d.path == "/" ? "" : d.path) + "/" + name;
            if (isDirectory) {
                const Directory& child = *dirByPath.at(full);
                writeRecord(base + used, name, 0, child.sector, child.bytes, true);
            } else {
                const UmdFile& f = *fileByPath.at(full);
                writeRecord(base + used, name, 0, f.startSector, f.size, false);
            }
            used += len;
        }
    }
}

// The path tables: L and its optional copy, then M and its optional copy.
void writePathTables(const Plan& p, std::vector<uint8_t>& out) {
    for (uint32_t table = 0; table < kPathTableCopies; ++table) {
        // Tables 0 and 1 are the L copies with little-endian fields; tables 2 and 3 are the M
        // copies with big-endian fields, each at its own run of pathTableSectors.
        const bool bigEndian = table >= 2;
        const uint32_t sector = kFirstPathTableSector + table * p.pathTableSectors;
        uint8_t* q = out.data() + static_cast<size_t>(sector) * kSectorBytes;
        for (const auto& d : p.directories) {
            // The root's identifier is a single zero byte, matching the one byte counted for it in
            // pathTableBytes.
            const std::string id = d.path == "/" ? std::string(1, '\0') : leafOf(d.path);
            q[path_table::kIdentifierLength] = uint8_t(id.size());
            if (bigEndian) {
                PutBe32(q + path_table::kExtent, d.sector);
                PutBe16(q + path_table::kParentNumber, d.parentNumber);
            } else {
                PutLe32(q + path_table::kExtent, d.sector);
                PutLe16(q + path_table::kParentNumber, d.parentNumber);
            }
            std::copy(id.begin(), id.end(), q + path_table::kIdentifier);
            // Entries are padded to even length, the same step plan used to total pathTableBytes.
            q += path_table::kFixedBytes + id.size() + (id.size() % 2);
        }
    }
}

// The descriptor's root record is the 34-byte ISO form, without system use.
void writeRootRecord(uint8_t* r, const Directory& root) {
    r[record::kLength] = record::kRootRecordBytes;
    PutBoth32(r + record::kExtent, root.sector);
    PutBoth32(r + record::kDataLength, root.bytes);
    std::copy_n(kRecordDate, record::kRecordingDateBytes, r + record::kRecordingDate);
    r[record::kFlags] = record::kDirectoryFlag;
    PutBoth16(r + record::kVolumeSequenceNumber, 1);
    r[record::kIdentifierLength] = 1;
}

void writeDescriptorStart(uint8_t* d, uint8_t type) {
    d[descriptor::kType] = type;
    std::copy_n(iso9660::kStandardId, iso9660::kStandardIdBytes, d + descriptor::kStandardId);
    d[descriptor::kVersion] = 1;
}

// The four path-table pointers repeat the sector arithmetic of writePathTables; the L pointers are
// stored little-endian, the M pointers big-endian.
void writePrimaryDescriptor(const Plan& p, const UmdLayout& layout, uint32_t volumeSectors, uint8_t* pvd) {
    writeDescriptorStart(pvd, iso9660::kPrimaryDescriptor);
    putText(pvd + descriptor::kSystemId, descriptor::kShortIdBytes, kSystemId);
    putText(pvd + descriptor::kVolumeId, descriptor::kShortIdBytes, layout.volumeId);
    PutBoth32(pvd + descriptor::kVolumeSpaceSize, volumeSectors);
    PutBoth16(pvd + descriptor::kVolumeSetSize, 1);
    PutBoth16(pvd + descriptor::kVolumeSequenceNumber, 1);
    PutBoth16(pvd + descriptor::kLogicalBlockSize, kSectorBytes);
    PutBoth32(pvd + descriptor::kPathTableSize, p.pathTableBytes);
    PutLe32(pvd + descriptor::kTypeLPathTable, kFirstPathTableSector);
    PutLe32(pvd + descriptor::kOptionalTypeLPathTable, kFirstPathTableSector + p.pathTableSectors);
    PutBe32(pvd + descriptor::kTypeMPathTable, kFirstPathTableSector + 2 * p.pathTableSectors);
    PutBe32(pvd + descriptor::kOptionalTypeMPathTable, kFirstPathTableSector + 3 * p.pathTableSectors);
    writeRootRecord(pvd + descriptor::kRootRecord, p.directories.front());
    // putText with an empty string fills these fields entirely with spaces.
    for (uint32_t field : {descriptor::kVolumeSetId, descriptor::kPublisherId, descriptor::kDataPreparerId,
                           descriptor::kApplicationId})
        putText(pvd + field, descriptor::kLongIdBytes, "");
    for (uint32_t field : {descriptor::kCopyrightFileId, descriptor::kAbstractFileId, descriptor::kBibliographicFileId})
        putText(pvd + field, descriptor::kFileIdBytes, "");
    for (uint32_t field : {descriptor::kCreationDate, descriptor::kModificationDate, descriptor::kEffectiveDate})
        std::copy_n(kDescriptorDate, descriptor::kDateDigits, pvd + field);
    std::copy_n(kUnsetDate, descriptor::kDateDigits, pvd + descriptor::kExpirationDate);
    pvd[descriptor::kFileStructureVersion] = 1;
}

}  // namespace

uint32_t UmdHeaderSectors(const UmdLayout& layout) { return plan(layout).headerSectors; }

std::vector<uint8_t> BuildUmdHeader(const UmdLayout& layout) {
    const Plan p = plan(layout);
    // Zero-filled, so the system area, the gaps between records and the unused sector tails stay
    // zero.
    std::vector<uint8_t> out(static_cast<size_t>(p.headerSectors) * kSectorBytes, 0);
    uint32_t end = p.headerSectors;
    // The volume ends at the furthest file extent or at the header end: a 5000-byte file at sector
    // 30 takes 3 sectors and ends at 33.
    for (const auto& f : layout.files) end = std::max(end, f.startSector + SectorsFor(f.size));
    // A nonzero layout.volumeSectors is used as given, without comparing it to end.
    const uint32_t volumeSectors = layout.volumeSectors != 0 ? layout.volumeSectors : end;

    writeDirectories(p, layout, out);
    writePathTables(p, out);
    writePrimaryDescriptor(p, layout, volumeSectors, out.data() + kPvdSector * kSectorBytes);
    writeDescriptorStart(out.data() + (kPvdSector + 1) * kSectorBytes, iso9660::kTerminatorDescriptor);
    return out;
}

}  // namespace tessaly
