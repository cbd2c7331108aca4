/*
 * Finds and parses a command's patch package. Load either points at the embedded bytes or reads
 * the whole --package file into m_fileBytes and points at that buffer. LoadCommandPackage runs
 * Load, then PatchPackage::load over the same bytes, and stops with an exit code at the first
 * failure.
 */
#include "cli/package_source.h"

#include <fstream>

#include "cli/exit_codes.h"
#include "platform/file_check.h"
#include "platform/text.h"
#include "resources/embedded_package.h"
#include "resources/messages.h"

namespace tessaly::cli {

bool PackageSource::Load(const std::optional<std::string>& file, std::string& problem) {
    if (!file) {
        m_bytes = EmbeddedPackageBytes();
        m_size = EmbeddedPackageSize();
        m_description = "embedded package";
        return true;
    }
    const std::filesystem::path path = PathFromUtf8(*file);
    if (const auto why = WhyNotAReadableFile(path)) {
        problem = "'" + *file + "': " + *why;
        return false;
    }
    // The file is opened at its end so that tellg gives its length. The read then starts from the
    // beginning into a buffer of exactly that size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        problem = "'" + *file + "': cannot be opened";
        return false;
    }
    const std::streamoff length = in.tellg();
    in.seekg(0);
    m_fileBytes.resize(static_cast<size_t>(length));
    if (length > 0 && !in.read(reinterpret_cast<char*>(m_fileBytes.data()), length)) {
        problem = "'" + *file + "': cannot be read";
        return false;
    }
    // m_bytes points into m_fileBytes, so it is valid only while this object lives and that buffer
    // is neither resized nor replaced.
    m_bytes = m_fileBytes.data();
    m_size = m_fileBytes.size();
    m_description = *file;
    return true;
}

std::optional<int> LoadCommandPackage(const Invocation& call, const std::optional<std::string>& file,
                                      PackageSource& source, PatchPackage& package) {
    std::string problem;
    if (!source.Load(file, problem)) {
        call.err << "tessaly: " << problem << "\n";
        return kExitBadFile;
    }
    package.load(source.Bytes(), source.Size());
    if (package.corrupt) {
        call.err << MessageUtf8(kMsgPackageCorrupt) << "\n";
        // The embedded package gets only the generic message. A named file also gets a second line
        // with its path.
        if (file)
            call.err << "tessaly: '" << *file << "': not a valid patch package (damaged, or another kind of file)\n";
        return kExitPackageCorrupt;
    }
    return std::nullopt;
}

}  // namespace tessaly::cli
