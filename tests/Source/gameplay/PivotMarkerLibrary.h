/*
 * Builds a small object collection of dummy prototypes and publishes it as the object collection
 * service from construction to destruction. Each type id gets its own entry, whose prototype is a
 * dummy with one child, and code that asks the service for such an id finds that entry.
 */
#pragma once

#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zvtest {

// The process's object library while it lives, making the physics connections' pivot markers and
// their limit icons: each a dummy holding one part. A fixture holding it releases its track first.
class PivotMarkerLibrary {
public:
    PivotMarkerLibrary()
    {
        std::vector<uint32_t> types = {librarytypes::kConnectionTarget0, librarytypes::kConnectionTarget1,
                                       librarytypes::kLinearLimitBar};
        for (const uint32_t arc : {0x98E888D8u, 0xC954A047u, 0x5108030Eu, 0x9EED354Bu, 0x0799C662u})
            types.push_back(arc);
        for (const uint32_t type : types) {
            m_entries.push_back(std::make_unique<TrackObjectData::Entry>());
            TrackObjectData::Entry& entry = *m_entries.back();
            entry.m_id = type;
            auto* prototype = new kz::graphics::engine::DummyObject();
            auto* part = new kz::graphics::engine::DummyObject();
            prototype->addChild(part);
            // The parent keeps its own reference to the part, so the creating one is dropped here;
            // the prototype's creating reference is instead adopted by the entry.
            part->release();
            entry.m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
            m_library.registerEntry(&entry);
        }
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    ~PivotMarkerLibrary() { kz::unregisterService(kz::ServiceObjectCollection); }
    PivotMarkerLibrary(const PivotMarkerLibrary&) = delete;
    PivotMarkerLibrary& operator=(const PivotMarkerLibrary&) = delete;

private:
    kz::graphics::engine::ObjectCollection m_library;
    // The library is given raw entry addresses, so each entry has its own allocation and stays in
    // place when the vector grows.
    std::vector<std::unique_ptr<TrackObjectData::Entry>> m_entries;
};

} // namespace zvtest
