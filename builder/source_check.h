#pragma once
// Whether a user's image is the untouched disc a build needs, and if not, why, in one English
// line that says what to do. The string table's refusal texts say that an image is wrong; this
// says which of the many ways it is (a typo in the path and a compressed dump need different
// answers). One home for the reason, for every command and the window.

#include <filesystem>
#include <optional>
#include <string>

#include "iso/disc_identity.h"

namespace tessaly {

class PatchPackage;

struct SourceVerdict {
    DiscIdentity identity = DiscIdentity::Unrecognised;
    std::string productCode;         // as read from /UMD_DATA.BIN; empty when none was read
    bool alreadyTranslated = false;  // the target disc, but its header sectors are the package's
    // Without the path, to follow "'PATH': "; empty for an untouched target disc.
    std::string reason;

    bool Accepted() const { return identity == DiscIdentity::Target && !alreadyTranslated; }
    // The identity a refusal is reported as (an already translated image is no image to patch).
    DiscIdentity RefusedAs() const { return alreadyTranslated ? DiscIdentity::Unrecognised : identity; }
};

// The reason line for a file whose first bytes show a compressed or packed format (a CSO, a 7z
// archive, ...), nothing for an ISO 9660 image or unknown bytes. The window adds it below its
// refusal text; CheckSource gives it too.
std::optional<std::string> PackedFormatReason(const std::filesystem::path& path);

// Identifies `path` as identifyDisc does and says why it is refused. Never throws on a bad
// path: a missing file, a folder, a FIFO or an unreadable file is a reason like any other.
SourceVerdict CheckSource(const std::filesystem::path& path, const PatchPackage& package);

}  // namespace tessaly
