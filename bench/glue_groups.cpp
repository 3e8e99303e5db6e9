// A glue group of 500 boxes rebuilt with force (origin, mass, members re-placed, the compound shape
// merged again and the body given it), beside building the same compound of 500 boxes and its body
// directly with the physics library and putting it into the same world.

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "zvBenchRatio.h"

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;

constexpr int kMembers = GlueGroup::kMaxMembers;
constexpr int kPerRow = 25;
constexpr float kHalfExtent = 0.5f;
constexpr float kMemberMass = 1.0f;
constexpr uint32_t kBoxType = 0x1001;

// Where the i-th box stands: rows of 25, one metre apart.
Vec3 placeOf(int i)
{
    return Vec3(static_cast<float>(i % kPerRow), 1.0f, static_cast<float>(i / kPerRow));
}

// The track with its glue-group manager and physics world (no object library: the group has no
// handle), one glue object and 500 boxes of mass 1 joined to it.
struct Fixture {
    physicstest::PhysicsServices physics;
    TrackObjectData::Entry glueEntry;
    TrackObjectData::Entry boxEntry;
    std::vector<BaseObject*> kept;
    std::unique_ptr<Track> track = std::make_unique<Track>();
    BaseObject* glue = nullptr;
    GlueGroup* group = nullptr;

    Fixture()
    {
        glueEntry.m_id = librarytypes::kGlueObject;
        boxEntry.m_id = kBoxType;
        BulletObject::ShapeDesc desc;
        desc.reset();
        glue = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
        glue->updateTransformMatrix();
        file(glue, glueEntry, TrackObjectData::FlagPhysicsOff);
        track->activateObject(glue, Track::KindTrack, false, true);

        std::vector<BaseObject*> boxes;
        for (int i = 0; i < kMembers; ++i) {
            auto* box = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
            box->setVariation(1);
            box->setPosition(placeOf(i));
            BulletObject* body = physicstest::makeBox(Vec3(), false, Vec3(kHalfExtent, kHalfExtent, kHalfExtent));
            body->setDensity(kMemberMass);
            box->addChild(body);
            body->release();
            box->updateTransformMatrix();
            file(box, boxEntry, 0);
            track->activateObject(box, Track::KindTrack, false, true);
            boxes.push_back(box);
        }
        group = track->getGlueGroupManager()->findGroup(glue);
        if (group == nullptr)
            return;
        group->addMembers(boxes.data(), kMembers, true);
        // In the game the physics activation gives the body its rigid body and puts it into the
        // world; here that is done by hand, so that each rebuild also rebuilds the rigid body.
        auto* body = static_cast<BulletObject*>(glue);
        if (body->createBody())
            body->addToWorld();
    }
    ~Fixture()
    {
        track.reset();
        for (BaseObject* object : kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Game data as the track gives it, then added to the track, which takes a reference of its own.
    void file(BaseObject* object, const TrackObjectData::Entry& entry, uint16_t flags)
    {
        auto* data = new TrackObjectData();
        data->entry = &entry;
        data->flags = flags;
        object->setGameData(data);
        kept.push_back(object);
        object->addRef();
        track->addObject(object, nullptr, nullptr, true, false, true);
    }

    bool bodyInWorld() const { return physicstest::inWorld(static_cast<BulletObject*>(glue)); }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void glueGroupForcedRebuild(benchmark::State& state)
{
    GlueGroup& group = *fixture().group;
    for (auto _ : state)
        group.recomputeCentreOfMass(nullptr, true);
}

// The same compound (one shared box shape, 500 placements about the boxes' centre of mass), its
// inertia and a rigid body of the total mass, put into the world and taken out again.
void compoundDirect(benchmark::State& state)
{
    btSoftRigidDynamicsWorld* world = fixture().physics.world()->getDynamicsWorld();
    const bool intoWorld = fixture().bodyInWorld();
    btBoxShape box(btVector3(kHalfExtent, kHalfExtent, kHalfExtent));
    for (auto _ : state) {
        btVector3 centre(0, 0, 0);
        for (int i = 0; i < kMembers; ++i) {
            const Vec3 place = placeOf(i);
            centre += btVector3(place.x, place.y, place.z);
        }
        centre /= static_cast<btScalar>(kMembers);
        btCompoundShape compound(true, kMembers);
        for (int i = 0; i < kMembers; ++i) {
            const Vec3 place = placeOf(i);
            btTransform local;
            local.setIdentity();
            local.setOrigin(btVector3(place.x, place.y, place.z) - centre);
            compound.addChildShape(local, &box);
        }
        const btScalar mass = kMemberMass * kMembers;
        btVector3 inertia;
        compound.calculateLocalInertia(mass, inertia);
        btTransform start;
        start.setIdentity();
        start.setOrigin(centre);
        btDefaultMotionState motion(start);
        btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(mass, &motion, &compound, inertia));
        if (intoWorld) {
            world->addRigidBody(&body);
            world->removeRigidBody(&body);
        }
        benchmark::DoNotOptimize(body.getInvMass());
    }
}

BENCHMARK(glueGroupForcedRebuild)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(compoundDirect)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

// The figure means something only when the group holds all 500 boxes, its body is a compound of
// their 500 shapes and it is in the world.
bool setUp()
{
    Fixture& made = fixture();
    if (made.group == nullptr || made.group->getMemberCount() != kMembers) {
        std::fprintf(stderr, "the glue group was not built with %d members\n", kMembers);
        return false;
    }
    made.group->recomputeCentreOfMass(nullptr, true);
    const kz::BulletCollisionShape* shape = static_cast<BulletObject*>(made.glue)->getShape();
    const btCollisionShape* compound = shape != nullptr ? shape->getShape() : nullptr;
    if (compound == nullptr || !compound->isCompound() ||
        static_cast<const btCompoundShape*>(compound)->getNumChildShapes() != kMembers || !made.bodyInWorld()) {
        std::fprintf(stderr, "the glue body is not a compound of %d shapes in the world\n", kMembers);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Glue group against the physics library alone",
                        Clock::Cpu,
                        {{"forced rebuild of 500 members", "glueGroupForcedRebuild", "compoundDirect", TimeOf, atMost(3)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
