#pragma once
// The string-table texts that tell the user how a check or a build ended: one mapping, shown by
// the window in message boxes and by the command line on its output.

#include "builder/job_result.h"
#include "iso/disc_identity.h"
#include "resources/messages.h"

namespace tessaly {

// Why a source is refused, by its identity; kMsgNone for the target disc. A value outside the
// enumeration counts as unrecognised.
MessageId RefusalMessageFor(DiscIdentity identity);

// A finished build in texts: the message box's caption and text, and the window's status line.
struct OutcomeMessages {
    MessageId caption;  // kMsgCaptionNotice when an image was written, kMsgCaptionError otherwise
    MessageId text;
    MessageId status;
};

// `pathErrorMessage` is the ID the CPathException carried: the text of a PathError. A result
// without a text of its own (Cancelled, OtherError) counts as an unidentified error.
OutcomeMessages OutcomeMessagesFor(JobResult result, int pathErrorMessage);

}  // namespace tessaly
