#include "kz/online/kzGMVGameSession.h"

#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzGMVWrapper.h"
#include "kz/online/kzVelbyPlatform.h"

namespace kz::online {

namespace {

using S = GameSessionSettings;

const char* const kPrivateRoomMode = "ModePrivateSession";

} // namespace

GMVGameSession::GMVGameSession(const Settings& settings, system::TimerManager* timers)
    : GameSession(settings, timers)
{
}

void GMVGameSession::initBackEnd()
{
    GMVWrapper& wrapper = GMVWrapper::get();
    if (getSessionSettings().m_type.value != TypePrivate || !wrapper.isLoggedIn())
        return;
    const network::SocketAddress listening(getSessionSettings().getParameter(S::ParameterListeningAddress));
    wrapper.Register();
    // Every member makes a room; only the host's is used.
    const int32_t room = wrapper.CreateRoom(kPrivateRoomMode, "", 0, kPrivateRoomPlayers);
    log(2, "Create a Private room ,the roomid:%d \n", room);
    if (isHost())
        hostPrivateRoom(room, listening.getPort());
    else
        reachPrivateHost();
}

void GMVGameSession::hostPrivateRoom(int32_t room, uint16_t port)
{
    log(2, "Is Host \n");
    if (room < 0) {
        log(3, "No private room -- the session is not published\n");
        return;
    }
    setSessionNumber(static_cast<uint32_t>(room));
    GMVSessionClient::publishHost(room, port);
    const uint32_t principal = GMVWrapper::get().getLocalPrincipalId();
    VelbyPlatform::get().CreateVelbyGameSession(room, principal != 0 ? principal : 1);
}

void GMVGameSession::reachPrivateHost()
{
    log(2, "Not Host \n");
    log(2, "The Session id:%d\n", roomId());
    GMVWrapper& wrapper = GMVWrapper::get();
    GMVWrapper::URLs host;
    wrapper.GetSessionURLs(roomId(), host);
    GMVWrapper::URLs local;
    wrapper.getLocalStationURLs(local);
    // The probe opens the route through the translators; the connection finds out whether it did.
    if (host.size() > 1 && !GMVSessionClient::isSamePublicAddress(local, host))
        GMVSessionClient::bNatConnectToRemote(host);
}

bool GMVGameSession::doJoin(TransitionRequest* request)
{
    if (isPublic()) {
        log(2, "Do Join the room %d\n", roomId());
        if (GMVWrapper::get().JoinRoom(roomId()) == -1)
            setError(ErrorJoinFailed, ReasonNone);
    }
    return GameSession::doJoin(request);
}

void GMVGameSession::markHostedRoom(const char* what, int32_t state)
{
    if (!isPublic() || !isHost())
        return;
    log(2, "%s:%d\n", what, roomId());
    GMVWrapper::get().UpdateRoomState(roomId(), state);
}

bool GMVGameSession::doStartGame(TransitionRequest* request)
{
    markHostedRoom("Do Start the Game", kRoomStarted);
    return GameSession::doStartGame(request);
}

bool GMVGameSession::doLeave(TransitionRequest* request)
{
    markHostedRoom("Do Leave the Game", kRoomFinished);
    return GameSession::doLeave(request);
}

void GMVGameSession::completeStatsUpdate(const void* record)
{
    // [call site] RankingClient: its statistics record's entries go to the statistics component's
    // GMVStatsWriter::fillProperties (as one operation's entries), then to
    // GMVPlayerStatsService::writeGameStats. Until the record's layout exists the step completes as
    // in every session.
    GameSession::completeStatsUpdate(record);
}

} // namespace kz::online
