/*
 * Passes a request on to the transition bound to it. Applying it translates the request type into
 * calls for the user and polls once; later polls drive the transition on. With no transition
 * bound, nothing is passed on.
 */
#include "kz/mp/session/kzTransitionRequest.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzTransition.h"

namespace kz {

void TransitionRequest::poll(uint32_t now)
{
    if (m_transition != nullptr)
        m_transition->poll(now);
}

void TransitionRequest::apply(uint32_t now)
{
    if (m_transition == nullptr)
        return;
    // Where types combine steps, request() comes first so the requesting user can be recorded
    // before readiness is.
    switch (m_requestType) {
    case TypeRequest:
        m_transition->request(m_user);
        break;
    case TypeReady:
        m_transition->setReadyToActivate(m_user);
        m_transition->setReady(m_user);
        break;
    case TypeRequestActivate:
        m_transition->request(m_user);
        m_transition->setReadyToActivate(m_user);
        break;
    case TypeRequestReady:
        m_transition->request(m_user);
        m_transition->setReadyToActivate(m_user);
        m_transition->setReady(m_user);
        break;
    default:
        break;
    }
    m_transition->poll(now);
}

void TransitionRequest::ready()
{
    if (m_transition == nullptr) {
        KZ_LOG_WARNING("No transition to ready\n");
        return;
    }
    // Uses -1, every local user, whatever m_user holds.
    m_transition->setReady(-1);
}

} // namespace kz
