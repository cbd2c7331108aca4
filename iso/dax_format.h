#pragma once
// The DAX compressed image ("DAX\0"): a 32-byte little-endian header; then each 8 KiB frame's file
// offset (u32), then each frame's stored length (u16); then, from version 1, the areas of frames
// stored plain as (first frame u32, frame count u32) pairs. Other frames are zlib streams (with
// the zlib header), each inflating to one frame.

#include <cstdint>

namespace tessaly::dax {

constexpr char kMagic[4] = {'D', 'A', 'X', '\0'};

// Header fields, from the start of the file.
constexpr uint32_t kUncompressedSize = 4;  // u32
constexpr uint32_t kVersion = 8;           // u32: 0 or 1
constexpr uint32_t kPlainAreaCount = 12;   // u32, read from version 1 on
constexpr uint32_t kHeaderBytes = 32;      // the frame offsets start here

constexpr uint32_t kFrameBytes = 8192;
constexpr uint32_t kHighestVersion = 1;
constexpr uint32_t kFirstVersionWithPlainAreas = 1;

constexpr uint32_t kOffsetEntryBytes = 4;
constexpr uint32_t kLengthEntryBytes = 2;
constexpr uint32_t kPlainAreaBytes = 8;  // first frame u32, frame count u32

}  // namespace tessaly::dax
