#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PhysicsServicesFixture.h"

namespace physicstest {

using kz::BulletObject;
using kz::Quaternion;
using kz::Vector3;

// The physics services as the program registers them, and the kinds this module registers.
// Objects made through box() are released before the services go.
struct Physics : PhysicsServices {
    std::vector<kz::BaseObject*> owned;

    explicit Physics(const Vector3<float>& gravity = Vector3<float>(0, -10, 0))
    {
        setup->getWorld()->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
        kz::registerPhysicsObjectKinds();
        kz::registerConstraintKinds();
    }
    ~Physics()
    {
        for (kz::BaseObject* object : owned) {
            object->release();
        }
        owned.clear();
    }

    // A box object (not yet with a body); the fixture keeps it unless `keep` is false.
    static BulletObject* makeBox(const Vector3<float>& position, bool dynamic,
                                 const Vector3<float>& halfExtents = Vector3<float>(0.5f, 0.5f, 0.5f))
    {
        BulletObject::ShapeDesc desc;
        desc.setBox(halfExtents, Vector3<float>(1, 1, 1));
        auto* object = new BulletObject(nullptr, nullptr, desc, dynamic, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        object->setPosition(position);
        object->updateTransformMatrix();
        return object;
    }

    // A box with a rigid body in the world, owned by the fixture.
    BulletObject* box(const Vector3<float>& position, bool dynamic = true)
    {
        BulletObject* object = makeBox(position, dynamic);
        object->createBody();
        object->addToWorld();
        owned.push_back(object);
        return object;
    }

    int libraryConstraints() const { return dynamics()->getNumConstraints(); }
};

// A dummy root holding named boxes whose bodies are in the world, so that joint records resolve
// their sides by key in the root's tree. The fixture owns the root.
struct BodyTree {
    kz::graphics::engine::DummyObject* root = new kz::graphics::engine::DummyObject();

    explicit BodyTree(Physics& physics) { physics.owned.push_back(root); }

    BulletObject* add(const char* name, const Vector3<float>& position, bool dynamic)
    {
        BulletObject* object = Physics::makeBox(position, dynamic);
        object->setIdentifier(kz::HashKey(name, true));
        root->addChild(object);
        object->release();
        root->updateTransformMatrix();
        object->createBody();
        object->addToWorld();
        return object;
    }
};

inline std::vector<uint8_t> bytesOf(kz::MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

inline std::vector<uint8_t> recordOf(kz::BulletConstraint& constraint)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(constraint.write(out, nullptr));
    return bytesOf(out);
}

// Reads a constraint of the kind from the bytes; null when it fails or the kind is unknown.
inline kz::BulletConstraint* readBack(uint8_t kind, std::vector<uint8_t> bytes, kz::BaseObject* owner,
                                      bool* failedOut = nullptr)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    bool failed = false;
    kz::BulletConstraint* constraint = kz::readConstraint(kind, in, owner, failed);
    if (failedOut != nullptr) {
        *failedOut = failed;
    }
    return constraint;
}

inline void putFloat(std::vector<uint8_t>& bytes, size_t at, float value)
{
    std::memcpy(&bytes[at], &value, 4);
}

} // namespace physicstest
