#pragma once

#include "kz/system/kzAsyncRequest.h"

#include <cstdint>

namespace kz {

class Transition;

// A request of a state machine to move to the state given as its kind.
class TransitionRequest : public AsyncRequest {
public:
    enum Type : int32_t {
        TypeRequest = 0,        // request only
        TypeReady = 1,          // the users become ready to activate and to execute
        TypeRequestActivate = 2, // request and ready to activate
        TypeRequestReady = 3,   // request and ready for both
    };
    enum Mode : int32_t { ModeNormal = 0, ModeParallel = 1 };

    // What a caller asks for: also an entry of the table of requests parked during a reset.
    struct Description {
        int32_t m_target = 0;
        int32_t m_user = -1;
        int32_t m_type = TypeRequestActivate;
        int32_t m_mode = ModeNormal;
        int32_t m_parameter = 0;
    };

    TransitionRequest(uint8_t kind, int32_t parameter) : AsyncRequest(kind, parameter) {}

    // Steps the bound transition.
    void poll(uint32_t now);
    // Applies the request's type to its transition for its user, then polls the transition.
    void apply(uint32_t now);
    // Every local user ready to execute.
    void ready();

    Transition* m_transition = nullptr;
    int32_t m_requestType = TypeRequestActivate;
    int32_t m_mode = ModeNormal;
    int32_t m_user = -1;
    // Made by the machine itself when a member was ready for a step every machine starts on its
    // own; the first local request for that step takes it over.
    bool m_madeOnMemberReady = false;
};

} // namespace kz
