#pragma once

#include <cstdint>

#include "kz/event/kzEvent.h"

namespace kz {

class BaseObject;
class OctreeItem;

// An object entered (type 0) or left (type 1) an octree. Delivered at once, on the calling thread,
// to the listener of that octree; it has no device.
class SceneEvent : public event::Event {
public:
    static constexpr uint32_t kEntered = 0;
    static constexpr uint32_t kLeft = 1;

    SceneEvent(uint32_t type, BaseObject* object) : Event(type, nullptr), m_object(object) {}

    BaseObject* getObject() const { return m_object; }

    BaseObject* m_object;
};

// Declared with BaseObject (kzBaseObject.h): sendSceneEvent(item, type, object).

} // namespace kz
