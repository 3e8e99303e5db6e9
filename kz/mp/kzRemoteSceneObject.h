#pragma once

#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/mp/kzRemoteCompositeObject.h"

namespace kz::mp {

// The stand-in of another peer's networked scene object: a scene object (its scene part) that
// takes the place of the replicated tree's root, with the remote dummies below it as members. The
// root state moves the scene part, the member states move the dummies relative to their parents.
class RemoteSceneObject : public RemoteCompositeObject, public graphics::engine::SceneObject {
public:
    RemoteSceneObject();
    ~RemoteSceneObject() override;

    // Lists the remote dummies of the scene part's tree as members (a dummy inside another is
    // moved by it and is left out, as the sending peer leaves out a body inside another) and
    // starts from the scene part's position and rotation.
    void init(uint32_t tick) override;
    // The scene part moves to the displayed root state, then every member.
    void applyState() override;

    using RemoteCompositeObject::reset;
    using RemoteCompositeObject::update;

    // Puts remote's scene part in the place of object in its tree (see replaceInSceneTree).
    static void replaceSceneObject(BaseObject* object, RemoteSceneObject* remote);

protected:
    // The dummies belong to the scene tree: only the list is emptied.
    void releaseMembers() override;
};

} // namespace kz::mp
