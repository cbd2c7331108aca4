#pragma once
// The reads that the disc_image target's input asks for, ahead of the file it reads: four reads
// of 10 bytes each, little-endian: the offset (48 bits, taken modulo the image's size + 1, so the
// end itself is reachable), the length (16 bits; the target may cap it) and a piece size (16
// bits) for reading the same range again in pieces. The seed generator writes plans with EncodeReadPlan.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"

namespace tessaly::fuzz {

struct PlannedRead {
    uint64_t offset = 0;  // before the modulo
    uint32_t length = 0;
    uint32_t piece = 0;
};

constexpr size_t kPlannedReads = 4;
constexpr size_t kPlannedReadBytes = 10;
constexpr size_t kReadPlanBytes = kPlannedReads * kPlannedReadBytes;

using ReadPlan = std::array<PlannedRead, kPlannedReads>;

// `data` holds at least kReadPlanBytes.
inline ReadPlan DecodeReadPlan(const uint8_t* data) {
    ReadPlan plan;
    for (size_t k = 0; k < kPlannedReads; ++k) {
        const uint8_t* at = data + k * kPlannedReadBytes;
        plan[k].offset = GetLe32(at) | uint64_t{GetLe16(at + 4)} << 32;
        plan[k].length = GetLe16(at + 6);
        plan[k].piece = GetLe16(at + 8);
    }
    return plan;
}

inline std::vector<uint8_t> EncodeReadPlan(const ReadPlan& plan) {
    std::vector<uint8_t> out(kReadPlanBytes);
    for (size_t k = 0; k < kPlannedReads; ++k) {
        uint8_t* at = out.data() + k * kPlannedReadBytes;
        PutLe32(at, static_cast<uint32_t>(plan[k].offset));
        PutLe16(at + 4, static_cast<uint32_t>(plan[k].offset >> 32));
        PutLe16(at + 6, plan[k].length);
        PutLe16(at + 8, plan[k].piece);
    }
    return out;
}

}  // namespace tessaly::fuzz
