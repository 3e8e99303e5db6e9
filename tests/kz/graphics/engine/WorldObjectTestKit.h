#pragma once

// Helpers of the emitter, lightweight pool, billboard and ribbon tests: the records of a kind with
// the engine's base and graphics records in front, a small object library with material entries,
// and animation tracks for the emitter's curves.

#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimationData.h"
#include "kz/graphics/engine/scene/kzAnimationKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace world_test {

using Bytes = std::vector<uint8_t>;

inline Bytes streamBytes(kz::MemoryStream& stream)
{
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

// The object's own record (base, graphics and kind records).
inline Bytes recordOf(kz::BaseObject& object)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(object.write(out));
    return streamBytes(out);
}

// The base and graphics records a fresh object writes, then the kind's own bytes.
inline Bytes withObjectRecords(kz::graphics::GraphicsObject& fresh, const Bytes& own)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(fresh.kz::graphics::GraphicsObject::write(out));
    Bytes bytes = streamBytes(out);
    bytes.insert(bytes.end(), own.begin(), own.end());
    return bytes;
}

// The object the factory builds from the bytes (null when the read fails); consumed tells whether
// the read took every byte.
inline kz::BaseObject* readKind(uint8_t kind, Bytes bytes, bool* consumed = nullptr)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::BaseObject* object = kz::graphics::engine::ObjectFactory::createGraphics(kind, in);
    if (consumed != nullptr)
        *consumed = in.getRemaining() == 0;
    return object;
}

// The tree written by the object serializer.
inline Bytes treeBytes(kz::BaseObject* root)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    EXPECT_TRUE(serializer.write(out, root));
    return streamBytes(out);
}

inline kz::BaseObject* readTree(Bytes bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::engine::ObjectSerializer serializer;
    return serializer.read(in, nullptr);
}

// The records world_object_records.py writes, by case name.
inline std::map<std::string, Bytes> scriptRecords()
{
    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "world_object_records.py";
    return zvtest::namedHexRecords(zvtest::runPython("import runpy, sys\nsys.argv = ['x']\nrunpy.run_path('" +
                                                     script.string() + "', run_name='__main__')\n"));
}

// A track for a property: one channel over the given duration holding the keys (time, value),
// sampled at `rate` samples a second, holding the caller's reference.
inline kz::graphics::engine::AnimationData* makeTrack(std::initializer_list<std::pair<float, float>> keys,
                                                      float duration, float rate)
{
    auto* data = new kz::graphics::engine::AnimationData();
    data->setChannelCount(1);
    data->setDuration(duration);
    for (const auto& [time, value] : keys) {
        kz::graphics::engine::AnimationKey key;
        key.m_type = kz::graphics::engine::KeyLinear;
        key.m_time = time;
        key.m_value = value;
        data->getChannel(0).appendKey(key);
    }
    if (keys.size() > 1)
        data->getChannel(0).resample(1.0f / rate);
    return data;
}

// Installs the track in a property's track slot, as an animation does: the slot takes over the
// caller's reference.
inline void installTrack(kz::graphics::engine::AnimationData** slot, kz::graphics::engine::AnimationData* track)
{
    if (*slot != nullptr)
        (*slot)->release();
    *slot = track;
}

// An object library (service 17) over a material manager (service 15), with material entries made
// on request.
class WorldLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    void TearDown() override
    {
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceMaterialManager);
        for (kz::graphics::Texture* texture : m_textures)
            texture->release();
        for (kz::graphics::Shader* shader : m_shaders)
            shader->release();
    }

    // A material entry of the name and id whose shader has the parameters and whose first texture
    // holds frames from frameIndex on.
    kz::graphics::engine::ObjectCollection::ObjectInfo* addMaterial(
        const char* name, uint32_t id, std::initializer_list<std::pair<const char*, std::vector<float>>> parameters = {},
        uint32_t frameIndex = 0, uint32_t frameCount = 1)
    {
        kz::DBNode definition("material");
        auto* entry = m_library.getRootCategory()->createMaterialEntry(name, "", 0, definition, id, 0, 0, false);
        kz::graphics::Material* material = entry->getMaterial();
        auto* shader = new kz::graphics::Shader(kz::String("world.sd"));
        for (const auto& [parameter, values] : parameters)
            shader->getParameterTemplate()->addParameter(parameter, static_cast<int32_t>(values.size()), values.data(),
                                                         -100.0f, 100.0f);
        material->setShader(shader);
        m_shaders.push_back(shader);
        auto* texture = new kz::graphics::Texture(1, name, 8, 8, 2, nullptr, 0, 1);
        texture->setFrames(frameIndex, frameCount);
        material->setTexture(0, texture);
        m_textures.push_back(texture);
        return entry;
    }

    kz::ServiceRegistry m_services;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::engine::ObjectCollection m_library;
    std::vector<kz::graphics::Texture*> m_textures;
    std::vector<kz::graphics::Shader*> m_shaders;
};

} // namespace world_test
