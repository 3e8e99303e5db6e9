/*
 * Turns the type ids of a state machine's events and messages into printable names.
 */
#include "kz/mp/session/kzTransitionMessages.h"

namespace kz::transition_message {

const char* typeName(uint32_t type)
{
    // The index is the type id, so the order must follow TypeId: 7 gives "EventTypeTransition", 12
    // the last name, 13 "<invalid>".
    static const char* const names[] = {
        "EventTypeTransitionRequested", "EventTypeTransitionTimeouted", "EventTypeTransitionReady",
        "EventTypeTransitionFailed",    "EventTypeTransitionCancelled", "EventTypeUserReady",
        "EventTypeTransitionSynced",    "EventTypeTransition",          "MessageTypeTransitionFailed",
        "MessageTypeTransitionCancelled", "MessageTypeTransitionReady", "MessageTypeTransitionSynced",
        "MessageTypeTransitionRequest",
    };
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "<invalid>";
}

} // namespace kz::transition_message
