#include <ostream>

#include "builder/outcome_messages.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "iso/disc_identity.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "resources/messages.h"

namespace tessaly::cli {

namespace {
constexpr const char* kUsage = "tessaly identify IMAGE";
constexpr const char* kHelp =
    "tessaly identify IMAGE\n\n"
    "Reads the product code in the image's /UMD_DATA.BIN and says whether the image is the disc\n"
    "this patcher is made for. IMAGE may be an ISO or a compressed image (CSO, ZSO or DAX).\n\n"
    "exit codes: 0 the target disc; 11 not recognised; 12 the second disc; 13 the earlier game;\n"
    "            14 the earlier game's bonus disc; 64 usage error\n";
}  // namespace

int RunIdentify(const Invocation& call) {
    ArgumentScanner scan(call.args);
    if (scan.flag("--help", "-h")) return ShowHelp(call, kHelp);
    std::vector<std::string> rest;
    if (!scan.operands(call, kUsage, rest)) return kExitUsage;
    if (rest.size() != 1) return UsageError(call, kUsage, "expected one IMAGE");

    std::string code;
    std::string refusal;
    DiscIdentity identity = DiscIdentity::Unrecognised;
    try {
        identity = identifyDisc(PathFromUtf8(rest[0]), code, refusal);
    } catch (const CFileException& e) {
        refusal = e.what();
        identity = DiscIdentity::Unrecognised;
    }
    call.out << "product code: " << PrintableProductCode(code) << "\n";
    if (identity == DiscIdentity::Target) {
        call.out << "the target disc: this image can be patched\n";
        return kExitOk;
    }
    call.out << MessageUtf8(RefusalMessageFor(identity)) << "\n";
    PrintSourceRefusal(call, refusal);
    return ExitForRefusedDisc(identity);
}

}  // namespace tessaly::cli
