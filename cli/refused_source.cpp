/*
 * Prints a refused source image's message and reason line on the invocation's error stream, and
 * returns the exit code for that refusal kind.
 */
#include "cli/refused_source.h"

#include <ostream>

#include "builder/outcome_messages.h"
#include "cli/exit_codes.h"
#include "resources/messages.h"

namespace tessaly::cli {

int PrintRefusedSource(const Invocation& call, const std::string& shown, const SourceVerdict& verdict) {
    call.err << MessageUtf8(RefusalMessageFor(verdict.RefusedAs())) << "\n";
    call.err << "tessaly: " << verdict.Line(shown) << "\n";
    // The same refusal kind picks both the message and the exit code.
    return ExitForRefusedDisc(verdict.RefusedAs());
}

}  // namespace tessaly::cli
