/*
 * Drives a scene object and the remote dummies below it from one received composite state. init
 * gathers the dummies as members, so bodies have to be replaced by dummies before it runs;
 * afterwards update advances root and members, and applyState writes them to the scene.
 */
#include "kz/mp/kzRemoteSceneObject.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzSceneReplacement.h"

#include <memory>

namespace kz::mp {

namespace {

bool isRemoteDummy(const BaseObject* object)
{
    return dynamic_cast<const RemoteDummyObject*>(object) != nullptr;
}

// True when a remote dummy lies between the object and the top of the scene part's tree.
bool insideRemoteDummy(const BaseObject* object, const BaseObject* top)
{
    for (const BaseObject* up = object->getParent(); up != nullptr && up != top; up = up->getParent())
        if (isRemoteDummy(up))
            return true;
    return false;
}

} // namespace

RemoteSceneObject::RemoteSceneObject() = default;

// The list has to be emptied here, because the base destructor deletes each member still listed,
// while these dummies are held by the scene tree.
RemoteSceneObject::~RemoteSceneObject()
{
    // The dummies belong to the scene tree, not to the composite's list.
    clear();
}

void RemoteSceneObject::releaseMembers() {}

void RemoteSceneObject::init(uint32_t tick)
{
    KZ_LOG_INFO("Initializing scene object %u for tick %u\n", getId(), tick);
    m_range = Vector3<float>(100.0f, 100.0f, 100.0f);
    m_settings.setOption(Settings::OptionInterpolationDelay, 0);

    // Members are collected anew at every start.
    clear();
    m_nextMemberId = 0;
    auto found = std::make_unique<ObjectList>();
    collectObjectsOfKind(*found, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_REMOTE_DUMMY, false, OBJECT_VARIATION_ALL);
    KZ_LOG_INFO("\tobtained %u physics objects\n", static_cast<uint32_t>(found->getCount()));
    for (int32_t i = 0; i < found->getCount(); ++i) {
        BaseObject* object = (*found)[i];
        auto* dummy = dynamic_cast<RemoteDummyObject*>(object);
        // If the search yields A, B inside A, and C, then A and C become members 0 and 1; a
        // selection different from the sender's would direct states to the wrong dummies.
        if (dummy == nullptr || insideRemoteDummy(object, this))
            continue;
        dummy->getSettings().m_name = object->getName().getName();
        addMember(dummy);
    }

    // RemoteObject::init copies m_currentState into the ring, so the pose has to be there before
    // the base init.
    m_currentState.m_position = BaseObject::getPosition();
    m_currentState.m_rotation = BaseObject::getRotation();
    KZ_LOG_INFO("\tinitializing position to (%.2f,%.2f,%.2f)\n", static_cast<double>(m_currentState.m_position.x),
                static_cast<double>(m_currentState.m_position.y), static_cast<double>(m_currentState.m_position.z));
    NetworkCompositeObject<RemoteObject>::init(tick);
}

void RemoteSceneObject::applyState()
{
    setPosition(m_currentState.m_position);
    setRotation(m_currentState.m_rotation);
    // The root matrix is brought up to date before the members move, since they are placed
    // relative to their parents.
    updateTransformMatrix();
    RemoteCompositeObject::applyState();
}

void RemoteSceneObject::replaceSceneObject(BaseObject* object, RemoteSceneObject* remote)
{
    replaceInSceneTree(object, remote);
}

} // namespace kz::mp
