#include "cli/file_arguments.h"

#include <ostream>

#include "cli/exit_codes.h"
#include "platform/file_check.h"
#include "platform/text.h"

namespace tessaly::cli {

namespace {
int Refuse(const Invocation& call, const std::string& shown, const std::string& why) {
    call.err << "tessaly: '" << shown << "': " << why << "\n";
    return kExitBadFile;
}
}  // namespace

std::optional<int> RefuseInputFile(const Invocation& call, const std::string& shown) {
    if (const auto why = WhyNotAReadableFile(PathFromUtf8(shown))) return Refuse(call, shown, *why);
    return std::nullopt;
}

std::optional<int> RefuseOutputFile(const Invocation& call, const std::string& shown) {
    if (const auto why = WhyNotAWritablePath(PathFromUtf8(shown))) return Refuse(call, shown, *why);
    return std::nullopt;
}

}  // namespace tessaly::cli
