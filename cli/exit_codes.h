#pragma once
// Exit codes of the tessaly command line. Every ending has one of these: a bad path, a refusal
// or an escaping exception is never left to end the program by a signal.

#include "iso/disc_identity.h"

namespace tessaly::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitVerifyFailed = 1,  // patch: written, some files failed; dry run, verify, make-package: a mismatch
    kExitCancelled = 2,     // Ctrl-C, SIGTERM, SIGHUP or the console closing
    kExitPathError = 3,     // the build stopped with a message of its own; make-package refused the images
    kExitFileError = 4,     // read/write error (a full disk, a file-size limit), with the system's reason
    kExitOtherError = 5,    // anything else, with the exception's text
    // A file argument cannot be used: missing, a folder, unreadable, empty, not a regular file
    // (a FIFO, a device), a path too long, or an output whose folder does not exist.
    kExitBadFile = 6,
    kExitDiscRefusedBase = 10,  // + DiscIdentity: 11 unrecognised, 12 second disc, 13 earlier game, 14 bonus disc
    kExitOutputIsSource = 20,   // an output is one of the inputs, under any name
    kExitNoSpace = 21,
    kExitOutputExists = 22,
    kExitOutputBusy = 23,  // another run that has not ended is writing the same output
    kExitPackageCorrupt = 30,
    kExitUsage = 64,
};

// The exit code of a source (or ORIGINAL) that is not the target disc.
inline int ExitForRefusedDisc(DiscIdentity identity) { return kExitDiscRefusedBase + static_cast<int>(identity); }

}  // namespace tessaly::cli
