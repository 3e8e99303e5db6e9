#pragma once

#include "Galdermoot/Services/Tracking/src/TrackingClient/Common/TrackingProtocol3DDL.h"

#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

class TrackingClient;
class TrackingMachineInfo;

// One controller's player as the tracking service knows it: introduced once through the client,
// then the session id its tags travel under.
class TrackingClientProxy {
public:
    enum State : qUnsignedInt32 {
        STATE_CREATED = 0,
        STATE_SEND_USERINFO = 1,
        STATE_SENDING_USERINFO = 2,
        STATE_READY = 3,
        STATE_FAILED = 4,
        STATE_STOPPED = 5,
    };
    static constexpr qResult kTrackingStop = qResult(0x800D0002u);

    TrackingClientProxy(qInt32 iControllerIndex, const TrackingMachineInfo& oMachine, TrackingClient* pClient,
                        const Time& tStart);
    ~TrackingClientProxy();
    TrackingClientProxy(const TrackingClientProxy&) = delete;
    TrackingClientProxy& operator=(const TrackingClientProxy&) = delete;

    // One step of the introduction; true.
    bool Update();
    // The session id (and the empty extra text) for a tag; false while not ready.
    bool GetSessionForTag(TrackingTagData& oTag) const;

    // A client attached restarts a new or failed proxy; null detaches.
    void SetClient(TrackingClient* pClient);
    void SetControllerIndex(qInt32 iIndex);

    State GetState() const { return m_eState; }
    qInt32 GetControllerIndex() const { return m_iControllerIndex; }
    qUnsignedInt32 GetSessionId() const { return m_uiSessionId; }
    const TrackingInformation& GetUserInfo() const { return m_oUserInfo; }
    TrackingClient* GetClient() const { return m_pClient; }

private:
    void SendUserInfo();
    void CheckUserInfo();
    void DropContext();

    State m_eState = STATE_CREATED;
    qInt32 m_iControllerIndex;
    TrackingClient* m_pClient;
    qUnsignedInt32 m_uiSessionId = 0;
    TrackingInformation m_oUserInfo;
    ProtocolCallContext* m_pContext = nullptr;
    Time m_tStart;
};

} // namespace Vexmar
