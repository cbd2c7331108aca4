/*
 * Implements the archive-list command: it checks the arguments, opens FILE as a disc image (a
 * compressed image is read as its uncompressed bytes), opens an ArchiveNode over the chosen byte
 * range and prints every node as one table row. CollectRows walks the tree depth first into a flat
 * list of Rows that point into the tree, so root must outlive rows. All column widths are measured
 * over that list before anything is printed. A root that does not open is explained by OpenFailure
 * and ends the run before any table output.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_node.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/file_arguments.h"
#include "iso/disc_image.h"
#include "iso/disc_image_stream.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace tessaly::cli {

namespace {
// The short form printed with a usage error; kHelp is the full text for --help.
constexpr const char* kUsage = "tessaly archive-list FILE [--offset N] [--size N]";
constexpr const char* kHelp =
    "tessaly archive-list FILE [--offset N] [--size N]\n\n"
    "Lists a GPDA resource archive as a tree, to find the member paths that archive patch\n"
    "records address. FILE is the archive itself, or a disc image with --offset and --size\n"
    "giving the archive's byte range (decimal, or hex with 0x). Without --size the archive\n"
    "runs to the end of FILE. A compressed image (CSO, ZSO, DAX) is read as its uncompressed\n"
    "bytes: the offsets are those of the ISO inside.\n\n"
    "Each line gives a member's index path (3/1/7: member 7 of member 1 of member 3 of the\n"
    "archive, the indices a patch record lists), its offset within its own archive, its size,\n"
    "its kind (archive, leaf, or invalid for a nested archive with a structural error) and its\n"
    "name. Name bytes outside printable ASCII are shown as \\xNN.\n\n"
    "exit codes: 0 the archive opened; 1 it did not (offset past the end of FILE, structural\n"
    "error); 4 read error (a damaged block of a compressed image); 6 FILE cannot be used\n"
    "(missing, a folder, unreadable, empty...); 64 usage error\n";

// Exit code for a FILE that opened but holds no usable archive at the range, apart from the shared
// read, file and usage exits.
constexpr int kExitArchiveNotOpened = 1;

// One table row: the index path as printed and the node it describes. The pointer refers into
// root's tree, so rows are used only while root lives.
struct Row {
    std::string path;
    const ArchiveNode* node;
};

// Appends node, then each member depth first in index order, so a parent always comes before its
// members. Indices run from 1 to memberCount. The root's path is empty and printed as "(root)",
// its member 3 gets "3", and that member's member 1 gets "3/1". A node that is no archive ends the
// recursion.
void CollectRows(const ArchiveNode& node, const std::string& path, std::vector<Row>& rows) {
    rows.push_back({path.empty() ? "(root)" : path, &node});
    if (!node.IsArchive()) return;
    for (uint32_t k = 1; k <= node.memberCount; ++k)
        CollectRows(*node.Child(k), path.empty() ? std::to_string(k) : path + "/" + std::to_string(k), rows);
}

// Validity is tested first, so a nested archive with a structural error reads "invalid" whatever
// IsArchive says. All three words fit the 7-wide kind column.
const char* KindOf(const ArchiveNode& node) {
    if (!node.valid) return "invalid";
    return node.IsArchive() ? "archive" : "leaf";
}

// Names come from the game and may be in any encoding; keep the terminal safe.
std::string PrintableName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Space to tilde pass through except the backslash, which is escaped too so a printed \x
        // always starts an escape: byte 0xE9 becomes \xE9 and a backslash becomes \x5C.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            // High nibble then low nibble from kHex, always two upper-case digits.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Pads with spaces on the left (right-aligned) or on the right. Text already at or over the width
// comes back unchanged, so a long value widens its row instead of being cut.
std::string Padded(const std::string& text, size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Why the root did not open, with the values seen; `image` is null when FILE did not open.
std::string OpenFailure(const std::string& shown, const DiscImage* image,
                        const std::string& refusal, uint64_t offset) {
    // The reason OpenDiscImage gave comes first, since it already explains why FILE was refused.
    if (!refusal.empty()) return refusal;
    if (image == nullptr) return "cannot open '" + shown + "'";
    // Only an offset strictly past the image's size is reported this way; any other failure of a
    // root that had an image is put down to the archive's structure.
    if (offset > image->Size())
        return "offset " + std::to_string(offset) + " lies past the end of '" + shown + "' (" +
               std::to_string(image->Size()) + " bytes)";
    return "the GPDA archive at offset " + std::to_string(offset) + " of '" + shown +
           "' has a structural error (a member, the member table or a name record outside its bounds)";
}
}  // namespace

int RunArchiveList(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) return ShowHelp(call, kHelp);
    bool badOffset = false;
    bool badSize = false;
    const auto offset = scan.number("--offset", badOffset);
    const auto size = scan.number("--size", badSize);
    if (scan.missingValue()) return UsageError(call, kUsage, "--offset and --size need a value");
    // Both values are cast to uint32_t below, so anything above 4294967295 is refused here rather
    // than cut to its low 32 bits by the cast.
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    if (badOffset || (offset && *offset > kLimit))
        return UsageError(call, kUsage, "--offset needs a number from 0 to 4294967295");
    if (badSize || (size && *size > kLimit))
        return UsageError(call, kUsage, "--size needs a number from 0 to 4294967295");
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    if (rest.size() != 1) return UsageError(call, kUsage, "expected one FILE");

    // An archive is opened as a stream, which waits on a FIFO and reads a folder as nothing.
    if (const auto refused = RefuseInputFile(call, rest[0])) return *refused;
    const std::filesystem::path file = PathFromUtf8(rest[0]);
    const auto start = static_cast<uint32_t>(offset.value_or(0));
    // Without --size, the largest size: the open cuts it to the end of the file.
    const auto length = static_cast<uint32_t>(size.value_or(kLimit));
    std::string refusal;
    // On failure image is null and refusal may hold the reason, which OpenFailure prints before
    // its own checks.
    std::shared_ptr<DiscImage> image = OpenDiscImage(file, refusal);
    ArchiveNode root;
    try {
        // OpenStream runs only on an opened image. A CFileException while reading, such as a
        // damaged compressed block, ends the run with the file-error exit instead of exit 1.
        if (image) root.OpenStream(MakeDiscImageStream(image), start, length);
    } catch (const CFileException& e) {
        call.err << "tessaly: " << e.what() << "\n";
        return kExitFileError;
    }
    // A root that did not open returns before the table, so standard output stays empty on
    // failure.
    if (!root.valid) {
        call.err << "tessaly: " << OpenFailure(rest[0], image.get(), refusal, start) << "\n";
        return kExitArchiveNotOpened;
    }

    std::vector<Row> rows;
    CollectRows(root, "", rows);
    // The path column is as wide as the longest path and never narrower than its 4-letter heading;
    // offset and size get 10 columns, enough for 4294967295.
    size_t pathWidth = 4;
    for (const Row& row : rows) pathWidth = std::max(pathWidth, row.path.size());
    call.out << Padded("path", pathWidth, false) << "  " << Padded("offset", 10, true) << "  "
             << Padded("size", 10, true) << "  " << Padded("kind", 7, false) << "  name\n";
    uint64_t archives = 0, leaves = 0, invalid = 0;
    for (const Row& row : rows) {
        const ArchiveNode& node = *row.node;
        call.out << Padded(row.path, pathWidth, false) << "  " << Padded(std::to_string(node.offset), 10, true)
                 << "  " << Padded(std::to_string(node.size), 10, true) << "  " << Padded(KindOf(node), 7, false)
                 << "  " << PrintableName(node.name) << "\n";
        // Invalid is tested first, so a broken nested archive counts only as invalid, and the
        // three totals add up to the number of rows.
        if (!node.valid)
            ++invalid;
        else if (node.IsArchive())
            ++archives;
        else
            ++leaves;
    }
    call.out << archives << " archives, " << leaves << " leaves, " << invalid << " invalid\n";
    // A valid root that is no archive is a single leaf: the table holds just the (root) row, the
    // note explains it, and the run still exits 0.
    if (!root.IsArchive())
        call.out << "note: the bytes at offset " << start << " are not a GPDA archive; they form one leaf\n";
    return kExitOk;
}

}  // namespace tessaly::cli
