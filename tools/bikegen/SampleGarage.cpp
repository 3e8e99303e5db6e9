#include "tools/bikegen/SampleGarage.h"

#include "kz/base/kzColor.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"

#include <string>
#include <utility>

namespace bikegen {

namespace {

using Vec = kz::Vector3<float>;

const SolidFile kFloor{"objects/garage_sample/floor.mdl", Solid{Vec(10.0f, 0.05f, 6.0f), 0.0f}, material::kGround};
const SolidFile kWall{"objects/garage_sample/wall.mdl", Solid{Vec(10.0f, 3.0f, 0.1f), 0.0f}, material::kBanner};
const SolidFile kTorso{"objects/garage_sample/torso.mdl", Solid{Vec(0.2f, 0.45f, 0.15f), 0.0f}, material::kRiderSuit};
const SolidFile kLegs{"objects/garage_sample/legs.mdl", Solid{Vec(0.18f, 0.45f, 0.12f), 0.0f}, material::kRiderSuit};
const SolidFile kHead{"objects/garage_sample/head.mdl", Solid{Vec(), 0.14f}, material::kHelmet};
const SolidFile kCrate{"objects/garage_sample/locked.mdl", Solid{Vec(0.9f, 0.55f, 0.3f), 0.0f}, material::kCrate};

template <typename T>
T* named(T* object, const char* name)
{
    object->setName(kz::HashKey(name, true));
    object->setIdentifier(kz::HashKey(name, true));
    return object;
}

// Adds the child at the place and gives up the creator's reference.
void place(kz::BaseObject* parent, kz::BaseObject* child, const Vec& at)
{
    child->setPosition(at);
    parent->addChild(child);
    child->release();
}

kz::BaseObject* mesh(const char* name, const SolidFile& file)
{
    return makeSolidMeshObject(name, file.file, file.solid);
}

kz::BaseObject* root()
{
    return named(new kz::graphics::engine::SceneObject(), "SceneObject");
}

kz::BaseObject* dummy(const std::string& name)
{
    return named(new kz::graphics::engine::DummyObject(), name.c_str());
}

kz::BaseObject* buildScene()
{
    kz::BaseObject* scene = root();
    place(scene, mesh("Floor", kFloor), Vec(0.0f, -0.05f, 0.0f));
    place(scene, mesh("BackWall", kWall), Vec(0.0f, 3.0f, 6.0f));
    place(scene, dummy("CHAR_0_POS"), Vec(-3.0f, 0.0f, 0.0f));
    for (int i = 0; i < kGarageBikePlaces; ++i)
        place(scene, dummy("BIKE_" + std::to_string(i) + "_POS"), Vec(2.5f * static_cast<float>(i), 0.0f, 0.0f));
    auto* spot = named(new kz::graphics::engine::LightObject(), "HIGHLIGHT_SPOT");
    spot->setLightType(2);
    spot->setDirection(Vec(0.0f, -1.0f, 0.0f));
    spot->setColor(0, kz::Color(1.0f, 0.95f, 0.85f, 1.0f));
    spot->setRange(30.0f);
    place(scene, spot, Vec(0.0f, 15.0f, 0.0f));
    return scene;
}

kz::BaseObject* buildRider()
{
    kz::BaseObject* rider = root();
    place(rider, mesh("Torso", kTorso), Vec(0.0f, 1.35f, 0.0f));
    place(rider, mesh("Legs", kLegs), Vec(0.0f, 0.45f, 0.0f));
    place(rider, mesh("HeadMesh", kHead), Vec(0.0f, 1.95f, 0.0f));
    // Each bind place is empty until an item is put on it, at the height of its part of the body;
    // the camera looks at it from its "_POS" dummy, in front of the rider, towards its "_TARGET"
    // dummy. The whole outfit's place is the body's middle, seen from far enough to show it whole.
    for (const char* name : sampleRiderBindPlaces()) {
        const float height = sampleRiderBindHeight(name);
        const bool whole = std::string(name) == "RiderDummy";
        place(rider, named(new kz::graphics::engine::SerializedObject(), name), Vec(0.0f, height, 0.0f));
        place(rider, dummy(std::string(name) + "_TARGET"), Vec(0.0f, height, 0.0f));
        place(rider, dummy(std::string(name) + "_POS"), Vec(0.0f, height + 0.3f, whole ? -3.2f : -2.0f));
    }
    return rider;
}

kz::BaseObject* buildLockedBike()
{
    kz::BaseObject* placeholder = root();
    place(placeholder, mesh("Crate", kCrate), Vec(0.0f, 0.55f, 0.0f));
    return placeholder;
}

} // namespace

namespace {

// The bind places with their heights on the sample rider: legs from the floor to 0.9 m, the torso
// to 1.8 m, the head above it; the whole outfit's place is the body's middle.
const std::pair<const char*, float> kBindPlaces[] = {
    {"Head", 1.95f},  {"Spine2", 1.55f},     {"UpLeg", 0.7f},        {"LeftFoot", 0.1f}, {"LeftHand", 1.0f},
    {"Spine1", 1.2f}, {"LeftLowLeg", 0.35f}, {"LeftLowerArm", 1.2f}, {"Shoulder", 1.7f}, {"RiderDummy", 1.05f}};

} // namespace

const std::vector<const char*>& sampleRiderBindPlaces()
{
    static const std::vector<const char*> names = [] {
        std::vector<const char*> all;
        for (const auto& place : kBindPlaces)
            all.push_back(place.first);
        return all;
    }();
    return names;
}

float sampleRiderBindHeight(const std::string& place)
{
    for (const auto& [name, height] : kBindPlaces)
        if (place == name)
            return height;
    return 1.05f;
}

const std::vector<GarageObjectSpec>& sampleGarageObjects()
{
    static const std::vector<GarageObjectSpec> objects = {
        {kGarageSceneId, "objects/garage_sample/scene/SceneObject.scn", &buildScene},
        {kGarageRiderId, "objects/garage_sample/rider/SceneObject.scn", &buildRider},
        {kLockedBikeId, "objects/garage_sample/locked/SceneObject.scn", &buildLockedBike},
    };
    return objects;
}

const std::vector<SolidFile>& sampleGarageMeshFiles()
{
    static const std::vector<SolidFile> files = {kFloor, kWall, kTorso, kLegs, kHead, kCrate};
    return files;
}

} // namespace bikegen
