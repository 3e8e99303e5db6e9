#pragma once

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/mp/kzObjectCollection.h"
#include "kz/mp/kzRemoteObject.h"

namespace kz::mp {

// A remote object that is itself a scene object (graphics kind OBJECT_TYPE_REMOTE_DUMMY): it
// takes the place of a simulated body of another peer's object and is moved by the states
// received for that body.
class RemoteDummyObject : public RemoteObject, public graphics::engine::DummyObject {
public:
    RemoteDummyObject();
    ~RemoteDummyObject() override;

    // The dummy's own position and rotation become the current state; no interpolation delay.
    void init(uint32_t tick) override;
    // The dummy is placed at the displayed state.
    void applyState() override;

    using RemoteObject::reset;
    using RemoteObject::update;

    // Puts dummy in the place of object in its tree (see replaceInSceneTree).
    static void replaceSceneObject(BaseObject* object, RemoteDummyObject* dummy);
    // Replaces every object of the type and sub-type below root by a new dummy,
    // appended to the list; the trees hold the dummies.
    static void replacePhysicsObjects(BaseObject* root, uint8_t type, uint8_t subType,
                                      ObjectCollection<RemoteDummyObject*>& list);
};

} // namespace kz::mp
