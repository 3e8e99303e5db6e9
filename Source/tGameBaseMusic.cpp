// The game's music and the volumes of the sound categories: one named music event at a time, with
// paused events kept for later, stopped events left to fade out, and the player's volume options
// turned into category volumes on every logic tick.
#include "Source/tGameBase.h"

#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "kz/base/kzHashKey.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/input/kzXboxPads.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "platform/pad/padState.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/root.h"

using kz::soundsystem::Source;

namespace {

constexpr float kByteToVolume = 0.003921569f;
constexpr float kMusicKeep = 0.95f;
constexpr float kGameKeep = 0.99f;
// Ticks between the last change of the effects volume and its indicator sound, counted down to 0.
constexpr int32_t kIndicatorDelay = 4;
constexpr int32_t kVoiceOverMuteTicks = 60;

const char* const kLoaderMusic = "ZorvanKVQ/Music/Loader";
const char* const kCreditsMusic = "ZorvanKVQ/Music/Credits";
const char* const kCreditsMenu = "CreditsMenu";
const char* const kVolumeIndicator = "ZorvanKVQ/Menu/VolumeIndicator";
const char* const kGenericGreeting = "ZorvanKVQ/Voice-over/Rider-X_Greet";
const char* const kRiderGreeting = "ZorvanKVQ/Voice-over/Rider-1_Greet";

// The volume options; without a profile every volume is full and the generic voice is chosen.
struct VolumeOptions {
    uint8_t music = 255;
    uint8_t editorMusic = 255;
    uint8_t effects = 255;
    uint32_t voiceOver = 0;
};

VolumeOptions readVolumeOptions()
{
    VolumeOptions values;
    if (const OptionsHandler* options = PlayerProfileData::gameOptions()) {
        values.music = options->m_musicVolume;
        values.editorMusic = options->m_editorMusicVolume;
        values.effects = options->m_effectsVolume;
        values.voiceOver = options->m_voiceOver;
    }
    return values;
}

void setCategory(const char* name, float volume)
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->setCategoryVolume(name, volume);
}

} // namespace

// ---- The music player --------------------------------------------------------------------------

void GameBase::playMusic(const char* name)
{
    if (name == nullptr)
        return;
    kz::thread::LockGuard guard(m_musicLock);
    if (m_musicName.equals(name))
        return;
    if (m_pMusicEvent != nullptr) {
        m_musicCache.erase(kz::hashString(m_musicName.getData()));
        m_pMusicEvent->stop();
        delete m_pMusicEvent;
        m_pMusicEvent = nullptr;
    }
    m_musicName = name;

    const uint32_t hash = kz::hashString(name);
    if (Source** cached = m_musicCache.find(hash)) {
        m_pMusicEvent = *cached;
        m_musicCache.erase(hash);
        m_pMusicEvent->play();
        return;
    }
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    const int32_t event = sound != nullptr ? sound->loadEvent(kz::HashKey(name, true)) : -1;
    if (event == -1)
        return;
    m_pMusicEvent = sound->createSource();
    if (m_pMusicEvent == nullptr)
        return;
    m_pMusicEvent->setEvent(event, false);
    m_pMusicEvent->play();
}

void GameBase::pauseMusic()
{
    kz::thread::LockGuard guard(m_musicLock);
    if (m_pMusicEvent == nullptr)
        return;
    const uint32_t hash = kz::hashString(m_musicName.getData());
    // A name whose hash is taken already keeps the cached event; this one is not lost either way:
    // it is deleted here rather than left without an owner.
    if (m_musicCache.contains(hash)) {
        m_pMusicEvent->stop();
        delete m_pMusicEvent;
    } else {
        m_musicCache.insert(hash, m_pMusicEvent);
        m_pMusicEvent->pause();
    }
    m_pMusicEvent = nullptr;
    m_musicName = "";
}

void GameBase::stopMusic()
{
    kz::thread::LockGuard guard(m_musicLock);
    if (m_pMusicEvent == nullptr)
        return;
    m_stoppingMusic.pushBack(m_pMusicEvent);
    m_pMusicEvent->stop();
    m_pMusicEvent = nullptr;
    m_musicName = "";
}

void GameBase::setMusicParameter(const char* name, float value)
{
    if (name == nullptr)
        return;
    kz::thread::LockGuard guard(m_musicLock);
    if (m_pMusicEvent != nullptr)
        m_pMusicEvent->setParameter(kz::hashString(name), value);
}

bool GameBase::isMusicPlaying()
{
    kz::thread::LockGuard guard(m_musicLock);
    return m_pMusicEvent != nullptr && (m_pMusicEvent->getState() == Source::StatePlaying || m_pMusicEvent->isPlaying());
}

void GameBase::setMusicFade(float fadeOutStep, float fadeInStep)
{
    m_musicFadeOutStep = fadeOutStep;
    m_musicFadeInStep = fadeInStep;
    if (fadeOutStep == 0.0f)
        m_musicFadeLevel = 0.0f;
}

kz::String GameBase::getMusicName() const
{
    kz::thread::LockGuard guard(m_musicLock);
    return m_musicName;
}

void GameBase::releaseMusic()
{
    kz::thread::LockGuard guard(m_musicLock);
    delete m_pMusicEvent;
    m_pMusicEvent = nullptr;
    m_musicName = "";
    for (auto it = m_musicCache.begin(); it.isValid(); it.next())
        delete it.getValue();
    m_musicCache.clear();
    for (Source* source : m_stoppingMusic)
        delete source;
    m_stoppingMusic.clear();
}

void GameBase::reapStoppedMusic()
{
    kz::thread::LockGuard guard(m_musicLock);
    for (auto* node = m_stoppingMusic.getHead(); node != nullptr;) {
        auto* next = node->m_next;
        const int32_t state = node->m_value->getState();
        if (state == Source::StateStopped || state == Source::StateNone) {
            delete node->m_value;
            m_stoppingMusic.remove(node);
        }
        node = next;
    }
}

void GameBase::startLoaderMusic()
{
    playMusic(kLoaderMusic);
}

// The credits menu has music of its own; leaving it brings back what played before.
void GameBase::updateMenuMusic()
{
    kz::String menuName;
    if (!readCurrentMenuName(menuName))
        return;
    if (!menuName.equals(m_currentMenuName)) {
        if (menuName.equals(kCreditsMenu)) {
            m_savedMusicName = getMusicName();
            stopMusic();
            playMusic(kCreditsMusic);
        } else if (!m_savedMusicName.isEmpty()) {
            playMusic(m_savedMusicName.getData());
            m_savedMusicName = "";
        }
    }
    m_currentMenuName = menuName;
}

bool GameBase::readCurrentMenuName(kz::String& name) const
{
    return ::readCurrentMenuName(m_pMenuMovie, name);
}

// The display's active flag (service 12); without a display the application counts as active.
bool GameBase::isApplicationActive() const
{
    const auto* display = kz::getService<kz::graphics::Display>();
    return display == nullptr || display->getActive() != 0;
}

// Without a track renderer, 1.0.
float GameBase::getUnderwaterVolumeFactor() const
{
    return m_pTrackRenderer != nullptr ? m_pTrackRenderer->getUnderwaterVolumeFactor() : 1.0f;
}

// The track renderer's main camera, which the voice-over sounds from. None without a track
// renderer or before its graphics exist, and then no greeting plays.
kz::BaseObject* GameBase::getVoiceOverObject() const
{
    return m_pTrackRenderer != nullptr ? m_pTrackRenderer->getMainCamera() : nullptr;
}

// ---- Category volumes --------------------------------------------------------------------------

void GameBase::updateVolumeSettings()
{
    const bool startupDone = isStartupJobDone();
    const int32_t stateId = m_pGameState != nullptr ? static_cast<int32_t>(m_pGameState->getTypeId()) : -1;
    Track* track = m_pTrack;

    // 1-3: paused, silent and the editor's own music volume.
    bool paused = startupDone && track != nullptr && stateId >= 0 && stateId != GameState::TypeMenus &&
                  stateId != GameState::TypeGarage && track->isPaused();
    bool silent = true;
    if (stateId >= 0 && stateId != GameState::TypeMenus)
        silent = paused;
    bool editing = false;
    const bool testDrive = isEditorTestDriving();
    if (startupDone && stateId == GameState::TypeEditor && m_pEditor != nullptr && m_pEditor->getStateType() >= 0 &&
        !testDrive) {
        silent = false;
        paused = false;
        editing = true;
    }
    const bool active = isApplicationActive();
    if (!active)
        silent = true;

    // 4: no in-game sound before the race starts.
    if (track != nullptr && track->getState() < Track::StateStarting &&
        (stateId == GameState::TypePlay || (stateId == GameState::TypeEditor && testDrive)))
        m_smoothedGameVolume = 0.0f;

    // 5.
    if (paused || (stateId >= 0 && stateId != GameState::TypePlay && stateId != GameState::TypeEditor &&
                   m_vibrationInMenus == 0))
        stopPadVibration();

    // 6: a fade-out runs to silence and is followed by the stored fade-in, if any.
    if (m_musicFadeOutStep != 0.0f)
        m_musicFadeLevel -= m_musicFadeOutStep;
    else if (m_musicFadeInStep != 0.0f)
        m_musicFadeLevel += m_musicFadeInStep;
    if (m_musicFadeLevel < 0.0f) {
        m_musicFadeLevel = 0.0f;
        m_musicFadeOutStep = 0.0f;
    } else if (m_musicFadeLevel > 1.0f) {
        m_musicFadeLevel = 1.0f;
        m_musicFadeInStep = 0.0f;
    }

    // 7-8: the music.
    const VolumeOptions options = readVolumeOptions();
    float music = (editing ? options.editorMusic : options.music) * kByteToVolume;
    if (!active || m_musicAllowed == 0)
        music = 0.0f;
    else if (paused)
        music *= 0.5f;
    const float musicTarget = m_musicFadeLevel * music;
    m_smoothedMusicVolume = (m_smoothedMusicVolume - musicTarget) * kMusicKeep + musicTarget;
    setCategory("music", m_smoothedMusicVolume);

    // 9: the indicator sounds on the fifth tick after the last change of the effects volume.
    const float effects = options.effects * kByteToVolume;
    if (options.effects != m_lastSoundFXVolume) {
        if (GameUtils::getActivePlayer() != GameUtils::kNoActivePlayer)
            m_volumeIndicatorCountdown = kIndicatorDelay;
        m_lastSoundFXVolume = options.effects;
    } else if (m_volumeIndicatorCountdown >= 0) {
        if (m_volumeIndicatorCountdown == 0 && track != nullptr)
            track->playSoundAt(nullptr, kz::HashKey(kVolumeIndicator, true), kz::Vector3<float>(), 50.0f, 1.0f, 1);
        --m_volumeIndicatorCountdown;
    }

    // 10-11: the in-game categories.
    const float factor = getUnderwaterVolumeFactor();
    m_smoothedGameVolume = (m_smoothedGameVolume - effects) * kGameKeep + effects;
    const float game = silent ? 0.0f : m_smoothedGameVolume;
    setCategory("ingame", game * factor);
    setCategory("underwater", game);
    setCategory("menu", effects);

    // 12: the greeting of the newly chosen voice.
    if (startupDone && options.voiceOver != m_lastVoiceOver) {
        m_lastVoiceOver = options.voiceOver;
        if (track != nullptr) {
            track->unmuteObjectSounds();
            if (kz::BaseObject* camera = getVoiceOverObject())
                track->playObjectSoundEvent(nullptr, options.voiceOver == 0 ? kGenericGreeting : kRiderGreeting, camera,
                                            50.0f, 2.0f, 0, kVoiceOverMuteTicks);
        }
        KZ_LOG_INFO("play greetings voiceover\n");
    }

    // 13.
    reapStoppedMusic();
}

void GameBase::stopPadVibration()
{
    for (uint32_t pad = 0; pad < kz::event::kXboxPadCount; ++pad)
        if (kz::event::isXboxPadConnected(pad))
            platform::pad::setVibration(pad, 0, 0);
}
