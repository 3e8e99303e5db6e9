#pragma once

#include <cstdint>

class PlayerProfileData;
struct EventInfo;
struct TrackInfo;

// The progression section of the profile: the medal of every single-player track, finished
// tracks, passed and seen tutorials, seen tracks and the rider licence. From them it derives the
// medal points, decides what is open, announces what a medal or a licence unlocks, raises the
// licence when licence tests are passed and pays the platinum bonus at licence 5.
//
// Tracks are addressed by leaderboard id (1 to 255), tutorials by tutorial id (1 to 127). Ids
// outside the sets are ignored: no bit outside the keys is read or written.
class MedalManager {
public:
    // Medal values: -1 not finished, 0 bronze, 1 silver, 2 gold, 3 platinum.
    enum Medal : int32_t { NotFinished = -1, Bronze = 0, Silver = 1, Gold = 2, Platinum = 3 };
    enum LockReason : int32_t { Open = 0, MorePointsNeeded = 1, LicenceTooLow = 2, MissingOrUnfinished = 3 };

    static constexpr uint32_t kMedalWords = 8;
    static constexpr uint32_t kTrackWords = 4;
    static constexpr uint32_t kTutorialWords = 2;
    static constexpr int32_t kTutorialIds = 128;
    static constexpr int32_t kMaxLicence = 5;
    static constexpr int32_t kMaxProgressMedals = 32;

    struct EventProgress {
        int32_t medals[kMaxProgressMedals] = {};
        int32_t medalCount = 0;
        int32_t lowest = -1;
        int32_t percent = 0;
    };

    // The next goals the menus show; the goals are 0 when there is none.
    struct NextUnlock {
        uint16_t previousGoal = 0;
        uint16_t nextLicenceGoal = 0;
        uint16_t nextGoal = 0;
        uint8_t licenceNeeded = 0;
        uint8_t finalLicenceTest = 0;
        uint8_t licenceTest = 0;
    };

    explicit MedalManager(PlayerProfileData& profile);
    virtual ~MedalManager() = default;
    MedalManager(const MedalManager&) = delete;
    MedalManager& operator=(const MedalManager&) = delete;

    // ---- Queries ----
    int32_t getTrackMedal(uint8_t leaderboardId) const;
    bool isTrackFinished(uint8_t leaderboardId) const;
    bool isTutorialDone(int32_t tutorialId) const;
    bool isTutorialSeen(int32_t tutorialId) const;
    bool isTrackSeen(uint8_t leaderboardId) const;
    int32_t getLicenseLevel() const { return m_licence; }
    int32_t getMedalCount(int32_t medal) const;

    LockReason isEventLocked(const EventInfo* event) const;
    LockReason isEventLockedById(uint16_t eventId) const;
    LockReason getTrackLockState(const EventInfo* event, const TrackInfo* track) const;
    LockReason getEventTrackLockState(uint16_t eventId, int32_t index) const;
    // Every track of the endurance track's list is finished (a missing one is not).
    bool isCollectionComplete(const TrackInfo& track) const;
    bool isEventTrackNew(uint16_t eventId, int32_t index) const;
    bool hasNewTracks(uint16_t eventId) const;
    // False (lowest -1, percent 0) for an event without a description.
    bool getEventProgress(uint16_t eventId, EventProgress& out) const;
    // Pack -1: every track.
    int32_t getCompletion(int32_t pack) const;
    int32_t getDifficultyMedals(int32_t pack) const;
    NextUnlock getNextUnlock(int32_t points) const;
    int32_t getMedalForScore(uint8_t leaderboardId, int32_t faults, int32_t time) const;

    // ---- Changes ----
    // Medal -1 clears the track.
    void setTrackMedal(uint8_t leaderboardId, int32_t medal);
    void setTutorialDone(int32_t tutorialId);
    // Raises the licence; announces, writes and unlocks only when it rose and a profile is current.
    void setLicense(int32_t level);
    void markTrackSeen(uint8_t leaderboardId);
    void markTutorialSeen(int32_t tutorialId);
    void announceTrackUnlocked(uint16_t trackId) { notifyTrackUnlocked(trackId); }
    void markEventTracksSeen(uint16_t eventId);

    void load();
    void clear();
    void saveMedals();
    void saveSeen();
    bool isLoaded() const { return m_loaded; }

    // Read directly by the menus: the medal total and the rider licence.
    int32_t m_medalPoints = 0;
    uint8_t m_licence = 0;

protected:
    // Announcements to the menus and the platform, one per kind.
    virtual void notifyEventUnlocked(uint16_t eventId);
    virtual void notifyTrackUnlocked(uint16_t trackId);
    virtual void notifyBikeUnlocked(uint16_t bikeId);
    virtual void notifyLicenseUnlocked(int32_t level);
    virtual void notifyPlatinumClubUnlock(int32_t amount, int32_t platinumCount);
    virtual void notifyRiderGearUnlock(uint16_t id);
    virtual void notifyBikePartUnlock(uint16_t id);
    virtual void recordLicenceFiveStat(uint32_t playtimeSeconds);

private:
    // The rider gear and bike parts whose medal requirement lies in (oldPoints, medal points] at
    // the current licence.
    void announceGearUnlockedByPoints(int32_t oldPoints);
    // The rider gear and bike parts whose licence requirement lies in (oldLicence, licence] with
    // their medal requirement met.
    void announceGearUnlockedByLicence(int32_t oldLicence);
    // Every rider item, then every bike part, for which reached (medalreq, lisencereq) holds.
    template <typename Reached>
    void announceGear(const Reached& reached);
    void onLicenseRaised(int32_t newLevel, int32_t oldLevel);
    void grantPlatinumBonus();
    void announceUnlocks(int32_t delta);
    void announceCompletedCollections(uint8_t leaderboardId);
    // Silent repair after loading; true when the licence rose.
    bool updateLicense();
    void recount();
    void zero();
    int32_t pointsOf(int32_t medal) const;
    bool licenceConditionHolds(const EventInfo& event) const;
    // Every existing track of the licence test has its tutorial done (none at all qualifies).
    bool licenceTestPassed(const EventInfo& event) const;
    // The bit that says the event's track was shown: tutorial-seen for licence tests.
    bool isEventTrackSeen(const EventInfo& event, const TrackInfo& track) const;
    void writeLicence();
    void writeTutorials();

    PlayerProfileData& m_profile;
    uint64_t m_medals[kMedalWords] = {};
    uint64_t m_tutorialsDone[kTutorialWords] = {};
    uint64_t m_trackProgress[kTrackWords] = {};
    uint64_t m_tutorialsSeen[kTutorialWords] = {};
    uint64_t m_tracksSeen[kTrackWords] = {};
    int32_t m_medalCounts[4] = {};
    bool m_loaded = false;
};
