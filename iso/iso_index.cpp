#include "iso/iso_index.h"

#include <map>

#include "iso/image_layout.h"
#include "platform/byte_order.h"

namespace tessaly {

namespace {

using iso9660::kPrimaryDescriptorOffset;
using iso9660::kVolumeSizeOffset;
namespace descriptor = iso9660::descriptor;
namespace path_table = iso9660::path_table;
namespace record = iso9660::record;

constexpr uint64_t kSector = kSectorBytes;
// The little-endian halves are the ones read.
constexpr uint32_t kVolumeSizeEnd = kVolumeSizeOffset + 4;
constexpr uint32_t kPathTableLocation = kPrimaryDescriptorOffset + descriptor::kTypeLPathTable;
constexpr uint32_t kOptionalPathTableLocation = kPrimaryDescriptorOffset + descriptor::kOptionalTypeLPathTable;
constexpr uint32_t kPathTableFieldsEnd = kOptionalPathTableLocation + 4;

// Directory sectors from the path table, each with its identifier; the root's is empty.
using DirectoryList = std::map<uint32_t, std::string>;

uint64_t roundUpEven(uint64_t v) { return v + (v & 1); }

// The identifier of length `declared` at p, cut at its first zero byte.
std::string identifier(const uint8_t* p, uint32_t declared) {
    uint32_t k = 0;
    while (k < declared && p[k] != 0) ++k;
    return std::string(reinterpret_cast<const char*>(p), k);
}

// Path-table walk over [tableStart, tableEnd) of a block of n bytes: the set of directory
// sectors, and which one is the root (empty identifier). Returns the failure text, or null.
const char* walkPathTable(const uint8_t* bytes, uint64_t n, uint64_t tableStart, uint64_t tableEnd,
                          DirectoryList& directories) {
    for (uint64_t p = tableStart; p < tableEnd;) {
        if (p + 2 > tableEnd) return IsoErrors::kBadFolderOffset;
        if (bytes[p] == 0 && bytes[p + 1] == 0) {
            p += 2;
            continue;
        }
        const uint32_t declared = bytes[p + path_table::kIdentifierLength];
        // A record must lie wholly inside the walked range: its fixed bytes and its identifier.
        if (p + path_table::kFixedBytes + declared > tableEnd) return IsoErrors::kBadFolderOffset;
        const uint32_t extent = GetLe32(bytes + p + path_table::kExtent);
        if ((static_cast<uint64_t>(extent) + 1) * kSector > n) return IsoErrors::kBadFolderOffset;
        std::string name = identifier(bytes + p + path_table::kIdentifier, declared);
        p = roundUpEven(p + path_table::kFixedBytes + name.size());
        if (!directories.emplace(extent, std::move(name)).second) return IsoErrors::kFolderLinkedTwice;
    }
    return nullptr;
}

// Directory-record walk, directories in ascending sector order: a directory's own record exists
// only when its parent lies at a lower sector. Fills the volume's records, counts and first free
// sector. Returns the failure text, or null.
const char* walkDirectories(const uint8_t* bytes, uint64_t n, const DirectoryList& directories, IsoVolume& v) {
    const uint64_t volumeBytes = static_cast<uint64_t>(v.volumeSectors) * kSector;
    uint64_t limit = kSector;
    for (const auto& [sector, dirName] : directories) {
        limit = kSector;
        const uint64_t base = static_cast<uint64_t>(sector) * kSector;
        IsoFileRecord* current = nullptr;
        for (uint64_t q = base; q < base + limit;) {
            if (q + 2 > n) return IsoErrors::kBadFolderOffset;
            if (bytes[q] == 0 && bytes[q + 1] == 0) {
                q += 2;
                continue;
            }
            // The fixed part and the identifier's first byte (which marks "." and "..") lie in the block.
            if (q + record::kFixedBytes + 1 > n) return IsoErrors::kBadFolderOffset;
            const uint32_t start = GetLe32(bytes + q + record::kExtent);
            const uint32_t dataLength = GetLe32(bytes + q + record::kDataLength);
            if (static_cast<uint64_t>(start) * kSector + dataLength > volumeBytes) return IsoErrors::kBeyondVolume;
            const uint32_t declared = bytes[q + record::kIdentifierLength];
            // The identifier and the system-use field must lie inside the block.
            if (q + record::kFixedBytes + declared > n) return IsoErrors::kBadFolderOffset;
            std::string name = identifier(bytes + q + record::kIdentifier, declared);
            const uint64_t systemUse = iso9660::SystemUseOffset(q, name.size());
            if (systemUse + iso9660::xa::kSystemUseBytes > n) return IsoErrors::kBadFolderOffset;
            const uint32_t type = bytes[systemUse + iso9660::xa::kAttributes] == iso9660::xa::kFileAttributeHighByte
                                      ? IsoFileRecord::File
                                      : IsoFileRecord::Directory;
            const uint8_t first = bytes[q + record::kIdentifier];

            if (first == record::kSelfIdentifier) {
                if (type != IsoFileRecord::Directory) return IsoErrors::kNotAFolder;
                const auto listed = directories.find(start);
                if (listed == directories.end()) return IsoErrors::kFolderMissing;
                if (listed->second.empty()) {
                    auto root = std::make_unique<IsoFileRecord>();
                    root->startSector = start;
                    root->size = dataLength;
                    root->recordOffset = static_cast<uint32_t>(q);
                    root->type = IsoFileRecord::Directory;
                    current = root.get();
                    v.root = current;
                    v.bySector.emplace(start, std::move(root));
                    ++v.directoryCount;
                } else {
                    const auto own = v.bySector.find(start);
                    if (own == v.bySector.end()) return IsoErrors::kFolderMissing;
                    current = own->second.get();
                }
                limit = dataLength;
                // The directory's data must lie inside the block: never read past it.
                if (base + limit > n) return IsoErrors::kBadFolderOffset;
            } else if (first == record::kParentIdentifier) {
                if (v.bySector.find(start) == v.bySector.end()) return IsoErrors::kFolderMissing;
            } else {
                // Records before the "." record have no directory to belong to.
                if (current == nullptr) return IsoErrors::kFolderMissing;
                auto file = std::make_unique<IsoFileRecord>();
                file->startSector = start;
                file->size = dataLength;
                file->recordOffset = static_cast<uint32_t>(q);
                file->name = std::move(name);
                file->type = type;
                file->parent = current;
                current->children.emplace(file->name, file.get());
                v.bySector.emplace(start, std::move(file));
                if (type == IsoFileRecord::File) ++v.fileCount; else ++v.directoryCount;
            }
            q = systemUse + iso9660::xa::kSystemUseBytes;
        }
    }
    if (!directories.empty()) {
        const uint64_t last = directories.rbegin()->first;
        v.firstFreeSector = static_cast<uint32_t>(last + (limit + kSector - 1) / kSector);
    }
    return nullptr;
}

}  // namespace

IsoIndex::~IsoIndex() { clear(); }

void IsoIndex::fail(const char* gbkText) {
    errorText = std::make_unique<std::string>(gbkText);
    clear();
}

void IsoIndex::clear() { volume.reset(); }

void IsoIndex::build(const uint8_t* bytes, size_t length) {
    volume = std::make_unique<IsoVolume>();
    const uint64_t n = length;
    if (n < kVolumeSizeEnd) return fail(IsoErrors::kHeaderTooSmallForSize);

    IsoVolume& v = *volume;
    v.volumeSizeOffset = kVolumeSizeOffset;
    v.volumeSectors = GetLe32(bytes + kVolumeSizeOffset);
    v.firstFreeSector = 0;
    if (v.volumeSectors >= kVolumeSectorLimit) return fail(IsoErrors::kVolumeTooLarge);
    if (n < kPathTableFieldsEnd) return fail(IsoErrors::kHeaderTooSmallForFolders);

    const uint64_t pathTable = GetLe32(bytes + kPathTableLocation);
    const uint64_t optionalPathTable = GetLe32(bytes + kOptionalPathTableLocation);
    if (n < (optionalPathTable + 1) * kSector) return fail(IsoErrors::kHeaderTooSmallForFolders);

    DirectoryList directories;
    if (const char* error = walkPathTable(bytes, n, pathTable * kSector, optionalPathTable * kSector, directories))
        return fail(error);
    if (const char* error = walkDirectories(bytes, n, directories, v)) return fail(error);
    if (v.root == nullptr || v.bySector.empty()) return fail(IsoErrors::kIllegalHeader);
}

IsoFileRecord* IsoIndex::find(std::string_view path) const {
    if (!volume || volume->root == nullptr) return nullptr;
    IsoFileRecord* current = volume->root;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view piece = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (piece.empty()) continue;
        const auto child = current->children.find(std::string(piece));
        if (child == current->children.end()) return nullptr;
        current = child->second;
    }
    return current;
}

}  // namespace tessaly
