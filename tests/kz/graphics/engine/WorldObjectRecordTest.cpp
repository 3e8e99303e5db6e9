// The records of the particle emitter, ribbon, single billboard and billboard set kinds, read from
// an independent writer (world_object_records.py) and written back through the object serializer.

#include "tests/kz/graphics/engine/WorldObjectTestKit.h"

#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzRibbonObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"

#include <memory>

namespace world_record_test {

using kz::BaseObject;
using kz::HashKey;
using kz::graphics::GraphicsObject;
using kz::graphics::engine::BillboardSetObject;
using kz::graphics::engine::ObjectFactory;
using kz::graphics::engine::ParticleEmitterObject;
using kz::graphics::engine::RibbonObject;
using kz::graphics::engine::SingleBillboardSceneObject;
using world_test::Bytes;

// The script runs on the first call and its output is kept for the whole process, so every test
// reads the same map and iterators into it stay valid.
const std::map<std::string, Bytes>& records()
{
    static const std::map<std::string, Bytes> cases = world_test::scriptRecords();
    return cases;
}

// A fresh object of the case's kind (by its name's prefix) and the kind byte.
GraphicsObject* freshOf(const std::string& name, uint8_t& kind)
{
    // rfind with position 0 matches only at the start, so it serves as a prefix test. A refused
    // case must still be read as its intended kind: a name starting with bad_ribbon is cut to
    // ribbon and takes the ribbon branch.
    const std::string base = name.rfind("bad_", 0) == 0 ? name.substr(4) : name;
    if (base.rfind("emitter", 0) == 0) {
        kind = kz::OBJECT_TYPE_PARTICLE_EMITTER;
        return new ParticleEmitterObject();
    }
    if (base.rfind("ribbon", 0) == 0) {
        kind = kz::OBJECT_TYPE_RIBBON;
        return new RibbonObject();
    }
    if (base.rfind("single", 0) == 0) {
        kind = kz::OBJECT_TYPE_SINGLE_BILLBOARD;
        return new SingleBillboardSceneObject();
    }
    // Every name that matches no prefix above ends here, not just the set_ cases, so a new kind
    // needs its own branch before this point.
    kind = kz::OBJECT_TYPE_BILLBOARD_SET;
    return new BillboardSetObject();
}

// The case read as an object of its kind; null when the read fails.
template <typename Kind>
Kind* readCase(const std::string& name, bool* consumed = nullptr)
{
    const auto found = records().find(name);
    EXPECT_NE(found, records().end()) << name;
    // The expectation above records a failure but does not leave the function, so this return is
    // what keeps the end iterator from being dereferenced.
    if (found == records().end())
        return nullptr;
    uint8_t kind = 0;
    GraphicsObject* fresh = freshOf(name, kind);
    // The script's bytes hold only the kind's own part. The fresh object lends its base and
    // graphics records as the front, and is released afterwards because the factory builds a
    // separate object from the joined bytes.
    const Bytes bytes = world_test::withObjectRecords(*fresh, found->second);
    fresh->release();
    // The cast is unchecked: Kind must be the class that the name's prefix selects, or a base of
    // it. The caller owns the returned reference. The consumed flag is set even when the read
    // fails, but stays untouched when the name is unknown.
    return static_cast<Kind*>(world_test::readKind(kind, bytes, consumed));
}

// Adds the scene object kinds to the services of the base fixture. The services are registered
// before the kinds, and TearDown goes the opposite way.
class WorldObjectRecords : public world_test::WorldLibrary {
protected:
    void SetUp() override
    {
        WorldLibrary::SetUp();
        // The factory is static and outlives a test, so it is emptied first to keep earlier
        // registrations out of this one.
        ObjectFactory::clear();
        kz::graphics::engine::registerSceneObjectKinds();
        // A fatal failure in SetUp skips the test body, so a script that gave no output is
        // reported here once instead of as a row of missing cases.
        ASSERT_FALSE(records().empty()) << "world_object_records.py did not run";
    }
    void TearDown() override
    {
        ObjectFactory::clear();
        WorldLibrary::TearDown();
    }
};

TEST_F(WorldObjectRecords, EmitterRecordsSetTheirPropertiesUpToTheSlotsAndReadTheirTags)
{
    struct Case {
        const char* name;
        int valuesSet;      // properties 0 .. n-1 hold 1, 2, 3, ... (emitter_full: 0.5, 1.5, ...)
        float first;
        uint32_t poolMode;
        uint32_t spawn;
    };
    // The number of values a record sets is capped by the slots: 60 written values still set 47
    // properties, while 30 written values set properties 0 to 29 and leave the rest at what the
    // constructor gave them.
    const Case cases[] = {
        {"emitter_full", 47, 0.5f, 3, 0x00C0FFEE},
        {"emitter_count30", 30, 1.0f, 1, 0},
        {"emitter_count60", 47, 1.0f, 1, 0},
        {"emitter_unknown_tag", 47, 1.0f, 1, 0},
    };
    // Emitters are reference counted, so the deleter calls release. Holding the reference this way
    // also frees it when an ASSERT leaves the test early.
    const std::unique_ptr<ParticleEmitterObject, void (*)(ParticleEmitterObject*)> defaults(
        new ParticleEmitterObject(), [](ParticleEmitterObject* e) { e->release(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool consumed = false;
        ParticleEmitterObject* emitter = readCase<ParticleEmitterObject>(c.name, &consumed);
        ASSERT_NE(emitter, nullptr);
        EXPECT_TRUE(consumed) << "the tags end at the first 0, values beyond 47 are passed over";
        for (int i = 0; i < ParticleEmitterObject::kPropertyCount; ++i) {
            // Property 3 of emitter_full is expected to be 0.5 + 3 = 3.5. In emitter_count30,
            // property 30 is the first one compared with the untouched emitter. Halves and small
            // whole numbers are exact in float, so plain equality is enough.
            const float expected = i < c.valuesSet ? c.first + float(i) : defaults->getProperty(i);
            EXPECT_EQ(emitter->getProperty(i), expected) << ParticleEmitterObject::getPropertyName(i);
        }
        EXPECT_EQ(emitter->getTextureName(), HashKey("effects/smoke_sheet"));
        EXPECT_NE(emitter->getFlags() & ParticleEmitterObject::kFlagFramesUnresolved, 0);
        EXPECT_EQ(emitter->getPoolMode(), c.poolMode);
        EXPECT_EQ(emitter->getSpawnObjectId(), c.spawn);
        emitter->release();
    }

    ParticleEmitterObject* swapped = readCase<ParticleEmitterObject>("emitter_tags_swapped");
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->getPoolMode(), 4u);
    EXPECT_EQ(swapped->getSpawnObjectId(), 9u);
    EXPECT_EQ(swapped->getTextureName().getHash(), 0x1234u);
    // The two sizes hold different values, so exchanging their slots would fail here.
    EXPECT_EQ(swapped->getProperty(ParticleEmitterObject::EmitterSizeY), 3.0f);
    EXPECT_EQ(swapped->getProperty(ParticleEmitterObject::EmitterSizeZ), 2.0f);
    swapped->release();
}

TEST_F(WorldObjectRecords, BillboardRecordsKeepTheirValuesAndTakeTheirMaterialFromTheLibrary)
{
    // Both entries must be in the library before any record is read, because the ids expected
    // below are the ones given here.
    addMaterial("foliage/leaf_card", 77, {{"color", {0.5f, 0.25f, 1.0f}}});
    addMaterial("bark", 4660, {{"glossiness", {0.5f}}});

    // Both records share one set of expected values, so whatever differs between their layouts
    // must not show in the object, and both must be read to their last byte.
    for (const char* name : {"single_5", "single_7"}) {
        SCOPED_TRACE(name);
        bool consumed = false;
        SingleBillboardSceneObject* single = readCase<SingleBillboardSceneObject>(name, &consumed);
        ASSERT_NE(single, nullptr);
        EXPECT_TRUE(consumed);
        const float expected[5] = {2.0f, 4.0f, 30.0f, 0.5f, -0.25f};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(single->getProperty(i), expected[i]) << i;
        EXPECT_EQ(single->getMaterialId(), 0u) << "id 0 names no library material";
        single->release();
    }

    SingleBillboardSceneObject* named = readCase<SingleBillboardSceneObject>("single_named");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getMaterialId(), 77u);
    // The tint comes from the color parameter of the material's shader, whose second component was
    // added as 0.25 above.
    EXPECT_EQ(named->getTint()[1], 0.25f);
    named->release();
    SingleBillboardSceneObject* decimal = readCase<SingleBillboardSceneObject>("single_decimal");
    ASSERT_NE(decimal, nullptr);
    EXPECT_EQ(decimal->getMaterialId(), 4660u) << "a name the library lacks that spells an id";
    decimal->release();

    for (const char* name : {"set_2", "set_3"}) {
        SCOPED_TRACE(name);
        bool consumed = false;
        BillboardSetObject* set = readCase<BillboardSetObject>(name, &consumed);
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(consumed);
        EXPECT_EQ(set->getRenderDistance(0), 5.0f);
        EXPECT_EQ(set->getRenderDistance(1), 300.0f);
        EXPECT_EQ(set->getMaterialId(), 4660u);
        set->release();
    }
}

TEST_F(WorldObjectRecords, RibbonRecordsKeepTheThirdVibrationAndTheirTagValue)
{
    struct Case {
        const char* name;
        float vibration;
        int32_t tag;
    };
    // Only the vibration and the tag value vary from case to case; all the other fields must come
    // out the same in every record.
    for (const Case& c : {Case{"ribbon_plain", 0.0f, -7}, Case{"ribbon_vibration", 3.0f, 0},
                          Case{"ribbon_unknown_tag", 0.0f, 5}, Case{"ribbon_texture", 0.0f, 0}}) {
        SCOPED_TRACE(c.name);
        bool consumed = false;
        RibbonObject* ribbon = readCase<RibbonObject>(c.name, &consumed);
        ASSERT_NE(ribbon, nullptr);
        EXPECT_TRUE(consumed);
        EXPECT_EQ(ribbon->m_vibration, c.vibration);
        EXPECT_EQ(ribbon->m_tagValue, c.tag);
        EXPECT_EQ(ribbon->m_gravity.y, -9.8f);
        EXPECT_EQ(ribbon->m_color[2], 0.75f);
        EXPECT_EQ(ribbon->m_life, 4.0f);
        EXPECT_EQ(ribbon->m_colorMode, 3);
        EXPECT_EQ(ribbon->m_density, 12.0f);
        EXPECT_EQ(ribbon->m_vibrationVariance, 0.125f);
        EXPECT_EQ(ribbon->m_velocity.z, 3.0f);
        EXPECT_EQ(ribbon->m_useFade, 0);
        EXPECT_EQ(ribbon->m_useTextureTime, 1);
        EXPECT_EQ(ribbon->m_textureTimeMultiplier, 2.5f);
        EXPECT_EQ(ribbon->m_fadeBias, -0.5f);
        // The fixture registers only the material manager and the object collection, so a ribbon
        // must read successfully even where its texture cannot be looked up.
        EXPECT_EQ(ribbon->getTexture(), nullptr) << "no texture manager, no texture";
        ribbon->release();
    }
}

TEST_F(WorldObjectRecords, RecordsThatRunPastTheirDataOrLieAboutTheNameAreRefused)
{
    int bad = 0;
    for (const auto& [name, bytes] : records()) {
        if (name.rfind("bad_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        ++bad;
        // The refused records are of several kinds, so they are read through the common base
        // class.
        BaseObject* object = readCase<BaseObject>(name);
        EXPECT_EQ(object, nullptr);
        if (object != nullptr)
            object->release();
    }
    // The fixed count catches refused cases that go missing from the script's output, which the
    // loop alone would pass over. It has to change along with the script.
    EXPECT_EQ(bad, 7);
}

// ---- The serializer's round trip ----

// Write, read, write: the same bytes, and the object read has the kind it was written as.
void expectStableTree(BaseObject* object, uint8_t kind)
{
    // The helper takes over the caller's reference: the root holds its own once the child is
    // added, so the caller must not use the object after this call.
    auto* root = new kz::graphics::engine::SceneObject();
    root->addChild(object);
    object->release();
    const Bytes first = world_test::treeBytes(root);
    root->release();
    BaseObject* back = world_test::readTree(first);
    ASSERT_NE(back, nullptr);
    // A fatal failure leaves only this helper, and the calling test goes on with its next kind.
    ASSERT_EQ(back->getChildrenCount(), 1);
    EXPECT_EQ(back->getChild(0)->getSubTypeByte(), kind);
    // Comparing bytes covers all written fields at once, so a value that is written but not read
    // back shows up without a check of its own.
    EXPECT_EQ(world_test::treeBytes(back), first);
    back->release();
}

TEST_F(WorldObjectRecords, EachKindWritesReadsAndWritesTheSameBytes)
{
    // The material must exist before the billboards below ask for it by id, and again when their
    // trees are read back.
    addMaterial("bark", 4660);
    auto* emitter = new ParticleEmitterObject();
    // The values set on each object are meant to stand out from a fresh one, so a field that falls
    // back to its default on reading changes the second stream.
    emitter->setProperty(ParticleEmitterObject::BirthRate, 33.0f);
    emitter->setTextureName(HashKey("effects/sparks", true));
    emitter->setPoolMode(2);
    emitter->setSpawnObjectId(99);
    expectStableTree(emitter, kz::OBJECT_TYPE_PARTICLE_EMITTER);

    auto* ribbon = new RibbonObject();
    ribbon->m_color[3] = 0.5f;
    ribbon->m_vibration = 1.5f;
    ribbon->m_tagValue = 12;
    expectStableTree(ribbon, kz::OBJECT_TYPE_RIBBON);

    auto* single = new SingleBillboardSceneObject();
    single->setMaterialById(4660);
    single->setProperty(SingleBillboardSceneObject::Height, 6.0f);
    expectStableTree(single, kz::OBJECT_TYPE_SINGLE_BILLBOARD);

    auto* set = new BillboardSetObject();
    set->setMaterialById(4660);
    set->setRenderDistance(0, 40.0f);
    expectStableTree(set, kz::OBJECT_TYPE_BILLBOARD_SET);
}

} // namespace world_record_test
