#pragma once
// What an ISO 9660 image lacks when the index cannot read it as a UMD image: the index keeps
// only its own error text, which names the symptom; this names the cause a user can act on.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly {

// How far past the index's 512 KiB a diagnosis looks for directories.
constexpr uint64_t kIndexDiagnosisBytes = uint64_t{64} << 20;

// `bytes` is the image from byte 0, as much of it as the caller read (up to
// kIndexDiagnosisBytes; at least the index's block). English clauses joined by "; " ("it has
// no optional path table"), or "" when none of the known causes is seen.
std::string WhatTheIndexMisses(const uint8_t* bytes, size_t size);

// Whether a directory holds names with ISO 9660 version suffixes ("UMD_DATA.BIN;1"), which
// UMD images never carry: such a name is what a lookup of "UMD_DATA.BIN" misses.
bool HasVersionSuffix(const std::string& name);

}  // namespace tessaly
