#pragma once
// The save dialog's file types: the image's type alone (text 141), or, when the dropped source is
// a compressed image, followed by the CSO type (text 166); and what the chosen type writes.

#include <filesystem>
#include <string>

#include "builder/output_format.h"

namespace tessaly {

// Whether the save dialog offers CSO: the source, by its first bytes, is a compressed image.
bool OffersCso(const std::filesystem::path& source);

// The dialog's filter ("name|pattern|...||") from the texts of 141 and 166.
std::wstring SaveDialogFilter(const std::wstring& isoFilter, const std::wstring& csoFilter, bool offerCso);

// What the chosen type writes: `typeIndex` is 1-based as the dialog reports it (0: none reported).
OutputFormat SaveTypeFormat(unsigned typeIndex, bool offerCso);

// The chosen path with the extension of the format, so that the name tells what the file holds.
std::wstring PathForFormat(const std::wstring& chosen, OutputFormat format);

}  // namespace tessaly
