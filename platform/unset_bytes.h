#pragma once
// Bytes left unset, to be filled before they are read: zeroing a large buffer that is written
// whole anyway costs time. (std::make_unique_for_overwrite, which the browser build's library
// lacks.)

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaly {

inline std::unique_ptr<uint8_t[]> UnsetBytes(size_t count) { return std::unique_ptr<uint8_t[]>(new uint8_t[count]); }

}  // namespace tessaly
