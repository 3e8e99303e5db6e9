#pragma once

#include "Source/metagame/tProfileStore.h"

#include <atomic>
#include <cstdint>

class GamePermanentVariables;
class MedalManager;
class MoneyHandler;
class OptionsHandler;
class ProfileStatsHandler;
class UserGearHandler;

// The player's persistent state: one section object per part of the profile, the layout of every
// key in the profile store, the reload of all sections and the commit of the profile to storage.
// GameBase creates it during its initialisation and keeps it for the life of the process.
//
// The sections write a changed key into the store's block at once; only saveProgress and
// resetProfile commit the block.
class PlayerProfileData {
public:
    struct KeyLayout {
        const char* m_name;
        uint32_t m_length;
        // Keys of up to 4 bytes.
        uint32_t m_defaultValue;
        // Longer keys; null for zeros.
        const uint8_t* m_defaultData;
    };

    static constexpr uint32_t kHeaderLength = 2;
    static constexpr uint32_t kHeaderValue = 0xF1FA;

    PlayerProfileData();
    virtual ~PlayerProfileData();

    PlayerProfileData(const PlayerProfileData&) = delete;
    PlayerProfileData& operator=(const PlayerProfileData&) = delete;

    // Once, right after construction: the sections, then registerKeys.
    void createSections();
    // Every key of the profile in its saved order; needs the options section.
    void registerKeys();
    void loadAll();
    // loadAll the first time the player enters the game in this run; true when it loaded.
    bool loadOnFirstEntry();
    void saveProgress();
    void resetProfile();

    // The keys as registered, in order, after the store's header.
    static const KeyLayout* getKeyLayout(uint32_t& count);

    ProfileStore& getStore() { return m_store; }

    // The game's profile and sections; null without a game, a profile or the section. The
    // options come ensured loaded.
    static PlayerProfileData* gameProfile();
    static OptionsHandler* gameOptions();
    static ProfileStatsHandler* gameStatistics();
    static MedalManager* gameMedals();
    static MoneyHandler* gameMoney();
    static UserGearHandler* gameGear();

    // The sections, made by createSections and never replaced.
    MedalManager* m_medals = nullptr;
    MoneyHandler* m_money = nullptr;
    UserGearHandler* m_gear = nullptr;
    ProfileStatsHandler* m_stats = nullptr;
    GamePermanentVariables* m_permanentVariables = nullptr;
    OptionsHandler* m_options = nullptr;

protected:
    // Steps of the menus and the sharing services.
    virtual void showSavingIndicator();
    virtual void hideSavingIndicator();
    virtual void resetContentSharingState();

private:
    // The block to storage with the saving indicator shown; the statistics are written first when
    // asked for.
    void commit(bool writeStatistics);

    ProfileStore m_store;
    std::atomic<bool> m_entered{false};
};
