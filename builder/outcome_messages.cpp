/*
 * Maps how a source check or a build ended onto string-table message IDs; each switch has a
 * fallback for any value it does not name.
 */
#include "builder/outcome_messages.h"

namespace tessaly {

MessageId RefusalMessageFor(DiscIdentity identity) {
    switch (identity) {
        case DiscIdentity::Target: return kMsgNone;
        case DiscIdentity::SecondDisc: return kMsgSecondDisc;
        case DiscIdentity::EarlierGame: return kMsgEarlierGame;
        case DiscIdentity::EarlierGameBonus: return kMsgEarlierGameBonus;
        default: return kMsgWrongDisc;
    }
}

OutcomeMessages OutcomeMessagesFor(JobResult result, int pathErrorMessage) {
    switch (result) {
        case JobResult::Ok: return {kMsgCaptionNotice, kMsgBuildOk, kMsgStatusOk};
        case JobResult::VerifyFailed: return {kMsgCaptionNotice, kMsgBuildVerifyFailed, kMsgStatusVerifyFailed};
        case JobResult::PathError:
            // A PathError shows the ID its CPathException carried, cast without a range check,
            // while Cancelled and OtherError fall to the unknown-error texts.
            return {kMsgCaptionError, static_cast<MessageId>(pathErrorMessage), kMsgStatusError};
        case JobResult::FileError: return {kMsgCaptionError, kMsgReadWriteError, kMsgStatusError};
        default: return {kMsgCaptionError, kMsgUnknownError, kMsgStatusError};
    }
}

}  // namespace tessaly
