#pragma once

// Usage tracking: tags (a name such as "GAME_START" and attributes "KEY=value&KEY=value") made
// where something happens, kept in a queue and handed to the back end's tracking client when the
// queue is flushed while the internet is reachable; the usage counters of the screens and modes
// the player visits; the values of the current track run for its "TRACK_STOP" tag.

#include "Source/GMVOnlineService/Tracking/tTrackingSystemInfo.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

struct TrackingTag {
    std::string tag;
    std::string attributes;
};

// GAME_STOP's values of the player profile.
struct TrackingProfileValues {
    int64_t playtimeSeconds = 0;
    int64_t multiplayerPlaytimeSeconds = 0;
    int64_t moneyEarned = 0;
    int64_t moneySpent = 0;
    uint32_t medalScore = 0;
    // The multiplayer experience plus 1, 1 to 60.
    int32_t level = 1;
    int32_t singlePlayerCompletion = 0;
    int64_t onlineMatches = 0;
    int64_t onlineWins = 0;
};

// TRACK_STOP's values of the running track.
struct TrackingRunValues {
    // The game mode's score values 0 (the faults; 0 in the skill game) and 1 (milliseconds).
    int32_t faults = 0;
    int32_t timeMs = 0;
    // The model of the track's first bike, 0 without one.
    int32_t bike = 0;
    // 0 single player, 1 on one screen, 2 over the network.
    int32_t trackMode = 0;
    bool userTrack = false;
    uint32_t trackId = 0;
};

class TrackingManager : public kz::Singleton<TrackingManager> {
public:
    static constexpr int kUsageCounterCount = 36;
    static constexpr std::size_t kAttributeRoom = 4096;
    // At most this many tags wait for a connection; the oldest give way.
    static constexpr std::size_t kMaxQueuedTags = 1000;
    static constexpr uint32_t kDeliveryStepMs = 200;
    static constexpr uint32_t kDeliveryLimitMs = 10000;
    static constexpr const char* kVersion = "1.0.5";

    // What the manager reads of the game, the machine and the tracking client, and its clock: by
    // default the running game's; tests give their own.
    class Joins {
    public:
        virtual ~Joins() = default;
        // The back-end wrapper's view of the internet connection.
        virtual bool isConnectedToInternet();
        // The active profile's name; empty without one.
        virtual kz::String playerId();
        // False when the profile has no medal or statistics section.
        virtual bool profileValues(TrackingProfileValues& out);
        // The medal section's unlock stage (the rider licence), 0 without one.
        virtual int32_t medalUnlockStage();
        virtual TrackingRunValues runValues();
        virtual void gameStartValues(std::string& exec, std::string& language, std::string& country);
        virtual TrackingPCSpecs pcSpecs();
        // The back end's tracking client.
        virtual bool createClient(const char* accessKey);
        virtual bool sendToClient(const char* tag, const char* attributes);
        virtual uint32_t clientPendingCount();
        virtual void endClient();
        // Milliseconds of a steady clock, and a pause.
        virtual uint64_t milliseconds();
        virtual void sleep(uint32_t milliseconds);
    };

    TrackingManager();
    ~TrackingManager() override;
    TrackingManager(const TrackingManager&) = delete;
    TrackingManager& operator=(const TrackingManager&) = delete;

    // Null restores the game's own; not owned.
    void setJoins(Joins* joins);

    // Sets the tracking client up with the access key (never logged), unless enabled is false.
    void Setup(bool enabled, const kz::String& accessKey);
    // Flushes the queue: with an internet connection every tag goes to the client in order (only
    // once set up; before that, or after shutdown, they are dropped unsent); without one they wait.
    void SendTag();

    void sendGameStart();
    void sendPCSpecs();
    // Nothing without the profile's medal and statistics sections; the usage counters start again.
    void sendGameStop();
    void sendTrackStop();
    void sendAwardUnlock(int32_t index);
    void sendEarn(int32_t amount, int32_t activity, int32_t item);
    void sendSpend(int32_t amount, const kz::String& type, const kz::String& item);

    // One visit of a screen or mode by its usage id; ids outside the table are not counted.
    void countUsage(int32_t usageId);
    uint32_t getUsageCount(int32_t usageId) const;

    // A run starts (ignored: reset flag 4, whose run is not tracked), a secret is found, a medal is
    // won, the finish is reached (in a multiplayer mode its TRACK_STOP follows at once).
    void startTrack(bool ignored);
    void setSecretFound();
    void setTrophy(int32_t medal);
    void trackFinished();

    // The tags the client has not delivered yet (0 before set-up and after shutdown).
    uint32_t pendingCount();
    // Flushes, ends the client and forgets the set-up.
    void shutdown();
    // While the client has tags to deliver, pauses 200 ms and asks again, 10000 ms at most; true
    // when nothing is left.
    bool waitForDelivery();
    // What an exit does, once a run however many exits ask: GAME_STOP, a flush, the wait.
    void sendExitTags();

    bool isSetUp() const { return m_setUp.load(); }
    std::size_t queuedCount() const;

    // The attribute value as a tag carries it: "%", "&", "=", "+" and the bytes below 0x20 or
    // above 0x7E percent-encoded, so that no value can break the tag's keys; other bytes as they
    // are.
    static std::string encodeValue(const char* value);

private:
    Joins& joins() const;
    // Formats the attributes (cut to 4095 characters) and queues the tag.
    void queueTag(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::atomic<Joins*> m_joins{nullptr};
    mutable std::mutex m_lock;
    // One flush at a time, so that the tags reach the client in order; the client's end and the
    // questions about its deliveries take it too, so that no question meets a client going away.
    std::mutex m_flushLock;
    std::deque<TrackingTag> m_queue;
    std::string m_accessKey;
    std::atomic<bool> m_setUp{false};
    std::atomic<bool> m_exitTagsSent{false};
    bool m_queueCutLogged = false;
    // The current run.
    bool m_trackCompleted = false;
    int32_t m_trophy = -1;
    int32_t m_runMoney = 0;
    bool m_runIgnored = false;
    uint32_t m_usage[kUsageCounterCount] = {};
    bool m_runActive = false;
    bool m_secretFound = false;
};
