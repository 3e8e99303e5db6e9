#pragma once

// Included by the generated TrackingProtocol3DDL.h after _DDL_TrackingTagData; include that header
// instead.

namespace Vexmar {

// One usage tag. The caller's call id and the controller index stay in memory: they never travel.
class TrackingTagData : public _DDL_TrackingTagData {
public:
    qUnsignedInt32 m_uiCallId = 0;    // the caller's call context, 0 for none
    qInt32 m_iControllerIndex = -1;   // -1: the master session's controller
};

} // namespace Vexmar
