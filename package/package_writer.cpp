/*
 * Serialises a patch package: the header block comes first, then each entry's fixed fields
 * followed by its stored bytes. Every integer goes through put32, so a size the format's u32
 * fields cannot hold throws std::length_error instead of being truncated.
 */
#include "package/package_writer.h"

#include <stdexcept>

#include "package/crc32.h"
#include "package/package_format.h"
#include "platform/byte_order.h"

namespace tessaly {

namespace {
void put32(std::vector<uint8_t>& out, uint64_t v) {
    // For example, a 5 GiB stored file (0x140000000) throws here instead of wrapping to 1 GiB.
    if (v > 0xFFFFFFFFu) throw std::length_error("patch package field does not fit 32 bits");
    AppendLe32(out, static_cast<uint32_t>(v));
}
}  // namespace

void AppendPackageHeader(std::vector<uint8_t>& out, uint64_t entryCount, const std::vector<uint8_t>& header) {
    uint32_t headerCrc = 0;
    // The CRC covers only the header bytes, not N or H, and running starts at 0 as crc32.h
    // requires.
    Crc32Update(header.data(), headerCrc, header.size());
    put32(out, entryCount);
    put32(out, header.size());
    put32(out, headerCrc);
    out.insert(out.end(), header.begin(), header.end());
}

void AppendPackageEntryFields(std::vector<uint8_t>& out, const std::string& path, uint32_t size, uint32_t crc,
                              uint32_t mode, uint64_t storedLength) {
    put32(out, path.size());
    out.insert(out.end(), path.begin(), path.end());
    // The NUL is not counted in L; the loader takes L + 1 bytes and refuses a path without its
    // zero byte.
    out.push_back(0);
    put32(out, size);
    put32(out, crc);
    put32(out, mode);
    put32(out, storedLength);
}

std::vector<uint8_t> EncodePatchPackage(const std::vector<uint8_t>& header,
                                        const std::vector<PackageEntryInput>& entries) {
    // The total is exact: 12 + H, plus 21 + L + S for each entry (a 5-byte path with 100 stored
    // bytes adds 126), so the vector never reallocates while it is filled.
    uint64_t total = kPackageHeaderFixedBytes + header.size();
    for (const auto& e : entries) total += PackageEntryBytes(e.path.size(), e.stored.size());
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    AppendPackageHeader(out, entries.size(), header);
    for (const auto& e : entries) {
        AppendPackageEntryFields(out, e.path, e.size, e.crc, e.mode, e.stored.size());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    return out;
}

}  // namespace tessaly
