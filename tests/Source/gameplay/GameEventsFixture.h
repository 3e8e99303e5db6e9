#pragma once

// A headless track whose trigger system makes the game's own nodes of every family, with objects
// placed and activated as the editor places them, the row of queued object changes and the frame
// step that runs it.

#include <cstdint>

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

namespace triggertest {

class GameEventsTest : public TriggerSystemTest {
protected:
    GameEventsTest()
    {
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = new TriggerSystemManager(*m_track);
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }

    // A placed object of the definition, holding the child when one is given (the object takes
    // the caller's reference to it).
    kz::BaseObject* placed(uint32_t flags, uint32_t id, kz::BaseObject* child = nullptr)
    {
        kz::BaseObject* made = object(flags, id);
        if (child != nullptr) {
            made->addChild(child);
            child->release();
        }
        made->updateTransformMatrix();
        made->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return made;
    }
    template <typename E>
    E& newEvent(uint32_t id)
    {
        auto* event = dynamic_cast<E*>(manager().findEvent(placed(kEventFlags, id)));
        EXPECT_NE(event, nullptr);
        return *event;
    }
    uint32_t queued() const { return m_game->queue().getCount(TriggerSystem::Event::kObjectChangeRow); }
    // Between frames: row 0 runs and the pending table empties.
    void frame() { m_game->game->prepareTick(false); }
    // The manager after a track reset: every node restarts.
    void restartAll(bool fromCheckpoint)
    {
        manager().clearRestoreFlags();
        manager().restart(fromCheckpoint);
    }
};

} // namespace triggertest
