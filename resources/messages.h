#pragma once
// The user-visible texts by string-table ID (133 to 189), as UTF-8, and the IDs' names. The
// Windows program loads the same texts from its string table, which is generated from the same
// list (messages.inc).

namespace tessaly {

// Unscoped, so a name stands wherever an ID is passed as an int (the string table's own type).
enum MessageId : int {
    kMsgNone = 0,  // no message: where a mapping has nothing to say
#define MESSAGE(id, name, text) name = id,
#include "resources/messages.inc"
#undef MESSAGE
};

constexpr int kFirstMessageId = kMsgWindowTitle;
constexpr int kLastMessageId = kMsgStatusError;

// The text of message `id`, or an empty text for an ID outside the table.
const char* MessageUtf8(int id);

}  // namespace tessaly
