#pragma once

#include "kz/base/kzArray.h"
#include "kz/base/kzString.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::system {

class Profile;

// One achievement as the platform describes it.
struct Achievement {
    uint32_t m_id = 0;
    uint32_t m_flags = 0;
    uint32_t m_points = 0;
    String m_label;
    String m_description;
    String m_unachievedText;
};

// The achievements of the local player and the awards queued for the next flush.
struct AchievementList {
    uint8_t m_ready = 0;
    uint8_t m_reserved = 0;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    Achievement* m_entries = nullptr;
    uint8_t m_entriesOwned = 1;
    uint64_t m_pendingAchievements = 0;
    uint64_t m_pendingAvatarItems = 0;
    uint64_t m_pendingGamerPictures = 0;
    uint8_t m_reservedBytes[24] = {};
};

// Awards achievements, avatar items and gamer pictures through the platform.
class AchievementManager : public SoftwareTimer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // kind 1: an achievement awarded, value its id.
        virtual void achievementOpCompleted(uint32_t user, int32_t kind, uint32_t value) = 0;
        // kind 1: no data, 2: a gamer picture, 3: an avatar item could not be awarded.
        virtual void achievementOpFailed(uint32_t user, int32_t kind, uint32_t value0, uint32_t value1) = 0;
        virtual void achievementOpDemo() {}
        virtual void achievementOpCancelled() {}
    };

    AchievementManager() : SoftwareTimer(TypeInactive, 0) {}
    virtual ~AchievementManager() = default;

    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    void onTimeout(uint32_t) override { update(); }

    virtual void init() = 0;
    virtual void update() = 0;
    virtual void awardAchievement(Profile* profile, uint32_t id) = 0;
    virtual void awardGamerPicture(Profile* profile, uint32_t id) = 0;
    virtual void awardAvatarAward(Profile* profile, uint32_t id) = 0;
    virtual void readAchievements(Profile* profile) = 0;
    virtual void resetAchievements(Profile* profile) = 0;
    virtual AchievementList& getAchievementList() = 0;
    virtual void flushPendingAwards() = 0;
    // Frees the buffer's storage when it owns it; the buffer is left empty and owning.
    virtual void releaseBuffer(Profile* profile, uint32_t id, Array<uint8_t>& buffer, uint32_t flags) = 0;
    // Each sets the id's bit in its pending mask and returns that bit; ids outside 0..63 are
    // refused (0).
    virtual uint64_t queueAchievement(Profile* profile, uint32_t id) = 0;
    virtual uint64_t queueAvatarAward(Profile* profile, uint32_t id) = 0;
    virtual uint64_t queueGamerPicture(Profile* profile, uint32_t id) = 0;
    // The storage media changed; platforms that keep achievement data on it reread it.
    virtual void onMediaChanged() {}

    // One listener; null detaches.
    void setListener(Listener* listener) { m_listener = listener; }
    Listener* getListener() const { return m_listener; }

protected:
    Listener* m_listener = nullptr;
};

// Awards are only logged; the list is never filled from a platform.
class StubAchievementManager : public AchievementManager {
public:
    StubAchievementManager() = default;
    ~StubAchievementManager() override;

    void init() override {}
    void update() override {}
    void awardAchievement(Profile* profile, uint32_t id) override;
    void awardGamerPicture(Profile* profile, uint32_t id) override;
    void awardAvatarAward(Profile* profile, uint32_t id) override;
    void readAchievements(Profile*) override { m_list.m_ready = 1; }
    void resetAchievements(Profile* profile) override;
    AchievementList& getAchievementList() override { return m_list; }
    // Awards every queued id, lowest first (achievements, then avatar items, then gamer
    // pictures) for the profile of user 0, then clears the queues.
    void flushPendingAwards() override;
    void releaseBuffer(Profile* profile, uint32_t id, Array<uint8_t>& buffer, uint32_t flags) override;
    uint64_t queueAchievement(Profile* profile, uint32_t id) override;
    uint64_t queueAvatarAward(Profile* profile, uint32_t id) override;
    uint64_t queueGamerPicture(Profile* profile, uint32_t id) override;

private:
    static uint64_t queue(uint64_t& mask, uint32_t id, const char* kind);

    AchievementList m_list;
};

} // namespace kz::system
