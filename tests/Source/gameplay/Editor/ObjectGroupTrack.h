#pragma once

// A headless track over a small library (crates, checkpoint gates of kind 21, driving-line points,
// area selectors and glue objects), with the game's delayed operations and an editor.

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/tGameBase.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"

#include <memory>

namespace zvtest {

class ObjectGroupTrack : public TypedObjectsTrack {
protected:
    using Vec3 = kz::Vector3<float>;
    static constexpr uint32_t kTypeCrate = 0x0C8A7E01u;

    void SetUp() override
    {
        m_game = std::make_unique<StartedGame>(*m_track);
        m_editor = std::make_unique<Editor>();
        m_game->game->m_pEditor = m_editor.get();
    }
    void TearDown() override
    {
        m_game->game->m_pEditor = nullptr;
        m_editor.reset();
        m_game.reset();
    }

    kz::BaseObject* crate(const Vec3& at = Vec3()) { return object(kTypeCrate, at); }
    kz::BaseObject* checkpoint(const Vec3& at = Vec3())
    {
        return object(Track::kTypeCheckpointMiddle, at, nullptr, nullptr, Track::kCheckpointGroup);
    }
    kz::BaseObject* linePoint(const Vec3& at) { return object(librarytypes::kDrivingLinePoint, at); }
    kz::BaseObject* areaSelector(const Vec3& at = Vec3()) { return object(librarytypes::kAreaSelector, at); }
    kz::BaseObject* glueObject(const Vec3& at = Vec3()) { return object(librarytypes::kGlueObject, at); }
    kz::BaseObject* supercrossOnly(const Vec3& at = Vec3())
    {
        return object(kTypeCrate, at, nullptr, nullptr, ObjectGroup::kDefinitionSupercrossOnly);
    }

    // Stages a move of the member to the point.
    static void stageMove(ObjectGroup& group, kz::BaseObject* member, const Vec3& to)
    {
        ObjectModification* record = group.stageModification(member);
        ASSERT_NE(record, nullptr);
        record->setPosition(to);
    }

    DelayedOperationQueue& queue() const { return m_game->queue(); }
    // The deferred commit queued on the main thread's first row, or null.
    const DOObjectModify* queuedModify() const
    {
        if (queue().getCount(0) != 1)
            return nullptr;
        return dynamic_cast<const DOObjectModify*>(queue().getOperation(0, 0));
    }

    std::unique_ptr<StartedGame> m_game;
    std::unique_ptr<Editor> m_editor;
};

} // namespace zvtest
