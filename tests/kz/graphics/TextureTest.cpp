/*
 * Covers the texture object itself: its defaults, size rules, alpha answer, data requests, linked
 * texture, destruction order and region array. Small doubles stand in for back-end data, manager
 * and load handler. The data and manager doubles write to one shared event log, so a test can
 * compare the order of calls across several textures, while the handler keeps a list of requests.
 * Textures are reference counted and are let go with release, which destroys them when the last
 * reference goes.
 */
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include "tests/support/GraphicsDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kz::graphics::Texture;
using kz::graphics::TextureRegion;
using kz::graphics::TextureRegionArray;

using EventLog = std::vector<std::string>;

// Back-end data that reports its destruction and answers hasAlpha as told.
class RecordingData : public kz::graphics::TextureData {
public:
    // The log is held by reference and written to in the destructor, so it must outlive the
    // texture that owns this data. The tests declare it first for that reason.
    RecordingData(EventLog& events, std::string name, bool alpha = false)
        : m_events(events), m_name(std::move(name)), m_alpha(alpha)
    {
    }
    ~RecordingData() override { m_events.push_back("data " + m_name + " deleted"); }
    kz::graphics::TextureLevel* getLevel0() override { return nullptr; }
    kz::graphics::TexturePalette* getPalette() override { return nullptr; }
    void setPalette(kz::graphics::TexturePalette*) override {}
    bool hasAlpha() const override { return m_alpha; }
    uint8_t* lockLevel(int32_t, uint32_t*, uint32_t) override { return nullptr; }
    void unlockLevel(int32_t) override {}

private:
    EventLog& m_events;
    std::string m_name;
    bool m_alpha;
};

// Logs the moment a texture leaves its manager. Sharing the log with RecordingData shows whether
// that comes before or after the data is deleted.
class RecordingManager : public zvtest::IdleTextureManager {
public:
    explicit RecordingManager(EventLog& events) : m_events(events) {}
    void removeTexture(Texture* texture) override
    {
        // The name is read during the texture's destruction, so it must still be valid at this
        // point.
        m_events.push_back("manager removes " + std::string(texture->getName().getData()));
        // Cuts the texture's link to the manager as part of the removal.
        texture->setManager(nullptr);
    }

private:
    EventLog& m_events;
};

// Notes what it is asked for and loads nothing, so a texture stays without data even after a
// request to wait.
class RecordingHandler : public kz::graphics::TextureDataLoadCallbackHandler {
public:
    void onTextureDataLoaded(Texture*) override {}
    void requestData(Texture* texture, bool wait) override { m_requests.push_back({texture, wait}); }

    struct Request {
        // Kept only to compare addresses; it holds no reference, so it must not be followed once
        // the texture is released.
        Texture* texture;
        bool wait;
    };
    std::vector<Request> m_requests;
};

TEST(Texture, NewTextureDefaults)
{
    RecordingHandler handler;
    // This constructor takes neither type nor depth, and the checks below expect type 2 and depth
    // 1. The width is larger than 16 bits hold, to show what the default region makes of it.
    Texture* texture = new Texture(1, "sky", 70000, 64, 7, &handler, 0x100, 3);
    EXPECT_EQ(texture->getReferenceCount(), 1);
    EXPECT_EQ(texture->getType(), 2);
    EXPECT_EQ(texture->getDepth(), 1);
    EXPECT_EQ(texture->getStorage(), 1);
    EXPECT_EQ(texture->getFlags(), 0x100u);
    EXPECT_STREQ(texture->getName().getData(), "sky");
    EXPECT_EQ(texture->getLevelCount(), 3);
    EXPECT_EQ(texture->getLoadHandler(), &handler);
    EXPECT_EQ(texture->getData(), nullptr);
    EXPECT_EQ(texture->getLinkedTexture(), nullptr);
    EXPECT_EQ(texture->getAtlas(), nullptr);
    EXPECT_EQ(texture->getKey(), 0u);
    EXPECT_EQ(texture->getPackerOption(), 0);
    // Having a load handler does not by itself mark a load as pending; nothing has been requested
    // yet.
    EXPECT_FALSE(texture->isLoadPending());

    // One region of the full size, cut to 16 bits.
    EXPECT_EQ(texture->getRegionCount(), 1u);
    ASSERT_EQ(texture->getRegions().getCount(), 1);
    const TextureRegion& region = texture->getRegions()[0];
    EXPECT_EQ(region.m_x, 0);
    EXPECT_EQ(region.m_y, 0);
    // 70000 & 0xFFFF is 4464: the region wraps instead of stopping at 65535.
    EXPECT_EQ(region.m_width, 70000 & 0xFFFF);
    EXPECT_EQ(region.m_height, 64);
    EXPECT_EQ(region.m_id, 0);

    // Compared as raw memory, so this fixes the layout of the sampling state as well as its
    // values; moving a field breaks the test.
    const uint8_t defaultSampling[8] = {1, 0, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&texture->getSamplingState(), defaultSampling, 8), 0);
    texture->release();
}

TEST(Texture, TypeDecidesDepthAndExtent)
{
    // Every row is built 16 x 16 x 7 and then set to 64 x 32 x 4. The constructor forces depth 1
    // for type 2 alone and keeps 7 for the others, whereas setExtent reduces each type to the
    // dimensions it uses.
    const struct {
        int32_t type;
        int32_t constructedDepth;
        int32_t extentHeight;
        int32_t extentDepth;
    } cases[] = {
        {0, 7, 1, 1},
        {1, 7, 1, 1},
        {2, 1, 32, 1},
        {3, 7, 32, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Texture* texture = new Texture(1, "", c.type, 16, 16, 7, 2, nullptr, 0, 1);
        EXPECT_EQ(texture->getType(), c.type);
        EXPECT_EQ(texture->getDepth(), c.constructedDepth);

        // For types 0 and 1 the height of 32 and depth of 4 are dropped to 1, type 2 drops just
        // the depth, and type 3 keeps all three.
        texture->setExtent(64, 32, 4);
        EXPECT_EQ(texture->getWidth(), 64);
        EXPECT_EQ(texture->getHeight(), c.extentHeight);
        EXPECT_EQ(texture->getDepth(), c.extentDepth);

        // setSize does not look at the type: height 8 is stored even for types 0 and 1, and depth
        // goes back to 1 even for type 3.
        texture->setSize(8, 8);
        EXPECT_EQ(texture->getHeight(), 8);
        EXPECT_EQ(texture->getDepth(), 1);
        texture->release();
    }
}

TEST(Texture, HasAlphaFromFormatOrData)
{
    for (uint32_t format = 0; format <= 41; ++format) {
        SCOPED_TRACE(format);
        Texture* texture = new Texture(1, "", 4, 4, format, nullptr, 0, 1);
        // Without data the answer depends on the format number alone, and these six are the ones
        // that count as having alpha.
        const bool expected = format == 2 || format == 4 || format == 6 || format == 7 || format == 10 || format == 17;
        EXPECT_EQ(texture->hasAlpha(), expected);
        texture->release();
    }

    // With data the data answers, whatever the format says.
    EventLog events;
    // Format 3 gives false in the loop above, so a true answer here can only come from the data.
    Texture* withAlpha = new Texture(1, "", 4, 4, 3, nullptr, 0, 1);
    withAlpha->setData(new RecordingData(events, "a", true));
    EXPECT_TRUE(withAlpha->hasAlpha());
    withAlpha->release();

    Texture* software = new Texture(1, "", 4, 4, 2, nullptr, 0, 1);
    // The pointer is not kept, yet format 2 without data would answer true. The false below shows
    // that constructing the data on the texture is enough to attach it.
    new kz::graphics::TextureDataSW(*software);
    EXPECT_FALSE(software->hasAlpha());
    software->release();
}

TEST(Texture, WaitForDataAsksTheLoadHandler)
{
    RecordingHandler handler;
    Texture* managed = new Texture(0, "rock.tex", 4, 4, 2, &handler, 0, 1);
    // Both calls reach the handler, each with its own flag. The first is not remembered in a way
    // that would swallow the second.
    managed->waitForData(true);
    managed->waitForData(false);
    ASSERT_EQ(handler.m_requests.size(), 2u);
    EXPECT_EQ(handler.m_requests[0].texture, managed);
    EXPECT_TRUE(handler.m_requests[0].wait);
    EXPECT_FALSE(handler.m_requests[1].wait);
    managed->release();

    // With a null handler the call must simply return, even when told to wait.
    Texture* own = new Texture(1, "", 4, 4, 2, nullptr, 0, 1);
    own->waitForData(true); // nothing to ask
    EXPECT_EQ(own->getData(), nullptr);
    own->release();
}

TEST(Texture, LinkedTextureIsCounted)
{
    EventLog events;
    RecordingManager manager(events);
    Texture* owner = new Texture(1, "owner", 4, 4, 2, nullptr, 0, 1);
    Texture* first = new Texture(1, "first", 4, 4, 2, nullptr, 0, 1);
    Texture* second = new Texture(1, "second", 4, 4, 2, nullptr, 0, 1);
    first->setManager(&manager);
    second->setManager(&manager);

    owner->setLinkedTexture(first);
    EXPECT_EQ(first->getReferenceCount(), 2);
    // The creator's reference goes, leaving the link as the only thing that keeps this texture
    // alive. That makes the next step a real test: releasing the old link before retaining the new
    // one would bring the count to 0 and log a removal.
    first->release();
    // Linking the same texture again must not drop it on the way.
    owner->setLinkedTexture(first);
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_TRUE(events.empty());

    // Replacing the link drops the last reference to the first texture, which is destroyed at once
    // and so leaves its manager.
    owner->setLinkedTexture(second);
    second->release();
    EXPECT_EQ(events, EventLog{"manager removes first"});
    EXPECT_EQ(owner->getLinkedTexture(), second);
    EXPECT_EQ(second->getReferenceCount(), 1);

    // Null clears the link and releases what it held, here again the last reference.
    owner->setLinkedTexture(nullptr);
    EXPECT_EQ(events, (EventLog{"manager removes first", "manager removes second"}));
    owner->release();
}

TEST(Texture, DestructionReleasesLinkLeavesManagerThenDeletesData)
{
    EventLog events;
    RecordingManager manager(events);
    // Both textures get a manager and data, so each destruction logs two events and their
    // interleaving can be checked.
    Texture* linked = new Texture(1, "linked", 4, 4, 2, nullptr, 0, 1);
    linked->setManager(&manager);
    linked->setData(new RecordingData(events, "linked"));

    Texture* texture = new Texture(0, "main", 4, 4, 2, nullptr, 0, 1);
    texture->setManager(&manager);
    texture->setData(new RecordingData(events, "main"));
    texture->setLinkedTexture(linked);
    // From here only the link holds this texture, so it must go when its owner does.
    linked->release();
    EXPECT_TRUE(events.empty());

    texture->release();
    // The linked texture is destroyed completely before its owner leaves the manager, and in both
    // cases the manager is told while the data still exists.
    EXPECT_EQ(events, (EventLog{"manager removes linked", "data linked deleted", "manager removes main",
                                "data main deleted"}));
}

TEST(TextureRegionArray, ResizeKeepsEntriesFromFirst)
{
    // The array starts with ids 1, 2, 3. Entries from the given first index move to the front, and
    // places beyond the old end are zero: a count of 4 from index 2 keeps only the 3 and adds
    // three empty entries.
    const struct {
        int32_t count;
        int32_t first;
        std::vector<uint8_t> ids;
    } cases[] = {
        {5, 0, {1, 2, 3, 0, 0}},
        {2, 0, {1, 2}},
        {2, 1, {2, 3}},
        {4, 2, {3, 0, 0, 0}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " from " << c.first);
        TextureRegionArray regions;
        ASSERT_TRUE(regions.resize(3, 0));
        for (int32_t i = 0; i < 3; ++i)
            regions[i].m_id = uint8_t(i + 1);
        ASSERT_TRUE(regions.resize(c.count, c.first));
        EXPECT_TRUE(regions.isOwned());
        ASSERT_EQ(regions.getCount(), c.count);
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(regions[i].m_id, c.ids[size_t(i)]) << i;
    }
}

TEST(TextureRegionArray, ResizeRefusalsLeaveTheArray)
{
    const struct {
        int32_t count;
        // Refused are a negative count, a negative first index, and a first index at or past the
        // end: with three entries, 2 is the last one allowed.
        int32_t first;
    } refused[] = {{-1, 0}, {2, -1}, {2, 3}, {2, 7}};
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << c.count << " from " << c.first);
        TextureRegionArray regions;
        ASSERT_TRUE(regions.resize(3, 0));
        regions[2].m_id = 9;
        // Equal pointers afterwards show that a refused resize does not even reallocate, so entry
        // pointers held by a caller stay valid.
        const TextureRegion* before = regions.getEntries();
        EXPECT_FALSE(regions.resize(c.count, c.first));
        EXPECT_EQ(regions.getCount(), 3);
        EXPECT_EQ(regions.getEntries(), before);
        EXPECT_EQ(regions[2].m_id, 9);
    }

    // An empty array takes any first index.
    TextureRegionArray empty;
    ASSERT_TRUE(empty.resize(0, 0));
    EXPECT_TRUE(empty.resize(2, 5));
    EXPECT_EQ(empty.getCount(), 2);
    EXPECT_EQ(empty[1].m_id, 0);
}

TEST(TextureRegionArray, BorrowedEntriesAreCopiedBeforeTheyChange)
{
    TextureRegion shared[2] = {};
    shared[0].m_id = 4;
    shared[1].m_id = 5;
    {
        TextureRegionArray regions;
        // Borrowing only points at the caller's entries, so these have to live as long as the
        // array uses them.
        regions.borrow(shared, 2);
        EXPECT_FALSE(regions.isOwned());
        // Same count, but borrowed: the array makes its own copy.
        ASSERT_TRUE(regions.resize(2, 0));
        EXPECT_TRUE(regions.isOwned());
        EXPECT_NE(regions.getEntries(), shared);
        regions[0].m_id = 40;
        // The second entry shows that the copy took over the contents and did not start from
        // zeros.
        EXPECT_EQ(regions[1].m_id, 5);
    }
    // Checked after the array is gone: neither the write of 40 nor the destruction touched the
    // lender's entries.
    EXPECT_EQ(shared[0].m_id, 4);
}

TEST(Texture, RegionCountResizesTheRegions)
{
    Texture* texture = new Texture(1, "", 32, 16, 2, nullptr, 0, 1);
    ASSERT_TRUE(texture->setRegionCount(3));
    EXPECT_EQ(texture->getRegionCount(), 3u);
    ASSERT_EQ(texture->getRegions().getCount(), 3);
    // Growing keeps the full-size region made by the constructor; the added ones are zero and must
    // be filled in by the caller.
    EXPECT_EQ(texture->getRegions()[0].m_width, 32);
    EXPECT_EQ(texture->getRegions()[2].m_width, 0);

    // A count the array cannot hold leaves count and regions as they were.
    EXPECT_FALSE(texture->setRegionCount(uint32_t(std::numeric_limits<int32_t>::max()) + 1));
    // The count asked for was 2147483648, one more than a signed 32-bit count can hold. The stored
    // count may change only once the array has been resized, or the two would disagree.
    EXPECT_EQ(texture->getRegionCount(), 3u);
    EXPECT_EQ(texture->getRegions().getCount(), 3);
    texture->release();
}

} // namespace
