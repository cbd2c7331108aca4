#pragma once
// Whether a user's image is the untouched disc a build needs, and if not, why, in one English
// line that says what to do. The string table's refusal texts say that an image is wrong; this
// says which of the many ways it is (a typo in the path and a compressed dump need different
// answers). One home for the reason, for every command and the window.

#include <filesystem>
#include <optional>
#include <string>

#include "iso/disc_identity.h"
#include "iso/image_format.h"
#include "resources/messages.h"

namespace tessaly {

class PatchPackage;

struct SourceVerdict {
    DiscIdentity identity = DiscIdentity::Unrecognised;
    std::string productCode;         // as read from /UMD_DATA.BIN; empty when none was read
    bool alreadyTranslated = false;  // the target disc, with the package's header sectors and stored files
    // Without the path, to follow "'PATH': "; empty for an untouched target disc. A compressed
    // image's reader words its refusal as a whole sentence that names the file itself.
    std::string reason;
    bool reasonNamesFile = false;
    // The kind of reason as a text of the string table, for a reader of Chinese (the web page shows
    // it below the refusal text); kMsgNone when the refusal text says it all or nothing is wrong.
    MessageId reasonText = kMsgNone;

    // The reason as one line for `shown` (the path as the user wrote it).
    std::string Line(const std::string& shown) const { return reasonNamesFile ? reason : "'" + shown + "': " + reason; }

    // The file's bytes cannot be read at all (missing, a folder, no permission, a read that
    // failed): a different answer from a file that reads but is no disc to patch.
    bool Unreadable() const { return reasonText == kMsgReasonCannotRead; }

    bool Accepted() const { return identity == DiscIdentity::Target && !alreadyTranslated; }
    // The identity a refusal is reported as (an already translated image is no image to patch).
    DiscIdentity RefusedAs() const { return alreadyTranslated ? DiscIdentity::Unrecognised : identity; }
};

// The reason line for a file whose first bytes show a packed format that is no disc image we read
// (a 7z archive, a CHD, ...), nothing for an ISO 9660 image, a compressed image we read, or
// unknown bytes. The window adds it below its refusal text; CheckSource gives it too.
std::optional<std::string> PackedFormatReason(const std::filesystem::path& path);

// The format the file's first bytes show, as it is stored (not what a compressed image holds).
// Throws CFileException when they cannot be read.
ImageFormat StoredImageFormat(const std::filesystem::path& path);

// Identifies `path` as identifyDisc does and says why it is refused. Never throws on a bad
// path: a missing file, a folder, a FIFO or an unreadable file is a reason like any other.
SourceVerdict CheckSource(const std::filesystem::path& path, const PatchPackage& package);

}  // namespace tessaly
