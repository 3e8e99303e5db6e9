// Remote-call responses from the back end reaching every client protocol the core generates, each
// for a call in progress on a registered call context, single-threaded on a hand-driven clock.
// Nothing may crash or fail a check (a failed check aborts the run); the call must end, in success
// only when the response was whole.
//
// Input: byte 0 picks the protocol (bits 0-5, modulo the protocols below), bit 6 gives the raw
// response, bit 7 registers the "DynamicData" prototype for this input; byte 1 is the method the
// call was made for. Raw: the rest is the response after its protocol id byte (result byte, u32
// call id, the call being id 1, then on success the u32 method id | 0x8000 and the values).
// Otherwise the target writes a well-formed head for the call, so that the input reaches the
// values: byte 2 is the result byte (0: a u32 code follows in the input), the rest the values.
//
// Seed it with `00 01 01 01 00 01 00 2A 00 00 00` (a log-in answer cut after the principal id),
// `02 07 01 01 00 01 00` (account data, cut) and `02 16 01` followed by an account record and two
// holders; for the storage services `05 06 01` followed by an upload info (three strings), a u64
// and a list of strings, and `06 02 01 01 00 00 00` followed by a title content holder; for the
// service clients `07 0B 01` followed by a list of leaderboards (user-generated content, 101),
// `09 19 01 01 00 00 00 09 00 47 61 6D 65 52 6F 6F 6D 00 2E 00 00 00 2A 00 00 00` followed by 42
// bytes (a gathering of a type only the back end knows, matchmaking 21), `0B 0C 01` followed by a
// map of principal ids to account ids (29) and `0D 02 01` followed by five values (102). The
// protocols after the storage services: 101, 55, 21, 50, 29, 49, 102 and 36 (tracking, `0E 03 01`
// followed by a user record of a u32 and four strings, and a u32 session id).

#include "gm_fuzz.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"
#include "Galdermoot/Core/Client/SimpleAuthenticationProtocolDDL.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/DynamicData.h"
#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"
#include "Galdermoot/Services/HovAccountManagement/src/Common/HovAccountManagementProtocolDDL.h"
#include "Galdermoot/Services/MatchMaking/src/Common/AnyGatheringAdapter.h"
#include "Galdermoot/Services/MatchMaking/src/Common/MatchMakingProtocolDDL.h"
#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"
#include "Galdermoot/Services/TitleStorage/src/Common/TitleStorageProtocolDDL.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Common/TrackingProtocol3DDL.h"
#include "Galdermoot/Services/VelbyWin/src/Common/VelbyWinProtocolDDL.h"
#include "Galdermoot/Services/ZorvanPC/UGC/Common/UserGeneratedContentProtocolDDL.h"
#include "Galdermoot/Services/ZorvanPC/YouTube/YouTubeProtocolDDL.h"
#include "Galdermoot/Services/UserStorage/src/Common/UserStorageProtocolDDL.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include "vxudp_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace Vexmar;

struct Session {
    Session()
    {
        SystemClock::SetClockObject(&m_clock);
        gmfuzz::startBackEnd();
        m_pCore = Core::AcquireCore();
        m_pClientCore = GVClientCore::GetInstance();
        AnyDataAdapter::GetInstance()->RegisterPrototype(new PublicData());
        AnyDataAdapter::GetInstance()->RegisterPrototype(new PrivateData());
        // Each registers the fresh instance that receives its responses; these stay for the run.
        m_vProtocols = {new TicketGrantingProtocolClient(), new SecureConnectionProtocolClient(),
                        new AccountManagementProtocolClient(), new SimpleAuthenticationProtocolClient(),
                        new NotificationProtocolClient()};
        // The storage services: user storage (53) and title storage (51), whose browse answers hold
        // title contents.
        RegisterUserStorageDDLDeclarations();
        RegisterTitleStorageDDLDeclarations();
        AnyDataAdapter::GetInstance()->RegisterPrototype(new TitleContent());
        m_vProtocols.push_back(new UserStorageProtocolClient());
        m_vProtocols.push_back(new TitleStorageProtocolClient());
        // The service clients' protocols, under the game's ids; gatherings read through the
        // prototypes a matchmaking client keeps, the built-in ones registered.
        RegisterUserGeneratedContentDDLDeclarations();
        RegisterPlayerStatsDDLDeclarations();
        RegisterMatchMakingDDLDeclarations();
        RegisterHovAccountManagementDDLDeclarations();
        RegisterVelbyWinDDLDeclarations();
        RegisterYouTubeDDLDeclarations();
        AnyGatheringAdapter::AddClient();
        m_vProtocols.push_back(new UserGeneratedContentProtocolClient(101));
        m_vProtocols.push_back(new PlayerStatsProtocolClient(55));
        m_vProtocols.push_back(new MatchMakingProtocolClient());
        m_vProtocols.push_back(new MatchMakingExtProtocolClient());
        m_vProtocols.push_back(new HovAccountManagementProtocolClient());
        m_vProtocols.push_back(new VelbyWinProtocolClient());
        m_vProtocols.push_back(new YouTubeProtocolClient(102));
        RegisterTrackingDDLDeclarations();
        m_vProtocols.push_back(new TrackingProtocol3ProtocolClient());
    }

    vxudpfuzz::HandClock m_clock;
    Core* m_pCore = nullptr;
    GVClientCore* m_pClientCore = nullptr;
    std::vector<ClientProtocol*> m_vProtocols;
};

Session& GetSession()
{
    static Session* s_pSession = new Session();
    return *s_pSession;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Session& session = GetSession();
    if (size < 2)
        return 0;
    const bool bDynamic = (data[0] & 0x80) != 0;
    if (bDynamic)
        AnyDataAdapter::GetInstance()->RegisterPrototype(new DynamicData());
    const qUnsignedInt16 uiProtocolID = session.m_vProtocols[(data[0] & 0x3F) % session.m_vProtocols.size()]->GetProtocolID();
    auto* pReceiver = static_cast<ClientProtocol*>(
        session.m_pClientCore->GetProtocolRegistry().Find(uiProtocolID, Protocol::ClientSide));

    ProtocolCallContext context;
    {
        ScopedCS lock(session.m_pCore->GetScheduler()->SystemLock());
        session.m_pCore->GetCallContextRegister()->SetNextCallId(1);
    }
    if (!context.InitiateCall() || pReceiver == nullptr)
        std::abort();
    context.SetCalledMethod(uiProtocolID, data[1]);

    ByteStream body;
    ProtocolRequestBrokerInterface::WriteProtocolID(&body, uiProtocolID, false);
    if ((data[0] & 0x40) != 0 || size < 3) {
        body.Append(data + 2, 1, static_cast<qUnsignedInt32>(size - 2));
    } else {
        body.AppendByte(data[2]);
        const qUnsignedInt32 uiCallID = context.GetCallId();
        const qUnsignedInt32 uiMethodID = data[1] | 0x8000u;
        std::size_t uiAt = 3;
        if (data[2] == 0 && size >= 7) {
            body.Append(data + 3, 1, 4);
            uiAt = 7;
        }
        body.AppendUInt32(uiCallID);
        if (data[2] == 1)
            body.AppendUInt32(uiMethodID);
        body.Append(data + uiAt, 1, static_cast<qUnsignedInt32>(size - uiAt));
    }
    auto* pBuffer = new Buffer(body.GetBuffer()->GetContentSize() + 4);
    const qUnsignedInt32 uiLength = body.GetBuffer()->GetContentSize();
    pBuffer->Write(&uiLength, 4);
    pBuffer->Append(*body.GetBuffer());
    auto* pMessage = new Message(pBuffer);
    pBuffer->Release();
    // The broker's routing: the header names the protocol, the rest is the protocol's.
    bool bRequest = true;
    qUnsignedInt16 uiRouted = 0;
    if (!ProtocolRequestBrokerInterface::ReadProtocolID(pMessage, &bRequest, &uiRouted) || bRequest || uiRouted != uiProtocolID)
        std::abort();
    pReceiver->ProcessResponse(pMessage, nullptr);
    const bool bWhole = !pMessage->HasError();
    delete pMessage;

    // A success from a response that lacked bytes would hand the caller partial values.
    if (context.GetState() == CallContext::CallSuccess && !bWhole)
        std::abort();
    if (bDynamic)
        AnyDataAdapter::GetInstance()->UnregisterPrototype(String(DynamicData::kTypeName));
    return 0;
}
