/*
 * Reads and writes the patch record format that gives members of a nested archive tree new
 * contents. ArchivePatchReader walks the bytes one record at a time and checks each length against
 * what is left before reading it. DecodeArchivePatchRecords collects all records from that reader,
 * and ApplyArchivePatchRecords passes each one to ArchiveNode::ReplaceMember. On the writing side,
 * EncodedArchivePatchBytes predicts the exact length that EncodeArchivePatchRecords then produces.
 */
#include "archive/archive_patch.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/byte_order.h"

namespace tessaly {

namespace {
constexpr size_t kFieldBytes = kArchivePatchFieldBytes;
constexpr size_t kRecordFixedBytes = kArchivePatchRecordFixedBytes;

void AppendU32(std::vector<uint8_t>& out, uint64_t value, const char* what) {
    if (value > 0xFFFFFFFFu)
        throw std::length_error(std::string("archive patch record: ") + what + " " + std::to_string(value) +
                                " does not fit 32 bits");
    AppendLe32(out, static_cast<uint32_t>(value));
}
}  // namespace

// With fewer than 4 bytes there is no record count, so the reader fails at once. A count of 0 over
// good bytes simply ends without failing.
ArchivePatchReader::ArchivePatchReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {
    if (m_data == nullptr || m_length < kFieldBytes) {
        m_failed = true;
        return;
    }
    m_recordCount = GetLe32(m_data);
    m_position = kFieldBytes;
}

bool ArchivePatchReader::next(ArchivePatchRecord& record) {
    if (m_failed || m_read == m_recordCount) return false;
    // Every length is compared with what is left, in 64 bits, before anything is read.
    const uint64_t left = m_length - m_position;
    const uint8_t* p = m_data + m_position;
    if (left < kRecordFixedBytes) {
        m_failed = true;
        return false;
    }
    const uint32_t contentLength = GetLe32(p);
    const uint32_t depth = GetLe32(p + kFieldBytes);
    const uint64_t pathBytes = uint64_t{depth} * kFieldBytes;
    // For example, with 20 bytes left, contentLength 4 and depth 2: 8 + 4 = 12 fits in 20 − 8, and
    // the position advances by 20. A depth near 2^32 times 4 still fits in 64 bits.
    if (pathBytes + contentLength > left - kRecordFixedBytes) {
        m_failed = true;
        return false;
    }
    record.contentLength = contentLength;
    record.depth = depth;
    // The caller's vector is resized and reused from one call to the next.
    record.memberPath.resize(depth);
    for (uint32_t i = 0; i < depth; ++i) record.memberPath[i] = GetLe32(p + kRecordFixedBytes + i * kFieldBytes);
    // Points into `data` and copies nothing, so the record is only usable while `data` lives.
    record.content = p + kRecordFixedBytes + pathBytes;
    m_position += static_cast<size_t>(kRecordFixedBytes + pathBytes + contentLength);
    ++m_read;
    return true;
}

std::optional<std::vector<ArchivePatchRecord>> DecodeArchivePatchRecords(const uint8_t* data, size_t length) {
    ArchivePatchReader reader(data, length);
    std::vector<ArchivePatchRecord> records;
    // A record takes at least 8 bytes: never reserve more than the bytes could hold.
    records.reserve(std::min<size_t>(reader.recordCount(), length / kRecordFixedBytes));
    ArchivePatchRecord record;
    while (reader.next(record)) records.push_back(record);
    if (reader.failed()) return std::nullopt;
    return records;
}

bool ApplyArchivePatchRecords(ArchiveNode& root, const uint8_t* data, size_t length) {
    ArchivePatchReader reader(data, length);
    ArchivePatchRecord record;
    while (reader.next(record)) {
        const uint32_t* path = record.memberPath.data();
        // Replacements already made stay in the tree when a later record is refused or cut short.
        if (!root.ReplaceMember(path, path + record.depth, record.content, record.contentLength)) return false;
    }
    return !reader.failed();
}

uint64_t EncodedArchivePatchBytes(const std::vector<ArchivePatchInput>& records) {
    uint64_t total = kFieldBytes;
    for (const ArchivePatchInput& r : records)
        total += kRecordFixedBytes + uint64_t{r.memberPath.size()} * kFieldBytes + r.content.size();
    return total;
}

std::vector<uint8_t> EncodeArchivePatchRecords(const std::vector<ArchivePatchInput>& records) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(EncodedArchivePatchBytes(records)));
    AppendU32(out, records.size(), "record count");
    for (const ArchivePatchInput& r : records) {
        // A throw here drops the partly built output; nothing is returned.
        AppendU32(out, r.content.size(), "content length");
        AppendU32(out, r.memberPath.size(), "depth");
        for (uint32_t index : r.memberPath) AppendU32(out, index, "member index");
        out.insert(out.end(), r.content.begin(), r.content.end());
    }
    return out;
}

}  // namespace tessaly
