// The snapshot of the model's objects that every reset returns to: each object's local transform,
// then each rigid body's physics record, keyed by the objects' names.
#include "Source/gameplay/bike/tBike.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletObject.h"

using kz::BaseObject;
using kz::BulletObject;

namespace {

// Seven floats: position x, y, z, rotation x, y, z, w.
constexpr int kTransformFloats = 7;

void writeKeys(kz::ByteWriter& out, const BaseObject* object)
{
    object->getIdentifier().save(out);
    object->getName().save(out);
}

// The body of the model whose name has the key, or null.
BulletObject* findBody(const kz::ObjectList& bodies, uint32_t nameHash)
{
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        if (bodies[i]->getName().getHash() == nameHash)
            return static_cast<BulletObject*>(bodies[i]);
    }
    return nullptr;
}

// Reads a body's record into the body and puts it back into the physics world as it was; the
// bike stays its collision listener.
bool readBodyRecord(BulletObject* body, kz::InputStream& in)
{
    const bool hadBody = body->getBody() != nullptr;
    const bool inWorld = (body->getPhysicsFlags() & BulletObject::InWorld) != 0;
    BulletObject::CollisionCallback* listener = body->getCollisionCallback();
    const bool read = body->read(in);
    body->setCollisionCallback(listener);
    if (hadBody && body->createBody() && inWorld)
        body->addToWorld();
    return read;
}

} // namespace

void Bike::storeInitialState()
{
    m_initialState->flush();
    if (m_model == nullptr)
        return;
    kz::ObjectList objects;
    m_model->collectObjects(objects);
    kz::ObjectList bodies;
    m_model->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    {
        kz::ByteWriter out(*m_initialState);
        out.u32(static_cast<uint32_t>(objects.getCount()));
        for (int32_t i = 0; i < objects.getCount(); ++i) {
            const BaseObject* object = objects[i];
            writeKeys(out, object);
            out.vector(object->getPosition());
            out.quaternion(object->getRotation());
        }
        out.u32(static_cast<uint32_t>(bodies.getCount()));
    }
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        {
            kz::ByteWriter out(*m_initialState);
            writeKeys(out, bodies[i]);
        }
        if (!bodies[i]->write(*m_initialState))
            KZ_LOG_ERROR("bike %u: the state of a body could not be stored\n", m_bikeNumber);
    }
}

void Bike::restoreInitialState()
{
    if (m_model == nullptr || !m_initialState->setReadPosition(0))
        return;
    kz::ByteReader in(*m_initialState);
    const uint32_t objectCount = in.u32();
    for (uint32_t i = 0; i < objectCount && in.ok(); ++i) {
        kz::HashKey ownKey;
        kz::HashKey nameKey;
        float values[kTransformFloats] = {};
        ownKey.load(in);
        nameKey.load(in);
        in.readF32s(values, kTransformFloats);
        BaseObject* object = m_model->findObject(nameKey.getHash());
        if (!in.ok() || object == nullptr || object->getSubType() == kz::OBJECT_TYPE_SERIALIZED)
            continue;
        object->setPosition(kz::Vector3<float>(values[0], values[1], values[2]));
        object->setRotation(kz::Quaternion<float>(values[3], values[4], values[5], values[6]));
    }
    m_model->updateTransformMatrix();
    kz::ObjectList bodies;
    m_model->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    const uint32_t bodyCount = in.u32();
    for (uint32_t i = 0; i < bodyCount && in.ok(); ++i) {
        kz::HashKey ownKey;
        kz::HashKey nameKey;
        ownKey.load(in);
        nameKey.load(in);
        kz::InputStream* stream = in.stream();
        if (!in.ok() || stream == nullptr)
            break;
        BulletObject* body = findBody(bodies, nameKey.getHash());
        bool read = false;
        if (body != nullptr) {
            read = readBodyRecord(body, *stream);
        } else {
            // Read into a throw-away body so that the records after it stay aligned.
            const kz::Ref<BulletObject> scratch = kz::makeRef<BulletObject>();
            read = scratch->read(*stream);
        }
        if (!read) {
            KZ_LOG_ERROR("bike %u: the stored state of its bodies is damaged\n", m_bikeNumber);
            break;
        }
    }
    m_model->updateTransformMatrix();
}
