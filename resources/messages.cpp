/*
 * Expands the message list into one switch case per ID, each returning its UTF-8 text.
 */
#include "resources/messages.h"

namespace tessaly {

const char* MessageUtf8(int id) {
    switch (id) {
#define MESSAGE(id, name, text) \
    case name:                  \
        return text;
#include "resources/messages.inc"
#undef MESSAGE
        default:
            return "";
    }
}

}  // namespace tessaly
