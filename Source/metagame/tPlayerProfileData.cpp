/*
 * Owns the profile's sections and the store they share, and defines which keys the profile block
 * holds and in what order. Creating the sections also registers the keys, which gives the store
 * its layout and defaults; loading then fills the sections from it. Sections put their changes
 * into the store themselves, and a commit carries the block to storage, with the in-memory
 * statistics written beforehand for a normal save. The static accessors reach all this through the
 * running game and return null until the part they ask for exists.
 */
#include "Source/metagame/tPlayerProfileData.h"

#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tProfileNotices.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/system/kzProfileSettings.h"

#include <cstring>

namespace {

// The saved layout of the profile block: every key in order, with its length and default. The
// order is the place of each key in the block, so a key is never moved, resized or removed; the
// reserved keys hold bytes that nothing uses.
const PlayerProfileData::KeyLayout kProfileKeys[] = {
    {"TrackProgress", 32, 0, nullptr},
    {"Medals", 64, 0, nullptr},
    {"Money", 8, 0, nullptr},
    {"MoneyEarned", 8, 0, nullptr},
    {"MoneySpent", 8, 0, nullptr},
    {"Gear", 128, 0, nullptr},
    {"Tutorials", 16, 0, nullptr},
    {"License", 1, 0, nullptr},
    {"Playtime", 8, 0, nullptr},
    {"MultiplayerPlaytime", 8, 0, nullptr},
    {"MultiplayerWins", 4, 0, nullptr},
    {"BPresses", 4, 0, nullptr},
    {"TimesDied", 4, 0, nullptr},
    {"TimesPlayed", 4, 0, nullptr},
    {"TracksPlayed", 4, 0, nullptr},
    {"DistanceDriven", 8, 0, nullptr},
    {"GamePermanentVariables", 64, 0, nullptr},
    {"Vibration", 1, 1, nullptr},
    {"WindowMode", 1, 1, nullptr},
    {"VSync", 1, 1, nullptr},
    {"AntiAliasing", 1, 1, nullptr},
    {"UnitTypes", 1, 0, nullptr},
    {"VoiceOver", 1, 0, nullptr},
    {"Speaker", 1, 0, nullptr},
    {"MusicVol", 1, 255, nullptr},
    {"SoundFXVol", 1, 255, nullptr},
    {"EditorMusicVol", 1, 128, nullptr},
    {"AdvancedEffect", 1, 0, nullptr},
    {"ShadowQuality", 1, 0, nullptr},
    {"Resolution", 1, 0, nullptr},
    {"TracksSeen", 32, 0, nullptr},
    {"TutorialsSeen", 16, 0, nullptr},
    {"MultiplayerRaces", 4, 0, nullptr},
    {"MultiplayerXP", 8, 0, nullptr},
    {"KeyBoad1", OptionsHandler::kBindingCount, 0, OptionsHandler::kDefaultBindings[0]},
    {"KeyBoad2", OptionsHandler::kBindingCount, 0, OptionsHandler::kDefaultBindings[1]},
    {"GamePad1", OptionsHandler::kBindingCount, 0, OptionsHandler::kDefaultBindings[2]},
    {"GamePad2", OptionsHandler::kBindingCount, 0, OptionsHandler::kDefaultBindings[3]},
    {"GamePad3", OptionsHandler::kBindingCount, 0, OptionsHandler::kDefaultBindings[4]},
    {"GamePad4", OptionsHandler::kBindingCount, 0, OptionsHandler::kDefaultBindings[5]},
    {"ControlsIndex", OptionsHandler::kDeviceCount, 0, OptionsHandler::kDefaultAssignment},
    // The matchmaking client's options 1 to 3, under the names of its option table.
    {"OptionSociality", 1, 0, nullptr},
    {"OptionConnectionQuality", 1, 50, nullptr},
    {"OptionMatchQuality", 1, 50, nullptr},
    {"activeRiderGear", 24, 0, nullptr},
    {"riderGearColors", 48, 0, nullptr},
    {"activeBikeParts", 420, 0, nullptr},
    {"bikePartColors", 840, 0, nullptr},
    {"SeenGear", 128, 0, nullptr},
    {"ContentVersion", 4, 0, nullptr},
    {"GhostOpponentDefault", 4, 4, nullptr},
    {"editorMusicOn", 1, 1, nullptr},
    {"editorTipsOn", 1, 1, nullptr},
    {"editorSensitivity", 1, 50, nullptr},
    {"editorRotateDegrees", 1, 90, nullptr},
    {"editorSnapping", 1, 0, nullptr},
    {"editorSnappingDistance", 4, 100, nullptr},
    {"Brightness", 1, 128, nullptr},
    {"_reserved_1995_", 1, 0, nullptr},
    {"userTrackLatestDownloads", 160, 0, nullptr},
    {"userTrackLastPlayed", 160, 0, nullptr},
    {"editorMinimap", 1, 1, nullptr},
    {"nemesis", 8, 0, nullptr},
    {"editorDrivingLineHundredMinusAlpha", 1, 50, nullptr},
    {"lastRepairRun", 4, 0, nullptr},
    {"mpLastRepairRun", 4, 0, nullptr},
    {"Foliage", 1, 1, nullptr},
    {"ViewDistance", 1, 2, nullptr},
    {"velbywinAction", 1, 0, nullptr},
    {"velbywinReward", 1, 0, nullptr},
    {"_reserved_2338_", 21, 0, nullptr},
    {"YoutubeRefreshToken", OptionsHandler::kTokenSize, 0, nullptr},
};

// Where the processor draws the pictures (a software rasteriser), a new profile's graphics start
// light: anti-aliasing and foliage off, low shadows (the advanced effects are off anyway).
struct LightDefault {
    // Must equal a name in kProfileKeys, and that key must be at most 4 bytes long, as
    // registerKeys asks for a default value only for those.
    const char* m_name;
    uint32_t m_value;
};
constexpr LightDefault kSoftwareRasteriserDefaults[] = {{"AntiAliasing", 0}, {"Foliage", 0}, {"ShadowQuality", 1},
                                                        {"AdvancedEffect", 0}};

// Looks for a light replacement by name first and falls back to the table. With light set,
// "ShadowQuality" gives 1 instead of 0, while "Vibration", which has no replacement, keeps its 1.
uint32_t defaultValueOf(const PlayerProfileData::KeyLayout& key, bool light)
{
    if (light)
        for (const LightDefault& entry : kSoftwareRasteriserDefaults)
            if (std::strcmp(entry.m_name, key.m_name) == 0)
                return entry.m_value;
    return key.m_defaultValue;
}

// Without a graphics configuration the answer is false and the ordinary defaults apply, so the
// configuration has to exist before registerKeys for the light ones to be chosen.
bool drawnOnTheProcessor()
{
    const kz::graphics::GraphicConfig* config = kz::graphics::GraphicConfig::getInstance();
    return config != nullptr && config->m_softwareRasteriser;
}

} // namespace

// Leaves all section pointers null; createSections fills them.
PlayerProfileData::PlayerProfileData() = default;

PlayerProfileData::~PlayerProfileData()
{
    // The sections were built on m_store or on this object. As a member, m_store is destroyed only
    // after this body, so it is still there while they are deleted. Sections that were never
    // created are null, which delete accepts.
    delete m_gear;
    m_gear = nullptr;
    delete m_medals;
    m_medals = nullptr;
    delete m_money;
    m_money = nullptr;
    delete m_stats;
    m_stats = nullptr;
    delete m_options;
    m_options = nullptr;
    delete m_permanentVariables;
    m_permanentVariables = nullptr;
}

// The table is static, so the returned pointer stays valid for the whole run; count receives the
// number of entries.
const PlayerProfileData::KeyLayout* PlayerProfileData::getKeyLayout(uint32_t& count)
{
    count = sizeof(kProfileKeys) / sizeof(kProfileKeys[0]);
    return kProfileKeys;
}

PlayerProfileData* PlayerProfileData::gameProfile()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pProfile : nullptr;
}

OptionsHandler* PlayerProfileData::gameOptions()
{
    PlayerProfileData* profile = gameProfile();
    OptionsHandler* options = profile != nullptr ? profile->m_options : nullptr;
    // Code may ask for options before any profile is loaded; this gives it the registered defaults
    // instead of the constructor's cleared values.
    if (options != nullptr)
        options->ensureLoaded();
    return options;
}

ProfileStatsHandler* PlayerProfileData::gameStatistics()
{
    PlayerProfileData* profile = gameProfile();
    return profile != nullptr ? profile->m_stats : nullptr;
}

MedalManager* PlayerProfileData::gameMedals()
{
    PlayerProfileData* profile = gameProfile();
    return profile != nullptr ? profile->m_medals : nullptr;
}

UserGearHandler* PlayerProfileData::gameGear()
{
    PlayerProfileData* profile = gameProfile();
    return profile != nullptr ? profile->m_gear : nullptr;
}

MoneyHandler* PlayerProfileData::gameMoney()
{
    PlayerProfileData* profile = gameProfile();
    return profile != nullptr ? profile->m_money : nullptr;
}

// Has to come before loadAll, saveProgress and resetProfile, which use the section pointers
// without a null check. A second call would replace the pointers without deleting the first
// sections.
void PlayerProfileData::createSections()
{
    m_medals = new MedalManager(*this);
    m_money = new MoneyHandler(m_store);
    m_gear = new UserGearHandler(m_store);
    m_stats = new ProfileStatsHandler(m_store);
    m_options = new OptionsHandler(m_store);
    m_permanentVariables = new GamePermanentVariables(m_store);
    registerKeys();
}

void PlayerProfileData::registerKeys()
{
    kz::system::IProfileSettings* settings = ProfileStore::getSettings();
    if (settings == nullptr)
        return;
    // The header is registered ahead of the keys, which then follow in table order.
    settings->registerHeader(kHeaderLength, kHeaderValue);
    // Asked once, so all keys of one registration follow the same choice.
    const bool light = drawnOnTheProcessor();
    for (const KeyLayout& key : kProfileKeys) {
        const uint32_t hash = ProfileStore::keyOf(key.m_name);
        // Short keys carry their default as a number, longer ones as bytes. "MusicVol", 1 byte
        // long, registers the value 255; "ControlsIndex", 6 bytes long, registers
        // kDefaultAssignment; "Money", 8 bytes long, has null data and so starts as zeros. For a
        // longer key m_defaultValue is ignored, so a nonzero default must be given as data.
        if (key.m_length <= 4)
            settings->registerEntryValue(&hash, key.m_length, defaultValueOf(key, light), true);
        else
            settings->registerEntry(&hash, key.m_length, key.m_defaultData, true);
    }
}

void PlayerProfileData::loadAll()
{
    m_medals->load();
    m_money->load();
    m_gear->load();
    m_stats->load();
    m_options->load(ProfileStore::kCurrentUser);
    m_permanentVariables->load();
    // The data just loaded may belong to another player, so what was known about the previous
    // one's sharing rights is dropped too.
    resetContentSharingState();
}

bool PlayerProfileData::loadOnFirstEntry()
{
    // The exchange sets the flag and returns its old value in one step, so of several simultaneous
    // callers just one loads. The others get false at once and do not wait for that load to
    // finish. The flag is not cleared again; a later reload has to call loadAll itself.
    if (m_entered.exchange(true))
        return false;
    loadAll();
    return true;
}

void PlayerProfileData::commit(bool writeStatistics)
{
    showSavingIndicator();
    // The statistics must reach the store's block before the commit below, or the stored profile
    // would lack their latest changes. The other sections are not asked to write here, so an
    // option changed only in its member needs OptionsHandler::save beforehand.
    if (writeStatistics)
        m_stats->writeData();
    m_store.commit(ProfileStore::getCurrentUserIndex());
    hideSavingIndicator();
}

void PlayerProfileData::saveProgress()
{
    commit(true);
}

void PlayerProfileData::resetProfile()
{
    // The order matters: the store goes back to its defaults, that block is committed, and only
    // then do the sections reload from it. Without the reload they would keep the old values, and
    // their next save would bring those back.
    m_store.resetToDefaults();
    // The statistics in memory are the old profile's: written first they would undo the reset.
    commit(false);
    loadAll();
}

// Virtual, like the two steps below, so that a derived class can replace what happens here while
// commit and loadAll keep their order.
void PlayerProfileData::showSavingIndicator()
{
    profileNotices().showSavingIndicator(2);
}

void PlayerProfileData::hideSavingIndicator()
{
    profileNotices().hideSavingIndicator(2);
}

// The sharing manager's administrator state back to 0 (not known), so that it is asked again for
// this player. Without the sharing manager: nothing.
void PlayerProfileData::resetContentSharingState()
{
    // The game itself can be null as well, so it is tested before its member is read.
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pSharingManager != nullptr)
        game->m_pSharingManager->resetContentSharingState();
}
