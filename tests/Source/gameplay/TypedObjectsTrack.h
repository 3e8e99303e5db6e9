#pragma once

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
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
        if (m_terrain != nullptr)
            m_terrain->release();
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
        Entry& entry = newEntry(type, definitionFlags);
        if (child == nullptr)
            return objectOf(entry, at, source, {}, true);
        return objectOf(entry, at, source, {child}, true);
    }
    // A library entry the test may fill (its definition) before making objects of it.
    Entry& newEntry(uint32_t type, uint32_t definitionFlags = 0)
    {
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = type;
        m_entries.back()->gameGroupFlags = definitionFlags;
        return *m_entries.back();
    }
    // An object of the entry at the point holding the children (it takes the caller's references),
    // added as the loader adds one (`fromFileOrEditor`) or as the editor does.
    kz::BaseObject* objectOf(Entry& entry, const kz::Vector3<float>& at, kz::BaseObject* source,
                             const std::vector<kz::BaseObject*>& children, bool fromFileOrEditor)
    {
        auto* made = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        made->setPosition(at);
        for (kz::BaseObject* child : children) {
            made->addChild(child);
            child->release();
        }
        made->updateTransformMatrix();
        auto* data = new TrackObjectData();
        data->entry = &entry;
        made->setGameData(data);
        m_kept.push_back(made);
        made->addRef();
        EXPECT_TRUE(m_track->addObject(made, nullptr, source, fromFileOrEditor, false, false));
        return made;
    }
    // A terrain of the default size filed in the base world, made on first use.
    kz::graphics::engine::TerrainObject* terrain()
    {
        if (m_terrain == nullptr) {
            m_terrain = new kz::graphics::engine::TerrainObject();
            m_track->fileWorldObject(0x7E44A1u, m_terrain, 0);
        }
        return m_terrain;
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
    kz::graphics::engine::TerrainObject* m_terrain = nullptr;
};

} // namespace zvtest
