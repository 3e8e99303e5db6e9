#include "kz/base/kzTime.h"
#include "kz/graphics/kzAtlasFitterRect.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TextureServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using kz::graphics::Texture;
using kz::graphics::TextureAtlas;
using kz::graphics::TextureDataSWRaw;

namespace atlas {

// A loaded CPU texture whose level-0 bytes are all fill, with the given regions, each of the whole
// texture.
Texture* makeLoaded(const char* name, int32_t width, int32_t height, uint8_t fill, uint32_t format = 2,
                    uint32_t regions = 1)
{
    auto* texture = new Texture(kz::graphics::TextureStorageCpu, name, width, height, format, nullptr, 0, 1);
    auto* data = new TextureDataSWRaw(*texture);
    std::memset(data->getLevel0()->m_pixels, fill, data->getMemorySize());
    texture->setRegionCount(regions);
    for (uint32_t i = 0; i < regions; ++i) {
        texture->getRegions()[int32_t(i)] = kz::graphics::TextureRegion{};
        texture->getRegions()[int32_t(i)].m_width = uint16_t(width);
        texture->getRegions()[int32_t(i)].m_height = uint16_t(height);
    }
    return texture;
}

// Software data whose readiness the test sets; it notes when it is deleted before being ready.
class LateData : public TextureDataSWRaw {
public:
    LateData(Texture& texture, std::atomic<int>& early) : TextureDataSWRaw(texture), m_early(early) {}
    ~LateData() override
    {
        if (!m_ready)
            ++m_early;
    }
    bool isReady() const override { return m_ready; }
    void becomeReady()
    {
        m_ready = true;
        notifyReady();
    }

private:
    std::atomic<bool> m_ready{false};
    std::atomic<int>& m_early;
};

// Reads ".gate" files as texture files once the test opens the gate, so that a load can be kept
// running past the atlas's load deadline.
struct LoadGate {
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_open{false};
    void open()
    {
        m_open = true;
        m_open.notify_all();
    }
};

class GatedImageLoader : public kz::graphics::TexImageLoader {
public:
    explicit GatedImageLoader(std::shared_ptr<LoadGate> gate) : m_gate(std::move(gate)) {}
    Texture* loadInto(Texture& texture, kz::InputStream& stream) override
    {
        m_gate->m_started = true;
        m_gate->m_started.notify_all();
        m_gate->m_open.wait(false);
        return TexImageLoader::loadInto(texture, stream);
    }
    kz::String getExtensions() const override { return kz::String("gate"); }

private:
    std::shared_ptr<LoadGate> m_gate;
};

class TextureAtlasTest : public testing::Test {
protected:
    void SetUp() override { kz::registerService(&m_manager, kz::ServiceTextureManager); }

    // The atlas's work pixel at (x, y) of level 0, format 2.
    uint32_t workPixel(const TextureAtlas& atlas, int32_t x, int32_t y)
    {
        const Texture* work = atlas.getWorkTexture();
        uint32_t value = 0;
        std::memcpy(&value, work->getData()->getLevel0()->m_pixels + (size_t(y) * size_t(work->getWidth()) + size_t(x)) * 4, 4);
        return value;
    }

    zvtest::TextureServices m_services;
    kz::graphics::TextureManagerImpl m_manager{0};
    std::vector<Texture*> m_held;
    ~TextureAtlasTest() override
    {
        for (Texture* texture : m_held)
            texture->release();
    }
    Texture* hold(Texture* texture)
    {
        m_held.push_back(texture);
        return texture;
    }
};

} // namespace atlas

using atlas::TextureAtlasTest;

TEST_F(TextureAtlasTest, SameNameTwiceGivesTheSameEntry)
{
    m_services.writeTex("a.tex", 8, 8);
    const std::string name = m_services.path("a.tex");
    TextureAtlas atlas(256, 256, 2, 1, 0, 0x4000, 0, nullptr);
    int32_t first = -1;
    int32_t count = -1;
    Texture* entry = atlas.addTexture(name.c_str(), &first, &count, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1);
    // Without a work manager the load ran at once and gave its reference back.
    EXPECT_EQ(entry->getReferenceCount(), 1);
    EXPECT_EQ(entry->getWidth(), 8);
    EXPECT_EQ(entry->getAtlas(), &atlas);
    EXPECT_STREQ(entry->getName().getData(), name.c_str());

    int32_t first2 = -1;
    int32_t count2 = -1;
    EXPECT_EQ(atlas.addTexture(name.c_str(), &first2, &count2, 0), entry);
    EXPECT_EQ(entry->getReferenceCount(), 2);
    EXPECT_EQ(first2, 0);
    EXPECT_EQ(count2, 1);
    EXPECT_EQ(atlas.getEntryCount(), 1);
    EXPECT_EQ(atlas.getPendingCount(), 1);

    // The first removal gives a reference back; the second takes the entry out.
    atlas.removeTexture(name.c_str());
    EXPECT_EQ(atlas.findEntry(name.c_str()), entry);
    EXPECT_EQ(entry->getReferenceCount(), 1);
    atlas.removeTexture(name.c_str());
    EXPECT_EQ(atlas.findEntry(name.c_str()), nullptr);
    EXPECT_EQ(atlas.getEntryCount(), 0);
    EXPECT_EQ(atlas.getPendingCount(), 0);
}

TEST_F(TextureAtlasTest, FirstRegionsFollowTheEntriesRegionCounts)
{
    TextureAtlas atlas(256, 256, 2, 1, 0, 0, 0, nullptr);
    std::vector<int32_t> firsts;
    for (uint32_t regions : {1u, 3u, 2u, 1u}) {
        Texture* texture = hold(atlas::makeLoaded("", 8, 8, 1, 2, regions));
        int32_t first = -1;
        atlas.addLoadedTexture(texture, &first, 0);
        firsts.push_back(first);
        EXPECT_EQ(texture->getReferenceCount(), 2);
        EXPECT_EQ(texture->getKey(), uint32_t(first));
    }
    EXPECT_EQ(firsts, (std::vector<int32_t>{0, 1, 4, 6}));
    atlas.placePending(false, false);
    EXPECT_EQ(atlas.getRegionTotal(), 7);
    ASSERT_EQ(atlas.getRegions().getCount(), 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(atlas.getRegions()[i].m_id, uint8_t(i));
}

// An entry's load writes its region count on a worker: the entry counts as one region until the
// load is done, and a caller asking for the next entry's first region gets it once that count is
// known.
TEST_F(TextureAtlasTest, AFirstRegionAskedForWaitsForTheCountsOfLoadingEntries)
{
    TextureAtlas atlas(256, 256, 2, 1, 0, 0, 0, nullptr);
    Texture* loading = hold(atlas::makeLoaded("loading", 8, 8, 1));
    loading->setLoadPending(true);
    atlas.addLoadedTexture(loading, nullptr, 0);
    Texture* unasked = hold(atlas::makeLoaded("unasked", 8, 8, 2));
    atlas.addLoadedTexture(unasked, nullptr, 0);
    EXPECT_EQ(unasked->getKey(), 1u) << "a loading entry counts as one region";

    std::atomic<bool> adding{false};
    std::thread loader([&] {
        adding.wait(false);
        loading->setRegionCount(3);
        loading->setLoadPending(false);
    });
    Texture* asked = hold(atlas::makeLoaded("asked", 8, 8, 3));
    int32_t first = -1;
    adding = true;
    adding.notify_all();
    atlas.addLoadedTexture(asked, &first, 0);
    loader.join();
    EXPECT_EQ(first, 4);
    atlas.placePending(false, false);
    EXPECT_EQ(asked->getKey(), 4u);
    EXPECT_EQ(atlas.getRegionTotal(), 5);
}

// A load that does not end holds a caller asking for a first region only until the atlas's load
// deadline: the region is reported as not known (-1) and the entry still loading is named; once the
// load has ended the next caller gets the exact region again.
TEST_F(TextureAtlasTest, AFirstRegionAskedForWhileALoadNeverEndsIsUnknownByTheDeadline)
{
    TextureAtlas atlas(256, 256, 2, 1, 0, 0, 0, nullptr);
    atlas.setLoadDeadlineMs(20);
    Texture* stuck = hold(atlas::makeLoaded("stuck-load", 8, 8, 1));
    stuck->setLoadPending(true);
    atlas.addLoadedTexture(stuck, nullptr, 0);

    Texture* asked = hold(atlas::makeLoaded("asked", 8, 8, 2));
    int32_t first = 0;
    zvtest::LogCapture log;
    atlas.addLoadedTexture(asked, &first, 0);
    EXPECT_EQ(first, -1);
    EXPECT_NE(log.finish().find("'stuck-load' is still loading after 20 ms"), std::string::npos);

    stuck->setRegionCount(2);
    stuck->setLoadPending(false);
    Texture* later = hold(atlas::makeLoaded("later", 8, 8, 3));
    atlas.addLoadedTexture(later, &first, 0);
    EXPECT_EQ(first, 3) << "two regions of the ended load and the one of the entry asked for before";
}

// A full pack offers the largest keys first; a packer option lifts an entry above every entry
// without one, and among equal keys the later entry goes first.
TEST_F(TextureAtlasTest, RepackOffersLargestKeysFirst)
{
    TextureAtlas atlas(1024, 1024, 2, 1, 0, 0, 0, nullptr);
    Texture* big = hold(atlas::makeLoaded("big", 512, 512, 1));
    Texture* small = hold(atlas::makeLoaded("small", 16, 16, 2));
    Texture* earlier = hold(atlas::makeLoaded("earlier", 64, 64, 3));
    Texture* later = hold(atlas::makeLoaded("later", 64, 64, 4));
    atlas.addLoadedTexture(big, nullptr, 0);
    atlas.addLoadedTexture(small, nullptr, 1);
    atlas.addLoadedTexture(earlier, nullptr, 0);
    atlas.addLoadedTexture(later, nullptr, 0);
    atlas.repack(false);

    std::vector<Texture*> offered;
    for (const auto* rect : atlas.getPacker().getPlacedRectangles())
        offered.push_back(static_cast<const kz::graphics::MyFitterRect*>(rect)->m_texture);
    EXPECT_EQ(offered, (std::vector<Texture*>{small, big, later, earlier}));
    EXPECT_EQ(atlas.getPendingCount(), 0);
    EXPECT_FALSE(atlas.isPlacementNeeded());
    ASSERT_NE(atlas.getOutputTexture(), nullptr);
    EXPECT_STREQ(atlas.getOutputTexture()->getName().getData(), "ATLAS_TEXTURE");
    EXPECT_EQ(atlas.getOutputTexture()->getLinkedTexture(), atlas.getWorkTexture());
    EXPECT_NE(atlas.getOutputTexture()->getData(), nullptr);
    EXPECT_TRUE(atlas.isChanged());
    // Each entry's pixels sit at its region.
    for (Texture* texture : {big, small, earlier, later}) {
        const auto& region = atlas.getRegions()[int32_t(texture->getKey())];
        EXPECT_EQ(workPixel(atlas, region.m_x, region.m_y), 0x01010101u * texture->getData()->getLevel0()->m_pixels[0]);
    }
}

TEST_F(TextureAtlasTest, KeyOfAnOptionEntryWraps)
{
    const kz::graphics::MyFitterRect plain(512, 512, nullptr, 0, 0);
    const kz::graphics::MyFitterRect lifted(16, 16, nullptr, 0, 1);
    const kz::graphics::MyFitterRect wrapped(16, 16, nullptr, 0, 256);
    EXPECT_EQ(plain.getKey(), 262144u);
    EXPECT_EQ(lifted.getKey(), 16777216u + 256u);
    EXPECT_EQ(wrapped.getKey(), 256u);
}

TEST_F(TextureAtlasTest, PendingLoadStopsPlacement)
{
    TextureAtlas atlas(256, 256, 2, 1, 0, 0, 0, nullptr);
    Texture* a = hold(atlas::makeLoaded("a", 8, 8, 1));
    Texture* b = hold(atlas::makeLoaded("b", 8, 8, 2));
    Texture* c = hold(atlas::makeLoaded("c", 8, 8, 3));
    for (Texture* texture : {a, b, c})
        atlas.addLoadedTexture(texture, nullptr, 0);
    b->setLoadPending(true);
    EXPECT_FALSE(atlas.placePending(false, false));
    EXPECT_EQ(atlas.getPendingCount(), 2);
    EXPECT_EQ(atlas.getRegionTotal(), 1);
    b->setLoadPending(false);
    EXPECT_FALSE(atlas.placePending(false, false));
    EXPECT_EQ(atlas.getPendingCount(), 0);
    EXPECT_EQ(atlas.getRegionTotal(), 3);
}

// An entry without room in incremental placement packs everything again; what still has no room
// is left out with zeroed regions.
TEST_F(TextureAtlasTest, NoRoomTurnsPlacementIntoARepack)
{
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    Texture* half = hold(atlas::makeLoaded("half", 64, 32, 5));
    atlas.addLoadedTexture(half, nullptr, 0);
    EXPECT_FALSE(atlas.update(false, false));
    EXPECT_EQ(atlas.getRegions()[0].m_width, 64);

    Texture* whole = hold(atlas::makeLoaded("whole", 64, 64, 6));
    atlas.addLoadedTexture(whole, nullptr, 0);
    EXPECT_TRUE(atlas.update(false, false));
    // The larger entry went first and took all the room.
    EXPECT_EQ(half->getKey(), 0u);
    EXPECT_EQ(whole->getKey(), 1u);
    EXPECT_EQ(atlas.getRegions()[0].m_width, 0);
    EXPECT_EQ(atlas.getRegions()[1].m_width, 64);
    EXPECT_EQ(workPixel(atlas, 0, 0), 0x06060606u);
}

// Nothing added: no upload. Entries added to an atlas that has its output: placed, and only the
// changed rectangle, widened to whole 4 x 4 blocks, is uploaded.
TEST_F(TextureAtlasTest, RebuildUploadsTheWidenedChangedRectangle)
{
    TextureAtlas atlas(64, 64, 2, 1, 0, 0x4000, 0, nullptr);
    EXPECT_FALSE(atlas.rebuild(false, false));
    EXPECT_EQ(atlas.getVersion(), 0);
    EXPECT_EQ(atlas.getOutputTexture(), nullptr);

    atlas.addLoadedTexture(hold(atlas::makeLoaded("first", 8, 8, 1)), nullptr, 0);
    EXPECT_FALSE(atlas.rebuild(false, false));
    EXPECT_EQ(atlas.getVersion(), 1);
    Texture* output = atlas.getOutputTexture();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getFlags(), 0x4000u);
    EXPECT_TRUE(m_services.m_backEnd.updates().empty());
    atlas.clearChanged();

    Texture* second = hold(atlas::makeLoaded("second", 10, 6, 7));
    atlas.addLoadedTexture(second, nullptr, 0);
    EXPECT_FALSE(atlas.rebuild(false, false));
    EXPECT_EQ(atlas.getVersion(), 2);
    EXPECT_EQ(atlas.getOutputTexture(), output);
    EXPECT_TRUE(atlas.isChanged());
    const auto& region = atlas.getRegions()[1];
    EXPECT_EQ(workPixel(atlas, region.m_x + 9, region.m_y + 5), 0x07070707u);
    const auto updates = m_services.m_backEnd.updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].m_left, region.m_x & ~3);
    EXPECT_EQ(updates[0].m_top, region.m_y & ~3);
    EXPECT_EQ(updates[0].m_right, (region.m_x + 10 + 3) & ~3);
    EXPECT_EQ(updates[0].m_bottom, (region.m_y + 6 + 3) & ~3);

    EXPECT_FALSE(atlas.rebuild(false, false));
    EXPECT_EQ(m_services.m_backEnd.updates().size(), 1u);
}

TEST_F(TextureAtlasTest, RegionRectsAreInsetTextureCoordinates)
{
    TextureAtlas atlas(1024, 1024, 2, 1, 0, 0, 0, nullptr);
    Texture* sheet = hold(atlas::makeLoaded("sheet", 256, 256, 1));
    auto& region = sheet->getRegions()[0];
    region.m_x = 64;
    region.m_y = 128;
    region.m_width = 32;
    region.m_height = 32;
    atlas.addLoadedTexture(sheet, nullptr, 0);
    atlas.placePending(false, false);
    std::vector<kz::graphics::AtlasRegionRect> rects;
    atlas.getRegionRects(rects, 3.0f);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].m_u, 67.0f / 1024);
    EXPECT_FLOAT_EQ(rects[0].m_v, 131.0f / 1024);
    EXPECT_FLOAT_EQ(rects[0].m_du, 26.0f / 1024);
    EXPECT_FLOAT_EQ(rects[0].m_dv, 26.0f / 1024);
}

// Entries whose pixels the copy would misread are left out, named in a warning; the rest is copied.
TEST_F(TextureAtlasTest, EntriesOfAnotherFormatOrTooFewBytesAreLeftOut)
{
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    Texture* other = hold(atlas::makeLoaded("other-format", 16, 16, 9, 7));
    Texture* shortData = hold(new Texture(kz::graphics::TextureStorageCpu, "short-data", 16, 16, 2, nullptr, 0, 1));
    auto* data = new kz::graphics::TextureDataSW(*shortData);
    std::memset(data->allocateLevel0(16), 9, 16);
    Texture* good = hold(atlas::makeLoaded("good", 16, 16, 3));
    for (Texture* texture : {other, shortData, good})
        atlas.addLoadedTexture(texture, nullptr, 0);

    zvtest::LogCapture log;
    atlas.placePending(false, false);
    const std::string text = log.finish();
    EXPECT_NE(text.find("other-format"), std::string::npos) << text;
    EXPECT_NE(text.find("short-data"), std::string::npos) << text;
    EXPECT_EQ(text.find("good"), std::string::npos) << text;

    EXPECT_EQ(atlas.getRegions()[0].m_width, 0);
    EXPECT_EQ(atlas.getRegions()[1].m_width, 0);
    const auto& placed = atlas.getRegions()[2];
    EXPECT_EQ(placed.m_width, 16);
    EXPECT_EQ(workPixel(atlas, placed.m_x, placed.m_y), 0x03030303u);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_NE(workPixel(atlas, x, y), 0x09090909u) << x << "," << y;
    }
}

// Releasing sources strips each placed entry of its pixels, once they are ready, and gives back
// the atlas's reference; a holder keeps the texture.
TEST_F(TextureAtlasTest, ReleasedSourcesWaitForTheirDataAndLoseIt)
{
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    std::atomic<int> deletedEarly{0};
    Texture* late = hold(new Texture(kz::graphics::TextureStorageCpu, "late", 8, 8, 2, nullptr, 0, 1));
    auto* data = new atlas::LateData(*late, deletedEarly);
    std::memset(data->getLevel0()->m_pixels, 4, data->getMemorySize());
    atlas.addLoadedTexture(late, nullptr, 0);

    std::thread finisher([data] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        data->becomeReady();
    });
    EXPECT_FALSE(atlas.update(true, false));
    finisher.join();
    EXPECT_EQ(deletedEarly, 0);
    EXPECT_EQ(late->getData(), nullptr);
    EXPECT_EQ(late->getReferenceCount(), 1);
    EXPECT_EQ(late->getAtlas(), nullptr);
    EXPECT_EQ(atlas.getEntryCount(), 0);
    EXPECT_EQ(workPixel(atlas, 0, 0), 0x04040404u);
}

// A named entry released to its last holder stays findable; once that holder lets it go, the
// name is free for a new entry.
TEST_F(TextureAtlasTest, NamedEntryLeavesWithItsLastHolder)
{
    m_services.writeTex("n.tex", 4, 4);
    const std::string name = m_services.path("n.tex");
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    Texture* entry = atlas.addTexture(name.c_str(), nullptr, nullptr, 0);
    entry->addRef();
    atlas.update(true, false);
    EXPECT_EQ(entry->getReferenceCount(), 1);
    EXPECT_EQ(atlas.findEntry(name.c_str()), entry);
    EXPECT_EQ(entry->getAtlas(), &atlas);
    entry->release();
    EXPECT_EQ(atlas.findEntry(name.c_str()), nullptr);

    Texture* fresh = atlas.addTexture(name.c_str(), nullptr, nullptr, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getReferenceCount(), 1);
    EXPECT_EQ(fresh->getWidth(), 4);
    atlas.removeTexture(name.c_str());
}

// Once placing with released sources has given a named entry's reference back, emptying or
// dropping the atlas leaves its holder's reference alone.
TEST_F(TextureAtlasTest, ReleasedNamedEntryIsNotReleasedAgain)
{
    m_services.writeTex("r.tex", 4, 4);
    const std::string name = m_services.path("r.tex");
    for (const bool clearFirst : {true, false}) {
        SCOPED_TRACE(clearFirst);
        Texture* entry = nullptr;
        {
            TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
            entry = hold(atlas.addTexture(name.c_str(), nullptr, nullptr, 0));
            entry->addRef();
            atlas.update(true, false);
            ASSERT_EQ(entry->getReferenceCount(), 1);
            if (clearFirst)
                atlas.clear();
        }
        EXPECT_EQ(entry->getReferenceCount(), 1);
        EXPECT_EQ(entry->getAtlas(), nullptr);
    }
}

TEST_F(TextureAtlasTest, MissingImageIsReportedAndTakesNoRoom)
{
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    zvtest::LogCapture log;
    const std::string name = m_services.path("missing.tex");
    Texture* entry = atlas.addTexture(name.c_str(), nullptr, nullptr, 0);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Couldn't find texture atlas image " + name), std::string::npos) << text;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getWidth(), 0);
    EXPECT_FALSE(atlas.update(false, false));
    EXPECT_EQ(atlas.getPendingCount(), 0);
    EXPECT_TRUE(atlas.getPacker().getPlacedRectangles().empty());
    atlas.clear();
}

// Without a back end the output texture has no data, and nothing is uploaded to it.
TEST(TextureAtlasWithoutBackEnd, NoUploadToAnOutputWithoutData)
{
    zvtest::TextureServices services(false);
    kz::graphics::TextureManagerImpl manager(0);
    kz::registerService(&manager, kz::ServiceTextureManager);
    Texture* first = atlas::makeLoaded("first", 8, 8, 1);
    Texture* second = atlas::makeLoaded("second", 8, 8, 2);
    {
        TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
        atlas.addLoadedTexture(first, nullptr, 0);
        atlas.rebuild(false, false);
        ASSERT_NE(atlas.getOutputTexture(), nullptr);
        EXPECT_EQ(atlas.getOutputTexture()->getData(), nullptr);
        atlas.addLoadedTexture(second, nullptr, 0);
        EXPECT_FALSE(atlas.rebuild(false, false));
        EXPECT_TRUE(atlas.isChanged());
        EXPECT_TRUE(services.m_backEnd.updates().empty());
        atlas.clear();
    }
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(first->getAtlas(), nullptr);
    first->release();
    second->release();
}

// Clearing gives back every reference the atlas holds, named and loaded entries alike, and starts
// the region numbers again.
TEST_F(TextureAtlasTest, ClearGivesBackEveryReference)
{
    m_services.writeTex("c.tex", 4, 4);
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    Texture* named = atlas.addTexture(m_services.path("c.tex").c_str(), nullptr, nullptr, 0);
    named->addRef();
    hold(named);
    Texture* loaded = hold(atlas::makeLoaded("l", 8, 8, 1));
    atlas.addLoadedTexture(loaded, nullptr, 0);
    atlas.update(false, false);
    atlas.clear();
    EXPECT_EQ(named->getReferenceCount(), 1);
    EXPECT_EQ(loaded->getReferenceCount(), 1);
    EXPECT_EQ(named->getAtlas(), nullptr);
    EXPECT_EQ(loaded->getAtlas(), nullptr);
    EXPECT_EQ(atlas.getEntryCount(), 0);
    EXPECT_EQ(atlas.getRegions().getCount(), 0);
    int32_t first = -1;
    atlas.addLoadedTexture(loaded, &first, 0);
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(atlas.removeLoadedTexture(loaded));
    EXPECT_FALSE(atlas.removeLoadedTexture(loaded));
    EXPECT_EQ(atlas.getPendingCount(), 0);
    EXPECT_EQ(loaded->getReferenceCount(), 1);
}

// Loads on a pool of workers: placing with waiting, and the atlas's end, wait for all of them.
TEST_F(TextureAtlasTest, LoadsOnWorkersAreWaitedFor)
{
    kz::time::initClock();
    kz::thread::ThreadManager::createInstance();
    {
        std::unique_ptr<kz::thread::WorkManager> pool(kz::thread::WorkManager::create(2));
        kz::registerService(pool.get(), kz::ServiceWorkManager);
        std::vector<std::string> names;
        for (int i = 0; i < 24; ++i)
            names.push_back(m_services.writeTex("w" + std::to_string(i) + ".tex", 8, 8, uint8_t(i + 1)));
        {
            TextureAtlas atlas(128, 128, 2, 1, 0, 0, 0, nullptr);
            for (const std::string& name : names)
                atlas.addTexture(name.c_str(), nullptr, nullptr, 0);
            atlas.update(false, true);
            EXPECT_EQ(atlas.getPendingCount(), 0);
            for (int i = 0; i < 24; ++i) {
                const auto& region = atlas.getRegions()[i];
                EXPECT_EQ(region.m_width, 8);
                EXPECT_EQ(workPixel(atlas, region.m_x, region.m_y), 0x01010101u * uint32_t(i + 1));
            }
            atlas.clear();
            // Added again and dropped with the atlas while loading.
            for (const std::string& name : names)
                atlas.addTexture(name.c_str(), nullptr, nullptr, 0);
        }
        pool->waitUntilIdle();
        kz::unregisterService(kz::ServiceWorkManager);
    }
    kz::thread::ThreadManager::destroyInstance();
}

// An entry whose last reference goes while its load still runs past the deadline (removed, cleared
// or dropped with the atlas) is cut loose and left to its load, which gives that reference back
// when it ends; one whose load has ended goes at once. Either way nothing is touched after it is
// freed (the sanitizer's check) and no reference is left over (the leak check).
TEST_F(TextureAtlasTest, AnEntryLetGoWhileItsLoadRunsIsFreedByTheLoad)
{
    kz::time::initClock();
    kz::thread::ThreadManager::createInstance();
    auto gate = std::make_shared<atlas::LoadGate>();
    ASSERT_TRUE(m_services.m_loaders.registerLoader(new atlas::GatedImageLoader(gate)));
    const std::string name = m_services.writeTex("e.gate", 4, 4);
    enum class LetGo { Removed, Cleared, AtlasEnds };
    for (const LetGo letGo : {LetGo::Removed, LetGo::Cleared, LetGo::AtlasEnds}) {
        for (const bool loadEndsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "let go " << int(letGo) << ", load ends first " << loadEndsFirst);
            gate->m_started = false;
            gate->m_open = false;
            std::unique_ptr<kz::thread::WorkManager> pool(kz::thread::WorkManager::create(1));
            kz::registerService(pool.get(), kz::ServiceWorkManager);
            zvtest::LogCapture log;
            {
                TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
                atlas.setLoadDeadlineMs(20);
                Texture* entry = atlas.addTexture(name.c_str(), nullptr, nullptr, 0);
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->getReferenceCount(), 1);
                gate->m_started.wait(false);
                if (loadEndsFirst) {
                    gate->open();
                    pool->waitUntilIdle();
                    EXPECT_FALSE(entry->isLoadPending());
                    EXPECT_EQ(entry->getWidth(), 4);
                }
                if (letGo == LetGo::Removed) {
                    atlas.removeTexture(name.c_str());
                    EXPECT_EQ(atlas.findEntry(name.c_str()), nullptr);
                    EXPECT_EQ(atlas.getEntryCount(), 0);
                    EXPECT_EQ(atlas.getPendingCount(), 0);
                } else if (letGo == LetGo::Cleared) {
                    atlas.clear();
                    EXPECT_EQ(atlas.getEntryCount(), 0);
                }
            }
            const std::string text = log.finish();
            EXPECT_EQ(text.find("still") != std::string::npos, !loadEndsFirst) << text;
            gate->open();
            pool->waitUntilIdle();
            kz::unregisterService(kz::ServiceWorkManager);
        }
    }
    kz::thread::ThreadManager::destroyInstance();
}

TEST_F(TextureAtlasTest, NewEntriesWaitForTheOutputsReadOfTheWorkPixels)
{
    TextureAtlas atlas(64, 64, 2, 1, 0, 0, 0, nullptr);
    atlas.addLoadedTexture(hold(atlas::makeLoaded("first", 8, 8, 1)), nullptr, 0);
    atlas.rebuild(false, false);
    Texture* output = atlas.getOutputTexture();
    ASSERT_NE(output, nullptr);
    // The output's device data, still being made from the work pixels on a worker.
    kz::graphics::TextureData* made = output->getData();
    output->setData(nullptr);
    delete made;
    std::atomic<int> early{0};
    auto* reading = new atlas::LateData(*output, early);

    atlas.addLoadedTexture(hold(atlas::makeLoaded("second", 10, 6, 7)), nullptr, 0);
    std::atomic<bool> rebuilt{false};
    std::thread row([&] {
        atlas.rebuild(false, false);
        rebuilt = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(rebuilt) << "the second entry was written while the output still read the pixels";
    reading->becomeReady();
    row.join();
    EXPECT_TRUE(rebuilt);
    const auto& region = atlas.getRegions()[1];
    EXPECT_EQ(workPixel(atlas, region.m_x + 9, region.m_y + 5), 0x07070707u);
    EXPECT_EQ(early, 0);
}
