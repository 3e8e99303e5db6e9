// The editor's simulation switch and its deferred updates on the packed sample track: the frozen
// crates of a selection simulation, supercross keeping them off, switching twice, the pending bits
// carried out in order, and a crate that falls only while the simulation runs; and, on a bare
// track, the forces a selection simulation mutes and gives back.

#include "Source/DelayedOperation/tDOEditorSimulationToggle.h"
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/GameStates/tGameStateEditor.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzForceObject.h"
#include "tests/Source/gameplay/Editor/EditorTestAccess.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace editor_simulation_test {

using kz::BaseObject;

class EditorSimulation : public zvtest::SampleTrackEditor {
protected:
    void SetUp() override
    {
        SampleTrackEditor::SetUp();
        m_game->game->m_pGameState = &m_editorState;
    }
    void TearDown() override
    {
        m_game->game->m_pGameState = nullptr;
        SampleTrackEditor::TearDown();
    }

    // Whether the object or one of its descendants is filed as a dynamic body.
    bool isDynamic(BaseObject* object) const
    {
        if (m_track->getDynamicObjects().contains(object))
            return true;
        for (int32_t i = 0; i < object->getChildrenCount(); ++i)
            if (isDynamic(object->getChild(i)))
                return true;
        return false;
    }
    uint32_t typeOf(const BaseObject* object) const
    {
        const TrackObjectData* data = TrackObjectData::of(object);
        return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
    }
    std::vector<std::string> menuCallsSince(uint32_t from) const
    {
        std::vector<std::string> paths;
        DelayedOperationQueue& rows = m_game->queue();
        for (uint32_t i = from; i < rows.getCount(6); ++i)
            if (const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(6, i)))
                paths.push_back(call->m_path.getData());
        return paths;
    }
    void step(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            m_track->runTickLogic();
            m_track->updateWorld();
            m_game->queue().processAll();
        }
    }

    GameStateEditor m_editorState;
};

// Switching on twice and off twice: the second call of each does nothing.
TEST_F(EditorSimulation, SwitchingTwiceDoesNothingTheSecondTime)
{
    zvtest::LogCapture quiet;
    m_editor->clearPendingFlags();
    m_editor->setSimulation(true, false, false);
    EXPECT_TRUE(m_editor->isSimulationEnabled());
    EXPECT_FALSE(m_track->isPaused());
    EXPECT_TRUE(TrackTestAccess::editorSimulationRunning(*m_track));
    EXPECT_NE(m_editor->getPendingFlags() & Editor::PendingSimulation, 0u);
    m_editor->clearPendingFlags();
    m_editor->setSimulation(true, false, false);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u) << "on again: nothing";

    m_editor->setSimulation(false, false, false);
    EXPECT_FALSE(m_editor->isSimulationEnabled());
    EXPECT_TRUE(m_track->isPaused());
    m_editor->clearPendingFlags();
    m_editor->setSimulation(false, false, false);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u) << "off again: nothing";

    // The menus' switch goes through the delayed operation.
    DOEditorSimulationToggle toggle(true);
    toggle.run();
    EXPECT_TRUE(m_editor->isSimulationEnabled());
    DOEditorSimulationToggle(false).run();
    EXPECT_FALSE(m_editor->isSimulationEnabled());
}

// A selection simulation freezes the other crates and gives them back afterwards; in a supercross
// track they stay frozen.
TEST_F(EditorSimulation, ASelectionSimulationFreezesTheOtherCrates)
{
    struct Case {
        const char* name;
        int32_t gameMode;
        bool othersBack;
    };
    const Case cases[] = {{"race track", 0, true}, {"supercross track", 2, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
        m_track->setGameMode(test.gameMode);
        const std::vector<BaseObject*> all = crates();
        ASSERT_EQ(all.size(), 3u);
        for (BaseObject* crate : all)
            ASSERT_TRUE(isDynamic(crate));
        m_editor->selectObject(all[0]);
        ASSERT_EQ(m_editor->getMode(), Editor::ModeSelection);

        m_editor->setSimulation(true, false, false);
        EXPECT_TRUE(m_editor->isSimulatingSelectionMove());
        EXPECT_EQ(m_editor->getFrozenObjects().getCount(), 2);
        EXPECT_TRUE(isDynamic(all[0])) << "the selected crate moves";
        EXPECT_FALSE(isDynamic(all[1]));
        EXPECT_FALSE(isDynamic(all[2]));

        m_editor->setSimulation(false, true, false);
        EXPECT_EQ(m_editor->getFrozenObjects().getCount(), 0);
        EXPECT_EQ(m_editor->getTemporarilySimulated().getCount(), 0);
        EXPECT_EQ(isDynamic(all[1]), test.othersBack);
        EXPECT_EQ(isDynamic(all[2]), test.othersBack);
        m_editor->setMode(Editor::ModeFree);
    }
}

// A crate lifted into the air falls to the ground while the simulation runs; with it off the
// track stands still and the crate stays where it was put.
TEST_F(EditorSimulation, ALiftedCrateFallsOnlyWhileTheSimulationRuns)
{
    struct Case {
        const char* name;
        bool simulate;
    };
    const Case cases[] = {{"simulation on", true}, {"simulation off", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
        for (int i = 0; i < 400 && m_track->getState() == Track::StateLoadingGraphics; ++i) {
            m_clock.advance(17);
            m_track->runTickLogic();
        }
        m_editor->setSimulation(test.simulate, false, false);
        BaseObject* crate = crates().front();
        const float ground = getObjectWorldPosition(crate, false).y;
        kz::Vector3<float> lifted = crate->getPosition();
        lifted.y += 4.0f;
        m_track->applyObjectTransform(crate, lifted, crate->getRotation(), crate->getScale());
        m_track->refreshObjectPhysics(crate);
        const float put = getObjectWorldPosition(crate, false).y;
        ASSERT_NEAR(put, ground + 4.0f, 0.01f);
        for (int i = 0; i < 240; ++i) {
            m_clock.advance(17);
            step(1);
            m_editor->tick();
        }
        const float height = getObjectWorldPosition(crate, false).y;
        if (test.simulate)
            EXPECT_NEAR(height, ground, 0.5f) << "fell and came to rest";
        else
            EXPECT_NEAR(height, put, 0.01f) << "stays where it was put";
        m_editor->setSimulation(false, false, false);
    }
}

// The pending bits are carried out in their order at the next flush and the word is emptied: the
// swapped first and last checkpoints take the start and finish types; two refusals of a full
// group show one warning.
TEST_F(EditorSimulation, PendingBitsAreCarriedOutInOrderAtTheFlush)
{
    zvtest::LogCapture quiet;
    std::vector<Checkpoint*> order;
    for (Checkpoint* checkpoint : m_track->getCheckpoints())
        order.push_back(checkpoint);
    ASSERT_EQ(order.size(), 3u);
    BaseObject* first = order.front()->m_object;
    BaseObject* last = order.back()->m_object;
    const kz::Vector3<float> at = first->getPosition();
    m_track->applyObjectTransform(first, last->getPosition(), first->getRotation(), first->getScale());
    m_track->applyObjectTransform(last, at, last->getRotation(), last->getScale());
    // Placed on the lines where they now stand, as a move in the editor places them.
    ASSERT_TRUE(m_track->placeCheckpointByObject(first, Track::kPlaceAll, false));
    ASSERT_TRUE(m_track->placeCheckpointByObject(last, Track::kPlaceAll, false));

    const uint32_t before = m_game->queue().getCount(6);
    m_editor->clearPendingFlags();
    m_editor->addPendingFlags(Editor::PendingCheckpointOrder | Editor::PendingGroupFull | Editor::PendingCameraType);
    m_editor->addPendingFlags(Editor::PendingGroupFull);
    m_editor->applyPendingFlags(false);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);

    std::vector<uint32_t> types;
    std::vector<float> along;
    for (const Checkpoint* checkpoint : m_track->getCheckpoints()) {
        types.push_back(typeOf(checkpoint->m_object));
        along.push_back(checkpoint->m_object->getPosition().x);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{Track::kTypeCheckpointStart, Track::kTypeCheckpointMiddle,
                                            Track::kTypeCheckpointFinish}));
    ASSERT_EQ(along.size(), 3u);
    EXPECT_LT(along.front(), along.back()) << "in line order again";
    EXPECT_EQ(menuCallsSince(before), (std::vector<std::string>{"MenuManager.execute.setCameraType",
                                                                "MenuManager.execute.editorWarningMessage"}));
}

} // namespace editor_simulation_test

namespace editor_simulation_test {

// Force objects on a bare track: a selection simulation mutes the forces of its members and of the
// children of a selected glue container, and gives each its amount back afterwards, with the
// marker and the bodies brought up to date; forces outside the selection keep pushing.
class EditorSimulationForces : public zvtest::ObjectGroupTrack {
protected:
    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        GameUtils::initObjectKeys();
        m_game->game->m_pGameState = &m_editorState;
    }
    void TearDown() override
    {
        m_game->game->m_pGameState = nullptr;
        ObjectGroupTrack::TearDown();
    }
    // A force object's model: holder [marker parent [marker], force].
    static BaseObject* forceModel()
    {
        BaseObject* holder = new kz::graphics::engine::DummyObject();
        auto* markerParent = new kz::graphics::engine::DummyObject();
        auto* marker = new kz::graphics::engine::DummyObject();
        markerParent->addChild(marker);
        marker->release();
        holder->addChild(markerParent);
        markerParent->release();
        auto* force = new kz::physics::ForceObject();
        holder->addChild(force);
        force->release();
        return holder;
    }
    ForceObjectRecord* forceAt(const Vec3& at, float amount)
    {
        BaseObject* made = object(librarytypes::kForceObject, at, nullptr, forceModel());
        ForceObjectRecord* record = m_track->getForceObjectManager()->findForce(made);
        EXPECT_NE(record, nullptr);
        if (record != nullptr)
            record->setAmount(amount, true);
        return record;
    }
    static BaseObject* marker(const ForceObjectRecord& record)
    {
        return record.getForce()->getParent()->getChild(0)->getChild(0);
    }

    GameStateEditor m_editorState;
};

TEST_F(EditorSimulationForces, ASelectionSimulationMutesItsForcesAndGivesThemBack)
{
    zvtest::LogCapture quiet;
    ForceObjectRecord* selected = forceAt(Vec3(0, 0, 0), 7.0f);
    ForceObjectRecord* outside = forceAt(Vec3(20, 0, 0), 5.0f);
    ASSERT_NE(selected, nullptr);
    ASSERT_NE(outside, nullptr);
    // A glue container one of whose members carries a force.
    ForceObjectRecord* glued = forceAt(Vec3(-20, 0, 0), 3.0f);
    ASSERT_NE(glued, nullptr);
    BaseObject* container = glueObject(Vec3(-20, 0, 0));
    // Its group, as a track added with its glue registers it.
    m_track->getGlueGroupManager()->onObjectAdded(container, nullptr);
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(container);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->addMember(glued->getObject()));
    ASSERT_EQ(glued->getObject()->getParent(), container);
    const kz::Vector3<float> markerScale = marker(*selected)->getScale();

    ASSERT_TRUE(m_editor->getSelection().addObject(selected->getObject()));
    ASSERT_TRUE(m_editor->getSelection().addObject(container));
    m_editor->setMode(Editor::ModeSelection);
    m_editor->setSimulation(true, false, false);
    ASSERT_TRUE(m_editor->isSimulationEnabled());
    EXPECT_EQ(selected->getAmount(), 0.0f);
    EXPECT_EQ(glued->getAmount(), 0.0f) << "the glued child's force is muted too";
    EXPECT_EQ(outside->getAmount(), 5.0f) << "not in the selection";
    EXPECT_EQ(EditorTestAccess::mutedForceCount(*m_editor), 2);
    EXPECT_EQ(marker(*selected)->getScale(), markerScale) << "muted without the marker update";

    // Switching off gives the amounts back with the marker update: a marker disturbed meanwhile is
    // scaled to its amount again.
    marker(*selected)->setScale(kz::Vector3<float>(1.0f, 1.0f, 1.0f));
    m_editor->setSimulation(false, false, false);
    EXPECT_EQ(selected->getAmount(), 7.0f);
    EXPECT_EQ(glued->getAmount(), 3.0f);
    EXPECT_EQ(outside->getAmount(), 5.0f);
    EXPECT_EQ(EditorTestAccess::mutedForceCount(*m_editor), 0);
    EXPECT_EQ(marker(*selected)->getScale(), markerScale);
    m_editor->getSelection().clear();
    m_editor->setMode(Editor::ModeFree);
}

} // namespace editor_simulation_test
