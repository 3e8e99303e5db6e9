/*
 * Swaps simulated bodies in a scene tree for dummies that follow received states.
 * replacePhysicsObjects creates the dummies and hands them out through a list; after init, the
 * displayed state reaches the scene through applyState.
 */
#include "kz/mp/kzRemoteDummyObject.h"

#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/mp/kzSceneReplacement.h"

#include <memory>

namespace kz::mp {

RemoteDummyObject::RemoteDummyObject() : RemoteObject(TypeRemote), DummyObject(OBJECT_TYPE_REMOTE_DUMMY) {}

RemoteDummyObject::~RemoteDummyObject() = default;

void RemoteDummyObject::init(uint32_t tick)
{
    m_currentState.m_position = BaseObject::getPosition();
    m_currentState.m_rotation = BaseObject::getRotation();
    m_settings.setOption(Settings::OptionInterpolationDelay, 0);
    // Pose and delay option must be set first: the base init copies m_currentState into the ring
    // as the starting entry.
    RemoteObject::init(tick);
}

void RemoteDummyObject::applyState()
{
    setPosition(m_currentState.m_position);
    setRotation(m_currentState.m_rotation);
    updateTransformMatrix();
}

void RemoteDummyObject::replaceSceneObject(BaseObject* object, RemoteDummyObject* dummy)
{
    replaceInSceneTree(object, dummy);
}

void RemoteDummyObject::replacePhysicsObjects(BaseObject* root, uint8_t type, uint8_t subType,
                                              ObjectCollection<RemoteDummyObject*>& list)
{
    if (root == nullptr)
        return;
    auto found = std::make_unique<ObjectList>();
    root->collectObjectsOfKind(*found, type, subType, false, OBJECT_VARIATION_ALL);
    // The matches are gathered before the first swap, so the tree changes made here do not disturb
    // the search; root itself stays.
    for (int32_t i = 0; i < found->getCount(); ++i) {
        if ((*found)[i] == root)
            continue;
        auto* dummy = new RemoteDummyObject();
        replaceSceneObject((*found)[i], dummy);
        list.add(dummy);
    }
}

} // namespace kz::mp
