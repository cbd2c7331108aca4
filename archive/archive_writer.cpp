/*
 * Builds GPDA archive images in the same layout that ArchiveNode::Relayout recomputes and
 * ArchiveNode parses. LayOutArchive works only from names and sizes. It places the name records
 * after the member table and pads the header region to the alignment. Each member starts at the
 * aligned end of the one before, and the function produces the header bytes. WriteArchive feeds it
 * the real members and copies their bytes into a zero-filled image. Any count or offset that would
 * not fit throws std::length_error before the image is allocated.
 */
#include "archive/archive_writer.h"

#include <algorithm>
#include <stdexcept>

#include "archive/archive_node.h"
#include "archive/gpda_format.h"
#include "platform/byte_order.h"

namespace tessaly {

using gpda::AlignUp;
using gpda::kNameLengthBytes;
using gpda::kTableEntryBytes;

namespace {

constexpr uint64_t kU32Limit = 0xFFFFFFFFu;

[[noreturn]] void TooLarge(const std::string& what, uint64_t value, uint64_t limit) {
    throw std::length_error("GPDA archive: " + what + " " + std::to_string(value) + " exceeds " +
                            std::to_string(limit));
}

}  // namespace

ArchiveLayout LayOutArchive(const std::vector<ArchiveMemberRecipe>& members, const ArchiveWriteOptions& options) {
    const uint64_t count = members.size();
    std::vector<uint64_t> nameOffsets(members.size());
    // Name records begin right after the table: one table entry for the fixed fields plus one per
    // member.
    uint64_t position = kTableEntryBytes + kTableEntryBytes * count;
    for (size_t i = 0; i < members.size(); ++i) {
        const uint64_t nameLength = members[i].name.size();
        // A nonzero nameFieldWidth fixes every name field at that width, and a longer name throws.
        // With 0, each field is as long as its own name.
        if (options.nameFieldWidth != 0 && nameLength > options.nameFieldWidth)
            TooLarge("name length of member " + std::to_string(i + 1), nameLength, options.nameFieldWidth);
        nameOffsets[i] = position;
        position += kNameLengthBytes + std::max<uint64_t>(nameLength, options.nameFieldWidth);
    }
    const uint64_t headerRegion = AlignUp(position, ArchiveNode::kAlignment);
    // This is the same window ArchiveNode reads a header through, so a larger header could not be
    // parsed back.
    if (headerRegion > ArchiveNode::kHeaderWindowBytes)
        TooLarge("header region", headerRegion, ArchiveNode::kHeaderWindowBytes);

    ArchiveLayout layout;
    layout.memberOffsets.resize(members.size());
    uint64_t end = headerRegion;
    for (size_t i = 0; i < members.size(); ++i) {
        // Member 1 starts exactly at the header region, which the parser treats as F. Each later
        // member starts at the previous member's end, rounded up by AlignUp, matching Relayout.
        const uint64_t start = i == 0 ? headerRegion : AlignUp(end, ArchiveNode::kAlignment);
        end = start + members[i].size;
        // The bound is checked in 64 bits before narrowing, so the cast below and the size cast in
        // the table cannot truncate.
        if (end > kU32Limit) TooLarge("end of member " + std::to_string(i + 1), end, kU32Limit);
        layout.memberOffsets[i] = static_cast<uint32_t>(start);
    }
    const uint64_t archiveSize = AlignUp(end, ArchiveNode::kAlignment);
    if (archiveSize > kU32Limit) TooLarge("archive size", archiveSize, kU32Limit);
    layout.archiveSize = static_cast<uint32_t>(archiveSize);

    std::vector<uint8_t>& header = layout.header;
    header.assign(headerRegion, 0);
    PutLe32(header.data() + gpda::kFieldMagic, gpda::kMagic);
    PutLe32(header.data() + gpda::kFieldArchiveSize, layout.archiveSize);
    PutLe32(header.data() + gpda::kFieldReserved, options.headerReserved);
    PutLe32(header.data() + gpda::kFieldMemberCount, static_cast<uint32_t>(count));
    for (size_t i = 0; i < members.size(); ++i) {
        uint8_t* entry = header.data() + uint64_t{kTableEntryBytes} * (i + 1);
        PutLe32(entry + gpda::kEntryOffset, layout.memberOffsets[i]);
        PutLe32(entry + gpda::kEntryReserved, members[i].reserved);
        PutLe32(entry + gpda::kEntrySize, static_cast<uint32_t>(members[i].size));
        PutLe32(entry + gpda::kEntryNameOffset, static_cast<uint32_t>(nameOffsets[i]));
        uint8_t* record = header.data() + nameOffsets[i];
        const std::string& name = members[i].name;
        const uint64_t field = std::max<uint64_t>(name.size(), options.nameFieldWidth);
        PutLe32(record, static_cast<uint32_t>(field));
        // Padding is spaces, which ArchiveNode strips from the end of a name when it reads it
        // back.
        std::fill(record + kNameLengthBytes, record + kNameLengthBytes + field, static_cast<uint8_t>(' '));
        std::copy(name.begin(), name.end(), record + kNameLengthBytes);
    }
    return layout;
}

std::vector<uint8_t> WriteArchive(const std::vector<ArchiveMember>& members, const ArchiveWriteOptions& options) {
    std::vector<ArchiveMemberRecipe> recipes;
    recipes.reserve(members.size());
    for (const ArchiveMember& m : members) recipes.push_back({m.name, m.reserved, m.bytes.size()});
    const ArchiveLayout layout = LayOutArchive(recipes, options);
    // Zero fill gives the gaps between members and the tail up to archiveSize the same zeros that
    // ArchiveNode::Read emits for them.
    std::vector<uint8_t> out(layout.archiveSize, 0);
    std::copy(layout.header.begin(), layout.header.end(), out.begin());
    for (size_t i = 0; i < members.size(); ++i)
        std::copy(members[i].bytes.begin(), members[i].bytes.end(), out.begin() + layout.memberOffsets[i]);
    return out;
}

}  // namespace tessaly
