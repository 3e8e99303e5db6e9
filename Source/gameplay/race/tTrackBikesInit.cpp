// The game-type initialisers that fill the bike tables when a race starts, the bike ids and gear
// they give, and the neighbours they ask (the session, the profile, the catalogues).
#include "Source/gameplay/track/tTrack.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

namespace track_bikes_init {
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
    const bool supercross = m_gameMode == Track::kGameModeSupercross;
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

// A bike type the catalogue lacks (a start or a peer naming a bike this machine does not have)
// would leave the bike without its physics values: it could not move off the start. Such a bike
// rides the bike that is open without a licence instead (or the first the catalogue can build).
void Track::giveBikeSettings(Bike* bike, int32_t bikeId, const BikeGear& gear)
{
    const GameBase* game = GameBase::getInstance();
    const BikeInfoManager* catalogue = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    const int32_t usable = catalogue != nullptr ? catalogue->usableBikeId(bikeId) : bikeId;
    if (usable != bikeId) {
        KZ_LOG_WARNING("Bike type %d is not one the catalogue can build: bike %u rides bike type %d\n", bikeId,
                       bike->getBikeNumber(), usable);
        bikeId = usable;
    }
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

namespace {

// The race flow's session when it is a same-screen one, else null.
kz::online::GameSession* sameScreenSession()
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    return session != nullptr && session->getSessionSettings().m_type.value == kz::online::GameSession::TypeLocal
               ? session
               : nullptr;
}

// The same-screen member's user when the member has connected, else null.
const kz::online::User* sameScreenUser(kz::online::GameSession& session, uint32_t slot)
{
    if (slot >= session.getMemberCount())
        return nullptr;
    kz::network::MessagingGroup::Member& member = session.getSlot(static_cast<int>(slot));
    return member.m_state >= kz::online::GameSession::kMemberConnected ? kz::online::GameSession::userOf(member)
                                                                         : nullptr;
}

} // namespace

// The connected members of the same-screen session's messaging group, in member order, with their
// controller indices (their users' local indices) and player ids. Without such a session: none.
int32_t Track::sessionLocalPlayers(SessionPlayer* out, int32_t capacity) const
{
    kz::online::GameSession* session = sameScreenSession();
    if (session == nullptr || out == nullptr)
        return 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < session->getMemberCount() && count < capacity; ++i) {
        const kz::online::User* user = sameScreenUser(*session, i);
        if (user == nullptr)
            continue;
        SessionPlayer& player = out[count++];
        player = SessionPlayer();
        player.playerId = static_cast<uint32_t>(session->getSlot(static_cast<int>(i)).m_index);
        player.controller = user->m_index;
        player.name = user->getName();
    }
    return count;
}

// The joined members of the race flow's session that play on other machines, in slot order, with
// their ids, names, bike ids and the gear their session data carries (empty when it is short).
// Without a session: none.
int32_t Track::sessionRemotePlayers(SessionPlayer* out, int32_t capacity) const
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    if (session == nullptr || out == nullptr)
        return 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < session->getMemberCount() && count < capacity; ++i) {
        kz::network::MessagingGroup::Member& member = session->getSlot(static_cast<int>(i));
        if (!member.isRemote() || member.m_state < kz::online::GameSession::kMemberJoined)
            continue;
        SessionPlayer& player = out[count++];
        player = SessionPlayer();
        player.playerId = static_cast<uint32_t>(member.m_index);
        player.name = member.getUserName();
        const kz::online::User* user = kz::online::GameSession::userOf(member);
        if (user == nullptr)
            continue;
        const kz::SettingArray<kz::SettingNumber>& options = user->m_settings.m_options;
        if (options.getCount() > kz::online::UserSettings::OptionCharacterChoice &&
            options[kz::online::UserSettings::OptionCharacterChoice].isSet())
            player.bikeId = options[kz::online::UserSettings::OptionCharacterChoice].value;
        const kz::online::TrackDataBuffer& data = user->m_settings.m_data;
        if (data.getUnreadCount() >= BikeGear::kByteSize) {
            kz::ByteReader reader(data.getUnread(), BikeGear::kByteSize);
            if (!player.gear.read(reader))
                player.gear = BikeGear();
        }
    }
    return count;
}

// The race flow's session's member slots. Without a session: 0.
uint32_t Track::sessionMemberCount() const
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    return session != nullptr ? session->getMemberCount() : 0u;
}

// This machine's member id in the race flow's session. Without a session: 0, the single player's.
uint32_t Track::sessionLocalPlayerId() const
{
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    return session != nullptr && session->getLocalIndex() >= 0 ? static_cast<uint32_t>(session->getLocalIndex()) : 0u;
}

// The 32-byte driving-line block the host shares in the game settings (zeroes past what it
// holds). Without a session: zeroes.
void Track::copySessionLineAssignment(uint8_t (&assignment)[32]) const
{
    for (uint8_t& byte : assignment)
        byte = 0;
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    if (session == nullptr)
        return;
    const kz::online::TrackDataBuffer& data = session->getSessionSettings().m_game.m_data;
    const int count = std::min(data.getUnreadCount(), static_cast<int>(sizeof(assignment)));
    for (int i = 0; i < count; ++i)
        assignment[i] = data.getUnread()[i];
}

// The line the block gives the player; line 0 for a player it does not name.
int32_t Track::lineOfPlayer(const uint8_t (&assignment)[32], uint32_t playerId)
{
    return static_cast<int32_t>(lookupPairValue(assignment, playerId));
}

// The active user's controller (the profile manager's active index); controller 0 without one.
int32_t Track::systemActiveController() const
{
    const uint32_t active = GameUtils::getActivePlayer();
    return active < static_cast<uint32_t>(kMaxBikes) ? static_cast<int32_t>(active) : 0;
}

// The input recorder's recorded player id.
void Track::tellInputRecorderPlayer(uint32_t playerId)
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->setRecordedBikeNumber(static_cast<int32_t>(playerId));
}

// The telemetry record of a single-player start of the catalogue track with the bike id.
void Track::reportSinglePlayerStart(int32_t bikeId)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatStartSinglePlayerTrack(m_trackId, bikeId);
}

// The track catalogue's game mode of the id. Without the catalogue: not found.
bool Track::catalogueGameMode(uint16_t trackId, int32_t& mode) const
{
    GameBase* game = GameBase::getInstance();
    const TrackInfo* info = game != nullptr && game->m_pTrackInfoManager != nullptr
                                ? game->m_pTrackInfoManager->getTrackInfo(trackId)
                                : nullptr;
    if (info != nullptr)
        mode = info->mode;
    return info != nullptr;
}

// The player's tracks' game-mode value (the entry's type) of the id. Without them: not found.
bool Track::userTrackGameMode(uint16_t trackId, int32_t& mode) const
{
    GameBase* game = GameBase::getInstance();
    const UserTrackInfo* info = game != nullptr && game->m_pUserTrackManager != nullptr
                                    ? game->m_pUserTrackManager->getUserTrackInfo(trackId)
                                    : nullptr;
    if (info != nullptr)
        mode = info->type;
    return info != nullptr;
}

// The multiplayer subsystem's supercross flag. Without the subsystem: nothing.
void Track::setSupercrossFlag(bool on)
{
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
        multiplayer->setSupercross(on);
}

// The profile's gear for the bike id. Without a profile: an empty record.
void Track::profileGear(int32_t bikeId, BikeGear& gear) const
{
    gear = BikeGear();
    if (const UserGearHandler* section = PlayerProfileData::gameGear())
        section->getGearSetup(gear, bikeId);
}

// The same-screen player's gear: the record its user's session data carries (the gear of the bike
// the player chose). Without one: the player's default gear from the gear descriptions (empty
// without them).
void Track::localPlayerGear(uint32_t playerId, int32_t bikeId, BikeGear& gear) const
{
    gear = BikeGear();
    kz::online::GameSession* session = sameScreenSession();
    const kz::online::User* user = nullptr;
    for (uint32_t i = 0; session != nullptr && user == nullptr && i < session->getMemberCount(); ++i)
        if (static_cast<uint32_t>(session->getSlot(static_cast<int>(i)).m_index) == playerId)
            user = sameScreenUser(*session, i);
    if (user != nullptr && user->m_settings.m_data.getUnreadCount() >= BikeGear::kByteSize) {
        kz::ByteReader reader(user->m_settings.m_data.getUnread(), BikeGear::kByteSize);
        if (gear.read(reader))
            return;
        gear = BikeGear();
    }
    if (const GearInfoManager* descriptions = GearInfoManager::game())
        descriptions->buildDefaultGear(gear, static_cast<int32_t>(playerId), bikeId);
}

// In a global session: the gear slots and bike-part slots off their defaults (the gear tables)
// are counted; above four unlocks platform achievement 12. Without a session or the gear
// descriptions: nothing.
void Track::countGearForAchievement(int32_t bikeId, const BikeGear& gear)
{
    constexpr int32_t kDressedUpAchievement = 12;
    constexpr int kMinChangedSlots = 4;
    const GearInfoManager* descriptions = GearInfoManager::game();
    if (descriptions == nullptr || !isGlobalSession())
        return;
    int changed = 0;
    for (int32_t slot = 0; slot < BikeGear::kRiderSlots; ++slot) {
        const RiderGearInfo* item = descriptions->getDefaultRiderGearInfo(slot);
        if (gear.riderItems[slot] != 0 && (item == nullptr || item->id != gear.riderItems[slot]))
            ++changed;
    }
    for (int32_t position = 0; position < BikeGear::kBikePartSlots; ++position) {
        const BikePartInfo* part = descriptions->getDefaultBikePartInfo(bikeId, position);
        if (gear.bikeParts[position] != 0 && (part == nullptr || part->id != gear.bikeParts[position]))
            ++changed;
    }
    if (changed > kMinChangedSlots)
        VelbyWrapper::unlockIfRunning(kDressedUpAchievement);
}

// In a global session or supercross, a record still at its defaults (every rider slot's first
// colour its default colour, every item 0 or the slot's default item) takes the player colour in
// both colour words of rider slot 1. Without the gear descriptions: unchanged.
void Track::applyDefaultColourRule(uint32_t playerId, BikeGear& gear) const
{
    const GearInfoManager* descriptions = GearInfoManager::game();
    if (descriptions == nullptr || (!isGlobalSession() && m_gameMode != kGameModeSupercross))
        return;
    for (int32_t slot = 0; slot < BikeGear::kRiderSlots; ++slot) {
        if (gear.riderColors[slot][0] != descriptions->getRiderGearSlotDefaultColor(slot))
            return;
        const RiderGearInfo* item = gear.riderItems[slot] != 0 ? descriptions->getDefaultRiderGearInfo(slot) : nullptr;
        if (gear.riderItems[slot] != 0 && (item == nullptr || item->id != gear.riderItems[slot]))
            return;
    }
    GearInfoManager::applyPlayerColor(playerId, gear);
}
