#pragma once

#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "Source/gameplay/tTrackObjectWalks.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectKinds.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zvtest {

// A track whose objects are dummies with game data of a library type, added to the track as the
// editor and the loader add them; the test keeps its own reference to each.
class TypedObjectsTrack : public testing::Test {
protected:
    using Entry = TrackObjectData::Entry;

    ~TypedObjectsTrack() override
    {
        m_track.reset();
        for (kz::BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // A track object of the library type (with the definition flags) at the point, holding the
    // child when one is given (the object takes the caller's reference to it).
    kz::BaseObject* object(uint32_t type, const kz::Vector3<float>& at, kz::BaseObject* source = nullptr,
                           kz::BaseObject* child = nullptr, uint32_t definitionFlags = 0)
    {
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = type;
        m_entries.back()->gameGroupFlags = definitionFlags;
        auto* made = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        made->setPosition(at);
        made->updateTransformMatrix();
        auto* data = new TrackObjectData();
        data->entry = m_entries.back().get();
        made->setGameData(data);
        if (child != nullptr) {
            made->addChild(child);
            child->release();
        }
        m_kept.push_back(made);
        made->addRef();
        EXPECT_TRUE(m_track->addObject(made, nullptr, source, true, false, false));
        return made;
    }
    void remove(kz::BaseObject* made)
    {
        // The track releases the reference the test handed it, then the test its own.
        m_track->removeObject(made, true, true);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (*it == made) {
                m_kept.erase(it);
                break;
            }
        }
        made->release();
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<kz::BaseObject*> m_kept;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

} // namespace zvtest
