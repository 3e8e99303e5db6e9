#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzScriptObject.h"

namespace {

using kz::HashKey;
using kz::MemoryStream;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::ScriptObject;
using Bytes = std::vector<unsigned char>;
using Vec3 = kz::Vector3<float>;

constexpr const char* kSource = "setCurrentValue(getCurrentValue() + 1)";

Bytes contents(MemoryStream& stream)
{
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

// A script object record as an independent writer lays it out: a graphics object's records, then
// execute, value, run-every-update, the script key, the raw little-endian environment length, the
// environment text and the end tag.
Bytes scriptRecord(unsigned flags, const std::string& environment, const char* script = kSource)
{
    MemoryStream stream(0, true, flags);
    DummyObject* base = new DummyObject();
    EXPECT_TRUE(base->write(stream));
    base->release();
    {
        kz::ByteWriter out(stream);
        out.f32(0.0f).f32(2.5f).boolean(true);
        HashKey(script, true).save(out);
        const unsigned length = static_cast<unsigned>(environment.size());
        const uint8_t lengthBytes[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
        out.bytes(lengthBytes, 2).bytes(environment.data(), static_cast<int>(environment.size()));
        out.u8(7).u8(0); // a tag without data, then the end
    }
    return contents(stream);
}

MemoryStream* streamOf(const Bytes& bytes, unsigned flags)
{
    auto* stream = new MemoryStream(static_cast<int>(bytes.size()), true, flags);
    stream->write(bytes.data(), static_cast<int>(bytes.size()));
    return stream;
}

Bytes written(ScriptObject& object, unsigned flags)
{
    MemoryStream out(0, true, flags);
    EXPECT_TRUE(object.write(out));
    return contents(out);
}

TEST(ScriptObjectTest, BindsOnlyExecuteAndValue)
{
    ScriptObject* object = new ScriptObject();
    object->setValue(4.0f);
    const struct {
        const char* name;
        bool bound;
        float value;
    } cases[] = {{"m_execute", true, 1.0f}, {"m_value", true, 4.0f}, {"m_radius", false, 0}, {"m_volume", false, 0}};
    for (const auto& c : cases) {
        kz::graphics::engine::AnimationValueLink link;
        link.prepare();
        EXPECT_EQ(object->findProperty(kz::hashString(c.name), link, 0), c.bound) << c.name;
        if (c.bound) {
            EXPECT_EQ(*static_cast<float*>(link.m_data), c.value) << c.name;
        }
    }
    EXPECT_EQ(object->getRadius(), 1.0f);
    EXPECT_EQ(object->getBoundingRadius(true), 0.0f);
    object->release();
}

// Without a script engine the environment text is kept as read and written back unchanged, in
// either byte order; the length bytes are never swapped.
TEST(ScriptObjectTest, RecordsReadAndWriteBackByteEqual)
{
    const unsigned binary = kz::BaseStream::FLAG_BINARY;
    const unsigned swapped = binary | kz::BaseStream::FLAG_BYTE_SWAP;
    // 258 bytes: a swapped length would read as 0x0201.
    const std::string longText = "root.count <- 1;" + std::string(242, ' ');
    const struct {
        unsigned flags;
        std::string environment;
    } cases[] = {{binary, ""}, {binary, "root.count <- 3;"}, {swapped, ""}, {swapped, longText}};
    for (const auto& c : cases) {
        const Bytes record = scriptRecord(c.flags, c.environment);
        MemoryStream* in = streamOf(record, c.flags);
        ScriptObject* object = new ScriptObject();
        ASSERT_TRUE(object->read(*in)) << c.environment.size();
        EXPECT_EQ(object->getExecute(), 0.0f);
        EXPECT_EQ(object->getValue(), 2.5f);
        EXPECT_TRUE(object->getRunEveryUpdate());
        EXPECT_STREQ(object->getScript().getName().getData(), kSource);
        EXPECT_FALSE(object->hasCompiledScript());

        // The end tag is the last byte; the one before it is the data-less tag, not written back.
        Bytes expected = record;
        expected.erase(expected.end() - 2);
        const Bytes again = written(*object, c.flags);
        EXPECT_EQ(again, expected) << c.environment.size();
        const size_t lengthAt = expected.size() - 1 - c.environment.size() - 2;
        EXPECT_EQ(again[lengthAt], c.environment.size() & 0xFF);
        EXPECT_EQ(again[lengthAt + 1], c.environment.size() >> 8);
        object->release();
        delete in;
    }
}

TEST(ScriptObjectTest, ACutRecordIsRefused)
{
    const unsigned binary = kz::BaseStream::FLAG_BINARY;
    const Bytes record = scriptRecord(binary, "root.count <- 3;");
    // Without the end tag, inside the environment text, with the whole text missing, inside its
    // length.
    for (size_t cut : {size_t(1), size_t(5), size_t(18), size_t(20)}) {
        const Bytes shorter(record.begin(), record.end() - static_cast<long>(cut));
        MemoryStream* in = streamOf(shorter, binary);
        ScriptObject* object = new ScriptObject();
        EXPECT_FALSE(object->read(*in)) << cut;
        object->release();
        delete in;
    }
}

TEST(ScriptObjectTest, ACloneWritesAnEmptyScriptAndEnvironment)
{
    const unsigned binary = kz::BaseStream::FLAG_BINARY;
    MemoryStream* in = streamOf(scriptRecord(binary, "root.count <- 3;"), binary);
    ScriptObject* object = new ScriptObject();
    ASSERT_TRUE(object->read(*in));
    object->setExecute(3.0f);
    auto* copy = static_cast<ScriptObject*>(object->clone(false, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(copy->getExecute(), 3.0f);
    EXPECT_EQ(copy->getValue(), 2.5f);
    EXPECT_FALSE(copy->getRunEveryUpdate());
    EXPECT_EQ(copy->getCompiledScript(), object->getCompiledScript());

    const Bytes bytes = written(*copy, binary);
    // Script key: hash 0 and no text; environment length 0; end tag.
    const Bytes tail = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(tail.size()), bytes.end()), tail);
    copy->release();
    object->release();
    delete in;
}

TEST(ScriptObjectTest, TransformLeavesOutScaleAndClearsTheEulerFlag)
{
    DummyObject* parent = new DummyObject();
    parent->setPosition(Vec3(0, 0, 10));
    ScriptObject* object = new ScriptObject();
    object->setScale(Vec3(2, 3, 4));
    object->setPosition(Vec3(1, 2, 3));
    object->setEulerRotation(Vec3(0, 0, 0));
    // The script object's transform does not consult this flag.
    object->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM);
    parent->addChild(object);
    parent->updateTransformMatrix();

    const kz::Matrix<float>& m = object->getTransformMatrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
    }
    EXPECT_FLOAT_EQ(m.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 13.0f);
    EXPECT_EQ(object->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION, 0);
    parent->release();
    object->release();
}

} // namespace
