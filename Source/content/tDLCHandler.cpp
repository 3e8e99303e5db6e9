// Content packs: enumeration, mounting and the addition of their content to the game.

#include "Source/content/tDLCHandler.h"
#include "Source/UserInterface/tFlashCallbacks.h"

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/content/tContentXml.h"
#include "Source/content/tDOPackContentAdd.h"
#include "Source/content/tEditorTips.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Mount answer of an item that is not there (any more): it is dropped without a trace.
constexpr int32_t kMountItemGone = 2;
constexpr int32_t kMountModeExisting = 3;

// driveName("content", 3) gives "content3". The number keeps the drives of several packs apart.
kz::String driveName(const char* prefix, int32_t number)
{
    kz::String name(prefix);
    name += kz::String(number);
    return name;
}

// For number 3 and "configs.pak" this is "content3:/data/configs.pak".
kz::String itemPath(int32_t number, const char* file)
{
    kz::String path = driveName("content", number);
    path += ":/data/";
    path += file;
    return path;
}

kz::String packInfoPath(int32_t number)
{
    kz::String path = driveName("configs", number);
    path += ":\\packinfo\\pack.xml";
    return path;
}

// Pack 0 is the base game's, and the descriptions keep a pack number in 8 bits.
bool isPackId(int32_t id)
{
    // An id that pack.xml does not give reads as 0 and is refused here too.
    if (id >= 1 && id <= 255)
        return true;
    KZ_LOG_WARNING("Content pack id %d is not one of 1 to 255\n", static_cast<int>(id));
    return false;
}

// Built from the pack id, not the mount number: packFile(7, "/tracks.xml") gives
// "pack7/tracks.xml".
kz::String packFolder(int32_t pack) { return driveName("pack", pack); }

kz::String packFile(int32_t pack, const char* file)
{
    kz::String path = packFolder(pack);
    path += file;
    return path;
}

std::string localised(const char* id)
{
    auto* localizer = kz::getService<kz::localization::Localizator>();
    // Without localisation (tools, tests) the id stands for its text.
    return localizer != nullptr ? std::string(kz::localization::shownText(localizer, id).getData()) : std::string(id);
}

bool contains(const kz::DynamicArray<int32_t>& ids, int32_t id)
{
    for (int32_t value : ids)
        if (value == id)
            return true;
    return false;
}

// Closes the gaps in place and keeps the order: 4, 7, 9 without 7 becomes 4, 9. An id that is not
// in the list changes nothing.
void removeValue(kz::DynamicArray<int32_t>& ids, int32_t id)
{
    int kept = 0;
    for (int i = 0; i < ids.getCount(); ++i)
        if (ids[i] != id)
            ids[kept++] = ids[i];
    ids.truncate(kept);
}

} // namespace

DLCHandler::DLCHandler(GameBase& game)
    : m_game(game), m_entries(2), m_entriesLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal)),
      m_processedPacks(2)
{
}

// The wait is needed here although the base destructor also waits: by then the entries and the
// lock that the worker uses would be gone.
DLCHandler::~DLCHandler()
{
    // The worker reads everything below: a run still going (its owner did not end it through
    // release) is left what it reads.
    if (!waitUntilIdleFor(kIdleDeadlineMs)) {
        KZ_LOG_ERROR("The content-pack enumeration still runs: its entries are left to it\n");
        return;
    }
    // No run is left, so the entries are released without the lock. The configs of each stored
    // entry are mounted, as mountItem stores none before that has succeeded.
    for (DLCEntry& entry : m_entries)
        releaseEntry(entry, true);
    delete m_entriesLock;
}

// The running test comes first, so a request made during a run stays set and starts another one
// later. The exchange clears the flag in one step, and several requests before it lead to a single
// run.
void DLCHandler::update()
{
    if (isRunning() || !m_refreshRequested.exchange(false, std::memory_order_acq_rel))
        return;
    start();
}

// Each enumeration delivers new item objects, so a failed item is recognised again by its folder
// name and not by its pointer.
uint32_t DLCHandler::itemKey(kz::file::FileDevice& item) { return item.getFolderName().hash(); }

int32_t DLCHandler::getEntryCount() const
{
    kz::thread::LockGuard lock(m_entriesLock);
    return m_entries.getCount();
}

bool DLCHandler::findEntry(int32_t packId) const
{
    kz::thread::LockGuard lock(m_entriesLock);
    for (const DLCEntry& entry : m_entries)
        if (entry.packId == packId)
            return true;
    return false;
}

// toRemove starts with all known packs and mountItem strikes out those it meets again; what is
// left has disappeared. With 3 and 5 known and 5 and 8 found, 8 is added and 3 removed.
void DLCHandler::enumerateInternal()
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr)
        return;
    kz::List<kz::file::FileDevice*> items;
    files->enumerateFileDevices(kz::file::FileDevice::SubTypeContent, items, 32, 0, 253);
    kz::DynamicArray<int32_t> toRemove(2);
    {
        // Held only for the copy, because mountItem takes the same lock again further down.
        kz::thread::LockGuard lock(m_entriesLock);
        for (const DLCEntry& entry : m_entries)
            toRemove.pushBack(entry.packId);
    }
    kz::DynamicArray<int32_t> added(2);
    for (kz::file::FileDevice* item : items) {
        KZ_LOG_INFO("Found marketplace item %s %s\n", item->getFolderName().getData(), item->getDisplayName().getData());
        const uint32_t key = itemKey(*item);
        // An item that failed before is not tried again, which also keeps its message from
        // appearing at every enumeration.
        if (m_skippedItems.contains(key)) {
            delete item;
            continue;
        }
        mountItem(item, key, toRemove, added);
    }
    if (!added.isEmpty() || !toRemove.isEmpty())
        updatePacks(added, toRemove);
}

// Takes over the item: on return it is either deleted or owned by an entry in m_entries.
void DLCHandler::mountItem(kz::file::FileDevice* item, uint32_t key, kz::DynamicArray<int32_t>& toRemove,
                           kz::DynamicArray<int32_t>& added)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    // Every attempt gets a new number. The data drives of a removed pack stay mounted, so a reused
    // number would meet drive names still in use.
    const int32_t number = ++m_mountCounter;
    const int32_t mounted = files->mountFileDevice(item, driveName("content", number), kMountModeExisting);
    // The key is not put into m_skippedItems, so the item gets another try if it comes back.
    if (mounted == kMountItemGone) {
        delete item;
        return;
    }
    if (mounted != kz::file::FileDevice::kResultSuccess) {
        m_skippedItems.pushBack(key);
        KZ_LOG_WARNING("DLC mount failed %s\n", item->getDisplayName().getData());
        // Shown before the item is deleted, as the text needs its display name.
        showMessage("DLC_LOAD_FAILED_TITLE", "DLC_LOAD_FAILED_TEXT", item->getDisplayName());
        delete item;
        return;
    }
    DLCEntry entry;
    entry.item = item;
    entry.mountNumber = number;
    // The order matters: readPackInfo reads from the configs drive that readConfigs mounts, and
    // the id is known only after that.
    if (!readConfigs(entry) || !readPackInfo(packInfoPath(number), entry) || !isPackId(entry.packId)) {
        m_skippedItems.pushBack(key);
        KZ_LOG_WARNING("DLC file pack mount failed %s\n", item->getDisplayName().getData());
        // readConfigs sets configsPath as its last step, so a path that is not empty means the
        // drive is mounted and has to be unmounted. A failure before that point is only logged,
        // without a message to the player.
        const bool configsMounted = !entry.configsPath.isEmpty();
        if (configsMounted)
            showMessage("DLC_LOAD_FAILED_TITLE", "DLC_LOAD_FAILED_TEXT", item->getDisplayName());
        releaseEntry(entry, configsMounted);
        return;
    }
    // The entry already in the list stays as it is and only the new mount is released. Striking
    // the id from toRemove is what keeps updatePacks from dropping the installed pack.
    if (findEntry(entry.packId)) {
        // Installed already: mounted again and dropped again at every enumeration.
        removeValue(toRemove, entry.packId);
        releaseEntry(entry, true);
        return;
    }
    if (entry.requiredVersion > kGameVersion) {
        m_skippedItems.pushBack(key);
        KZ_LOG_WARNING("TU needed! Not loading DLC\n");
        showMessage("DLC_TU_REQUIRED_TITLE", "DLC_TU_REQUIRED_TEXT", item->getDisplayName());
        releaseEntry(entry, true);
        return;
    }
    // The configs were mounted with priority 0 because the id stands in pack.xml inside them; now
    // that it is known, the pack gets its real priority.
    files->setFilePackPriority(driveName("configs", number), entry.packId);
    mountDataPacks(entry);
    {
        kz::thread::LockGuard lock(m_entriesLock);
        // The copy in the list holds the same pointers and owns them from now on, so the local
        // entry must not be released.
        m_entries.pushBack(entry);
    }
    added.pushBack(entry.packId);
}

// Loads the whole configs pack into memory and mounts it from there. On failure the buffer may
// stay in the entry; the caller frees it through releaseEntry.
bool DLCHandler::readConfigs(DLCEntry& entry)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    std::unique_ptr<kz::file::File> file(
        files->openFile(itemPath(entry.mountNumber, "configs.pak"), kz::file::FILE_MODE_READ, false));
    if (file == nullptr)
        return false;
    const uint32_t size = file->getSize();
    // The memory block is registered with an int size, so a larger file is refused before anything
    // is allocated.
    if (size > static_cast<uint32_t>(INT32_MAX))
        return false;
    entry.configs = new uint8_t[size > 0 ? size : 1];
    if (file->read(entry.configs, size) != size)
        return false;
    file.reset();
    const kz::String path = kz::file::registerMemoryBlock(entry.configs, static_cast<int>(size));
    if (path.isEmpty())
        return false;
    // configsPath is not set yet, so releaseEntry would not know of the registration; it has to be
    // undone here.
    if (!files->mountFilePack(path, driveName("configs", entry.mountNumber), 0)) {
        kz::file::unregisterMemoryBlock(path);
        return false;
    }
    // The mounted pack reads from entry.configs, so the buffer has to live until the drive is
    // unmounted.
    entry.configsPath = path;
    return true;
}

// Only "Params" elements count, and a later one overwrites all three values. Without any the id
// stays 0, which isPackId refuses.
bool DLCHandler::readPackInfo(const kz::String& path, DLCEntry& entry)
{
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(path);
    if (document == nullptr)
        return false;
    const kz::XMLNode* root = document->getRoot();
    for (const kz::XMLNode* params = root->getFirstChild(); params != nullptr; params = root->getNextChild()) {
        if (params->getName() != "Params")
            continue;
        entry.packId = content::intOf(*params, "id");
        entry.world = content::intOf(*params, "world");
        entry.requiredVersion = content::intOf(*params, "requiredVersion");
    }
    return true;
}

void DLCHandler::mountDataPacks(const DLCEntry& entry)
{
    static const char* const kDataPacks[][2] = {
        {"data_misc.pak", "data_misc"}, {"data_tex.pak", "data_tex"}, {"data.pak", "data"}};
    kz::file::FileManager* files = kz::file::g_fileManager;
    // With mount number 3, content3:/data/data_tex.pak becomes drive data_tex3. The pack id serves
    // as priority, as it does for the configs.
    for (const auto& pack : kDataPacks) {
        // A pack without one of them only lacks its files.
        if (!files->mountFilePack(itemPath(entry.mountNumber, pack[0]), driveName(pack[1], entry.mountNumber),
                                  entry.packId))
            KZ_LOG_WARNING("Pack %d: %s not mounted\n", static_cast<int>(entry.packId), pack[0]);
    }
}

// Takes things down in reverse order: the drive first, then the memory block under it, then the
// item, and the buffer last. Freeing the buffer earlier would leave a mounted pack reading freed
// memory.
void DLCHandler::releaseEntry(DLCEntry& entry, bool configsMounted)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (configsMounted && files != nullptr)
        files->unmountFilePack(driveName("configs", entry.mountNumber));
    if (!entry.configsPath.isEmpty())
        kz::file::unregisterMemoryBlock(entry.configsPath);
    if (entry.item != nullptr && files != nullptr)
        files->unmountFileDevice(entry.item);
    delete entry.item;
    // Cleared so that a later release of the same entry does not free anything twice.
    entry.item = nullptr;
    delete[] entry.configs;
    entry.configs = nullptr;
    entry.configsPath = kz::String();
}

void DLCHandler::updatePacks(const kz::DynamicArray<int32_t>& added, const kz::DynamicArray<int32_t>& removed)
{
    for (int32_t packId : removed) {
        kz::thread::LockGuard lock(m_entriesLock);
        for (int i = 0; i < m_entries.getCount(); ++i) {
            if (m_entries[i].packId != packId)
                continue;
            // The pack's tracks, events and data drives stay.
            releaseEntry(m_entries[i], true);
            // Moves the later entries down one place to keep their order. The last slot is then a
            // duplicate, and truncating drops it without freeing what its pointers refer to, since
            // DLCEntry has no destructor that does.
            for (int j = i + 1; j < m_entries.getCount(); ++j)
                m_entries[j - 1] = m_entries[j];
            m_entries.truncate(m_entries.getCount() - 1);
            // A pack id occurs once in the list, as mountItem refuses a second one.
            break;
        }
    }
    if (added.isEmpty())
        return;
    // An enumeration normally runs on a worker, so loading the content is handed to the game's
    // operation queue. Without a queue it happens right here on the calling thread.
    if (m_game.m_pDelayedOperationQueue != nullptr)
        m_game.m_pDelayedOperationQueue->queueOperation(new DOPackContentAdd(*this, added), 0, 0);
    else
        addPackContent(added);
}

void DLCHandler::addPackContent(const kz::DynamicArray<int32_t>& added)
{
    for (int32_t pack : added) {
        // A removed pack leaves its tracks and events in the game, so when it returns they must
        // not be added a second time.
        if (contains(m_processedPacks, pack))
            continue;
        m_game.loadPackStrings(pack);
        if (m_game.m_pEditorTips != nullptr)
            m_game.m_pEditorTips->readTips(pack, packFile(pack, "/editortips.xml"));
        if (m_game.m_pTrackInfoManager != nullptr) {
            m_game.m_pTrackInfoManager->addTrackPack(pack, packFile(pack, "/tracks.xml"));
            m_game.m_pTrackInfoManager->addEventPack(pack, packFile(pack, "/events.xml"));
        }
        m_game.loadSoundProject(packFile(pack, "/soundproject.xml"));
    }
    // Done once after the loop, when the files of all new packs have been read.
    m_game.loadPackObjectCollections();
    // Packs are marked only after everything is loaded; the test keeps an id from being entered
    // twice.
    for (int32_t pack : added)
        if (!contains(m_processedPacks, pack))
            m_processedPacks.pushBack(pack);
}

// Replaces the caller's list: 0 for the base game comes first, then the installed packs in the
// order they were added.
void DLCHandler::getPackIds(kz::DynamicArray<int32_t>& ids) const
{
    kz::thread::LockGuard lock(m_entriesLock);
    ids.clear();
    ids.pushBack(0);
    for (const DLCEntry& entry : m_entries)
        ids.pushBack(entry.packId);
}

// Gives the two built-in worlds first, then one for each pack that names a world. Two packs with
// the same world number give two entries.
void DLCHandler::getWorldInfos(kz::DynamicArray<WorldInfo>& worlds) const
{
    worlds.clear();
    WorldInfo base;
    base.name = kz::String(localised("WORLD_0_NAME").c_str());
    worlds.pushBack(base);
    WorldInfo second;
    second.flag = 1;
    second.name = kz::String(localised("WORLD_BRENNOCK_NAME").c_str());
    worlds.pushBack(second);
    kz::thread::LockGuard lock(m_entriesLock);
    for (const DLCEntry& entry : m_entries) {
        // A pack without a world of its own has 0 here and adds none.
        if (entry.world <= 0)
            continue;
        WorldInfo world;
        world.world = static_cast<uint16_t>(entry.world);
        // World 3 looks up the text "WORLD_3_NAME".
        const std::string id = "WORLD_" + std::to_string(entry.world) + "_NAME";
        world.name = kz::String(localised(id.c_str()).c_str());
        worlds.pushBack(world);
    }
}

void DLCHandler::showMessage(const char* titleId, const char* textId, const kz::String& itemName)
{
    const std::string title = localised(titleId);
    std::string text = localised(textId);
    const std::string placeholder = "%DLC_NAME%";
    // The search goes on behind the inserted name, so a name that contains the placeholder itself
    // cannot make the loop endless.
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + std::strlen(itemName.getData())))
        text.replace(at, placeholder.size(), itemName.getData());
    KZ_LOG_INFO("DLC message %s: %s: %s\n", titleId, title.c_str(), text.c_str());
    FlashCallBacks::addMessage(title.c_str(), text.c_str(), true);
}
