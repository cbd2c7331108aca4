#pragma once
// A disc image's uncompressed bytes as a std::istream, for readers that take streams (the archive
// tree). Seeking is free; a failed read or a damaged block throws its CFileException out of the
// stream buffer's calls (and out of the stream's own, which rethrow instead of setting badbit).

#include <istream>
#include <memory>

#include "iso/disc_image.h"

namespace tessaly {

std::unique_ptr<std::istream> MakeDiscImageStream(std::shared_ptr<DiscImage> image);

}  // namespace tessaly
