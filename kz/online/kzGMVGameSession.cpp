#include "kz/online/kzGMVGameSession.h"

#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzGMVWrapper.h"
#include "kz/online/kzVelbyPlatform.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsWriter.h"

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
    // The record's entries become one write of the statistics component's writer, which fills
    // the back end's properties through the game's mapping and sends them; the ranking client
    // hears how it went. The step is readied as in every session, so that a write that never
    // ends does not hold the session.
    const auto* stats = static_cast<const RankingClient::StatsRecord*>(record);
    StatsClient* client = StatsClient::getInstance();
    StatsWriter* writer = client != nullptr ? client->getWriter() : nullptr;
    if (stats != nullptr && writer != nullptr && stats->m_entryCount > 0) {
        const uint32_t id = writer->beginWrite(stats->m_playerId, stats->m_entries[0].boardId);
        for (uint32_t i = 0; i < stats->m_entryCount && i < StatsWriter::kMaxEntries; ++i)
            writer->addStatEntry(id, stats->m_entries[i].boardId, stats->m_entries[i].data, stats->m_entries[i].kind);
        writer->commitWrite(id, RankingClient::getInstance());
    } else if (stats != nullptr) {
        log(3, "Statistics of player %llu not written: no statistics writer\n",
            static_cast<unsigned long long>(stats->m_playerId));
    }
    GameSession::completeStatsUpdate(record);
}

} // namespace kz::online
