/*
 * Parses a format name, infers a format from a path's extension and rewrites that extension, all
 * comparing letters case-insensitively through one helper.
 */
#include "builder/output_format.h"

#include <cctype>
#include <string>

#include "platform/text.h"

namespace tessaly {

namespace {

// Lengths must match first, so "iso" never equals ".iso"; each byte goes through unsigned char
// because tolower is undefined for negative values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string ExtensionOf(const std::filesystem::path& path) { return PathToUtf8(path.extension()); }

}  // namespace

std::optional<OutputFormat> OutputFormatNamed(std::string_view name) {
    if (EqualsIgnoringCase(name, "iso")) return OutputFormat::Iso;
    if (EqualsIgnoringCase(name, "cso")) return OutputFormat::Cso;
    return std::nullopt;
}

OutputFormat OutputFormatForPath(const std::filesystem::path& path) {
    // The extension is compared with its dot, so only ".cso" in any case picks CSO; no extension,
    // or any other, falls to ISO.
    return EqualsIgnoringCase(ExtensionOf(path), OutputExtension(OutputFormat::Cso)) ? OutputFormat::Cso
                                                                                      : OutputFormat::Iso;
}

const char* OutputExtension(OutputFormat format) { return format == OutputFormat::Cso ? ".cso" : ".iso"; }

std::filesystem::path WithOutputExtension(const std::filesystem::path& path, OutputFormat format) {
    std::filesystem::path result = path;
    const std::string extension = ExtensionOf(path);
    // Only a known image extension is swapped: "disc.ISO" becomes "disc.cso", while "disc" or
    // "disc.v2" have the extension appended.
    if (EqualsIgnoringCase(extension, OutputExtension(OutputFormat::Iso)) ||
        EqualsIgnoringCase(extension, OutputExtension(OutputFormat::Cso))) {
        result.replace_extension(OutputExtension(format));
    } else {
        result += OutputExtension(format);
    }
    return result;
}

}  // namespace tessaly
