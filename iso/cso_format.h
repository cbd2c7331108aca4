#pragma once
// The block-compressed image layout shared by CSO ("CISO", raw deflate blocks) and ZSO ("ZISO",
// LZ4 blocks): a 24-byte little-endian header, then (blocks + 1) u32 index entries.

#include <cstdint>

namespace tessaly::cso {

constexpr char kCsoMagic[4] = {'C', 'I', 'S', 'O'};
constexpr char kZsoMagic[4] = {'Z', 'I', 'S', 'O'};

// Header fields, from the start of the file.
constexpr uint32_t kMagic = 0;            // 4 bytes
constexpr uint32_t kHeaderSize = 4;       // u32; writers disagree, so readers ignore it
constexpr uint32_t kUncompressedSize = 8; // u64
constexpr uint32_t kBlockSize = 16;       // u32: a power of two, at least kMinBlockSize
constexpr uint32_t kVersion = 20;         // u8
constexpr uint32_t kIndexShift = 21;      // u8
constexpr uint32_t kHeaderBytes = 24;     // the index starts here, whatever kHeaderSize says

constexpr uint32_t kMinBlockSize = 2048;
// Not a limit of the format: a block is held whole in memory, so a header cannot make us allocate
// without bound. Writers use 2048 to 16384; the reference tool goes no higher than 256 KiB.
constexpr uint32_t kMaxBlockSize = 1024 * 1024;
constexpr uint32_t kMaxIndexShift = 20;
constexpr uint8_t kHighestVersion = 2;
// Version 2 gives the index's top bit another meaning (kLz4Bit).
constexpr uint8_t kVersion2 = 2;

// Index entry: bits 0-30 are the block's file offset >> index shift; bit 31 marks a block stored
// plain (versions 0 and 1, and ZSO).
constexpr uint32_t kPlainBit = 0x80000000u;
constexpr uint32_t kOffsetMask = 0x7FFFFFFFu;
// Version 2: a block whose stored length is at least the block size is plain; a shorter one is
// LZ4 when bit 31 is set, raw deflate otherwise.
constexpr uint32_t kLz4Bit = 0x80000000u;

// What this program writes: the layout that every reader accepts.
constexpr uint8_t kWrittenVersion = 1;
constexpr uint32_t kWrittenBlockSize = 2048;
constexpr uint8_t kWrittenIndexShift = 0;

}  // namespace tessaly::cso
