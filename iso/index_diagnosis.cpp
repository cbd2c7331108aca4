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
    // The index reads the directories listed between the type-L path table and the optional one.
    if (GetLe32(bytes + kPrimaryDescriptorOffset + descriptor::kOptionalTypeLPathTable) == 0)
        return "it has no optional path table, which UMD images carry after the first";
    if (size > IsoIndex::kImageIndexBytes) {
        IsoIndex wider;
        wider.build(bytes, size);
        if (wider.volume && wider.volume->firstFreeSector > kIndexedSectors)
            return "its directories reach sector " + std::to_string(wider.volume->firstFreeSector - 1) +
                   ", beyond the first 512 KiB that the patcher reads";
    }
    // The root's own "." record, where every UMD image carries its CD-XA attributes.
    const uint64_t root =
        uint64_t{GetLe32(bytes + kPrimaryDescriptorOffset + descriptor::kRootRecord + record::kExtent)} * kSectorBytes;
    const uint64_t signature = SystemUseOffset(root, 1) + xa::kSignature;
    if (signature + 2 <= size && std::memcmp(bytes + signature, "XA", 2) != 0)
        return "its directory records carry no CD-XA attributes, which every UMD image has";
    return "";
}

bool HasVersionSuffix(const std::string& name) {
    const size_t semicolon = name.rfind(';');
    return semicolon != std::string::npos && semicolon + 1 < name.size() &&
           name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos;
}

}  // namespace tessaly
