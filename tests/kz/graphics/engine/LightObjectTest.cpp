/*
 * Exercises a light object from five sides: binding animated values by hash, storing and reading
 * its record, filling a render entry, cloning, and taking materials from a library. The helpers
 * build record bytes, either by letting a light write itself or by appending hand-made fields to a
 * written prefix, and one reader turns such bytes back into a light whose getters the tests
 * compare. Objects here are reference counted: whoever creates a light, child, shader or texture
 * releases it, and several tests check the counts to prove that holders take and drop their
 * references. Tests of library lookups run on a fixture that registers the material manager and
 * object library as services; the others register none.
 */
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzRenderLight.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace light_object_test {

using kz::Color;
using kz::HashKey;
using kz::Matrix;
using kz::MemoryStream;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::Material;
using kz::graphics::Shader;
using kz::graphics::Texture;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::RenderLight;

// Copies the written bytes out, so the result stays valid after the stream is gone.
std::vector<uint8_t> bytesOf(MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

// Returns the light even when reading fails, so the caller must release it in both cases. A test
// of a refused record passes false for expectOk; the mismatch is otherwise reported, but the test
// goes on.
LightObject* readLight(std::vector<uint8_t>& bytes, bool expectOk = true)
{
    // The stream works directly on the vector's memory. The not-owner flag has to stay, because
    // the vector frees that memory itself.
    MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                    kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    auto* light = new LightObject();
    const bool ok = light->read(in);
    EXPECT_EQ(ok, expectOk);
    return light;
}

// The base and graphics records of a plain light, to which a test appends the light's own part.
std::vector<uint8_t> lightPrefix()
{
    // A fresh light is enough here: only the size and validity of the leading records matter to
    // the callers, not particular values in them.
    auto* light = new LightObject();
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    // The qualified call bypasses the light's own override of write, so the output ends exactly
    // where the light's own part would start.
    EXPECT_TRUE(light->GraphicsObject::write(out));
    light->release();
    return bytesOf(out);
}

// Appends the fixed part: direction (1, 2, 3), colours 10.., parameters 30.., range 7, the type.
void appendFixed(std::vector<uint8_t>& bytes, int32_t type)
{
    // 84 bytes are 3 direction floats, 12 colour floats, 4 parameters, the range and a 32-bit
    // type: 21 fields of 4 bytes. A change to the fixed part must change this size too, since the
    // whole block is appended.
    uint8_t block[84];
    kz::ByteWriter out(block, sizeof(block));
    // Direction and the three colours go out in one run. Index 0 to 2 gives 1, 2, 3; index 3 gives
    // 10 and index 14 gives 21, so each field has a value of its own and a shifted read shows up.
    for (int i = 0; i < 15; ++i)
        out.f32(i < 3 ? float(i + 1) : float(7 + i));
    for (int i = 0; i < 4; ++i)
        out.f32(float(30 + i));
    out.f32(7.0f).i32(type);
    bytes.insert(bytes.end(), block, block + sizeof(block));
}

// A material with the given shader parameters (name, values) and a texture in slot 0.
struct StreakMaterial {
    Material* m_material = new Material();
    // The creator's reference is kept until the destructor, so tests can still ask the texture for
    // its count after materials and entries have let go.
    Texture* m_texture = new Texture(1, "streak", 4, 4, 2, nullptr, 0, 1);

    explicit StreakMaterial(std::initializer_list<std::pair<HashKey, std::vector<float>>> parameters)
    {
        auto* shader = new Shader(kz::String("streak.sd"));
        // The number of values sets the parameter's length, which lets a test declare a parameter
        // shorter or longer than the light expects.
        for (const auto& [name, values] : parameters)
            shader->getParameterTemplate()->addParameter(name, static_cast<int32_t>(values.size()), values.data(),
                                                         0.0f, 100.0f);
        m_material->setShader(shader);
        // The material keeps the shader alive from here on, so the local reference is given up.
        shader->release();
        m_material->setTexture(0, m_texture);
    }
    // Gives back only the references taken at construction. A light that still holds the material
    // keeps it alive past this point.
    ~StreakMaterial()
    {
        m_material->release();
        m_texture->release();
    }
};

TEST(LightObjectTest, EveryTableHashBindsItsFieldAndTheRestOfItsGroup)
{
    using Getter = std::function<float(const LightObject&)>;
    // One row per bindable field: its hash, the number of floats from that field to the end of its
    // group, and a getter to read it back. For the direction, x has 3, y has 2 and z has 1.
    struct Case {
        uint32_t m_hash;
        int32_t m_count;
        Getter m_get;
    };
    // Reads component k by indexing from r, which relies on getColor returning a reference and on
    // the four components lying next to each other in memory.
    auto colour = [](int c, int k) {
        return Getter([c, k](const LightObject& l) { return (&l.getColor(c).r)[k]; });
    };
    const std::vector<Case> cases = {
        {0x17933F6F, 3, [](const LightObject& l) { return l.getDirection().x; }},
        {0x245101D7, 2, [](const LightObject& l) { return l.getDirection().y; }},
        {0x310EC43F, 1, [](const LightObject& l) { return l.getDirection().z; }},
        {0x4B5B4E00, 4, colour(0, 0)}, {0x371C8681, 3, colour(0, 1)}, {0xB98BA030, 2, colour(0, 2)},
        {0xA06EA553, 1, colour(0, 3)}, {0xFDD9D1AF, 4, colour(1, 0)}, {0xE99B0A30, 3, colour(1, 1)},
        {0x6C0A23DF, 2, colour(1, 2)}, {0x52ED2902, 1, colour(1, 3)}, {0x2A74B889, 4, colour(2, 0)},
        {0x2221A671, 3, colour(2, 1)}, {0xA9FBE409, 2, colour(2, 2)}, {0x91F456C1, 1, colour(2, 3)},
        {0x43F774B1, 4, [](const LightObject& l) { return l.getParameters()[0]; }},
        {0x744344CB, 3, [](const LightObject& l) { return l.getParameters()[1]; }},
        {0x302F998C, 2, [](const LightObject& l) { return l.getParameters()[2]; }},
        {0x516FF105, 1, [](const LightObject& l) { return l.getParameters()[3]; }},
        {0x897E85CD, 1, [](const LightObject& l) { return l.getRange(); }},
        {0x2CC534CB, 1, [](const LightObject& l) { return l.getStreakScale(); }},
        {0xFEB45972, 1, [](const LightObject& l) { return l.getStreakIntensityScale(); }},
        {kz::hashString("m_radius"), 1, [](const LightObject& l) { return l.getRadius(); }},
    };
    // Pins the hash function itself: the row above is computed from the name while the others are
    // literal numbers, so a changed hash would otherwise go unnoticed in that row.
    EXPECT_EQ(kz::hashString("m_radius"), 0x9748D99Cu);

    for (size_t i = 0; i < cases.size(); ++i) {
        // Each row gets a new light, so a value written for an earlier row cannot hide a wrong
        // binding in a later one.
        auto* light = new LightObject();
        light->updateTransformMatrix();
        std::vector<float> before;
        for (const Case& c : cases)
            before.push_back(c.m_get(*light));
        // The caller owns the returned link, hence the unique_ptr.
        std::unique_ptr<AnimationValueLink> link(light->getValueLink(cases[i].m_hash));
        ASSERT_NE(link, nullptr) << std::hex << cases[i].m_hash;
        EXPECT_EQ(link->m_valueType, AnimationValueLink::VALUE_TYPE_FLOAT);
        EXPECT_EQ(link->m_valueCount, cases[i].m_count) << std::hex << cases[i].m_hash;
        // Values from 100 upwards differ from row to row, so a write that lands in the wrong field
        // is told apart from the field's starting value.
        const float value = 100.0f + float(i);
        // The size is in bytes: 4 writes a single float, although the link may cover up to four.
        light->setPropertyData(*link, &value, 4);
        // Exactly the bound field changed.
        for (size_t j = 0; j < cases.size(); ++j)
            EXPECT_EQ(cases[j].m_get(*light), j == i ? value : before[j]) << "bound " << i << ", read " << j;
        light->release();
    }

    auto* light = new LightObject();
    // Unknown hashes give null rather than an empty link. A member name is no guarantee of a
    // binding: the range is bound under a number in the table, yet the hash of "m_range" finds
    // nothing.
    for (const uint32_t other : {0u, 0x12345678u, kz::hashString("m_enabled"), kz::hashString("m_range")})
        EXPECT_EQ(light->getValueLink(other), nullptr) << std::hex << other;

    // A block of values stops at the end of the member's group.
    std::unique_ptr<AnimationValueLink> red(light->getValueLink(0x4B5B4E00));
    const float six[6] = {1, 2, 3, 4, 5, 6};
    // 24 bytes are offered but the link covers four floats, so 5 and 6 must be dropped instead of
    // running on into colour 1.
    light->setPropertyData(*red, six, sizeof(six));
    EXPECT_EQ(light->getColor(0), Color(1, 2, 3, 4));
    EXPECT_EQ(light->getColor(1), Color());
    std::unique_ptr<AnimationValueLink> y(light->getValueLink(0x245101D7));
    // Starting at y leaves room for two floats: y becomes 1, z becomes 2, x keeps its 0. The next
    // group, colour 0, must still hold what the previous write left there.
    light->setPropertyData(*y, six, sizeof(six));
    EXPECT_EQ(light->getDirection(), Vector3<float>(0, 1, 2));
    EXPECT_EQ(light->getColor(0), Color(1, 2, 3, 4));
    light->release();
}

TEST(LightObjectTest, RecordsRoundTripAndOldBlocksRead)
{
    // The values set here differ from a new light's, so a field that is skipped in writing or
    // reading fails the comparison below.
    auto* light = new LightObject();
    light->setDirection({0.5f, -1.0f, 0.25f});
    light->setColor(0, {1, 0.5f, 0.25f, 1});
    light->setColor(2, {0, 0, 3, 4});
    light->setParameter(3, 9.0f);
    light->setRange(12.0f);
    light->setLightType(2);
    light->setStreakScale(2.5f);
    light->setStreakIntensityScale(0.5f);
    light->setUpdateFlag(false);
    light->setColorMultiplier({2, 2, 2, 2}); // not stored
    light->m_intensity = 4.0f;              // not stored
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(light->write(out));
    std::vector<uint8_t> bytes = bytesOf(out);
    LightObject* back = readLight(bytes);
    EXPECT_EQ(back->getDirection(), light->getDirection());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back->getColor(i), light->getColor(i));
    EXPECT_EQ(back->getParameters()[3], 9.0f);
    EXPECT_EQ(back->getRange(), 12.0f);
    EXPECT_EQ(back->getLightType(), 2);
    EXPECT_EQ(back->getStreakScale(), 2.5f);
    EXPECT_EQ(back->getStreakIntensityScale(), 0.5f);
    EXPECT_FALSE(back->getUpdateFlag());
    // The multiplier and intensity were changed before writing, yet the light read back has the
    // neutral values of a new one. Storing them would alter the record.
    EXPECT_EQ(back->getColorMultiplier(), Color(1, 1, 1, 1));
    EXPECT_EQ(back->m_intensity, 1.0f);
    back->release();

    // Cut anywhere inside the light's own part: refused.
    const size_t prefix = lightPrefix().size();
    // The first cut removes the light's own part completely, the last one drops just the final
    // byte. Even that one must fail, so reading may not treat the end of the data as the end of
    // the blocks.
    for (size_t cut = prefix; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        readLight(shortBytes, false)->release();
    }
    light->release();

    // Older blocks: 1 (streak scales and the extra value), 3 (streak scales and a name), an
    // unknown tag without data, then 2.
    std::vector<uint8_t> old = lightPrefix();
    appendFixed(old, LightObject::kTypePoint);
    uint8_t blocks[64];
    kz::ByteWriter w(blocks, sizeof(blocks));
    // Each block is a tag byte followed by its data. Tag 1 carries the two streak scales, 3 and 4,
    // and the extra value -7.
    w.u8(1).f32(3.0f).f32(4.0f).i32(-7);
    // Tag 3 repeats both scales as 5 and 6. It comes later, so its values win, while the extra
    // value from tag 1 stays because tag 3 has none.
    w.u8(3).f32(5.0f).f32(6.0f);
    HashKey("NoSuchStreak", true).save(w);
    // Tag 9 is unknown and has no data, so the reader must step over it and still find tag 2,
    // whose 0 switches the update flag off. The last 0 ends the list of blocks.
    w.u8(9).u8(2).u8(0).u8(0);
    // Only the bytes actually written are appended; the rest of the 64-byte buffer is
    // uninitialised.
    old.insert(old.end(), blocks, blocks + w.position());
    LightObject* oldLight = readLight(old);
    EXPECT_EQ(oldLight->getDirection(), Vector3<float>(1, 2, 3));
    EXPECT_EQ(oldLight->getParameters()[0], 30.0f);
    EXPECT_EQ(oldLight->getRange(), 7.0f);
    EXPECT_EQ(oldLight->getExtraValue(), -7);
    EXPECT_EQ(oldLight->getStreakScale(), 5.0f);
    EXPECT_EQ(oldLight->getStreakIntensityScale(), 6.0f);
    EXPECT_FALSE(oldLight->getUpdateFlag());
    // No library knows the name: it is not taken.
    EXPECT_EQ(oldLight->getStreakMaterialName().getHash(), 0u);
    oldLight->release();
}

TEST(LightObjectTest, DirectionalLightsReadAsFarReachingSuns)
{
    std::vector<uint8_t> bytes = lightPrefix();
    appendFixed(bytes, LightObject::kTypeDirectional);
    // A single 0 ends the block list at once, so this record consists of the fixed part alone.
    bytes.push_back(0);
    LightObject* sun = readLight(bytes);
    // A child far out does not widen a directional light's bounds.
    auto* child = new kz::graphics::engine::DummyObject();
    // The child's sphere reaches out to 50010, far beyond the 10000 expected below, so including
    // it in the bounds would be noticed.
    child->setPosition({50000, 0, 0});
    child->setRadius(10.0f);
    sun->addChild(child);
    child->release();
    sun->updateTransformMatrix();
    // The record holds no such radius: it follows from the directional type on reading. The same
    // record with the point type, further down, gives 0.
    EXPECT_EQ(sun->getRadius(), 65535.0f);
    EXPECT_EQ(sun->getBoundingRadius(false), 10000.0f);
    EXPECT_EQ(sun->getBoundingRadius(true), 0.0f);
    sun->release();

    std::vector<uint8_t> pointBytes = lightPrefix();
    appendFixed(pointBytes, LightObject::kTypePoint);
    pointBytes.push_back(0);
    LightObject* point = readLight(pointBytes);
    EXPECT_EQ(point->getRadius(), 0.0f);
    point->release();
}

TEST(LightObjectTest, RenderEntryTakesWorldValuesColoursAndStreak)
{
    // "size", the second pair (one value short: the missing one reads 0), intensity, two single
    // values and the one that is doubled.
    StreakMaterial streak({{HashKey("size"), {2.0f, 3.0f}},
                           {HashKey(0x6A2FA919u), {9.0f}},
                           {HashKey(0x1B0ECBC2u), {4.0f, 99.0f}},
                           {HashKey(0x592FB1AFu), {6.0f}},
                           {HashKey(0x4A8E62F5u), {7.0f}},
                           {HashKey(0x6F86F939u), {8.0f}}});
    auto* light = new LightObject();
    light->setPosition({1, 2, 3});
    // A quarter turn about y together with a scale of 3 on z makes position, rotation and scale
    // each visible in the entry.
    light->setRotation(Quaternion<float>(Vector3<float>(0, 1, 0), 3.14159265f / 2.0f));
    light->setRadius(2.0f);
    light->setScale({1, 1, 3});
    // The entry is filled from the world matrix, so position, rotation and scale must be in it
    // before the first fill.
    light->updateTransformMatrix();
    light->setDirection({0, 0, 1});
    light->setParameter(0, 5.0f);
    light->setColor(1, {1, 2, 3, 4});
    light->setColorMultiplier({0.5f, 1, 2, 0});
    light->setRange(10.0f);
    light->setRangeMultiplier(0.5f);
    light->setStreakScale(2.0f);
    light->setStreakIntensityScale(3.0f);
    light->setExtraValue(11);
    light->setStreakMaterial(streak.m_material);

    // A point light leaves the entry's matrix, direction and parameters as they were.
    RenderLight entry;
    // Marker values that the light itself does not have. If they survive the fill, nothing was
    // copied over them.
    entry.m_worldMatrix.m[0][0] = 42.0f;
    entry.m_direction = {7, 7, 7};
    entry.m_parameters[2] = 42.0f;
    light->fillRenderLight(entry);
    EXPECT_EQ(entry.m_worldMatrix.m[0][0], 42.0f);
    EXPECT_EQ(entry.m_direction, Vector3<float>(7, 7, 7));
    EXPECT_EQ(entry.m_parameters[2], 42.0f);
    EXPECT_EQ(entry.m_position, Vector3<float>(1, 2, 3));
    // The multiplier works per component: (1, 2, 3, 4) times (0.5, 1, 2, 0) gives (0.5, 2, 6, 0).
    EXPECT_EQ(entry.m_colors[1], Color(0.5f, 2, 6, 0));
    EXPECT_EQ(entry.m_type, LightObject::kTypePoint);
    // Range 10 times multiplier 0.5.
    EXPECT_EQ(entry.m_range, 5.0f);
    EXPECT_TRUE(entry.m_update);
    EXPECT_EQ(entry.m_extraValue, 11);
    EXPECT_EQ(entry.m_light, light);
    // The radius 2 grows by the largest axis scale, 3, to 6; with scale (1, 1, 3) an average would
    // give a smaller sphere.
    EXPECT_NEAR(entry.m_radius, 6.0f, 1e-5f);
    EXPECT_NEAR(entry.m_radiusSquared, 36.0f, 1e-4f);
    EXPECT_TRUE(entry.m_streakOn);
    // Size value times streak scale times 25, the square of the effective range 5: 2 * 2 * 25 =
    // 100 and 3 * 2 * 25 = 150. The second pair is 9 * 2 * 25 = 450, and 0 for its absent value.
    EXPECT_EQ(entry.m_streakSize[0], 2.0f * 2.0f * 25.0f);
    EXPECT_EQ(entry.m_streakSize[1], 3.0f * 2.0f * 25.0f);
    EXPECT_EQ(entry.m_streakSecondSize[0], 9.0f * 2.0f * 25.0f);
    EXPECT_EQ(entry.m_streakSecondSize[1], 0.0f);
    // Streak intensity scale 3 times the parameter's first value 4. The 99 behind it is ignored.
    EXPECT_EQ(entry.m_streakIntensity, 3.0f * 4.0f);
    EXPECT_EQ(entry.m_streakValueA, 6.0f);
    EXPECT_EQ(entry.m_streakValueB, 7.0f);
    EXPECT_EQ(entry.m_streakDoubledValue, 16.0f);
    EXPECT_EQ(entry.m_streakTexture.get(), streak.m_texture);
    EXPECT_EQ(streak.m_texture->getReferenceCount(), 3); // creator, material, entry
    EXPECT_EQ(entry.m_secondTexture.get(), nullptr);

    // A directed light turns its direction by the world matrix and hands over its parameters.
    light->setLightType(2);
    light->fillRenderLight(entry);
    EXPECT_EQ(entry.m_worldMatrix, light->getTransformMatrix());
    const Vector3<float> expected = light->getTransformMatrix().transformVector3x3({0, 0, 1});
    EXPECT_EQ(entry.m_direction, expected);
    // The direction is not normalised, so its length of 3 comes from the scale. Comparing the
    // magnitude keeps the check independent of which way the quarter turn goes.
    EXPECT_NEAR(std::fabs(entry.m_direction.x), 3.0f, 1e-5f); // turned onto x, scaled by z's 3
    EXPECT_EQ(entry.m_parameters[0], 5.0f);
    // The marker 42 is overwritten by the light's own 0, which shows that the parameters are
    // copied for this type.
    EXPECT_EQ(entry.m_parameters[2], 0.0f);

    // Streak off: no "size", or no range; the size pair is the streak scale then.
    StreakMaterial sizeless({{HashKey("tint"), {1.0f, 1.0f, 1.0f}}});
    struct Case {
        Material* m_material;
        float m_rangeMultiplier;
        bool m_on;
    };
    const Case cases[] = {
        {streak.m_material, 1.0f, true},
        {sizeless.m_material, 1.0f, false},
        {streak.m_material, 0.0f, false},
        {nullptr, 1.0f, false},
    };
    // The same entry is filled throughout and the first case switches the streak on, so the later
    // cases also prove that old sizes and textures are cleared, not just left unset.
    for (const Case& c : cases) {
        light->setStreakMaterial(c.m_material);
        light->setRangeMultiplier(c.m_rangeMultiplier);
        light->fillRenderLight(entry);
        EXPECT_EQ(entry.m_streakOn, c.m_on);
        if (!c.m_on) {
            EXPECT_EQ(entry.m_streakSize[0], 2.0f);
            EXPECT_EQ(entry.m_streakSize[1], 2.0f);
            EXPECT_EQ(entry.m_streakTexture.get(), nullptr);
        }
    }
    // Creator and material remain. The entry has dropped its reference, though the light and the
    // entry both still exist.
    EXPECT_EQ(streak.m_texture->getReferenceCount(), 2);

    // The second material's texture, counted, and let go again.
    light->setSecondMaterial(streak.m_material);
    light->fillRenderLight(entry);
    EXPECT_EQ(entry.m_secondTexture.get(), streak.m_texture);
    light->setSecondMaterial(nullptr);
    // Clearing the material on the light does not reach into the entry; the entry lets go of the
    // texture at the next fill.
    light->fillRenderLight(entry);
    EXPECT_EQ(entry.m_secondTexture.get(), nullptr);
    EXPECT_EQ(streak.m_texture->getReferenceCount(), 2);
    light->release();
}

TEST(LightObjectTest, RefreshCountdownForcesTheUpdateFlagOncePerFill)
{
    for (const int frames : {0, 1, 5}) {
        auto* light = new LightObject();
        light->setUpdateFlag(false);
        light->setRefreshCountdown(static_cast<uint8_t>(frames));
        RenderLight entry;
        int forced = 0;
        // Three fills more than the countdown, so with 5 frames there are 8 fills and exactly 5
        // may report an update. The extra ones also catch a counter that wraps below 0.
        for (int fill = 0; fill < frames + 3; ++fill) {
            light->fillRenderLight(entry);
            forced += entry.m_update ? 1 : 0;
        }
        EXPECT_EQ(forced, frames);
        EXPECT_EQ(light->getRefreshCountdown(), 0);
        // With the countdown used up, the light's own flag alone decides what the entry gets.
        light->setUpdateFlag(true);
        light->fillRenderLight(entry);
        EXPECT_TRUE(entry.m_update);
        light->release();
    }
}

TEST(LightObjectTest, SwitchAndCloneCarryTheRunTimeValues)
{
    StreakMaterial streak({{HashKey("size"), {1.0f, 1.0f}}});
    auto* light = new LightObject();
    EXPECT_TRUE(light->isOn());
    light->setOn(false);
    // The switch is stored as a float, 0 or 1 when set through setOn, so that animation can drive
    // it too.
    EXPECT_EQ(light->m_enabled, 0.0f);
    EXPECT_FALSE(light->isOn());
    light->m_enabled = 0.25f; // driven by a trigger value: anything but 0 is on
    EXPECT_TRUE(light->isOn());
    light->setOn(true);
    EXPECT_EQ(light->m_enabled, 1.0f);

    light->m_intensity = 2.0f;
    light->m_intensityScale = 0.5f;
    light->m_tint = {0.1f, 0.2f, 0.3f, 0.4f};
    light->m_cutoff = 0.7f;
    light->m_dynamicShadow = 0;
    light->m_mode = 3;
    light->setColorMultiplier({3, 3, 3, 3});
    light->setRangeMultiplier(4.0f);
    light->setExtraValue(5);
    light->setLightType(0);
    light->setUpdateFlag(false);
    light->setRefreshCountdown(5);
    light->setStreakMaterial(streak.m_material);
    auto* child = new kz::graphics::engine::DummyObject();
    light->addChild(child);
    // The parent holds the child now, so the local reference is dropped.
    child->release();

    // The clone comes back as a base type and belongs to the caller. The cast is valid because the
    // source is a light, which the subtype check confirms.
    auto* copy = static_cast<LightObject*>(light->clone(true, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(copy->getSubType(), kz::OBJECT_TYPE_LIGHT);
    EXPECT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->m_enabled, 1.0f);
    EXPECT_EQ(copy->m_intensity, 2.0f);
    EXPECT_EQ(copy->m_intensityScale, 0.5f);
    EXPECT_EQ(copy->m_tint, Color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(copy->m_cutoff, 0.7f);
    EXPECT_EQ(copy->m_dynamicShadow, 0);
    EXPECT_EQ(copy->m_mode, 3);
    EXPECT_EQ(copy->getColorMultiplier(), Color(3, 3, 3, 3));
    EXPECT_EQ(copy->getRangeMultiplier(), 4.0f);
    EXPECT_EQ(copy->getExtraValue(), 5);
    EXPECT_EQ(copy->getLightType(), 0);
    EXPECT_FALSE(copy->getUpdateFlag());
    // The one value that is not carried over: the source has 5 pending, the copy starts at 0.
    EXPECT_EQ(copy->getRefreshCountdown(), 0);
    EXPECT_EQ(copy->getStreakMaterial(), streak.m_material);
    // Creator, original and clone each hold the material; once both lights are released, only the
    // creator's reference is left.
    EXPECT_EQ(streak.m_material->getReferenceCount(), 3);
    copy->release();
    light->release();
    EXPECT_EQ(streak.m_material->getReferenceCount(), 1);

    // A new light's run-time values are neutral.
    auto* fresh = new LightObject();
    EXPECT_EQ(fresh->m_intensity, 1.0f);
    EXPECT_EQ(fresh->m_intensityScale, 1.0f);
    EXPECT_EQ(fresh->m_tint, Color(1, 1, 1, 1));
    EXPECT_EQ(fresh->m_cutoff, 0.0f);
    EXPECT_EQ(fresh->m_dynamicShadow, 1);
    EXPECT_EQ(fresh->m_mode, 0);
    fresh->release();
}

// An object library (service 17) with the material entry "SunlightStreak", the material entry
// "Glow" and the object entry "Rock", over a material manager (service 15).
class LightLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        // The material manager is registered first because the entries created below need
        // materials, and both services are in place before the library is filled.
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        Category* root = m_library.getRootCategory();
        kz::DBNode streakDefinition("material");
        kz::DBNode glowDefinition("material");
        m_streak = root->createMaterialEntry("SunlightStreak", "", 0, streakDefinition, 0, 0, 0, false);
        m_glow = root->createMaterialEntry("Glow", "", 0, glowDefinition, 0, 0, 0, false);
        // An object entry under a known name, used to show that finding a name is not enough. A
        // failed ASSERT here keeps the test body from running.
        ASSERT_NE(root->createObjectEntry("Rock", "", "", "", 0, kz::DBNode("object"), 0, 0, 0, false), nullptr);
        ASSERT_NE(m_streak->getMaterial(), nullptr);
        ASSERT_NE(m_glow->getMaterial(), nullptr);
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so neither service stays registered with a
        // pointer to a dead object.
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceMaterialManager);
    }

    using Category = kz::graphics::engine::ObjectCollection::Category;
    // Declared ahead of the manager and library, so it is built before them and destroyed after
    // them.
    kz::ServiceRegistry m_services;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectCollection m_library;
    kz::graphics::engine::ObjectCollection::ObjectInfo* m_streak = nullptr;
    kz::graphics::engine::ObjectCollection::ObjectInfo* m_glow = nullptr;
};

TEST_F(LightLibrary, MaterialsAreTakenFromMaterialEntriesOnly)
{
    auto* light = new LightObject();
    // A successful lookup sets both the material and the stored name, and the two are expected to
    // change together.
    EXPECT_TRUE(light->setStreakMaterialByName(HashKey("SunlightStreak", true)));
    EXPECT_EQ(light->getStreakMaterial(), m_streak->getMaterial());
    EXPECT_EQ(light->getStreakMaterialName(), HashKey("SunlightStreak"));
    EXPECT_TRUE(light->setSecondMaterialByName(HashKey("Glow", true)));
    EXPECT_EQ(light->getSecondMaterial(), m_glow->getMaterial());

    // Names the library does not know as a material change nothing.
    for (const char* name : {"NoSuchMaterial", "Rock", ""}) {
        EXPECT_FALSE(light->setStreakMaterialByName(HashKey(name, true))) << name;
        EXPECT_FALSE(light->setSecondMaterialByName(HashKey(name, true))) << name;
        // Material and name must both survive the failed call. Clearing either before the lookup
        // succeeds would break this.
        EXPECT_EQ(light->getStreakMaterial(), m_streak->getMaterial()) << name;
        EXPECT_EQ(light->getStreakMaterialName(), HashKey("SunlightStreak")) << name;
        EXPECT_EQ(light->getSecondMaterial(), m_glow->getMaterial()) << name;
        EXPECT_EQ(light->getSecondMaterialName(), HashKey("Glow")) << name;
    }

    // A record names both materials; reading it takes them from the library again.
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(light->write(out));
    std::vector<uint8_t> bytes = bytesOf(out);
    // The record stores names, not materials, so the library must still be registered at this
    // point for the lookup to work.
    LightObject* back = readLight(bytes);
    EXPECT_EQ(back->getStreakMaterial(), m_streak->getMaterial());
    EXPECT_EQ(back->getStreakMaterialName(), HashKey("SunlightStreak"));
    EXPECT_EQ(back->getSecondMaterial(), m_glow->getMaterial());
    EXPECT_EQ(back->getSecondMaterialName(), HashKey("Glow"));
    back->release();
    light->release();

    // A record without material names (empty ones) reads without materials.
    auto* plain = new LightObject();
    MemoryStream plainOut(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(plain->write(plainOut));
    plain->release();
    std::vector<uint8_t> plainBytes = bytesOf(plainOut);
    LightObject* plainBack = readLight(plainBytes);
    EXPECT_EQ(plainBack->getStreakMaterial(), nullptr);
    EXPECT_EQ(plainBack->getSecondMaterial(), nullptr);
    plainBack->release();

    // Without a library nothing is found.
    kz::unregisterService(kz::ServiceObjectCollection);
    auto* lone = new LightObject();
    EXPECT_FALSE(lone->setStreakMaterialByName(HashKey("SunlightStreak", true)));
    EXPECT_EQ(lone->getStreakMaterial(), nullptr);
    EXPECT_EQ(lone->getStreakMaterialName().getHash(), 0u);
    lone->release();
}

} // namespace light_object_test
