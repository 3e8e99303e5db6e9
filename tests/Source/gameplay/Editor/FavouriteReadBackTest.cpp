// A favourite saved from the editor's selection on the packed sample track, through a user-track
// manager over a scratch store, and read back through the manager: the same members come out.

#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "tests/Source/content/ScratchUserTrackStore.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace favourite_read_back_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

class FavouriteReadBack : public zvtest::SampleTrackEditor {
protected:
    void SetUp() override
    {
        zvtest::SampleTrackEditor::SetUp();
        m_scratchStore.start(*m_game->game, *m_loader, *m_track, m_game->queue());
        m_store = &m_scratchStore.manager();
        m_pool = &m_scratchStore.pool();
    }
    void TearDown() override
    {
        m_scratchStore.stop();
        m_editor->getSelection().clear();
        zvtest::SampleTrackEditor::TearDown();
    }

    // A crate of the sample library added to the track at the point, turned.
    BaseObject* addCrate(const Vec3& at, const kz::Quaternion<float>& turn)
    {
        BaseObject* crate = m_track->createObject(kTypeSampleCrate, 1, true);
        EXPECT_NE(crate, nullptr);
        if (crate == nullptr)
            return nullptr;
        crate->setPosition(at);
        crate->setRotation(turn);
        EXPECT_TRUE(m_track->addAndActivateObject(crate, nullptr, nullptr, true, false));
        return crate;
    }
    static uint32_t kindOf(BaseObject* object)
    {
        const TrackObjectData* data = TrackObjectData::of(object);
        return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
    }

    zvtest::ScratchUserTrackStore m_scratchStore{"favourite-read-back"};
    UserTrackManager* m_store = nullptr;
    kz::thread::WorkManager* m_pool = nullptr;
};

// Two crates of the library, turned apart, saved under category 7 and loaded back through the
// manager: the loaded group holds two crates at the same places about the pivot, with the same
// turns and variations.
TEST_F(FavouriteReadBack, ASavedFavouriteLoadsBackWithTheSameMembers)
{
    zvtest::LogCapture quiet;
    kz::Quaternion<float> turn(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    const std::vector<BaseObject*> originals = {
        addCrate(Vec3(3.0f, 1.0f, 8.0f), kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f)),
        addCrate(Vec3(6.5f, 2.0f, 9.5f), turn),
    };
    ObjectGroupSelection& selection = m_editor->getSelection();
    selection.clear();
    for (BaseObject* original : originals)
        ASSERT_TRUE(original != nullptr && selection.addObject(original));
    selection.updateDerivedData();
    const Vec3 pivot = selection.getPivotPosition();
    selection.setCategory(7);
    selection.save(kz::String("Pair"));
    m_pool->waitUntilIdle();
    m_store->update();

    std::vector<UserObjectGroupInfo> stored;
    m_track->collectFavouriteGroups(11007, stored);
    ASSERT_EQ(stored.size(), 1u);
    // The loader's buffer now holds another group (one crate): the members come from the stored file.
    ObjectGroup other;
    ASSERT_TRUE(other.addObject(addCrate(Vec3(-5.0f, 1.0f, 4.0f), kz::Quaternion<float>())));
    other.updateDerivedData();
    ObjectGroup* previous = m_loader->getSelection();
    m_loader->setSelection(&other);
    const bool otherTooLarge = m_loader->saveObjectGroupToBuffer();
    m_loader->setSelection(previous);
    ASSERT_FALSE(otherTooLarge);
    ObjectGroup loaded;
    m_store->loadObjectGroup(&loaded, stored[0].id);
    const auto& objects = m_loader->getLoadedObjects();
    ASSERT_EQ(objects.getCount(), static_cast<int>(originals.size()));
    ASSERT_EQ(loaded.getCount(), static_cast<int>(originals.size()));
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(i);
        BaseObject* original = originals[i];
        BaseObject* copy = objects[static_cast<int>(i)];
        ASSERT_NE(copy, original);
        EXPECT_EQ(kindOf(copy), kTypeSampleCrate);
        EXPECT_EQ(copy->getVariation(), original->getVariation());
        const Vec3 want = getObjectWorldPosition(original, false) - pivot;
        const Vec3 got = getObjectWorldPosition(copy, false);
        EXPECT_NEAR(got.x, want.x, 1e-4f);
        EXPECT_NEAR(got.y, want.y, 1e-4f);
        EXPECT_NEAR(got.z, want.z, 1e-4f);
        const kz::Quaternion<float>& wantTurn = original->getRotation();
        const kz::Quaternion<float>& gotTurn = copy->getRotation();
        // A turn and its negation are the same turn.
        const float dot =
            wantTurn.x * gotTurn.x + wantTurn.y * gotTurn.y + wantTurn.z * gotTurn.z + wantTurn.w * gotTurn.w;
        EXPECT_NEAR(std::abs(dot), 1.0f, 1e-3f);
        EXPECT_TRUE(loaded.contains(copy));
    }
}

} // namespace favourite_read_back_test
