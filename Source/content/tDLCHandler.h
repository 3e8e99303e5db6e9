#pragma once

#include "Source/content/tDLCEntry.h"
#include "Source/content/tDLCEnumerateJob.h"
#include "Source/content/tWorldInfo.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>

namespace kz::file {
class FileDevice;
}
namespace kz::thread {
class Mutex;
}
class GameBase;

// The content packs: each content item that the file layer offers is mounted, described by its
// "pack.xml", refused when it needs a newer game, and otherwise has its data packs mounted and its
// content (strings, editor tips, tracks, events, sound project, object collections) added to the
// game.
//
// The enumeration runs on a worker while the Menu, main and Logic threads read the descriptions,
// so the worker only mounts and unmounts and keeps the entries (under their lock); the content of
// the added packs reaches the game on the main thread between frames, on delayed-operation row 0.
class DLCHandler : public DLCEnumerateJob {
public:
    // The game's own version: a pack that requires a higher one is refused.
    static constexpr int32_t kGameVersion = 0;

    explicit DLCHandler(GameBase& game);
    ~DLCHandler() override;

    // Any thread: the next update starts an enumeration.
    void requestRefresh() { m_refreshRequested.store(true, std::memory_order_release); }
    bool isRefreshRequested() const { return m_refreshRequested.load(std::memory_order_acquire); }
    // Menu row, every frame: starts the enumeration when one is requested and none runs.
    void update();

    // Worker (or main thread while the handler is the only user): takes the pack ids over.
    void updatePacks(const kz::DynamicArray<int32_t>& added, const kz::DynamicArray<int32_t>& removed);
    // Main thread between frames: the content of each pack not added before, in the order given.
    void addPackContent(const kz::DynamicArray<int32_t>& added);

    // 0 (the base game), then the pack id of every installed pack.
    void getPackIds(kz::DynamicArray<int32_t>& ids) const;
    // The two built-in worlds, then the world of every installed pack that has one.
    void getWorldInfos(kz::DynamicArray<WorldInfo>& worlds) const;

    int32_t getMountCounter() const { return m_mountCounter; }
    int32_t getEntryCount() const;
    bool isSkipped(uint32_t key) const { return m_skippedItems.contains(key); }
    // The "Params" of a pack description into the entry's pack id, world and required version;
    // false when the file is missing, not XML or has no root element.
    static bool readPackInfo(const kz::String& path, DLCEntry& entry);
    // The hash of the item's folder name: the file layer numbers no item beyond it.
    static uint32_t itemKey(kz::file::FileDevice& item);

protected:
    void enumerateInternal() override;

private:
    // Mounts the item under the next mount number: an accepted pack becomes an entry and its id
    // goes to added; a pack installed already takes its id off toRemove. The item is released
    // otherwise.
    void mountItem(kz::file::FileDevice* item, uint32_t key, kz::DynamicArray<int32_t>& toRemove,
                   kz::DynamicArray<int32_t>& added);
    // Copies the item's configs pack into memory and mounts it as its configs drive.
    bool readConfigs(DLCEntry& entry);
    void mountDataPacks(const DLCEntry& entry);
    // Unmounts the configs pack and the item, deletes the item and frees the configs copy.
    void releaseEntry(DLCEntry& entry, bool configsMounted);
    // The localised title and text (with the item's name) for the menus' message list.
    void showMessage(const char* titleId, const char* textId, const kz::String& itemName);
    bool findEntry(int32_t packId) const;

    GameBase& m_game;
    std::atomic<bool> m_refreshRequested{false};
    int32_t m_mountCounter = 0;
    kz::List<uint32_t> m_skippedItems;
    // Written by the worker, read by every thread: under m_entriesLock.
    kz::DynamicArray<DLCEntry> m_entries;
    kz::thread::Mutex* m_entriesLock;
    // Main thread only.
    kz::DynamicArray<int32_t> m_processedPacks;
};
