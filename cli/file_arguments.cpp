/*
 * Turns the platform's file checks into command-line refusals. When a check yields a reason, it is
 * printed beside the path as typed and the result is kExitBadFile; otherwise the result is
 * nothing. ClaimOutput maps the outcome of taking an output's temporary onto kExitOutputBusy or
 * kExitFileError.
 */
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

std::optional<int> ClaimOutput(const Invocation& call, PartialOutput& output, const std::string& shown) {
    std::string reason;
    // Failed, and any value not named in the switch, falls through to the write-error line below.
    // That line prints the reason TakeTemporary left in reason.
    switch (output.TakeTemporary(reason)) {
        case PartialOutput::Claim::Ready: return std::nullopt;
        case PartialOutput::Claim::InUse:
            call.err << "tessaly: '" << shown << "' is being written by another run that has not ended (its temporary "
                     << QuotedPath(output.TemporaryPath())
                     << " is in use); wait for that run to finish or stop it, then try again\n";
            return kExitOutputBusy;
        case PartialOutput::Claim::Failed: break;
    }
    call.err << "tessaly: cannot write " << QuotedPath(output.TemporaryPath()) << " beside '" << shown
             << "': " << reason << "\n";
    return kExitFileError;
}

}  // namespace tessaly::cli
