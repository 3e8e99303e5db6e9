// Heat preparation: the host's track draw of a public room, the driving lines, the user track that
// travels with the settings, the private race's track list and the ghost names.

#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/system/kzSystem.h"

#include <cstdio>
#include <cstdlib>

namespace {

using HeatGS = kz::online::GameSession;

// Tracks from this id on are not raced in public rooms.
constexpr uint16_t kMPFirstNonRoomTrackId = 1000;

// Draws one track at random and hands it to chooseTrack, which also takes it out of the list, so
// repeated picks from one list give different entries.
void mpPickTrack(std::vector<MPTrackCandidate>& list, kz::online::GameSettings& game)
{
    // A list that ran empty skips its pick: the room races the tracks it could draw.
    if (list.empty())
        return;
    // The modulo keeps the index inside the list: a random 17 with 5 entries gives index 2. It
    // needs the empty check above, since a size of zero would divide by zero.
    MPGameProcessor::chooseTrack(static_cast<uint32_t>(std::rand()) % static_cast<uint32_t>(list.size()), list, game);
}

} // namespace

kz::online::TrackSettings* MPGameProcessor::currentHeat(GameSession& session)
{
    // The session hands out a const pointer; the cast lets loadUserTrack write the track's bytes
    // into the heat itself. Callers must check for null.
    return const_cast<kz::online::TrackSettings*>(session.getCurrentTrack());
}

// True means the heat can go on, either because its bytes were loaded or because it needs none.
// False means there is no session or the track could not be read.
bool MPGameProcessor::loadUserTrack()
{
    if (m_session == nullptr)
        return false;
    kz::online::GameSettings& game = m_session->getSessionSettings().m_game;
    const int32_t index = m_session->getTrackIndex();
    // The heats already raced give their bytes up; the plan's order is the list's for a private race.
    for (int32_t i = 0; i < index && i < game.m_tracks.getCount(); ++i)
        game.m_tracks[i].m_data.clear();
    kz::online::TrackSettings* heat = currentHeat(*m_session);
    if (heat == nullptr || (heat->m_flags & (1u << kz::online::TrackSettings::FlagIsUserCreated)) == 0)
        return true;
    KZ_LOG_INFO("Loading %uth user track\n", static_cast<uint32_t>(index));
    const uint16_t id = static_cast<uint16_t>(heat->m_id.value);
    std::vector<uint8_t> bytes;
    if (!readUserTrack(id, bytes) || bytes.empty() || bytes.size() > kMaxUserTrackBytes) {
        KZ_LOG_INFO("Failed to load user track %u\n", static_cast<uint32_t>(id));
        return false;
    }
    m_userTrackId = id;
    KZ_LOG_INFO("\tloaded track %u (%u bytes)\n", static_cast<uint32_t>(id), static_cast<uint32_t>(bytes.size()));
    // Clearing first leaves only this track's bytes in the heat. Both the heat and the game
    // settings that hold it are then marked modified.
    heat->m_data.clear();
    heat->m_data.write(bytes.data(), static_cast<int>(bytes.size()));
    heat->m_dataFlags |= kz::kSettingModified;
    game.m_dataFlags |= kz::kSettingModified;
    return true;
}

// Loads the track synchronously into the track loader's buffer and copies it out, so the result no
// longer depends on that buffer. On failure the caller's vector is left untouched.
bool MPGameProcessor::readUserTrack(uint16_t trackId, std::vector<uint8_t>& bytes)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pUserTrackManager == nullptr || game->m_pTrackLoader == nullptr)
        return false;
    if (!game->m_pUserTrackManager->loadUserTrackSynch(trackId))
        return false;
    const int length = game->m_pTrackLoader->getTrackBufferLength();
    if (length <= 0 || static_cast<uint32_t>(length) > kMaxUserTrackBytes)
        return false;
    const unsigned char* data = game->m_pTrackLoader->getTrackBuffer();
    bytes.assign(data, data + length);
    return true;
}

// The reverse of loadUserTrack: turns the bytes carried by a heat into a cached track and returns
// the id the user track manager gives it, or 0 when the bytes are missing or too large.
uint16_t MPGameProcessor::registerHeatTrack(const kz::online::TrackSettings& heat)
{
    GameBase* game = GameBase::getInstance();
    const int count = heat.m_data.getUnreadCount();
    if (game == nullptr || game->m_pUserTrackManager == nullptr || count <= 0 ||
        static_cast<uint32_t>(count) > kMaxUserTrackBytes) {
        KZ_LOG_WARNING("The heat's user track %u cannot be cached (%d bytes)\n", static_cast<uint32_t>(heat.m_id.value),
                       count);
        return 0;
    }
    m_heatTrackBytes.assign(heat.m_data.getUnread(), heat.m_data.getUnread() + count);
    // The stream only views m_heatTrackBytes and does not own it. Both are members because
    // info.stream is a raw pointer that must not refer to locals; the next call replaces them.
    m_heatTrackStream = std::make_unique<kz::MemoryStream>(m_heatTrackBytes.data(), count, kz::BaseStream::FLAG_NOT_OWNER);
    UserTrackInfo info;
    info.type = static_cast<uint8_t>(heat.m_type.value);
    info.difficulty = static_cast<uint8_t>(heat.m_difficulty.value);
    info.stream = m_heatTrackStream.get();
    return game->m_pUserTrackManager->insertCachedTrack(info);
}

// Only the host draws lanes. The ids come from the connected members, and the result goes into the
// game settings as a block of fixed size.
void MPGameProcessor::assignDrivingLines()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (m_session == nullptr || !m_session->isHost() || track == nullptr)
        return;
    kz::network::MessagingGroup::MemberList connected;
    m_session->getConnectedMembers(connected);
    uint32_t ids[kz::network::MessagingGroup::kMaxMembers];
    for (uint32_t i = 0; i < connected.m_count; ++i)
        ids[i] = static_cast<uint32_t>(connected.m_members[i]->m_index);
    Track::LaneAssignment lanes[kz::network::MessagingGroup::kMaxMembers];
    const int32_t drawn = track->randomizeDrivingLines(m_session->getMemberCount(), ids,
                                                       static_cast<int32_t>(connected.m_count), lanes);
    // Each pair is a player id followed by its lane, 8 bytes together, so two drawn lanes fill the
    // first 16 bytes. The whole block is written every time, with unused pairs left zero.
    uint8_t block[kDrivingLineBlockBytes] = {};
    kz::ByteWriter writer(block, kDrivingLineBlockBytes);
    for (int32_t i = 0; i < drawn && i < kMPPairCount; ++i) {
        writer.u32(lanes[i].playerId);
        writer.u32(lanes[i].lane);
    }
    kz::online::GameSettings& settings = m_session->getSessionSettings().m_game;
    settings.m_data.clear();
    settings.m_data.write(block, kDrivingLineBlockBytes);
    settings.m_dataFlags |= kz::kSettingModified;
}

// Without a game or track manager the result is empty, so both room lists stay empty and
// mpPickTrack draws nothing.
std::vector<MPTrackCandidate> MPGameProcessor::getTrackCandidates() const
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTrackInfoManager == nullptr)
        return {};
    return trackCandidatesOf(*game->m_pTrackInfoManager);
}

std::vector<MPTrackCandidate> MPGameProcessor::trackCandidatesOf(const TrackInfoManager& manager)
{
    std::vector<MPTrackCandidate> out;
    kz::DynamicArray<TrackInfo*> infos;
    manager.getSortedInfos(infos);
    for (int i = 0; i < infos.getCount(); ++i) {
        const TrackInfo& info = *infos[i];
        MPTrackCandidate c;
        c.m_id = info.id;
        // Tutorial tracks stay in the result but are marked; roomTrackLists drops them later.
        c.m_excluded = info.tutorialId != 0;
        c.m_gameMode = static_cast<uint8_t>(info.mode);
        // A negative difficulty is raised to 0 first, because casting -1 to eight bits would give
        // 255.
        c.m_difficulty = static_cast<uint8_t>(info.difficulty < 0 ? 0 : info.difficulty);
        out.push_back(c);
    }
    return out;
}

// With a 32-bit state the shift leaves 24 bits, which a float holds exactly. The largest result is
// 16777215/16777216, so 1 is never reached.
float MPGameProcessor::drawUniform() { return static_cast<float>(kz::nextRandomState() >> 8) * (1.0f / 16777216.0f); }

void MPGameProcessor::assignTracks()
{
    if (m_session == nullptr || !m_session->isHost() ||
        m_session->getSessionSettings().m_type.value != HeatGS::TypeGlobal)
        return;
    kz::online::GameSessionSettings& settings = m_session->getSessionSettings();
    const int32_t mode = settings.getOption(kz::online::GameSessionSettings::OptionMode);
    // Any other mode becomes -1: the heat count stays as it was, and since no candidate's game
    // mode equals -1, both lists stay empty and no track is drawn.
    const int32_t key = mode >= 0 && mode <= 2 ? mode : -1;
    static constexpr int32_t kHeatsByMode[3] = {2, 3, 2};
    if (key >= 0)
        settings.m_game.m_numTracks.set(kHeatsByMode[key]);
    // chooseTrack appends, so tracks from an earlier draw must be dropped here first.
    settings.m_game.m_tracks = kz::SettingArray<kz::online::TrackSettings>();
    std::vector<MPTrackCandidate> normal;
    std::vector<MPTrackCandidate> hard;
    std::vector<MPTrackCandidate> candidates = getTrackCandidates();
    roomTrackLists(candidates, key, normal, hard);
    KZ_LOG_INFO("Randomizing tracks from %u different tracks\n", static_cast<uint32_t>(normal.size()));
    if (key == 1) {
        mpPickTrack(normal, settings.m_game);
        mpPickTrack(normal, settings.m_game);
    } else if (key == 0) {
        mpPickTrack(hard, settings.m_game);
        mpPickTrack(hard, settings.m_game);
    } else {
        mpPickTrack(normal, settings.m_game);
        // The second pick is an even chance between hard and normal. With no hard tracks the test
        // stops early and normal is used without drawing a number.
        if (!hard.empty() && drawUniform() < 0.5f)
            mpPickTrack(hard, settings.m_game);
        else
            mpPickTrack(normal, settings.m_game);
    }
}

// Modes 0 and 1 share one pool, the tracks of game modes 0 and 1; mode 2 takes only its own.
void MPGameProcessor::roomTrackLists(const std::vector<MPTrackCandidate>& candidates, int32_t mode,
                                     std::vector<MPTrackCandidate>& normal, std::vector<MPTrackCandidate>& hard)
{
    const bool racing = mode == 0 || mode == 1;
    for (const MPTrackCandidate& c : candidates) {
        if (c.m_id >= kMPFirstNonRoomTrackId || c.m_excluded)
            continue;
        if (racing ? (c.m_gameMode != 0 && c.m_gameMode != 1) : c.m_gameMode != mode)
            continue;
        // The hard limit depends on the mode: difficulty 3 counts as hard in modes 0 and 1 but as
        // normal in mode 2, where only 4 is hard.
        const bool isHard = racing ? (c.m_difficulty == 3 || c.m_difficulty == 4) : c.m_difficulty == 4;
        (isHard ? hard : normal).push_back(c);
    }
}

// Appends the chosen track to the game settings and removes it from the list. An index past the
// end changes nothing.
void MPGameProcessor::chooseTrack(uint32_t index, std::vector<MPTrackCandidate>& list, kz::online::GameSettings& game)
{
    if (index >= list.size())
        return;
    const MPTrackCandidate chosen = list[index];
    kz::online::TrackSettings& track = game.m_tracks.append();
    track.m_id.set(chosen.m_id);
    track.m_type.set(chosen.m_gameMode);
    char key[32];
    // The id is padded to at least two digits: 7 gives TRACK_NAME_XLAST_07 and 123 gives
    // TRACK_NAME_XLAST_123.
    std::snprintf(key, sizeof(key), "TRACK_NAME_XLAST_%02u", static_cast<uint32_t>(chosen.m_id));
    track.m_name.set(mpLocalizedText(key));
    // Game mode 2 is raced over two rounds, the others over one.
    const uint8_t rounds = chosen.m_gameMode == 2 ? 2 : 1;
    track.m_numRounds.set(rounds);
    KZ_LOG_INFO("\tnumrounds=%u\n", static_cast<uint32_t>(rounds));
    KZ_LOG_INFO("\tchose %u (id=%u)\n", index, static_cast<uint32_t>(chosen.m_id));
    list.erase(list.begin() + index);
}

// Only the host may replace the list. The heat count is set from the same list so the two agree,
// and the order is kept because loadUserTrack goes by track index.
void MPGameProcessor::setPrivateRaceTracks(const kz::SettingArray<kz::online::TrackSettings>& list)
{
    if (m_session == nullptr || !m_session->isHost())
        return;
    kz::online::GameSettings& game = m_session->getSessionSettings().m_game;
    game.m_numTracks.set(list.getCount());
    game.m_tracks = list;
    game.m_dataFlags |= kz::kSettingModified;
}

// Rebuilds the ghost list for heats of type 0 or 1. For other types it returns before the clear,
// so the names from before remain.
void MPGameProcessor::setupGhostNames()
{
    if (m_session == nullptr)
        return;
    const kz::online::TrackSettings* heat = m_session->getCurrentTrack();
    if (heat == nullptr || (heat->m_type.value != 0 && heat->m_type.value != 1))
        return;
    GameBase* game = GameBase::getInstance();
    const TMSHandler* titleStorage = game != nullptr ? game->m_pTMSHandler : nullptr;
    m_ghostNames.clear();
    for (uint32_t i = 0; i < m_session->getMemberCount(); ++i) {
        kz::network::MessagingGroup::Member& member = m_session->getSlot(static_cast<int>(i));
        // Only members whose state is beyond kMemberConnected get a ghost.
        if (member.m_state <= HeatGS::kMemberConnected)
            continue;
        KZ_LOG_INFO("Setting ghost name %.32s\n", member.getUserName());
        GhostName ghost;
        std::snprintf(ghost.m_name, sizeof(ghost.m_name), "%s", member.getUserName());
        const kz::online::User* user = kz::online::GameSession::userOf(member);
        // An id of 0 stands for a member without a user; the developer type is then 0 too, without
        // asking the title storage.
        ghost.m_userId = user != nullptr ? user->m_id : 0;
        ghost.m_developer =
            titleStorage != nullptr && ghost.m_userId != 0 ? titleStorage->getDeveloperType(ghost.m_userId) : 0;
        m_ghostNames.push_back(ghost);
    }
    MPGameCallbacks::setInGameGhostPlayerNames(m_ghostNames);
}
