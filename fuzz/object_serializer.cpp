// The object serializer's read path on arbitrary bytes (object files and the trees in shared
// track files), with every kind a stream may name: scene, script, sound, mesh, bone, camera,
// light, decal polygon, particle effector, particle emitter, ribbon, single billboard, billboard
// set, physics and constraint records. The first input byte picks the stream's
// byte order. A tree that reads must write out, and what it writes must read back and write the
// same bytes again.
//
// Container names beginning with "fuzz/" resolve to one skinned container (bone ids 1 to 3, a
// shader with the parameters "tint" and "gloss"), so that parameter entries bind and bones bind to
// meshes; every other name resolves to nothing.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzRibbonObject.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundObject.h"

namespace {

std::vector<uint8_t> writeTree(kz::BaseObject* object, bool byteSwap)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    out.setByteSwap(byteSwap);
    kz::graphics::engine::ObjectSerializer serializer;
    if (!serializer.write(out, object))
        __builtin_trap();
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

kz::BaseObject* readTree(std::vector<uint8_t>& bytes, bool byteSwap)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    in.setByteSwap(byteSwap);
    kz::graphics::engine::ObjectSerializer serializer;
    return serializer.read(in, nullptr);
}

using kz::HashKey;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationChannel;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationKey;
using kz::graphics::engine::SceneObject;

kz::BaseObject* namedChild(kz::BaseObject* parent, kz::BaseObject* child, const char* name)
{
    child->setIdentifier(HashKey(name, true));
    parent->addChild(child);
    child->release();
    return child;
}

// An animation of the object in the clip over ten transform channels: smooth keys, TCB keys,
// a stepped channel and one without keys.
void addClip(AnimationContainer* clip, kz::BaseObject* object, const char* name, uint8_t flags)
{
    Animation* animation = clip->createAnimation(HashKey(name, true));
    animation->setChannelCount(10);
    animation->setFlags(flags);
    for (int c = 0; c < 10; ++c) {
        AnimationChannel& channel = animation->getChannel(c);
        if (c == 9) {
            channel.clear();
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            AnimationKey key;
            key.m_type = static_cast<uint8_t>(c == 2 ? 4 : (c % 2 == 0 ? 0 : 5));
            key.m_time = 0.25f * static_cast<float>(k);
            key.m_value = static_cast<float>(c + k * k) * 0.1f;
            key.m_tension = key.m_type == 5 ? 0.5f : 0.0f;
            key.m_bias = key.m_type == 5 ? -0.25f : 0.0f;
            channel.appendKey(key);
        }
    }
    auto* target = clip->getControl()->addObject(object->getSubType(), object->getIdentifier());
    target->setObject(object);
    animation->setObjectTarget(target);
}

constexpr const char* kSkinName = "fuzz/skin.obj";

// The one container that names starting with "fuzz/" stand for; the process keeps it.
kz::graphics::PolygonMeshContainer* skinContainer()
{
    static kz::graphics::PolygonMeshContainer* const s_container = [] {
        auto* shader = new kz::graphics::Shader(kz::String("fuzz.sd"));
        shader->getParameterTemplate()->addParameter("tint", 3, nullptr, 0.0f, 1.0f);
        shader->getParameterTemplate()->addParameter("gloss", 1, nullptr, 0.0f, 1.0f);
        auto* material = new kz::graphics::Material();
        material->setShader(shader);
        auto* mesh = new kz::graphics::PolygonMesh();
        mesh->setMaterial(material);
        for (int32_t i = 0; i < 3; ++i)
            mesh->setBone(i, i + 1);
        auto* container = new kz::graphics::PolygonMeshContainer();
        container->setName(HashKey(kSkinName, true));
        container->setBounds(kz::Vector3<float>(-1, -1, -1), kz::Vector3<float>(1, 1, 1));
        container->addMesh(0, mesh, {0, 0, 0, 0}, 0.0f, 64.0f, true);
        mesh->release();
        material->release();
        shader->release();
        return container;
    }();
    return s_container;
}

kz::graphics::PolygonMeshContainer* loadFuzzMesh(const char* name, const char*, void*)
{
    if (std::strncmp(name, "fuzz/", 5) != 0)
        return nullptr;
    skinContainer()->addRef();
    return skinContainer();
}

void writeSeedBytes(const std::string& folder, const std::string& name, const std::vector<uint8_t>& stream,
                    bool byteSwap)
{
    std::vector<uint8_t> bytes(1, byteSwap ? 1 : 0);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    std::ofstream out(folder + "/" + name + (byteSwap ? "_swapped" : ""), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeSeed(const std::string& folder, const char* name, kz::BaseObject* tree, bool byteSwap)
{
    writeSeedBytes(folder, name, writeTree(tree, byteSwap), byteSwap);
}

void appendWord(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A skinned tree (a mesh over the fuzz container, two bones and an unbound one), and a single mesh
// object whose record carries parameter entries and a tag-2 block, which writers never produce.
void writeMeshSeeds(const std::string& folder)
{
    for (bool byteSwap : {false, true}) {
        auto* root = new SceneObject();
        auto* skin = new kz::graphics::engine::MeshObject();
        skin->setMesh(skinContainer());
        skin->createDecalContainer();
        namedChild(root, skin, "skin");
        auto* hip = new kz::graphics::BoneObject();
        hip->setBoneId(1);
        hip->setBoneAngles(kz::Vector3<float>(0.1f, 0.2f, 0.3f));
        namedChild(root, hip, "hip");
        auto* knee = new kz::graphics::BoneObject();
        knee->setBoneId(2);
        namedChild(hip, knee, "knee");
        auto* loose = new kz::graphics::BoneObject();
        loose->setBoneId(40);
        namedChild(root, loose, "loose");
        writeSeed(folder, "skinned_tree", root, byteSwap);
        root->release();
    }

    auto* single = new kz::graphics::engine::MeshObject();
    single->setMesh(skinContainer());
    kz::MemoryStream record(kz::BaseStream::FLAG_BINARY);
    single->write(record);
    std::vector<uint8_t> stream = writeTree(single, false);
    single->release();
    // The record's end tag sits after the type and sub-type words.
    std::vector<uint8_t> blocks{1, 3};
    appendWord(blocks, kz::hashString("tint"));
    blocks.push_back(0);
    for (float value : {0.25f, 0.5f, 0.75f})
        appendWord(blocks, std::bit_cast<uint32_t>(value));
    blocks.push_back(1);
    appendWord(blocks, kz::hashString("gloss"));
    blocks.push_back(0);
    appendWord(blocks, std::bit_cast<uint32_t>(0.5f));
    blocks.push_back(0);
    blocks.push_back(2);
    for (int i = 0; i < 4; ++i)
        appendWord(blocks, std::bit_cast<uint32_t>(1.5f));
    stream.insert(stream.begin() + 8 + record.getSize() - 1, blocks.begin(), blocks.end());
    writeSeedBytes(folder, "mesh_parameters", stream, false);

    // A baked object (its own sub-type byte, its distance levels) holding a mesh object.
    for (bool byteSwap : {false, true}) {
        auto* root = new SceneObject();
        auto* baked = new kz::graphics::engine::BakedMeshObject();
        const float levels[4] = {8.0f, 64.0f, 300.0f, 2048.0f};
        baked->setDistanceLevels(levels);
        namedChild(root, baked, "baked");
        auto* part = new kz::graphics::engine::MeshObject();
        part->setMesh(skinContainer());
        namedChild(baked, part, "part");
        writeSeed(folder, "baked_tree", root, byteSwap);
        root->release();
    }
}

void writeSeeds(const std::string& folder)
{
    for (bool byteSwap : {false, true}) {
        // A root with two clips over two children.
        auto* root = new SceneObject();
        root->setIdentifier(HashKey("root", true));
        kz::BaseObject* wheel = namedChild(root, new kz::graphics::engine::DummyObject(), "wheel");
        kz::BaseObject* frame = namedChild(root, new kz::graphics::engine::DummyObject(), "frame");
        AnimationContainer* ride = root->getAnimationControl()->addContainer(HashKey("ride", true));
        addClip(ride, wheel, "wheel_spin", 0);
        addClip(ride, frame, "frame_sway", 0);
        AnimationContainer* idle = root->getAnimationControl()->addContainer(HashKey("idle", true));
        idle->setSpeed(0.5f);
        addClip(idle, frame, "frame_euler", Animation::AnimationEulerFlag);
        writeSeed(folder, "scene_two_clips", root, byteSwap);

        // A nested scene object with a clip of its own, beside the root's.
        auto* inner = static_cast<SceneObject*>(namedChild(root, new SceneObject(), "inner"));
        kz::BaseObject* arm = namedChild(inner, new kz::graphics::engine::DummyObject(), "arm");
        addClip(inner->getAnimationControl()->addContainer(HashKey("wave", true)), arm, "arm_wave", 0);
        writeSeed(folder, "scene_nested_clips", root, byteSwap);

        // A camera and a sun light beside them.
        auto* camera = static_cast<kz::graphics::engine::Camera*>(
            namedChild(root, new kz::graphics::engine::Camera(), "camera"));
        camera->setFieldOfView(1.0f);
        camera->setFar(500.0f);
        camera->lookAt({0.0f, 0.0f, 10.0f});
        auto* sun = static_cast<kz::graphics::engine::LightObject*>(
            namedChild(root, new kz::graphics::engine::LightObject(), "sun"));
        sun->setLightType(kz::graphics::engine::LightObject::kTypeDirectional);
        sun->setDirection({0.0f, -1.0f, 0.0f});
        sun->setColor(0, {1.0f, 0.9f, 0.8f, 1.0f});
        writeSeed(folder, "scene_camera_light", root, byteSwap);

        // A particle effector that pushes, damps and is carried along.
        auto* effector = static_cast<kz::graphics::engine::ParticleEffectorObject*>(
            namedChild(root, new kz::graphics::engine::ParticleEffectorObject(), "effector"));
        effector->m_reject = 2.0f;
        effector->m_velocity = {0.0f, 3.0f, 0.0f};
        effector->m_damping = 0.5f;
        effector->m_conformPow = 0.0f;
        effector->m_effectorMask = 6;
        effector->m_collisionMask = 0x11;
        writeSeed(folder, "scene_particle_effector", root, byteSwap);
        root->release();
    }
}

// Each decal record the record script left in the folder ("decal_*", see decal_records.py) as a
// decal polygon object under a scene object.
void writeDecalSeeds(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("decal_", 0) != 0 || name.rfind("decal_tree_", 0) == 0)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kz::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()),
                                kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        auto* decal = new kz::graphics::engine::DecalPolygonData();
        if (!decal->read(stream)) {
            delete decal;
            continue;
        }
        auto* root = new SceneObject();
        auto* object = new kz::graphics::engine::DecalPolygonObject(decal);
        object->removeFlag(kz::OBJECT_FLAG_NOT_SERIALIZED);
        namedChild(root, object, "decal");
        writeSeed(folder, ("decal_tree_" + name.substr(6)).c_str(), root, false);
        root->release();
    }
}

// A fresh object of a world graphics kind (particle emitter, ribbon, single billboard, billboard
// set), or null for another kind.
kz::graphics::GraphicsObject* freshWorldObject(int kind)
{
    switch (kind) {
    case kz::OBJECT_TYPE_PARTICLE_EMITTER:
        return new kz::graphics::engine::ParticleEmitterObject();
    case kz::OBJECT_TYPE_RIBBON:
        return new kz::graphics::engine::RibbonObject();
    case kz::OBJECT_TYPE_SINGLE_BILLBOARD:
        return new kz::graphics::engine::SingleBillboardSceneObject();
    case kz::OBJECT_TYPE_BILLBOARD_SET:
        return new kz::graphics::engine::BillboardSetObject();
    default:
        return nullptr;
    }
}

// Each world-object record the record script left in the folder ("world_<kind>_<case>", see
// world_object_records.py) as an object of its kind under a scene object: the kind's own record
// behind the base and graphics records of a fresh object.
void writeWorldObjectSeeds(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("world_", 0) != 0 || name.rfind("world_tree_", 0) == 0)
            continue;
        const int kind = std::atoi(name.c_str() + 6);
        kz::graphics::GraphicsObject* fresh = freshWorldObject(kind);
        if (fresh == nullptr)
            continue;
        kz::MemoryStream record(kz::BaseStream::FLAG_BINARY);
        fresh->kz::graphics::GraphicsObject::write(record);
        fresh->release();
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> own((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        record.write(own.data(), static_cast<int>(own.size()));
        kz::MemoryStream stream(record.getData(), static_cast<int>(record.getSize()),
                                kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        kz::BaseObject* object = kz::graphics::engine::ObjectFactory::createGraphics(static_cast<uint8_t>(kind), stream);
        if (object == nullptr)
            continue;
        auto* root = new SceneObject();
        namedChild(root, object, "world");
        writeSeed(folder, ("world_tree_" + name.substr(6)).c_str(), root, false);
        root->release();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kz::graphics::engine::registerSceneObjectKinds();
    kz::graphics::setMeshLoader(loadFuzzMesh, nullptr);
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS")) {
        writeSeeds(folder);
        writeMeshSeeds(folder);
        writeDecalSeeds(folder);
        writeWorldObjectSeeds(folder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        kz::registerConstraintKinds();
        kz::graphics::engine::registerSoundObjectKinds();
        return true;
    }();
    (void)registered;
    if (size == 0)
        return 0;
    const bool byteSwap = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    kz::BaseObject* tree = readTree(bytes, byteSwap);
    if (tree == nullptr)
        return 0;
    std::vector<uint8_t> first = writeTree(tree, byteSwap);
    tree->release();
    kz::BaseObject* again = readTree(first, byteSwap);
    if (again == nullptr)
        __builtin_trap();
    std::vector<uint8_t> second = writeTree(again, byteSwap);
    again->release();
    // A read may normalise what it reads once more (a sound path drops one leading separator
    // per read): a pass that changes the written form may only shorten it, so it settles.
    while (second != first) {
        if (second.size() >= first.size())
            __builtin_trap();
        first = std::move(second);
        kz::BaseObject* next = readTree(first, byteSwap);
        if (next == nullptr)
            __builtin_trap();
        second = writeTree(next, byteSwap);
        next->release();
    }
    return 0;
}
