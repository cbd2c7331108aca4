/*
 * Decides whether the save dialog offers CSO by probing the source's first bytes. It builds the
 * filter from that answer, maps the dialog's 1-based type index back to an output format, and
 * gives the chosen path that format's extension. The same `offerCso` value must reach
 * SaveDialogFilter and SaveTypeFormat, or the indices stop matching.
 */
#include "ui/save_types.h"

#include <vector>

#include "iso/image_format.h"
#include "platform/file.h"
#include "platform/text.h"

namespace tessaly {

namespace {

constexpr unsigned kIsoType = 1;
constexpr unsigned kCsoType = 2;

}  // namespace

// A source that cannot be opened or read answers false, so only the image type is offered.
bool OffersCso(const std::filesystem::path& source) {
    CFile file;
    if (!file.Open(source, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
    std::vector<uint8_t> head(kImageFormatProbeBytes);
    try {
        head.resize(file.Read(head.data(), static_cast<uint32_t>(head.size())));
    } catch (const CException&) {
        return false;
    }
    return IsReadableCompressedFormat(DetectImageFormat(head.data(), head.size()));
}

std::wstring SaveDialogFilter(const std::wstring& isoFilter, const std::wstring& csoFilter, bool offerCso) {
    if (!offerCso) return isoFilter;
    // Both lists end with the doubled "|": the first loses one, so the second continues it.
    std::wstring filter = isoFilter;
    // For example, "A|*.iso||" and "B|*.cso||" join as "A|*.iso|B|*.cso||".
    if (filter.size() >= 2 && filter.compare(filter.size() - 2, 2, L"||") == 0) filter.pop_back();
    return filter + csoFilter;
}

OutputFormat SaveTypeFormat(unsigned typeIndex, bool offerCso) {
    static_assert(kIsoType == 1, "the image's own type stays the first, the default");
    // Index 0 or 1 gives Iso, and so does any index when CSO is not offered.
    return offerCso && typeIndex == kCsoType ? OutputFormat::Cso : OutputFormat::Iso;
}

std::wstring PathForFormat(const std::wstring& chosen, OutputFormat format) {
    return WideFromUtf8(PathToUtf8(WithOutputExtension(PathFromUtf8(Utf8FromWide(chosen)), format)));
}

}  // namespace tessaly
