// The game-type initialisers that fill the bike tables when a race starts, the bike ids and gear
// they give, and the neighbours they ask (the session, the profile, the catalogues).
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/bike/tBike.h"
#include "kz/base/kzLogSink.h"

namespace track_bikes_init {

constexpr int32_t kSupercross = 2;
constexpr int32_t kSingleActivationMargin = 20;
constexpr int32_t kLocalActivationMargin = 10;

} // namespace track_bikes_init

namespace tbi = track_bikes_init;

void Track::initGameMode()
{
    int32_t mode = m_gameMode;
    if (m_isUserTrack == 0) {
        if (catalogueGameMode(m_trackId, mode))
            m_gameMode = mode;
        else
            KZ_LOG_WARNING("Could not find track info under %u\n", static_cast<unsigned>(m_trackId));
        return;
    }
    if (m_trackId == 0) {
        KZ_LOG_INFO("Initing game mode for id = 0, newly downloaded track?\n");
        return;
    }
    if (userTrackGameMode(m_trackId, mode))
        m_gameMode = mode & 0xFF;
    else
        KZ_LOG_WARNING("Could not find user track info under %u\n", static_cast<unsigned>(m_trackId));
}

void Track::initSinglePlayer()
{
    deleteAllBikes();
    for (int32_t& slot : m_controllerToLocalBike)
        slot = -1;
    m_gameType = GameTypeSinglePlayer;
    initGameMode();
    m_activationMargin = tbi::kSingleActivationMargin;
    if (Bike* bike = addLocalBike(systemActiveController()))
        bike->setDrivingLine(0);
    tellInputRecorderPlayer(0);
    initBikeIds();
    if (m_isUserTrack == 0 && m_localBikeCount > 0)
        reportSinglePlayerStart(m_localBikes[0]->getBikeId());
}

void Track::initEditorBike()
{
    deleteAllBikes();
    for (int32_t& slot : m_controllerToLocalBike)
        slot = -1;
    m_gameType = GameTypeSinglePlayer;
    m_activationMargin = tbi::kSingleActivationMargin;
    if (Bike* bike = addLocalBike(systemActiveController()))
        bike->setDrivingLine(0);
}

void Track::initLocalMultiplayer()
{
    deleteAllBikes();
    m_gameType = GameTypeLocalMultiplayer;
    initGameMode();
    setSupercrossFlag(false);
    SessionPlayer players[kMaxSessionPlayers];
    const int32_t count = sessionLocalPlayers(players, kMaxSessionPlayers);
    KZ_LOG_INFO("Initializing local multiplayer for %u players\n", static_cast<unsigned>(count));
    m_activationMargin = tbi::kLocalActivationMargin;
    uint8_t assignment[32] = {};
    copySessionLineAssignment(assignment);
    for (int32_t i = 0; i < count; ++i) {
        Bike* bike = addLocalBike(players[i].controller);
        if (bike == nullptr)
            continue;
        bike->setBikeNumber(players[i].playerId);
        bike->setDrivingLine(lineOfPlayer(assignment, players[i].playerId));
    }
    initBikeIds();
}

void Track::initGlobalMultiplayer()
{
    deleteAllBikes();
    for (int32_t& slot : m_controllerToLocalBike)
        slot = -1;
    m_gameType = GameTypeGlobalMultiplayer;
    initGameMode();
    m_activationMargin = tbi::kSingleActivationMargin;
    const bool supercross = m_gameMode == tbi::kSupercross;
    setSupercrossFlag(supercross);
    uint8_t assignment[32] = {};
    copySessionLineAssignment(assignment);
    const uint32_t localPlayer = sessionLocalPlayerId();
    KZ_LOG_INFO("Initializing global multiplayer game for %u players in mode %d\n", sessionMemberCount(), m_gameMode);
    if (Bike* bike = addLocalBike(systemActiveController())) {
        bike->setBikeNumber(localPlayer);
        bike->setDrivingLine(supercross ? lineOfPlayer(assignment, localPlayer) : 0);
        tellInputRecorderPlayer(localPlayer);
    }
    SessionPlayer players[kMaxSessionPlayers];
    const int32_t count = sessionRemotePlayers(players, kMaxSessionPlayers);
    for (int32_t i = 0; i < count && m_remoteBikeCount < static_cast<uint32_t>(kMaxBikes); ++i) {
        const int32_t line = supercross ? lineOfPlayer(assignment, players[i].playerId) : 0;
        auto* bike = new Bike(*this, line);
        KZ_LOG_INFO("Setting bike id to %u\n", players[i].playerId);
        bike->setBikeNumber(players[i].playerId);
        bike->setSimulated(false);
        m_remoteBikes[m_remoteBikeCount++] = bike;
    }
    initBikeIds();
}

void Track::giveBikeSettings(Bike* bike, int32_t bikeId, const BikeGear& gear)
{
    bike->setBikeSettings(bikeId, gear);
}

void Track::initBikeIds()
{
    switch (m_gameType) {
    case GameTypeSinglePlayer:
        for (uint32_t i = 0; i < m_localBikeCount; ++i) {
            Bike* bike = m_localBikes[i];
            const int32_t controller = findControllerOfPlayer(bike->getBikeNumber());
            const int32_t bikeId = getControllerBikeId(controller);
            BikeGear gear;
            if (controller == systemActiveController())
                profileGear(bikeId, gear);
            giveBikeSettings(bike, bikeId, gear);
        }
        break;
    case GameTypeLocalMultiplayer:
        for (uint32_t i = 0; i < m_localBikeCount; ++i) {
            Bike* bike = m_localBikes[i];
            const int32_t bikeId = getControllerBikeId(findControllerOfPlayer(bike->getBikeNumber()));
            BikeGear gear;
            localPlayerGear(bike->getBikeNumber(), bikeId, gear);
            giveBikeSettings(bike, bikeId, gear);
        }
        break;
    case GameTypeGlobalMultiplayer: {
        initLocalBikesGear();
        SessionPlayer players[kMaxSessionPlayers];
        const int32_t count = sessionRemotePlayers(players, kMaxSessionPlayers);
        for (uint32_t i = 0; i < m_remoteBikeCount; ++i) {
            Bike* bike = m_remoteBikes[i];
            const SessionPlayer* player = nullptr;
            for (int32_t p = 0; p < count; ++p) {
                if (players[p].playerId == bike->getBikeNumber())
                    player = &players[p];
            }
            if (player == nullptr)
                continue;
            BikeGear gear = player->gear;
            KZ_LOG_INFO("Setting remote player %u (%s) to bike %u\n", player->playerId, player->name,
                        static_cast<unsigned>(player->bikeId));
            for (int item = 0; item < BikeGear::kRiderSlots; ++item)
                KZ_LOG_INFO("\t%u: id=%u, color=(%u,%u)\n", static_cast<unsigned>(item), gear.riderItems[item],
                            gear.riderColors[item][0], gear.riderColors[item][1]);
            applyDefaultColourRule(player->playerId, gear);
            giveBikeSettings(bike, player->bikeId, gear);
        }
        break;
    }
    }
}

void Track::initLocalBikesGear()
{
    for (uint32_t idx = 0; idx < m_localBikeCount; ++idx) {
        Bike* bike = m_localBikes[idx];
        const int32_t bikeId = getControllerBikeId(findControllerOfPlayer(bike->getBikeNumber()));
        BikeGear gear;
        profileGear(bikeId, gear);
        countGearForAchievement(bikeId, gear);
        applyDefaultColourRule(bike->getBikeNumber(), gear);
        KZ_LOG_INFO("Setting local bike %u(idx=%u) to bike-id %u\n", bike->getBikeNumber(), idx,
                    static_cast<unsigned>(bikeId));
        giveBikeSettings(bike, bikeId, gear);
    }
}
