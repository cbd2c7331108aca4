#include "iso/index_diagnosis.h"

#include <cstring>

#include "iso/iso9660.h"
#include "iso/iso_index.h"
#include "platform/byte_order.h"

namespace tessaly {

using namespace iso9660;

namespace {
constexpr uint32_t kIndexedSectors = IsoIndex::kImageIndexBytes / kSectorBytes;
}  // namespace

std::string WhatTheIndexMisses(const uint8_t* bytes, size_t size) {
    const uint64_t fieldsEnd = kPrimaryDescriptorOffset + descriptor::kRootRecord + record::kRootRecordBytes;
    if (size < fieldsEnd) return "";
    // Every cause seen: an image mastered for another system usually lacks several.
    std::string causes;
    const auto add = [&causes](const std::string& cause) { causes += (causes.empty() ? "" : "; ") + cause; };
    // The index reads the directories listed between the type-L path table and the optional one.
    if (GetLe32(bytes + kPrimaryDescriptorOffset + descriptor::kOptionalTypeLPathTable) == 0)
        add("it has no optional path table, which UMD images carry after the first");
    // The root's own "." record, where every UMD image carries its CD-XA attributes.
    const uint64_t root =
        uint64_t{GetLe32(bytes + kPrimaryDescriptorOffset + descriptor::kRootRecord + record::kExtent)} * kSectorBytes;
    const uint64_t signature = SystemUseOffset(root, 1) + xa::kSignature;
    if (signature + 2 <= size && std::memcmp(bytes + signature, "XA", 2) != 0)
        add("its directory records carry no CD-XA attributes, which every UMD image has");
    if (causes.empty() && size > IsoIndex::kImageIndexBytes) {
        IsoIndex wider;
        wider.build(bytes, size);
        if (wider.volume && wider.volume->firstFreeSector > kIndexedSectors)
            add("its directories reach sector " + std::to_string(wider.volume->firstFreeSector - 1) +
                ", beyond the first 512 KiB that the patcher reads");
    }
    return causes;
}

bool HasVersionSuffix(const std::string& name) {
    const size_t semicolon = name.rfind(';');
    return semicolon != std::string::npos && semicolon + 1 < name.size() &&
           name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos;
}

}  // namespace tessaly
