// The content files a content pack brings, each read from the same bytes: tracks, events, editor
// tips, the pack description and the two prize tables, and the base pack's awards and gear. Whatever
// the readers keep must be usable as read: every tip in its counters, every track and event
// reachable by its id, every award's lists within their room, every gear id, slot and position
// within the ranges the player's gear section stores.
#include "Source/content/tAwardInfoManager.h"
#include "Source/content/tDLCEntry.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tEditorTips.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "memory_file.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Installed as the log sink by World, so whatever the readers log about malformed input is
// dropped.
void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// Process-wide set-up. The file manager has to exist before a reader opens a path, and it is kept
// for the life of the process.
struct World {
    kz::file::FileManager* files;
    World() : files(kz::file::createFileManager()) { kz::setLogSink(quiet); }
};

} // namespace

// The managers are locals, so no track, tip, award or gear item carries over from one input to the
// next; only World persists. A broken rule aborts, while input that yields nothing simply leaves
// the loops empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    (void)world;
    // Declared before the readers and so destroyed after them, which keeps the path readable
    // throughout.
    const fuzzfile::MemoryFile file(data, size);
    const kz::String& path = file.path();

    TrackInfoManager tracks;
    tracks.readPrizes(0, path);
    tracks.readMPPrizes(0, path);
    tracks.addTrackPack(1, path);
    tracks.addEventPack(1, path);
    kz::DynamicArray<TrackInfo*> sorted;
    tracks.getSortedInfos(sorted);
    if (sorted.getCount() != tracks.getTrackCount())
        std::abort();
    // Strictly rising ids rule out duplicates: 3, 5 passes, but 3, 3 aborts. Each id must also
    // lead back to the same object, not just an equal one.
    for (int i = 0; i < sorted.getCount(); ++i)
        if (tracks.getTrackInfo(sorted[i]->id) != sorted[i] || (i > 0 && sorted[i - 1]->id >= sorted[i]->id))
            std::abort();
    kz::DynamicArray<EventInfo*> events;
    tracks.getSortedEventInfos(events);
    for (EventInfo* event : events) {
        if (tracks.getEventInfo(event->id) != event)
            std::abort();
        // An event's tracks need a prize entry only once the prize table holds something; with an
        // empty table a missing prize is accepted.
        for (const EventInfo::Track& entry : event->tracks)
            if (tracks.getPrizeCount() > 0 && tracks.getTrackPrize(entry.id) == nullptr)
                std::abort();
    }
    for (int mode = 0; mode < TrackInfoManager::kModeCount; ++mode) {
        kz::DynamicArray<TrackInfo*> first;
        kz::DynamicArray<TrackInfo*> second;
        tracks.getTrackInfosForMode(first, second, mode);
    }

    EditorTips tips;
    tips.readTips(1, path);
    // Passing kModeCount gives the length of the whole list, which the loop then uses as the bound
    // for getTip.
    const int32_t count = tips.countTips(EditorTips::kModeCount);
    for (int32_t i = 0; i < count; ++i) {
        if (EditorTips::modeOf(tips.getTip(i)) >= EditorTips::kModeCount)
            std::abort();
        // Tips must be grouped by rising mode, with repeats allowed: modes 0, 0, 2 pass and 2, 0
        // aborts.
        if (i > 0 && EditorTips::modeOf(tips.getTip(i - 1)) > EditorTips::modeOf(tips.getTip(i)))
            std::abort();
    }
    uint32_t tip = 0;
    // A random pick must succeed exactly when there is at least one tip.
    if (tips.getRandomTip(EditorTips::kModeCount, tip) != (count > 0))
        std::abort();

    DLCEntry entry;
    DLCHandler::readPackInfo(path, entry);

    AwardInfoManager awards;
    awards.readAwards(0, path);
    for (int32_t i = 0; i < awards.getAwardCount(); ++i) {
        const AwardInfo& award = *awards.getAward(i);
        if (award.type < AwardInfo::Achievement || award.type > AwardInfo::TypeUnknown ||
            award.filter < AwardInfo::FilterSingle || award.filter > AwardInfo::FilterNone ||
            award.medals.trackCount > AwardInfo::kMaxMedalTracks ||
            award.medals.eventCount > AwardInfo::kMaxMedalEvents || award.tour.eventCount > AwardInfo::kMaxTourEvents)
            std::abort();
        // Every field width and place of a variable is extracted without a shift past 64 bits.
        awards.checkAwardsProfVar(award.profVar.variableId, ~uint64_t{0}, 0);
        // The remainder keeps this shift within 0 to 63, since shifting by 64 would be undefined;
        // a size of 65 gives 1 << 1, which is 2.
        awards.checkAwardsProfVar(award.profVar.variableId, size, uint64_t{1} << (size % 64));
    }

    GearInfoManager gear;
    gear.readGearPack(0, path);
    for (const RiderGearInfo* item : gear.allRiderGear()) {
        if (item->id >= GearInfoManager::kGearIds || item->slotId >= GearInfoManager::kRiderSlots)
            std::abort();
        for (int32_t i = 0; i < item->colorParts.getCount(); ++i)
            if (item->colorParts[i].slot >= GearInfoManager::kRiderSlots)
                std::abort();
    }
    for (const BikePartInfo* part : gear.allBikeParts()) {
        if (part->id >= GearInfoManager::kGearIds || part->slot == nullptr)
            std::abort();
        // A count of 0, 1 or 2 passes.
        for (int32_t i = 0; i < part->colorLayout.getCount(); ++i)
            if (part->colorLayout[i].count > 2)
                std::abort();
    }
    // Both loops start one below the range and end one past it, so the lookups must cope with
    // indexes that name no bike or position.
    for (int32_t bike = -1; bike <= GearInfoManager::kBikes; ++bike) {
        for (int32_t position = -1; position <= GearInfoManager::kPositions; ++position) {
            const uint8_t slot = gear.getBikePartSlotIdAt(bike, position);
            // Slot 0 counts as no slot here. Otherwise the slot's index may not lie after the
            // position it was found at: at position 3, index 2 passes and 4 aborts.
            if (slot != 0 && gear.getBikePartSlotIndex(bike, slot) > position)
                std::abort();
            gear.getBikePartSlotDefaultColor(bike, position);
            gear.hasBikePartsAt(bike, position);
            // The set position must never offer a default part, whichever bike is asked for.
            if (gear.getDefaultBikePartInfo(bike, position) != nullptr && position == GearInfoManager::kSetPosition)
                std::abort();
        }
        kz::DynamicArray<uint8_t> keys;
        gear.getBikePartCategoriesForBike(bike, keys);
        for (int32_t i = 0; i < keys.getCount(); ++i)
            gear.getBikePartSlotsForCategory(keys[i]);
    }
    for (int32_t slot = -1; slot <= GearInfoManager::kRiderSlots; ++slot)
        gear.getDefaultRiderGearInfo(slot);
    // Default gear is built from whatever the input left in the manager, with a fresh record for
    // each player.
    for (int32_t player = 0; player < GearInfoManager::kLocalPlayers; ++player) {
        BikeGear record;
        gear.buildDefaultGear(record, player, player);
    }

    return 0;
}
