#pragma once

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tAwardInfoManager.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace medaltest {

// What the medal section and the awards announce and grant, in order, as short lines.
using Record = std::vector<std::string>;

class RecordingMedals : public MedalManager {
public:
    RecordingMedals(PlayerProfileData& profile, Record& record) : MedalManager(profile), m_record(record) {}

protected:
    void notifyEventUnlocked(uint16_t id) override { add("event", id); }
    void notifyTrackUnlocked(uint16_t id) override { add("track", id); }
    void notifyBikeUnlocked(uint16_t id) override { add("bike", id); }
    void notifyLicenseUnlocked(int32_t level) override { add("licence", level); }
    void notifyPlatinumClubUnlock(int32_t amount, int32_t count) override
    {
        m_record.push_back("platinum " + std::to_string(amount) + " " + std::to_string(count));
    }
    void recordLicenceFiveStat(uint32_t seconds) override { add("stat", static_cast<int32_t>(seconds)); }
    void notifyRiderGearUnlock(uint16_t id) override { add("rider gear", id); }
    void notifyBikePartUnlock(uint16_t id) override { add("bike part", id); }

private:
    void add(const char* what, int32_t id) { m_record.push_back(std::string(what) + " " + std::to_string(id)); }
    Record& m_record;
};

class RecordingAwards : public AwardInfoManager {
public:
    explicit RecordingAwards(Record& record) : m_record(record) {}

protected:
    void unlockAchievement(uint16_t id) override { add("achievement", id); }
    void completeWinAction(int32_t action) override { add("win", action); }
    void awardGamerPicture(uint16_t id) override { add("gamerpic", id); }
    void awardAvatarItem(uint16_t id) override { add("avatar", id); }

private:
    void add(const char* what, int32_t id) { m_record.push_back(std::string(what) + " " + std::to_string(id)); }
    Record& m_record;
};

// Tracks, events and prizes read from small files of the test, over a game object with a signed-in
// profile whose medal section and awards record what they announce and grant.
//
// Tracks (id / leaderboard / mode / difficulty): 10/1 zorvan 1 (prize line 0), 11/2 zorvan 1
// (prize line 1), 12/3 motocross 2, 13/4 zorvan 3 with licence 3 and 5 points, tutorials 20, 21
// and 22 (tutorial ids 1, 2, 3), the endurance track 30/10 over tracks 10 and 11, 40/20 with 7
// points. Events: 1 {10, 11}; 2 the licence test for level 3 {20, 21}; 3 {12, 13, 30} at 4
// points; 4 without tracks; 5 the licence test for level 5 {22} at 6 points; 6 {40} at 7 points.
class MedalWorld {
public:
    static constexpr const char* kTracks = R"(<Tracks>
<Track id="10" mode="zorvan" difficulty="1" leaderboard_id="1">
  <Limits silver_faults="5" silver="1:00:000" gold_faults="2" gold="0:45:000" platinum_faults="0" platinum="0:35:000"/>
</Track>
<Track id="11" mode="zorvan" difficulty="1" leaderboard_id="2"/>
<Track id="12" mode="motocross" difficulty="2" leaderboard_id="3"/>
<Track id="13" mode="zorvan" difficulty="3" leaderboard_id="4" license="3" unlockMedals="5"/>
<Track id="20" mode="zorvan" tutorial_id="1"/>
<Track id="21" mode="zorvan" tutorial_id="2"/>
<Track id="22" mode="zorvan" tutorial_id="3"/>
<Track id="30" mode="endurance" leaderboard_id="10"><TrackList><Track id="10"/><Track id="11"/></TrackList></Track>
<Track id="40" mode="zorvan" difficulty="4" leaderboard_id="20" unlockMedals="7"/>
</Tracks>)";
    static constexpr const char* kEvents = R"(<events>
<event id="1"><Track id="10" prize="0"/><Track id="11" prize="1"/></event>
<event id="2" licenseEvent="true" license="3"><Track id="20"/><Track id="21"/></event>
<event id="3" unlockMedals="4"><Track id="12"/><Track id="13"/><Track id="30"/></event>
<event id="4"/>
<event id="5" licenseEvent="true" license="5" unlockMedals="6"><Track id="22"/></event>
<event id="6" unlockMedals="7"><Track id="40"/></event>
</events>)";

    MedalWorld() : m_profiles(m_scratch)
    {
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        m_game = kz::Singleton<GameBase>::createInstance();
        m_scratch.write("prizes.csv", "100;10;20;30;40\n200;1;2;3;55\n");
        m_scratch.write("tracks.xml", kTracks);
        m_scratch.write("events.xml", kEvents);
        {
            zvtest::LogCapture quiet;
            TrackInfoManager& tracks = *m_game->m_pTrackInfoManager;
            EXPECT_TRUE(tracks.readPrizes(0, "prizes.csv"));
            EXPECT_TRUE(tracks.addTrackPack(0, "tracks.xml"));
            EXPECT_TRUE(tracks.addEventPack(0, "events.xml"));
        }
        m_profiles.signIn();
        PlayerProfileData& profile = m_profiles.profile;
        delete profile.m_medals;
        profile.m_medals = medals = new RecordingMedals(profile, record);
        m_game->m_pProfile = &profile;
        m_game->m_pGameModeSupport = new GameModeSupport();
        m_game->m_pAwardInfoManager = awards = new RecordingAwards(record);
        medals->load();
        profile.m_money->load();
    }
    ~MedalWorld()
    {
        // The profile belongs to the fixture, not to the game.
        m_game->m_pProfile = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }
    MedalWorld(const MedalWorld&) = delete;
    MedalWorld& operator=(const MedalWorld&) = delete;

    // Writes an awards file and reads it into the recording awards.
    bool readAwards(const std::string& text)
    {
        m_scratch.write("awards.xml", text);
        zvtest::LogCapture quiet;
        return awards->readAwards(0, "awards.xml");
    }
    // The stored bytes of a key of the current profile.
    std::vector<uint8_t> stored(const char* name, size_t length)
    {
        std::vector<uint8_t> bytes(length);
        const uint32_t key = kz::hashString(name);
        m_profiles.settings().read(&key, bytes.data(), m_profiles.current());
        return bytes;
    }
    profiletest::ProfileWorld& profiles() { return m_profiles; }
    zvtest::ScratchFolder& scratch() { return m_scratch; }

    Record record;
    RecordingMedals* medals = nullptr;
    RecordingAwards* awards = nullptr;

private:
    zvtest::ScratchFolder m_scratch{"medals"};
    profiletest::ProfileWorld m_profiles;
    std::unique_ptr<kz::file::FileManager> m_files;
    GameBase* m_game = nullptr;
};

} // namespace medaltest
