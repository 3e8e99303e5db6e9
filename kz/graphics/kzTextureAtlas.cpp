/*
 * Packs many textures into one large image and records where the regions of each ended up. Entries
 * come in by name, loaded on workers, or already loaded, and queue in m_pending until update or
 * rebuild places them. Placing fits a rectangle, copies the pixel levels into the software work
 * texture and the regions into m_regions; when one does not fit, repack lays out all entries still
 * held. The output texture is linked to the work texture and its data is read from it on a worker,
 * so work pixels are written or freed only after that read.
 */
#include "kz/graphics/kzTextureAtlas.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzAtlasFitterRect.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzRect.h"
#include "kz/graphics/kzRectangleFitter.h"
#include "kz/graphics/kzTextureAtlasLoader.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kz::graphics {

namespace {

// Minimum of an empty dirty box: with 65535 as minimum and 0 as maximum, the first widenDirty
// takes over the rectangle's own edges.
constexpr int32_t kCleanMin = 0xFFFF;
// An entry map of at least this capacity is replaced by a new one when emptied, so its storage is
// given back.
constexpr int32_t kMapShrinkCapacity = 32;

// Adding, finding and removing all hash through here, so a null name gives the same key in each of
// them.
uint32_t hashEntryName(const char* name)
{
    return hashString(name != nullptr ? name : "");
}

// Bytes that level i of the entry's data holds; 0 when that cannot be known.
uint64_t heldLevelBytes(const TextureDataSW& data, const Texture& entry, int32_t level)
{
    // A negative size becomes 0 before the cast, since -1 would turn into 4294967295.
    const uint32_t width = uint32_t(std::max(entry.getWidth(), 0));
    const uint32_t height = uint32_t(std::max(entry.getHeight(), 0));
    // When the data is not laid out for the entry's present size, only level 0 can be judged, by
    // the total memory; deeper levels count as holding nothing.
    if (data.holdsLevelsFor(width, height, 1))
        return TextureDataSW::levelBytes(entry.getFormat(), width, height, 1, level);
    return level == 0 ? data.getMemorySize() : 0;
}

// The output texture's device data is made on a worker from the work texture it is linked to: the
// work texture's pixels are neither written nor freed before that read has ended.
void waitForAtlasOutputRead(const Ref<Texture>& output)
{
    if (output != nullptr && output->getData() != nullptr)
        output->getData()->waitUntilReady();
}

} // namespace

TextureAtlas::TextureAtlas(int32_t width, int32_t height, uint32_t format, int32_t levelCount, int32_t,
                           uint32_t outputFlags, uint8_t option, const SamplingState* sampling)
    : m_format(format),
      m_width(width),
      m_height(height),
      m_levelCount(levelCount),
      m_loads(std::make_shared<LoadCounters>()),
      m_packer(std::make_unique<RectangleFitter>(width, height)),
      m_outputFlags(outputFlags),
      m_option(option),
      m_loadDeadlineMs(thread::ThreadLife::kDefaultDeadlineMs)
{
    // A new region array already has a region 0, which the Texture constructor writes to; the
    // atlas numbers its regions from an empty one.
    m_regions.resize(0, 0);
    if (sampling != nullptr)
        m_sampling = *sampling;
}

TextureAtlas::~TextureAtlas()
{
    // The load jobs write into entries, and the references the atlas holds go with it; a load still
    // running at the deadline holds its entry and counters itself.
    waitForLoads();
    dropAllEntries();
    deletePlacedRectangles();
    // The output goes before the work texture it is linked to, so m_work's own reference keeps the
    // pixels alive while the output is torn down.
    m_output.reset();
    m_work.reset();
}

bool TextureAtlas::waitForLoads() const
{
    LoadCounters& loads = *m_loads;
    std::unique_lock<std::mutex> lock(loads.m_lock);
    const bool ended = loads.m_changed.wait_for(lock, std::chrono::milliseconds(m_loadDeadlineMs), [&loads] {
        return loads.m_done.load(std::memory_order_acquire) == loads.m_started;
    });
    // Let go before logging, so the lock is not held while the name of every pending entry is
    // written out.
    lock.unlock();
    if (!ended)
        logStillLoading();
    return ended;
}

// False means that a worker may still be writing the entry's size, region count and pixels, so the
// caller must not rely on them.
bool TextureAtlas::waitForEntryLoad(const Texture& entry) const
{
    if (entry.waitWhileLoadPendingFor(m_loadDeadlineMs))
        return true;
    KZ_LOG_ERROR("Texture atlas entry '%s' is still loading after %u ms\n", entry.getName().getData(),
                 static_cast<unsigned>(m_loadDeadlineMs));
    return false;
}

void TextureAtlas::logStillLoading() const
{
    KZ_LOG_ERROR("Texture atlas loads still running after %u ms; left to their workers:\n",
                 static_cast<unsigned>(m_loadDeadlineMs));
    for (const Texture* entry : m_entries) {
        if (entry->isLoadPending())
            KZ_LOG_ERROR("  '%s'\n", entry->getName().getData());
    }
}

int32_t TextureAtlas::sumEntryRegions() const
{
    // A load job writes its entry's count on a worker: until the load is done the entry counts as
    // one region, and placement keys every entry again once its load is done.
    int32_t sum = 0;
    // Entries with 4 and 2 regions and one still loading between them add up to 4 + 1 + 2 = 7.
    for (const Texture* texture : m_entries)
        sum += texture->isLoadPending() ? 1 : int32_t(texture->getRegionCount());
    return sum;
}

Texture* TextureAtlas::findEntry(const char* name)
{
    Texture** found = m_entryMap.find(hashEntryName(name));
    return found != nullptr ? *found : nullptr;
}

// Compares the address as well, so a loaded texture that merely shares its name with a named entry
// does not pass for it.
bool TextureAtlas::isNamedEntry(const Texture* texture) const
{
    const Texture* const* found = m_entryMap.find(hashEntryName(texture->getName().getData()));
    return found != nullptr && *found == texture;
}

void TextureAtlas::takeEntry(Texture* texture, int32_t* firstRegion, uint8_t packerOption)
{
    // A caller that asks for the first region gets the exact one: the counts of the entries before
    // it are known once their loads are done.
    bool known = true;
    if (firstRegion != nullptr) {
        // The first wait that runs out ends the waiting: later entries are skipped, so a caller is
        // held up by one expired deadline at most.
        for (const Texture* entry : m_entries)
            known = known && waitForEntryLoad(*entry);
    }
    const int32_t first = sumEntryRegions();
    if (firstRegion != nullptr)
        *firstRegion = known ? first : -1;
    m_entries.pushBack(texture);
    // Provisional: the sum of the regions before this entry, set again by placePending or repack
    // when the entry gets its final place.
    texture->setKey(uint32_t(first));
    texture->setAtlas(this);
    texture->setPackerOption(packerOption);
}

// The reference a new entry is created with serves both the atlas and the first caller; each
// further call for the name adds one. removeTexture gives them back one at a time.
Texture* TextureAtlas::addTexture(const char* name, int32_t* firstRegion, int32_t* regionCount, uint8_t packerOption)
{
    const uint32_t hash = hashEntryName(name);
    if (Texture** found = m_entryMap.find(hash)) {
        Texture* entry = *found;
        entry->addRef();
        // Its count is known once its load is done.
        const bool known = (firstRegion == nullptr && regionCount == nullptr) || waitForEntryLoad(*entry);
        if (firstRegion != nullptr)
            *firstRegion = known ? int32_t(entry->getKey()) : -1;
        if (regionCount != nullptr)
            *regionCount = known ? int32_t(entry->getRegionCount()) : -1;
        return entry;
    }

    auto* entry = new Texture(TextureStorageCpu, "", TextureType2D, 0, 0, 0, m_format, nullptr, 0, 1);
    entry->setRegionCount(1);
    if (regionCount != nullptr)
        *regionCount = 1;
    takeEntry(entry, firstRegion, packerOption);
    m_entryMap.insert(hash, entry);
    // isNamedEntry and forgetEntry hash this name again to find the map slot, so it must stay the
    // name the entry was inserted under.
    entry->setName(name);

    // Counted before the job is submitted, so waitForLoads cannot find the counts equal while this
    // load is still to run.
    ++m_loads->m_started;
    thread::WorkManager::submit(getService<thread::WorkManager>(),
                                new Loader(m_loads, name, entry), true);

    m_pending.pushBack(entry);
    m_placementNeeded = true;
    m_dirty = true;
    return entry;
}

// The texture does not enter the name map. Adding it twice puts it in m_entries twice with two
// references, and each removeLoadedTexture takes back one of them.
void TextureAtlas::addLoadedTexture(Texture* texture, int32_t* firstRegion, uint8_t packerOption)
{
    texture->addRef();
    takeEntry(texture, firstRegion, packerOption);
    m_pending.pushBack(texture);
    m_placementNeeded = true;
    m_dirty = true;
}

void TextureAtlas::removeTexture(const char* name)
{
    const uint32_t hash = hashEntryName(name);
    Texture** found = m_entryMap.find(hash);
    if (found == nullptr)
        return;
    Texture* entry = *found;
    // With a name added twice and no other holders the count is 2: the first removal only lowers
    // it, the second finds 1 and takes the entry out of the atlas.
    if (entry->getReferenceCount() <= 1) {
        m_entryMap.erase(hash);
        while (m_entries.removeValue(entry)) {
        }
        while (m_pending.removeValue(entry)) {
        }
        // Cut before the last release, so the destructor does not call back into forgetEntry.
        entry->setAtlas(nullptr);
        // A load still running at the deadline keeps the entry, cut loose from the atlas, and
        // gives back this last reference when it ends.
        if (entry->isLoadPending() && !waitForEntryLoad(*entry) && entry->cutLooseWhileLoading())
            return;
    }
    entry->release();
}

bool TextureAtlas::removeLoadedTexture(Texture* texture)
{
    if (!m_entries.removeValue(texture))
        return false;
    // Placing it later would hand back a reference the atlas no longer holds.
    if (!m_entries.contains(texture)) {
        while (m_pending.removeValue(texture)) {
        }
        // A texture that is also a named entry keeps its atlas, because its destructor must still
        // be able to erase the name from the map.
        if (!isNamedEntry(texture) && texture->getAtlas() == this)
            texture->setAtlas(nullptr);
    }
    texture->release();
    return true;
}

// Called from the texture's destructor, so it only erases the pointers and releases nothing: the
// reference count has already run out.
void TextureAtlas::forgetEntry(Texture* texture)
{
    if (isNamedEntry(texture))
        m_entryMap.erase(hashEntryName(texture->getName().getData()));
    while (m_entries.removeValue(texture)) {
    }
    while (m_pending.removeValue(texture)) {
    }
}

void TextureAtlas::deleteEntryData(Texture& texture)
{
    TextureData* data = texture.getData();
    if (data == nullptr)
        return;
    // Work on the data may still be under way on another thread, so it has to end before the data
    // is deleted.
    data->waitUntilReady();
    texture.setData(nullptr);
    delete data;
}

// Places entries in the order they were added and answers true only when one did not fit and
// repack was called instead.
bool TextureAtlas::placePending(bool releaseSources, bool waitForLoadsFirst)
{
    if (m_pending.isEmpty())
        return false;
    if (waitForLoadsFirst)
        waitForLoads();
    while (!m_pending.isEmpty()) {
        Texture* entry = m_pending.getHead()->m_value;
        // Stops at the first entry still loading, even if later ones are ready: its region count
        // is unknown, and the numbers of all entries after it depend on that count.
        if (entry->isLoadPending())
            return false;
        m_pending.popFront();
        // With 7 regions placed so far, an entry of 3 gets key 7 and regions 7 to 9, and the total
        // moves on to 10.
        entry->setKey(uint32_t(m_regionTotal));
        auto* rect = new MyFitterRect(entry->getWidth(), entry->getHeight(), entry, m_regionTotal,
                                      entry->getPackerOption());
        m_regionTotal += int32_t(entry->getRegionCount());
        if (!m_packer->fit(rect, entry->getPackerOption() != 0)) {
            // The packer keeps no rectangle it could not fit, so this one is deleted here; repack
            // makes new ones for all entries.
            delete rect;
            repack(releaseSources);
            return true;
        }
        copyEntry(*rect);
        // A rectangle without area is not kept by the packer.
        if (rect->m_width == 0 || rect->m_height == 0)
            delete rect;
        if (releaseSources) {
            deleteEntryData(*entry);
            m_entries.removeValue(entry);
            // A named entry stays findable after its source is released and keeps its atlas, so
            // that its destructor erases the name. Others are let go once their last listing is
            // gone.
            if (!isNamedEntry(entry) && !m_entries.contains(entry) && entry->getAtlas() == this)
                entry->setAtlas(nullptr);
            entry->release();
        }
    }
    return false;
}

// Places entries without sending them to an existing output. m_placementNeeded and the dirty box
// stay set, so a later rebuild uploads what was placed here, unless a repack has already made a
// new output.
bool TextureAtlas::update(bool releaseSources, bool waitForLoadsFirst)
{
    if (!m_dirty && m_pending.isEmpty())
        return false;
    m_dirty = false;
    return placePending(releaseSources, waitForLoadsFirst);
}

// A box from 8 to 24 widened by a rectangle from 40 to 56 becomes 8 to 56, including the untouched
// gap.
void TextureAtlas::widenDirty(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY)
{
    m_dirtyMinX = std::min(m_dirtyMinX, minX);
    m_dirtyMinY = std::min(m_dirtyMinY, minY);
    m_dirtyMaxX = std::max(m_dirtyMaxX, maxX);
    m_dirtyMaxY = std::max(m_dirtyMaxY, maxY);
}

void TextureAtlas::markClean()
{
    m_dirtyMinX = kCleanMin;
    m_dirtyMinY = kCleanMin;
    m_dirtyMaxX = 0;
    m_dirtyMaxY = 0;
}

void TextureAtlas::makeWorkTexture()
{
    // The pixels made earlier stay, which lets placePending add new entries beside those already
    // copied.
    if (m_work) {
        // Made already: the caller writes into it next.
        waitForAtlasOutputRead(m_output);
        return;
    }
    m_work = makeRef<Texture>(TextureStorageCpu, "", m_width, m_height, m_format, nullptr, 0, m_levelCount);
    // The data attaches itself to the texture.
    new TextureDataSWRaw(*m_work);
}

void TextureAtlas::releaseWorkTexture()
{
    if (!m_work)
        return;
    // The order matters: the worker's read ends first, then the output drops its link, and only
    // then are the pixels deleted.
    waitForAtlasOutputRead(m_output);
    if (m_output != nullptr)
        m_output->setLinkedTexture(nullptr);
    TextureData* data = m_work->getData();
    m_work->setData(nullptr);
    delete data;
    m_work.reset();
}

void TextureAtlas::makeOutputTexture()
{
    // Released once the new one is made.
    const Ref<Texture> previous = std::move(m_output);
    auto* manager = getService<TextureManager>();
    if (manager != nullptr) {
        // createTexture hands over the creator's reference, so it is adopted without adding
        // another.
        m_output =
            Ref<Texture>::adopt(manager->createTexture(m_width, m_height, m_format, TextureStorageCpu, m_outputFlags));
        m_output->setName("ATLAS_TEXTURE");
        // Linked before the data is asked for, because the output's data is made from the linked
        // work texture.
        m_output->setLinkedTexture(m_work.get());
        m_output->getSamplingState() = m_sampling;
        // Does not block: whoever next writes or frees the work pixels waits for the read instead.
        m_output->waitForData(false);
    } else {
        KZ_LOG_WARNING("No texture manager: the atlas has no output texture\n");
    }
    m_changed = true;
}

void TextureAtlas::copyEntry(const MyFitterRect& rect)
{
    // The total already counts this entry's regions, so the array has room for them before
    // copyEntryRegions writes.
    m_regions.resize(m_regionTotal, 0);
    widenDirty(rect.m_x, rect.m_y, rect.m_x + rect.m_width, rect.m_y + rect.m_height);
    makeWorkTexture();
    Texture& entry = *rect.m_texture;
    // An entry left out keeps its rectangle and its region numbers, so the numbers of later
    // entries do not shift; only its regions stay unwritten.
    if (!copyEntryLevels(entry, rect.m_x, rect.m_y))
        return;
    copyEntryRegions(rect);
}

bool TextureAtlas::copyEntryLevels(Texture& entry, int32_t x, int32_t y)
{
    TextureData* source = entry.getData();
    // An entry without data has no pixels to copy but still gets its regions.
    if (source == nullptr)
        return true;
    const char* name = entry.getName().getData();
    auto* pixels = dynamic_cast<TextureDataSW*>(source);
    // Rows are copied as raw bytes with no conversion, so both sides must be software data in the
    // same format.
    if (entry.getFormat() != m_format || pixels == nullptr) {
        KZ_LOG_WARNING("Atlas entry %s is not in the atlas's pixel format %u: left out\n", name, m_format);
        return false;
    }
    auto* target = dynamic_cast<TextureDataSW*>(m_work->getData());
    if (target == nullptr)
        return false;

    // Rows are counted in blocks: with blocks 4 pixels high, a height of 64 at level 1 is 32
    // pixels, or 8 rows to copy.
    const uint32_t rowsPerBlock = blockHeight(m_format);
    // The loops below also stop at 32 levels, since shifting a 32-bit size by 32 or more is
    // undefined.
    const int32_t levels = std::min(m_levelCount, entry.getLevelCount());
    // Every level is checked before anything is copied, so an entry is copied whole or not at all.
    for (int32_t i = 0; i < levels && i < 32; ++i) {
        const TextureLevel* level = pixels->getLevel(i);
        if (level == nullptr || level->m_pixels == nullptr)
            break;
        const uint64_t rows = uint64_t(uint32_t(entry.getHeight()) >> i) / rowsPerBlock;
        const uint64_t rowBytes = bytesForPixels(m_format, uint32_t(entry.getWidth()) >> i);
        // Guards the reads of the copy below, which trusts the entry's size and not its memory.
        if (rows * rowBytes > heldLevelBytes(*pixels, entry, i)) {
            KZ_LOG_WARNING("Atlas entry %s holds fewer bytes than its size needs: left out\n", name);
            return false;
        }
    }
    for (int32_t i = 0; i < levels && i < 32; ++i) {
        const TextureLevel* level = pixels->getLevel(i);
        TextureLevel* out = target->getLevel(i);
        if (level == nullptr || level->m_pixels == nullptr || out == nullptr || out->m_pixels == nullptr)
            break;
        const uint64_t rows = uint64_t(uint32_t(entry.getHeight()) >> i) / rowsPerBlock;
        const uint64_t rowBytes = bytesForPixels(m_format, uint32_t(entry.getWidth()) >> i);
        const uint64_t pitch = bytesForPixels(m_format, uint32_t(m_width) >> i);
        // The place in the atlas shrinks with the level: y = 16 at level 1 is pixel row 8, which
        // is block row 2 for blocks 4 pixels high.
        const uint64_t firstRow = uint64_t(uint32_t(y) >> i) / rowsPerBlock;
        const uint64_t offset = bytesForPixels(m_format, uint32_t(x) >> i);
        const uint64_t targetRows = uint64_t(uint32_t(m_height) >> i) / rowsPerBlock;
        // Guards the writes: a level that would pass the end of a target row or the last target
        // row ends the copying.
        if (firstRow + rows > targetRows || offset + rowBytes > pitch)
            break;
        // Source rows lie close together, rowBytes apart, while target rows are a whole atlas row
        // apart.
        for (uint64_t r = 0; r < rows; ++r)
            std::memcpy(out->m_pixels + (firstRow + r) * pitch + offset, level->m_pixels + r * rowBytes, rowBytes);
    }
    return true;
}

void TextureAtlas::copyEntryRegions(const MyFitterRect& rect)
{
    const Texture& entry = *rect.m_texture;
    const TextureRegionArray& from = entry.getRegions();
    const int32_t count = std::min(int32_t(entry.getRegionCount()), from.getCount());
    for (int32_t j = 0; j < count; ++j) {
        // Regions take consecutive numbers from the entry's first, the same numbers its key
        // promises to callers.
        const int32_t index = rect.m_firstRegion + j;
        if (index < 0 || index >= m_regions.getCount())
            break;
        const TextureRegion& source = from[j];
        TextureRegion& region = m_regions[index];
        // Moves the region from entry to atlas coordinates: (2, 3) in an entry placed at (100, 40)
        // becomes (102, 43). The size is unchanged.
        region.m_x = uint16_t(source.m_x + rect.m_x);
        region.m_y = uint16_t(source.m_y + rect.m_y);
        region.m_atlasValue0 = source.m_atlasValue0;
        region.m_atlasValue1 = source.m_atlasValue1;
        region.m_width = source.m_width;
        region.m_height = source.m_height;
        // Keeps the low 8 bits of the number, so region 260 has id 4.
        region.m_id = uint8_t(index);
        region.m_flag = 0;
    }
}

// The packer still lists the deleted rectangles afterwards, so it must be reset before it is used
// again, as repack and clear do.
void TextureAtlas::deletePlacedRectangles()
{
    for (RectangleFitter::FitterRect* rect : m_packer->getPlacedRectangles())
        delete rect;
}

void TextureAtlas::repack(bool releaseSources)
{
    // The entries' sizes and pixels are the loads' until they end: a pack is put off until then.
    if (!waitForLoads()) {
        KZ_LOG_ERROR("Texture atlas pack put off until its loads end\n");
        return;
    }
    m_placementNeeded = false;
    m_dirty = false;
    // Nothing is lost here: pending entries are in m_entries too, and all of those are packed
    // below.
    m_pending.clear();

    makeWorkTexture();
    m_regionTotal = 0;
    // Cleared so that pixels of the former layout do not remain in the gaps between the new
    // rectangles.
    if (auto* work = dynamic_cast<TextureDataSW*>(m_work->getData())) {
        for (int32_t i = 0; i < m_levelCount && i < 32; ++i) {
            TextureLevel* level = work->getLevel(i);
            if (level == nullptr || level->m_pixels == nullptr)
                continue;
            const uint64_t bytes = TextureDataSW::levelBytes(m_format, uint32_t(m_width), uint32_t(m_height), 1, i);
            std::memset(level->m_pixels, 0, bytes);
        }
    }

    std::vector<MyFitterRect*> order;
    order.reserve(size_t(m_entries.getCount()));
    for (Texture* entry : m_entries) {
        // Numbers are given in the order of adding, before the sort, so an entry's regions do not
        // depend on where the packer puts it.
        entry->setKey(uint32_t(m_regionTotal));
        order.push_back(new MyFitterRect(entry->getWidth(), entry->getHeight(), entry, m_regionTotal,
                                         entry->getPackerOption()));
        m_regionTotal += int32_t(entry->getRegionCount());
    }
    // Going through zero drops the old regions instead of carrying them into a table of another
    // size.
    if (m_regionTotal != m_regions.getCount()) {
        m_regions.resize(0, 0);
        m_regions.resize(m_regionTotal, 0);
    }
    // Largest key first; among equal keys the entry added later first.
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const MyFitterRect* a, const MyFitterRect* b) { return a->getKey() > b->getKey(); });

    deletePlacedRectangles();
    m_packer->reset();
    for (MyFitterRect* rect : order)
        m_packer->fit(rect, rect->m_packerOption != 0);
    const std::vector<RectangleFitter::FitterRect*>& placed = m_packer->getPlacedRectangles();
    for (RectangleFitter::FitterRect* rect : placed)
        copyEntry(*static_cast<MyFitterRect*>(rect));
    // What the packer did not keep (no room, or no area) is the atlas's to delete.
    for (MyFitterRect* rect : order) {
        if (std::find(placed.begin(), placed.end(), rect) == placed.end())
            delete rect;
    }

    makeOutputTexture();
    // The new output is made from the whole work texture, so no part is left to upload.
    markClean();

    if (!releaseSources)
        return;
    // Comes after makeOutputTexture, whose data reads these pixels; the release waits for that
    // read.
    releaseWorkTexture();
    clearEntryMap();
    while (!m_entries.isEmpty()) {
        Texture* entry = m_entries.popFront();
        deleteEntryData(*entry);
        if (!m_entries.contains(entry) && entry->getAtlas() == this)
            entry->setAtlas(nullptr);
        entry->release();
    }
}

void TextureAtlas::clearEntryMap()
{
    for (auto it = m_entryMap.begin(); it.isValid(); it.next()) {
        Texture* entry = it.getValue();
        // Entries still listed are skipped, as their lists still refer to them; repack cuts those
        // loose itself as it empties m_entries.
        if (entry->getAtlas() == this && !m_entries.contains(entry) && !m_pending.contains(entry))
            entry->setAtlas(nullptr);
    }
    if (m_entryMap.getCapacity() >= kMapShrinkCapacity)
        m_entryMap = HashMap<uint32_t, Texture*>();
    else
        m_entryMap.clear();
}

// Brings the output texture up to date, by a full repack if allowed and needed, else by placing
// what is pending and uploading the changed part. True means the atlas was laid out anew, so
// earlier positions no longer hold.
bool TextureAtlas::rebuild(bool allowRepack, bool releaseSources)
{
    if (m_placementNeeded && allowRepack) {
        ++m_version;
        m_placementNeeded = false;
        repack(releaseSources);
        return true;
    }
    bool repacked = false;
    if (m_dirty || !m_pending.isEmpty()) {
        m_dirty = false;
        repacked = placePending(releaseSources, true);
    }
    // A repack inside placePending has already made the output, and without new placements there
    // is nothing to send.
    if (!m_placementNeeded || repacked)
        return repacked;

    ++m_version;
    m_placementNeeded = false;
    if (releaseSources) {
        // The sources are going, so a complete output is made once and the work texture and the
        // names are dropped after it.
        if (m_work != nullptr) {
            makeOutputTexture();
            releaseWorkTexture();
            clearEntryMap();
        }
    } else if (m_output != nullptr) {
        // Block formats upload whole 4 x 4 blocks.
        const int32_t left = m_dirtyMinX & ~3;
        const int32_t top = m_dirtyMinY & ~3;
        const int32_t right = std::min((m_dirtyMaxX + 3) & ~3, m_width);
        const int32_t bottom = std::min((m_dirtyMaxY + 3) & ~3, m_height);
        m_changed = true;
        const Rect changed{left, top, right, bottom};
        // A box nothing has widened runs from 65532 to 0 and is not uploaded.
        if (right - left > 0 && bottom - top > 0 && m_output->getData() != nullptr)
            m_output->getData()->updateRegion(&changed);
    } else {
        makeWorkTexture();
        makeOutputTexture();
    }
    markClean();
    return repacked;
}

void TextureAtlas::dropAllEntries()
{
    // Every texture the atlas tracks is cut loose before any reference goes, so that none reports
    // its destruction back while the lists are being emptied. The atlas holds one reference per
    // named entry still among its entries (placing with released sources gives it back while the
    // name stays findable for its holders) and one per time a loaded texture was added.
    std::vector<Texture*> releases;
    for (auto it = m_entryMap.begin(); it.isValid(); it.next()) {
        Texture* entry = it.getValue();
        if (m_entries.contains(entry))
            releases.push_back(entry);
        else if (entry->getAtlas() == this)
            entry->setAtlas(nullptr);
    }
    // Splits the list: references of named entries come before this index, those of loaded
    // textures from it on. One named entry and a texture added twice give 3 releases with `named`
    // at 1.
    const size_t named = releases.size();
    for (Texture* entry : m_entries) {
        if (!isNamedEntry(entry))
            releases.push_back(entry);
    }
    // Runs over both lists while they are still filled, since clearing them below loses the way to
    // these textures.
    for (List<Texture*>* list : {&m_entries, &m_pending}) {
        for (Texture* texture : *list) {
            if (texture->getAtlas() == this)
                texture->setAtlas(nullptr);
        }
    }
    for (Texture* texture : releases) {
        if (texture->getAtlas() == this)
            texture->setAtlas(nullptr);
    }
    if (m_entryMap.getCapacity() >= kMapShrinkCapacity)
        m_entryMap = HashMap<uint32_t, Texture*>();
    else
        m_entryMap.clear();
    m_entries.clear();
    m_pending.clear();
    for (size_t i = 0; i < releases.size(); ++i) {
        // A named entry still loading is its load's to give back once the load ends.
        if (i < named && releases[i]->cutLooseWhileLoading())
            continue;
        releases[i]->release();
    }
}

// Empties the atlas for reuse but keeps the work and output textures; the next repack wipes the
// work pixels.
void TextureAtlas::clear()
{
    waitForLoads();
    dropAllEntries();
    deletePlacedRectangles();
    m_packer->reset();
    m_placementNeeded = false;
    m_dirty = false;
    m_regions.resize(0, 0);
    // A load still running counts itself done in the counters it was started with.
    m_loads = std::make_shared<LoadCounters>();
    // Goes back to zero together with m_regions, so the next entry placed starts at region 0
    // again.
    m_regionTotal = 0;
}

// Gives each region as fractions of the atlas size, drawn in by `inset` pixels on every side. In
// an atlas 256 wide, x = 64 and width 32 with an inset of 0.5 give 64.5 / 256 and 31 / 256.
void TextureAtlas::getRegionRects(std::vector<AtlasRegionRect>& out, float inset) const
{
    out.resize(size_t(m_regions.getCount()));
    const float width = float(m_width);
    const float height = float(m_height);
    for (int32_t i = 0; i < m_regions.getCount(); ++i) {
        const TextureRegion& region = m_regions[i];
        out[size_t(i)] = AtlasRegionRect{(float(region.m_x) + inset) / width, (float(region.m_y) + inset) / height,
                                         (float(region.m_width) - 2.0f * inset) / width,
                                         (float(region.m_height) - 2.0f * inset) / height};
    }
}

} // namespace kz::graphics
