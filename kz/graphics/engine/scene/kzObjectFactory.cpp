/*
 * Maps graphics and physics sub-types to constructors and builds objects from a stream through
 * them. Registration fills one of two process-wide tables; creation looks the constructor up
 * there, makes the object and lets it read its own record.
 */
#include "kz/graphics/engine/scene/kzObjectFactory.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz::graphics::engine {

namespace {

// Each table has 256 slots, so every uint8_t sub-type is a valid index without a range test. A
// null slot means the kind is not registered.
struct Tables {
    ObjectFactory::Constructor m_graphics[ObjectFactory::kMaxSubType + 1] = {};
    ObjectFactory::Constructor m_physics[ObjectFactory::kMaxSubType + 1] = {};
};

Tables& tables()
{
    static Tables instance;
    return instance;
}

BaseObject* build(ObjectFactory::Constructor constructor, InputStream& in)
{
    if (constructor == nullptr)
        return nullptr;
    // The Ref owns the new object during the read, so a failed read releases it; detach then hands
    // the creation reference to the caller.
    auto object = Ref<BaseObject>::adopt(constructor());
    if (!object || !object->read(in))
        return nullptr;
    return object.detach();
}

} // namespace

bool ObjectFactory::registerGraphicsKind(uint8_t subType, Constructor constructor)
{
    if (subType == 0)
        return false;
    tables().m_graphics[subType] = constructor;
    return true;
}

bool ObjectFactory::registerPhysicsKind(uint8_t subType, Constructor constructor)
{
    if (subType == 0)
        return false;
    tables().m_physics[subType] = constructor;
    return true;
}

bool ObjectFactory::isGraphicsKindRegistered(uint8_t subType)
{
    return tables().m_graphics[subType] != nullptr;
}

bool ObjectFactory::isPhysicsKindRegistered(uint8_t subType)
{
    return tables().m_physics[subType] != nullptr;
}

void ObjectFactory::clear()
{
    tables() = Tables();
}

BaseObject* ObjectFactory::createGraphics(uint8_t subType, InputStream& in)
{
    return build(tables().m_graphics[subType], in);
}

BaseObject* ObjectFactory::createPhysics(uint8_t subType, InputStream& in)
{
    return build(tables().m_physics[subType], in);
}

} // namespace kz::graphics::engine
