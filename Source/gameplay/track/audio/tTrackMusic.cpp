// The track's in-game music: the single music of the track, or its playlist in order or
// shuffled, started whenever the game's music player has nothing to play.
#include "Source/gameplay/track/tTrack.h"

#include "Source/tGameBase.h"
#include "kz/base/kzTime.h"

#include <algorithm>
#include <random>

namespace {

// Music parameter set whenever the track starts a piece.
constexpr const char* kPhaseParameter = "phase";
constexpr float kPhase = 0.2f;

// The index of the first entry with the id; -1 when none has it.
int32_t findPlaylistIndex(const kz::DynamicArray<TrackSettings::MusicEntry*>& playlist, int32_t id)
{
    for (int32_t i = 0; i < playlist.getCount(); ++i)
        if (playlist[i] != nullptr && playlist[i]->id == id)
            return i;
    return -1;
}

void removeFirst(kz::DynamicArray<int32_t>& values, int32_t value)
{
    int32_t* found = std::find(values.begin(), values.end(), value);
    if (found == values.end())
        return;
    std::move(found + 1, values.end(), found);
    values.truncate(values.getCount() - 1);
}

} // namespace

void Track::updateMusic()
{
    if (!musicPlayerIdle() || m_settings.getMusicOn() == 0)
        return;
    if (m_settings.getPlaylistType() == TrackSettings::kPlaylistCustom) {
        const TrackSettings::MusicEntry* entry = chooseNextPlaylistEntry();
        if (entry == nullptr)
            return;
        startMusicCue(entry->event.getData());
    } else {
        startMusicCue(m_settings.getMusicEventName());
    }
    setMusicParameter(kPhaseParameter, kPhase);
}

const TrackSettings::MusicEntry* Track::chooseNextPlaylistEntry()
{
    const kz::DynamicArray<TrackSettings::MusicEntry*>& playlist = m_settings.getPlaylist();
    const int32_t count = playlist.getCount();
    if (count == 0)
        return nullptr;

    // Ids of entries the playlist no longer has (it changed since the pass began) are dropped.
    for (int32_t i = m_musicOrder.getCount() - 1; i >= 0; --i)
        if (findPlaylistIndex(playlist, m_musicOrder[i]) < 0)
            removeFirst(m_musicOrder, m_musicOrder[i]);
    if (m_musicOrder.isEmpty()) {
        for (const TrackSettings::MusicEntry* entry : playlist)
            if (entry != nullptr)
                m_musicOrder.pushBack(entry->id);
        if (m_musicOrder.isEmpty())
            return nullptr;
    }

    if (m_settings.getShuffleOn() == 0) {
        m_musicIndex = m_musicIndex < 0 ? 0 : (m_musicIndex + 1) % count;
    } else {
        std::minstd_rand random(m_musicSeed ? m_musicSeed() : kz::time::getMilliseconds32());
        const int32_t pick = m_musicOrder[static_cast<int32_t>(random() % static_cast<uint32_t>(m_musicOrder.getCount()))];
        const int32_t candidate = findPlaylistIndex(playlist, pick);
        if (candidate == m_musicIndex && count > 1) {
            const int32_t r = static_cast<int32_t>(random() % static_cast<uint32_t>(count - 1));
            m_musicIndex = (r + m_musicIndex + 1) % count;
        } else {
            m_musicIndex = candidate;
        }
    }

    const TrackSettings::MusicEntry* entry = playlist[m_musicIndex];
    if (entry == nullptr)
        return nullptr;
    removeFirst(m_musicOrder, entry->id);
    return entry;
}

void Track::restartMusicPlaylist()
{
    m_musicIndex = -1;
    m_musicOrder.clear();
}

void Track::setMusicSeedSource(std::function<uint32_t()> source)
{
    m_musicSeed = std::move(source);
}

// Without the game's music player the track chooses and starts nothing.
bool Track::musicPlayerIdle() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && !game->isMusicPlaying();
}

void Track::startMusicCue(const char* name)
{
    if (GameBase* game = GameBase::getInstance())
        game->playMusic(name);
}

void Track::setMusicParameter(const char* name, float value)
{
    if (GameBase* game = GameBase::getInstance())
        game->setMusicParameter(name, value);
}
