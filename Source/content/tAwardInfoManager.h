#pragma once

#include "Source/content/tAwardInfo.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class XMLNode;
}

// The award definitions of the game and the checks that decide when one is earned: after a run,
// after a medal or licence change, after a permanent variable was stored and when a tour opens.
class AwardInfoManager {
public:
    AwardInfoManager();
    virtual ~AwardInfoManager();
    AwardInfoManager(const AwardInfoManager&) = delete;
    AwardInfoManager& operator=(const AwardInfoManager&) = delete;

    // False when the file is missing, is not XML or has no root element.
    bool readAwards(int32_t pack, const kz::String& path);

    void checkAwardsSingle(uint16_t trackId, int32_t bikeId, int32_t primary, int32_t secondary);
    void checkAwardsMedalChange(uint16_t trackId, int32_t newMedal, int32_t oldMedal);
    void checkAwardsTourUnlock();
    void checkAwardsLicenceChange(int32_t previousLevel);
    void checkAwardsProfVar(uint32_t variableId, uint64_t newValue, uint64_t oldValue);
    void doAwarding(const AwardInfo& award);

    int32_t getAwardCount() const { return m_awards.getCount(); }
    const AwardInfo* getAward(int32_t index) const;

protected:
    // The platform's reward operations.
    virtual void unlockAchievement(uint16_t id);
    virtual void completeWinAction(int32_t action);
    virtual void awardGamerPicture(uint16_t id);
    virtual void awardAvatarItem(uint16_t id);

private:
    // Bronze, silver, gold and platinum counts over a set of tracks.
    struct Tally {
        int32_t counts[4] = {};
    };

    void readFilter(AwardInfo& award, const kz::XMLNode& filter) const;
    // The award's tracks and the tracks of its events; false when it lists none.
    bool collectTracks(const AwardInfo& award, kz::DynamicArray<uint16_t>& tracks) const;
    // byTutorial: a track without a leaderboard id counts as bronze once its tutorial is done.
    static Tally tallyOf(const kz::DynamicArray<uint16_t>& tracks, bool byTutorial);
    static Tally sectionTally();
    static int32_t valueOf(const Tally& tally, int32_t medalType, bool velbyWin, int32_t licence);

    kz::DynamicArray<AwardInfo*> m_awards;
};
