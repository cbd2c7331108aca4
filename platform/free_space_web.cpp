#include "platform/free_space.h"

namespace tessaly {

// A browser tells an origin its quota and usage only asynchronously (navigator.storage.estimate()):
// the page checks it before a build starts, so here the room is unknown and the job's own length
// reservation decides.
std::optional<uint64_t> FreeBytesInFolder(const std::filesystem::path&) { return std::nullopt; }

}  // namespace tessaly
