/*
 * Checks the parameter block of a shader: a table of named parameters with a signature, and the
 * float values that go with it. Templates are cloned, and clones share the table but own their
 * values until one of them adds a parameter. Values are copied whole or by name depending on the
 * layouts, and equal blocks can be found through a shared register by content hash. Much of the
 * checking is done through reference counts, so the order of clone, addShared and release matters.
 */
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzShaderData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using kz::HashKey;
using kz::graphics::ShaderData;

// Written from the rule, not from the engine's code: seed = byte count; every byte, taken from each
// 32-bit word's most significant end, adds seed x byte; then seed = low half x 18000 + high half.
uint32_t referenceHash(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes;
    for (float v : values) {
        uint32_t word;
        // Copies the bit pattern, which a pointer cast could not do within the language's aliasing
        // rules. Shifting then gives the same bytes on any host: 1.0f is 0x3F800000 and yields 3F,
        // 80, 00, 00.
        std::memcpy(&word, &v, 4);
        bytes.push_back(static_cast<uint8_t>(word >> 24));
        bytes.push_back(static_cast<uint8_t>(word >> 16));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
        bytes.push_back(static_cast<uint8_t>(word));
    }
    uint64_t seed = bytes.size();
    uint64_t sum = 0;
    for (uint8_t b : bytes) {
        // The 64-bit sum is cut to 32 bits to match unsigned 32-bit wraparound. For five floats
        // the seed runs 20, then 20 x 18000 = 360000, then 32320 x 18000 + 5, as 360000 is 5 x
        // 65536 + 32320.
        sum = (sum + seed * b) & 0xFFFFFFFFu;
        seed = ((seed & 0xFFFF) * 18000 + (seed >> 16)) & 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(sum);
}

TEST(ShaderData, SignatureFollowsTheParametersAdded)
{
    ShaderData data;
    // The expected values follow (signature + 1) x hash, starting from 0: (0 + 1) x 2 = 2, then (2
    // + 1) x 3 = 9, then 10 x 0x80000001 modulo 2^32. Order counts, since 3 before 2 would give 8,
    // and the last parameter changes the signature although it has no values.
    data.addParameter(HashKey(2u), 1, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(data.getSignature(), 2u);
    data.addParameter(HashKey(3u), 2, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(data.getSignature(), 9u);
    data.addParameter(HashKey(0x80000001u), 0, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(data.getSignature(), 10u * 0x80000001u);
}

TEST(ShaderData, ParametersAreFoundByHashInTableOrder)
{
    ShaderData data;
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    data.addParameter("colour", 4, colour, 0.0f, 1.0f);
    data.addParameter("scale", 1, nullptr, -1.0f, 2.0f);
    // A second parameter of the same name still takes room, 4 + 1 + 1 = 6 values, but lookups keep
    // finding the first one at offset 0.
    data.addParameter("colour", 1, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(data.getValueCount(), 6);
    const uint32_t colourHash = kz::hashString("colour");
    EXPECT_EQ(data.findParameterOffset(colourHash), 0);
    EXPECT_EQ(data.findParameterOffset(kz::hashString("scale")), 4);
    EXPECT_EQ(data.findParameterOffset(kz::hashString("missing")), -1);
    EXPECT_EQ(data.findParameter(kz::hashString("missing")), nullptr);
    EXPECT_EQ(data.findParameterValue(kz::hashString("missing")), nullptr);
    ASSERT_NE(data.findParameterValue(colourHash), nullptr);
    EXPECT_FLOAT_EQ(data.findParameterValue(colourHash)[3], 0.4f);
    EXPECT_FLOAT_EQ(data.findParameterValue(kz::hashString("scale"))[0], 0.0f);
    const kz::graphics::ShaderParameter* scale = data.findParameter(kz::hashString("scale"));
    EXPECT_EQ(scale->m_count, 1);
    EXPECT_FLOAT_EQ(scale->m_min, -1.0f);
    EXPECT_FLOAT_EQ(scale->m_max, 2.0f);
    EXPECT_STREQ(scale->m_name.getName().getData(), "scale");
}

TEST(ShaderData, ClonesShareTheLayoutUntilOneOfThemChangesIt)
{
    auto* shaderTemplate = new ShaderData();
    const float v[2] = {1.0f, 2.0f};
    shaderTemplate->addParameter("a", 2, v, 0.0f, 1.0f);
    ShaderData* clone = shaderTemplate->clone();
    // The clone holds a reference to its template, beside the test's own; it is given back when
    // the clone is released.
    EXPECT_EQ(shaderTemplate->getReferenceCount(), 2);
    EXPECT_TRUE(clone->sharesParametersWith(*shaderTemplate));
    EXPECT_EQ(clone->getSignature(), shaderTemplate->getSignature());
    clone->getValues()[0] = 5.0f;
    EXPECT_FLOAT_EQ(shaderTemplate->getValues()[0], 1.0f);

    // Adding to a shared table first gives the clone a table of its own, so the template keeps its
    // single parameter.
    clone->addParameter("b", 1, nullptr, 0.0f, 1.0f);
    EXPECT_FALSE(clone->sharesParametersWith(*shaderTemplate));
    EXPECT_EQ(shaderTemplate->getParameterCount(), 1);
    EXPECT_EQ(clone->getParameterCount(), 2);
    clone->release();
    EXPECT_EQ(shaderTemplate->getReferenceCount(), 1);
    shaderTemplate->release();
}

TEST(ShaderData, CopyValues)
{
    auto* shaderTemplate = new ShaderData();
    shaderTemplate->addParameter("a", 2, nullptr, 0.0f, 1.0f);
    shaderTemplate->addParameter("b", 1, nullptr, 0.0f, 1.0f);
    ShaderData* first = shaderTemplate->clone();
    ShaderData* second = shaderTemplate->clone();
    for (int i = 0; i < 3; ++i)
        first->getValues()[i] = static_cast<float>(i + 1);
    second->copyValues(*first);
    EXPECT_EQ(std::vector<float>(second->getValues(), second->getValues() + 3), (std::vector<float>{1, 2, 3}));

    // Another layout: only namesakes of the same size receive values.
    ShaderData other;
    other.addParameter("b", 1, nullptr, 0.0f, 1.0f);
    other.addParameter("a", 3, nullptr, 0.0f, 1.0f);
    other.addParameter("c", 1, nullptr, 0.0f, 1.0f);
    // By the order of the parameters this sets b to 9, a to 8, 7, 6 and c to 5. In the copy only b
    // matches in name and size; a has three values against two and c has no namesake, so {1, 2, 3}
    // becomes {1, 2, 9}.
    const float source[5] = {9, 8, 7, 6, 5};
    std::memcpy(other.getValues(), source, sizeof(source));
    second->copyValues(other);
    EXPECT_EQ(std::vector<float>(second->getValues(), second->getValues() + 3), (std::vector<float>{1, 2, 9}));

    // Equal signatures but fewer values on the other side: only what it has is copied.
    ShaderData shorter;
    shorter.addParameter(HashKey(5u), 1, nullptr, 0.0f, 1.0f);
    ShaderData longer;
    // The value count is not part of the signature, so both blocks have the same one. Copying by
    // the receiver's size would read three floats past the end of the shorter block.
    longer.addParameter(HashKey(5u), 4, nullptr, 0.0f, 1.0f);
    longer.copyValues(shorter);
    EXPECT_EQ(longer.getValueCount(), 4);

    first->release();
    second->release();
    shaderTemplate->release();
}

// A material's values read on another row while a bake copies into it the values it already holds
// (the material is shared with meshes drawn meanwhile): those are not written, so the reader never
// meets a write (checked under the thread checker); a value that differs is still copied.
TEST(ShaderData, CopyingTheValuesThatStandWritesNothingAnotherThreadReads)
{
    auto* layout = new ShaderData();
    layout->addParameter("a", 4, nullptr, 0.0f, 1.0f);
    ShaderData* shown = layout->clone();
    ShaderData* source = layout->clone();
    for (int i = 0; i < 4; ++i)
        shown->getValues()[i] = source->getValues()[i] = 0.25f * static_cast<float>(i);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // A plain float is enough: only the reader writes it, and the test reads it after join.
    float sum = 0.0f;
    std::thread reader([&] {
        while (!done.load()) {
            float s = 0.0f;
            for (int i = 0; i < 4; ++i)
                s += shown->getValues()[i];
            sum = s;
            reads.fetch_add(1);
        }
    });
    // Waits for one complete pass, so that the copies below run while the reader is really at
    // work.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int n = 0; n < 1000; ++n)
        shown->copyValues(*source);
    const int before = reads.load();
    // The pass under way may have begun before the last copy. Two more completed passes guarantee
    // one that started after all the copies.
    while (reads.load() < before + 2)
        std::this_thread::yield();
    done.store(true);
    reader.join();
    EXPECT_FLOAT_EQ(sum, 1.5f);

    // The reader has been joined, so a real change can be written now.
    source->getValues()[2] = 9.0f;
    shown->copyValues(*source);
    EXPECT_EQ(std::vector<float>(shown->getValues(), shown->getValues() + 4), (std::vector<float>{0, 0.25f, 9, 0.75f}));
    shown->release();
    source->release();
    layout->release();
}

TEST(ShaderData, ContentHashAndTheSharedRegister)
{
    const std::vector<float> values = {1.0f, -2.5f, 0.0f, 1e-3f, 3.0f};
    auto* data = new ShaderData();
    data->addParameter("x", 3, values.data(), 0.0f, 1.0f);
    data->addParameter("y", 2, values.data() + 3, 0.0f, 1.0f);
    // The content hash adds three parts: the 5 values, the hash of their bytes and 2 parameters x
    // 16384.
    EXPECT_EQ(data->getContentHash(), 5u + referenceHash(values) + 2u * 16384u);
    EXPECT_EQ(kz::hashWordBytes(nullptr, 0), 0u);

    ShaderData* twin = data->clone();
    EXPECT_EQ(ShaderData::findShared(twin), nullptr);
    ShaderData::addShared(data);
    // The three references are the test's, the twin's and the register's.
    EXPECT_EQ(data->getReferenceCount(), 3);
    // The lookup goes by content: the twin was never registered, yet it finds the block whose
    // layout and values equal its own, and loses it once a value differs.
    EXPECT_EQ(ShaderData::findShared(twin), data);
    twin->getValues()[0] = 7.0f;
    EXPECT_EQ(ShaderData::findShared(twin), nullptr);
    twin->release();
    data->release();
}

} // namespace
