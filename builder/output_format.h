#pragma once
// What kind of image a build writes: a plain ISO, or a CSO at a compression level. The command
// line and the window choose it; the job only carries it to its output sink.

#include <filesystem>
#include <optional>
#include <string_view>

#include "iso/cso_writer.h"

namespace tessaly {

enum class OutputFormat { Iso, Cso };

struct OutputChoice {
    OutputFormat format = OutputFormat::Iso;
    int level = cso::kDefaultLevel;  // CSO only
};

// "iso" or "cso", in any case; nothing for another name.
std::optional<OutputFormat> OutputFormatNamed(std::string_view name);

// A path ending in ".cso" (any case) asks for a CSO; every other path for an ISO.
OutputFormat OutputFormatForPath(const std::filesystem::path& path);

// The file name extension of a format, with its dot (".iso", ".cso").
const char* OutputExtension(OutputFormat format);

// `path` with the extension of `format`: an ".iso" or ".cso" extension is replaced, any other
// is kept and the format's added ("disc.v2" -> "disc.v2.cso").
std::filesystem::path WithOutputExtension(const std::filesystem::path& path, OutputFormat format);

}  // namespace tessaly
