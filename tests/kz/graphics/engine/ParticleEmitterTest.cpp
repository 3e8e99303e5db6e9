/*
 * Checks how an emitter turns a span of time into births, and what the new particles, their pool
 * and their attached objects look like. An emission test sets properties by index, calls emit with
 * the current and the previous time, then inspects the one pool the world should hold. Ranges are
 * closed to a single value, or the random cursor is set, where chance must not decide the result.
 * Later tests bind values and tracks by name, look up frames in a material library and spawn an
 * object that follows its particle.
 */
#include "tests/kz/graphics/engine/WorldObjectTestKit.h"

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"

namespace emitter_test {

using kz::BaseObject;
using kz::HashKey;
using kz::Vector3;
using kz::graphics::engine::AnimationData;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::LWParticle;
using kz::graphics::engine::LWParticlePool;
using kz::graphics::engine::ParticleEmitterObject;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::ParticlePool;
using Emitter = ParticleEmitterObject;

// An emitter at the origin whose world matrix is up to date, with life and size fixed so that no
// particle is skipped.
Emitter* newEmitter(float birthRate, float scale = 1.0f)
{
    auto* emitter = new Emitter();
    emitter->setProperty(Emitter::BirthRate, birthRate);
    emitter->setProperty(Emitter::SizeLow, 0.5f);
    emitter->setProperty(Emitter::SizeHigh, 0.5f);
    emitter->setScale(Vector3<float>(scale, scale, scale));
    // Must follow the scale; a test that moves the emitter afterwards has to call this again
    // before emit.
    emitter->updateTransformMatrix();
    return emitter;
}

LWParticlePool* onlyPool(ParticleObject& world)
{
    // Gives null for no pool and also for more than one, so a stray second pool fails the test
    // instead of going unnoticed.
    return world.getPoolCount() == 1 ? static_cast<LWParticlePool*>(world.getPools().getHead()->m_value) : nullptr;
}

// The live particles of the pool, in slot order.
std::vector<LWParticle*> liveParticles(ParticlePool* pool)
{
    std::vector<LWParticle*> live;
    // A null pool gives an empty list, so the result of onlyPool can be passed in without a check.
    for (int32_t i = 0; pool != nullptr && i < pool->getSlotCount(); ++i) {
        auto* particle = static_cast<LWParticle*>(pool->getSlot(i));
        if (particle != nullptr && particle->m_active != 0)
            live.push_back(particle);
    }
    return live;
}

TEST(ParticleEmitter, BirthsFollowTheRateTheTimeSpanAndTheScale)
{
    struct Case {
        const char* name;
        float rate;
        float scale;
        float previous;
        float time;
        int calls;
        int born;
    };
    // The span from 0.3 to 1.1 is 0.8 long; at rate 4 that makes 3.2, so 3 whole births. Scale 4
    // doubles the rate to 8, which makes 6.4, so 6. By the same sum a rate of 0.5 over 30 would
    // give 15, but a rate below 1 emits nothing.
    const Case cases[] = {
        {"schedule 0.25, 0.5, 0.75", 4.0f, 1.0f, 0.3f, 1.1f, 1, 3},
        {"the same span again", 4.0f, 1.0f, 0.3f, 1.1f, 2, 6},
        {"time going backwards", 4.0f, 1.0f, 1.1f, 0.3f, 1, 0},
        {"a rate below 1", 0.5f, 1.0f, 0.0f, 30.0f, 1, 0},
        {"scaled by 4: twice as fast", 4.0f, 4.0f, 0.3f, 1.1f, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleObject world;
        Emitter* emitter = newEmitter(c.rate, c.scale);
        // The emitter does not remember which spans it has served: the same span twice gives twice
        // the births, so the caller has to pass spans that do not overlap.
        for (int i = 0; i < c.calls; ++i)
            emitter->emit(&world, c.time, c.previous, 0);
        LWParticlePool* pool = onlyPool(world);
        EXPECT_EQ(pool != nullptr ? pool->m_liveCount : 0, c.born);
        for (LWParticle* particle : liveParticles(pool))
            EXPECT_FLOAT_EQ(particle->m_size, 0.5f * c.scale) << "size grows with the scale";
        emitter->release();
    }
}

TEST(ParticleEmitter, NothingIsEmittedWhenHiddenInAHiddenGroupOrAtTheWorldsLimit)
{
    ParticleObject world;
    Emitter* hidden = newEmitter(10.0f);
    hidden->addFlag(kz::OBJECT_FLAG_HIDE);
    hidden->emit(&world, 1.0f, 0.0f, 0);
    hidden->emit(nullptr, 1.0f, 0.0f, 0);
    EXPECT_EQ(world.getPoolCount(), 0);

    kz::OctreeItem group;
    Emitter* grouped = newEmitter(10.0f);
    grouped->setOctreeItem(&group);
    group.addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    grouped->emit(&world, 1.0f, 0.0f, 0);
    EXPECT_EQ(world.getPoolCount(), 0);
    group.removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    grouped->emit(&world, 1.0f, 0.0f, 0);
    EXPECT_EQ(world.getPoolCount(), 1) << "the same emitter in a shown group";
    // The group lives on the stack of this test, so the emitter lets go of it first.
    grouped->setOctreeItem(nullptr);
    grouped->release();

    // A world at its particle limit.
    ParticleObject full;
    Emitter* filler = newEmitter(100.0f);
    // The default limit of 100 particles would stop the filler long before the world is full. Rate
    // 100 over a span of 200 asks for 20000 births.
    filler->setProperty(Emitter::Limit, 20000.0f);
    filler->emit(&full, 200.0f, 0.0f, 0);
    ASSERT_TRUE(full.isParticleLimitReached());
    Emitter* late = newEmitter(10.0f);
    late->emit(&full, 1.0f, 0.0f, 0);
    // The one pool is the filler's; the late emitter did not even create its own.
    EXPECT_EQ(full.getPoolCount(), 1);
    late->release();
    filler->release();
    hidden->release();
}

TEST(ParticleEmitter, ABirthDrawsSeventeenNumbersAndASkippedBirthTwo)
{
    struct Case {
        const char* name;
        float sizeHigh;
        uint32_t draws;
        int born;
    };
    // The number of draws matters because the next birth reads on from where the cursor stops, so
    // one draw more or less changes the particles after it. A size of 0 ends the birth early: the
    // cursor goes from 100 to 102 instead of 117.
    for (const Case& c : {Case{"born", 0.5f, 17, 1}, Case{"size 0: skipped", 0.0f, 2, 0}}) {
        SCOPED_TRACE(c.name);
        ParticleObject world;
        Emitter* emitter = newEmitter(1.0f);
        emitter->setProperty(Emitter::SizeLow, 0.0f);
        emitter->setProperty(Emitter::SizeHigh, c.sizeHigh);
        // A fixed start gives the same size from the range 0 to 0.5 on each run, so the first case
        // cannot skip its birth by chance.
        world.setRandomCursor(100);
        emitter->emit(&world, 1.0f, 0.0f, 0);
        EXPECT_EQ(world.getRandomCursor(), 100u + c.draws);
        // The pool exists even when its only birth was skipped, so it needs no null check here.
        EXPECT_EQ(onlyPool(world)->m_liveCount, c.born);
        emitter->release();
    }
}

TEST(ParticleEmitter, BirthValuesComeFromTheRangesAndTheWorldTransform)
{
    ParticleObject world;
    Emitter* emitter = newEmitter(1.0f);
    // Pairs of property index and value, with the index held as a float and cast back below. Equal
    // low and high ends take chance out of the drawn values.
    const float fixed[][2] = {{Emitter::LifeLow, 2.0f},      {Emitter::LifeHigh, 2.0f}, {Emitter::RotationLow, 0.5f},
                              {Emitter::RotationHigh, 0.5f}, {Emitter::ColorG, 0.25f},  {Emitter::MassLow, 3.0f},
                              {Emitter::MassHigh, 3.0f},     {Emitter::VelocityY, 4.0f}};
    for (const auto& [index, value] : fixed)
        emitter->setProperty(int(index), value);
    emitter->setPosition(Vector3<float>(10.0f, 0.0f, 0.0f));
    // The matrix from newEmitter still describes the origin, and births are placed by the matrix,
    // not by the position alone.
    emitter->updateTransformMatrix();
    emitter->emit(&world, 1.0f, 0.0f, 0);
    const std::vector<LWParticle*> born = liveParticles(onlyPool(world));
    ASSERT_EQ(born.size(), 1u);
    const LWParticle& particle = *born[0];
    EXPECT_EQ(particle.m_life, 2.0f);
    EXPECT_EQ(particle.m_inverseLifetime, 0.5f);
    EXPECT_EQ(particle.getRotation(), 0.5f);
    EXPECT_EQ(particle.m_colour[1], 0.25f);
    EXPECT_EQ(particle.m_mass, 3.0f);
    // World space (parent motion 0): inside the ellipsoid of radius 2 around the emitter.
    EXPECT_LE((particle.m_position - Vector3<float>(10.0f, 0.0f, 0.0f)).getLength(), 2.0f + 1e-5f);
    EXPECT_NEAR(particle.m_velocity.y, 4.0f, 1e-6f);
    // Frame 1.0 has no fraction: the first frame's centre.
    EXPECT_FLOAT_EQ(particle.m_frame, 0.125f);

    LWParticlePool* pool = onlyPool(world);
    EXPECT_EQ(pool->getEmitter(), emitter);
    EXPECT_EQ(pool->m_maxParticles, 100);
    EXPECT_EQ(pool->m_position, Vector3<float>(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(pool->m_mode, 1);
    emitter->release();
}

TEST(ParticleEmitter, StretchAndRotationFlagsFollowTheirOwnEndOfTheRange)
{
    struct Case {
        int property;
        uint8_t flag;
        bool set;
    };
    // Each case raises one end of a range. A raised high end is enough to flag rotation but not
    // stretch, which answers to its low end.
    const Case cases[] = {
        {Emitter::StretchLow, ParticlePool::kFlagStretched, true},
        {Emitter::StretchHigh, ParticlePool::kFlagStretched, false},
        {Emitter::RotationHigh, ParticlePool::kFlagRotating, true},
        {Emitter::RotationLow, ParticlePool::kFlagRotating, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Emitter::getPropertyName(c.property));
        ParticleObject world;
        Emitter* emitter = newEmitter(1.0f);
        emitter->setProperty(c.property, 0.5f);
        emitter->emit(&world, 1.0f, 0.0f, 0);
        EXPECT_EQ((onlyPool(world)->m_flags & c.flag) != 0, c.set);
        emitter->release();
    }
}

// Every emission gives the pool the emitters' effector mask, whatever it held before, so the
// effectors of the world push the emitted particles (a pool of mask 0 no effector moves), and an
// effector whose mask shares no bit with it leaves them alone.
TEST(ParticleEmitter, EmissionGivesThePoolTheEffectorMaskEffectorsPushBy)
{
    struct Case {
        const char* what;
        uint32_t effectorMask;
        bool pushes;
    };
    // One shared bit is enough and the masks need not be equal: 0x401 contains bit 1 and pushes,
    // while 2 does not.
    const Case cases[] = {
        {"the default mask", 1u, true},
        {"a mask with the bit among others", 0x401u, true},
        {"a mask without the bit", 2u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleObject world;
        Emitter* emitter = newEmitter(10.0f);
        emitter->setProperty(Emitter::LifeLow, 5.0f);
        emitter->setProperty(Emitter::LifeHigh, 5.0f);
        emitter->emit(&world, 1.0f, 0.0f, 0);
        LWParticlePool* pool = onlyPool(world);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->m_effectorMask, Emitter::kPoolEffectorMask);
        // A pool whose mask was lost gets it back at the next emission.
        pool->m_effectorMask = 0;
        emitter->emit(&world, 1.5f, 1.0f, 0);
        EXPECT_EQ(pool->m_effectorMask, Emitter::kPoolEffectorMask);
        // Takes no time, but lets the world file the pool before applyEffector looks for it.
        world.update(0.0f, 0, 0);

        auto* effector = new kz::graphics::engine::ParticleEffectorObject();
        effector->setRadius(10.0f);
        effector->updateTransformMatrix();
        // Without fade, each particle inside the radius of 10 gets the full push wherever it was
        // born around the emitter, so one exact value fits them all.
        effector->m_effectFade = 0.0f;
        effector->m_velocity = Vector3<float>(0.0f, 5.0f, 0.0f);
        effector->m_effectorMask = c.effectorMask;
        world.applyEffector(effector, 1.0f);
        const std::vector<LWParticle*> live = liveParticles(pool);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(live.empty());
        for (const LWParticle* particle : live)
            EXPECT_EQ(particle->m_velocity.y, c.pushes ? 5.0f : 0.0f);
        effector->release();
        emitter->release();
    }
}

TEST(ParticleEmitter, PropertiesBindByNameWithTheirTrackSlot)
{
    auto* emitter = new Emitter();
    AnimationValueLink link;
    link.prepare();
    ASSERT_TRUE(emitter->findProperty(kz::hashString("Explosion"), link, 0));
    EXPECT_EQ(link.m_owner, emitter);
    EXPECT_EQ(link.m_valueType, AnimationValueLink::VALUE_TYPE_FLOAT);
    *static_cast<float*>(link.m_data) = 7.0f;
    EXPECT_EQ(emitter->getProperty(Emitter::Explosion), 7.0f);
    ASSERT_NE(link.m_dataSlot, nullptr);
    // The slot is the emitter's own, so a track put into it is what getTrack returns.
    world_test::installTrack(link.m_dataSlot, world_test::makeTrack({{0.0f, 2.0f}}, 1.0f, 1.0f));
    EXPECT_NE(emitter->getTrack(Emitter::Explosion), nullptr);

    AnimationValueLink unknown;
    unknown.prepare();
    EXPECT_FALSE(emitter->findProperty(kz::hashString("Explosions"), unknown, 0));
    // A failed lookup still fills in the owner, so the return value or m_data has to tell whether
    // the name was found.
    EXPECT_EQ(unknown.m_data, nullptr);
    EXPECT_EQ(unknown.m_owner, emitter);

    // A clone shares the tracks and copies the values.
    AnimationData* track = emitter->getTrack(Emitter::Explosion);
    emitter->setTextureName(HashKey("sheet", true));
    BaseObject* copy = emitter->clone(false, kz::OBJECT_VARIATION_ALL);
    auto* copied = static_cast<Emitter*>(copy);
    EXPECT_EQ(copied->getTrack(Emitter::Explosion), track);
    // The emitter and the clone hold one reference each. Releasing the clone must give back just
    // its own, or the emitter would keep a pointer to a freed track.
    EXPECT_EQ(track->getReferenceCount(), 2);
    EXPECT_EQ(copied->getProperty(Emitter::Explosion), 7.0f);
    EXPECT_EQ(copied->getTextureName(), HashKey("sheet"));
    EXPECT_EQ(copied->getRadius(), 2.0f);
    copy->release();
    EXPECT_EQ(track->getReferenceCount(), 1);
    emitter->release();
}

TEST(ParticleEmitter, BoundCurvesScaleTheBirthValues)
{
    ParticleObject world;
    Emitter* emitter = newEmitter(1.0f);
    AnimationValueLink link;
    link.prepare();
    ASSERT_TRUE(emitter->findProperty(kz::hashString("ParticleSize"), link, 0));
    // A single key makes the curve constant. It multiplies the size drawn at birth, 0.5 * 3 = 1.5,
    // while m_baseSize keeps the 0.5 for later use of the curve.
    world_test::installTrack(link.m_dataSlot, world_test::makeTrack({{0.0f, 3.0f}}, 1.0f, 1.0f));
    emitter->emit(&world, 1.0f, 0.0f, 0);
    const std::vector<LWParticle*> born = liveParticles(onlyPool(world));
    ASSERT_EQ(born.size(), 1u);
    EXPECT_EQ(born[0]->m_baseSize, 0.5f);
    EXPECT_EQ(born[0]->m_size, 1.5f) << "a constant curve of 3";
    EXPECT_EQ(born[0]->m_colour[0], 1.0f) << "colour has no curve";
    emitter->release();
}

class EmitterLibrary : public world_test::WorldLibrary {};

TEST_F(EmitterLibrary, FramesComeFromTheNamedMaterialsFirstTexture)
{
    addMaterial("sparks", 31, {}, 4, 8);
    ParticleObject world;
    Emitter* emitter = newEmitter(1.0f);
    emitter->setProperty(Emitter::FrameLow, 1.5f);
    emitter->setProperty(Emitter::FrameHigh, 1.5f);
    emitter->setTextureName(HashKey("nothing"));
    emitter->emit(&world, 1.0f, 0.0f, 0);
    EXPECT_EQ(emitter->getFrameStart(), 0.0f) << "no such material: the frames stay";
    // The flag is cleared although nothing was found, so the lookup counts as settled until a name
    // is set again, as happens next.
    EXPECT_EQ(emitter->getFlags() & Emitter::kFlagFramesUnresolved, 0);

    emitter->setTextureName(HashKey("sparks"));
    emitter->emit(&world, 2.0f, 1.0f, 0);
    EXPECT_EQ(emitter->getFrameStart(), 4.0f);
    EXPECT_EQ(emitter->getFrameRange(), 8.0f);
    const std::vector<LWParticle*> born = liveParticles(onlyPool(world));
    ASSERT_EQ(born.size(), 2u);
    // Of frame 1.5 just the fraction 0.5 counts, applied to the range less a quarter frame: 0.5 *
    // (8 - 0.25) + 4 + 0.125 = 8. A fraction near 1 comes to about 11.875, still short of the end
    // at 12. The first particle was born before the frames were found, hence born[1].
    EXPECT_FLOAT_EQ(born[1]->m_frame, 0.5f * 7.75f + 4.0f + 0.125f);
    emitter->release();
}

// A rigid-body object for trees that have no physics world: only its kind and its copy matter.
class TreeBody : public BaseObject {
public:
    TreeBody() : BaseObject(kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET) {}
    BaseObject* clone(bool withChildren, uint32_t variationMask) override
    {
        auto* copy = new TreeBody();
        copy->copyFrom(*this);
        if (withChildren)
            copy->copyChildren(*this, variationMask);
        return copy;
    }
};

TEST_F(EmitterLibrary, ASpawnedInstanceLosesItsBodiesFollowsItsParticleAndGoesWithIt)
{
    // The library object: a dummy holding a body whose two children become the dummy's.
    constexpr uint32_t kSpark = 0x5A5A;
    auto* entry = m_library.getRootCategory()->createObjectEntry("Spark", "", "", "", 0, kz::DBNode("object"), kSpark,
                                                                 0, 0, false);
    ASSERT_NE(entry, nullptr);
    auto* prototype = static_cast<BaseObject*>(entry->m_prototype.get());
    auto* body = new TreeBody();
    // Body and children get different variations, so the checks below can tell whose value each
    // child of the instance ends up with.
    body->setVariation(1);
    auto* shard = new DummyObject();
    shard->setVariation(0x7);
    auto* anchor = new DummyObject();
    anchor->setVariation(0x6);
    anchor->addFlag(kz::OBJECT_FLAG_ALWAYS_COPY);
    body->addChild(shard);
    body->addChild(anchor);
    prototype->addChild(body);
    // The parents hold references of their own, so dropping these leaves the tree to the
    // prototype.
    shard->release();
    anchor->release();
    body->release();

    ParticleObject world;
    Emitter* emitter = newEmitter(1.0f);
    emitter->setProperty(Emitter::LifeLow, 0.5f);
    emitter->setProperty(Emitter::LifeHigh, 0.5f);
    emitter->setSpawnObjectId(kSpark);
    emitter->emit(&world, 1.0f, 0.0f, 0);
    ASSERT_EQ(emitter->getChildrenCount(), 1);
    // A borrowed pointer that is good only while the particle lives, so it is not used after the
    // last update.
    BaseObject* instance = emitter->getChild(0);
    EXPECT_NE(instance->getFlags() & kz::OBJECT_FLAG_NOT_SERIALIZED, 0);
    ASSERT_EQ(instance->getChildrenCount(), 2) << "the body gave way to its children";
    for (int32_t i = 0; i < 2; ++i) {
        BaseObject* child = instance->getChild(i);
        EXPECT_EQ(child->getType(), kz::OBJECT_TYPE_GRAPHICS);
        EXPECT_NE(child->getFlags() & kz::OBJECT_FLAG_NOT_SERIALIZED, 0);
    }
    EXPECT_EQ(instance->getChild(0)->getVariation(), 1u) << "takes the body's variation";
    EXPECT_EQ(instance->getChild(1)->getVariation(), 0x6u) << "copied whatever the variation: keeps its own";
    EXPECT_EQ(emitter->getReferenceCount(), 3) << "creator, pool and attachment";
    BaseObject* copy = emitter->clone(true, kz::OBJECT_VARIATION_ALL);
    EXPECT_EQ(copy->getChildrenCount(), 0) << "spawned instances stay with their particles";
    copy->release();

    LWParticlePool* pool = onlyPool(world);
    const std::vector<LWParticle*> born = liveParticles(pool);
    ASSERT_EQ(born.size(), 1u);
    // Half of the life of 0.5 has passed: the particle is still alive and its attachment has
    // followed it.
    pool->update(0.25f);
    EXPECT_EQ(instance->getPosition(), born[0]->m_position) << "the emitter sits at the origin";
    EXPECT_EQ(instance->getScale(), Vector3<float>(0.5f, 0.5f, 0.5f));
    pool->update(0.25f);
    // The time adds up to 0.75, safely past the life of 0.5. The dying particle takes its
    // attachment and that attachment's reference to the emitter with it, while the pool keeps its
    // own reference.
    pool->update(0.25f);
    EXPECT_EQ(pool->m_liveCount, 0);
    EXPECT_EQ(emitter->getChildrenCount(), 0);
    EXPECT_EQ(emitter->getReferenceCount(), 2);

    // An id the library cannot make: the particle is born without an attachment.
    emitter->setSpawnObjectId(0x777);
    // The pool emptied above is used again, as its live count shows.
    emitter->emit(&world, 2.0f, 1.0f, 0);
    EXPECT_EQ(pool->m_liveCount, 1);
    EXPECT_EQ(emitter->getChildrenCount(), 0);
    emitter->release();
}

} // namespace emitter_test
