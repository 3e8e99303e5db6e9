#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class XMLNode;
}

// One online track feed of the title-managed storage: what the menus show for it and what the
// content-sharing client's feed task asks the back end.
struct TMSUGCFeed {
    enum Sort : int32_t { SortHighRating = 0, SortDate = 1, SortHighDownload = 2 };
    enum GameType : int32_t { GameZorvan = 0, GameSupercross = 2, GameSkillGame = 3, GameAll = 5, GameListed = 6 };

    kz::String gfx;
    // The feed's localisation key; also the element name of an enumerated feed's track list.
    kz::String name;
    int32_t index = 0;
    uint8_t enumerated = 0;
    // The localised name without carriage returns.
    kz::String displayName;
    // Days back from now; 0 for no limit.
    int32_t time = 0;
    int32_t sort = SortHighRating;
    int32_t gameType = GameListed;
    kz::DynamicArray<uint64_t> trackIds{2};
};

// The kill switch of online sharing and the online feeds, read from tms/ugc.xml or, when that file
// cannot be read, from the built-in failsafe document. The sharing manager reads the fields
// directly, without a lock.
class TMSUGC {
public:
    static constexpr int kReservedFeeds = 30;
    static constexpr const char* kPath = "tms/ugc.xml";

    // Starts from an empty feed table each time.
    void loadData(const char* path = kPath);

    // The built-in document used when the file is missing or unreadable.
    static const char* failsafeText();
    // The localised text of the key with every carriage return removed; the key itself without a
    // localisation.
    static kz::String localisedName(const kz::String& key);

    kz::DynamicArray<TMSUGCFeed> feeds;
    uint8_t loaded = 0;
    uint8_t killSwitch = 0;

private:
    void readFeeds(const kz::XMLNode& list, kz::DynamicArray<int>& enumerated);
    void readTrackList(const kz::XMLNode& element, const kz::DynamicArray<int>& enumerated);
};
