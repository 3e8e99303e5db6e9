// The sample bike: x points forward, y up, z to the rider's left. The model sits with its wheels
// on the plane y = 0; every joint is anchored at one world point on both of its parts, so that the
// model is built at rest.

#include "tools/bikegen/SampleBike.h"

#include "kz/base/kzColor.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/system/kzServiceRegistry.h"

#include <cctype>
#include <cmath>
#include <map>

namespace bikegen {
namespace {

using Vec = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using kz::BulletObject;

constexpr float kHalfPi = 1.5707964f;
// The turn, in radians, that a race's reset gives the chest's frame of the shoulder joints.
constexpr float kShoulderTurn = -30.0f / 57.29578f;
// A wheel's local y axis is its axle: turned a quarter about x, local y points along world z, so
// a spin about -y rolls the wheel forward along +x.
const Quat& wheelRotation()
{
    static const Quat rotation(Vec(1.0f, 0.0f, 0.0f), -kHalfPi);
    return rotation;
}
// The hinges turn about their frames' z axes. On a wheel the frame puts z onto the local y axis
// (world z); the steering frames put z onto y on both sides, the fork upright.
const Quat& wheelAxleFrame()
{
    static const Quat rotation(Vec(1.0f, 0.0f, 0.0f), kHalfPi);
    return rotation;
}
const Quat& axleFrame()
{
    static const Quat rotation(Vec(1.0f, 0.0f, 0.0f), -kHalfPi);
    return rotation;
}

Vec box(float x, float y, float z) { return Vec(x, y, z); }
Vec at(float x, float y, float z) { return Vec(x, y, z); }

// Left and right limbs mirror each other in z.
Vec mirror(const Vec& v) { return Vec(v.x, v.y, -v.z); }

std::vector<PartSpec> makeParts()
{
    std::vector<PartSpec> parts = {
        {"BikeBody", at(0.0f, 0.78f, 0.0f), box(0.36f, 0.18f, 0.12f), 0.0f, 90.0f, false, false},
        {"FrontWheel", at(0.74f, 0.32f, 0.0f), Vec(), 0.32f, 8.0f, true, false},
        {"BackWheel", at(-0.70f, 0.32f, 0.0f), Vec(), 0.32f, 9.0f, true, false},
        {"FrontSuspension", at(0.70f, 0.90f, 0.0f), box(0.05f, 0.45f, 0.08f), 0.0f, 6.0f, false, false},
        {"BackSuspension", at(-0.42f, 0.45f, 0.0f), box(0.28f, 0.05f, 0.08f), 0.0f, 6.0f, false, false},
        {"HandleBar", at(0.70f, 0.90f, 0.0f), box(0.05f, 0.04f, 0.34f), 0.0f, 3.0f, false, false},
        {"Head", at(0.05f, 1.62f, 0.0f), Vec(), 0.12f, 5.0f, false, true},
        {"Spine2", at(-0.05f, 1.32f, 0.0f), box(0.10f, 0.16f, 0.17f), 0.0f, 16.0f, false, true},
        {"Spine1", at(-0.20f, 1.08f, 0.0f), box(0.10f, 0.09f, 0.15f), 0.0f, 12.0f, false, true},
    };
    // The limbs of the left side; the right side mirrors them.
    const std::vector<PartSpec> left = {
        {"LeftHand", at(0.60f, 1.00f, 0.30f), box(0.05f, 0.04f, 0.04f), 0.0f, 0.5f, false, true},
        {"LeftLowerArm", at(0.42f, 1.14f, 0.28f), box(0.13f, 0.045f, 0.045f), 0.0f, 1.5f, false, true},
        {"LeftUpperArm", at(0.17f, 1.32f, 0.25f), box(0.13f, 0.05f, 0.05f), 0.0f, 2.0f, false, true},
        {"LeftShoulder", at(0.0f, 1.44f, 0.22f), box(0.05f, 0.05f, 0.05f), 0.0f, 1.5f, false, true},
        {"LeftLowLeg", at(0.22f, 0.68f, 0.20f), box(0.06f, 0.20f, 0.06f), 0.0f, 4.0f, false, true},
        {"LeftUpLeg", at(0.0f, 0.96f, 0.20f), box(0.20f, 0.07f, 0.06f), 0.0f, 7.0f, false, true},
        {"LeftFoot", at(0.20f, 0.44f, 0.20f), box(0.10f, 0.04f, 0.05f), 0.0f, 1.0f, false, true},
    };
    for (const PartSpec& part : left)
        parts.push_back(part);
    static const std::vector<std::string> rightNames = [&left] {
        std::vector<std::string> names;
        for (const PartSpec& part : left)
            names.push_back("Right" + std::string(part.name + 4));
        return names;
    }();
    for (size_t i = 0; i < left.size(); ++i) {
        PartSpec right = left[i];
        right.name = rightNames[i].c_str();
        right.position = mirror(right.position);
        parts.push_back(right);
    }
    return parts;
}

const PartSpec& partNamed(const char* name)
{
    for (const PartSpec& part : sampleBikeParts())
        if (std::string(part.name) == name)
            return part;
    static const PartSpec none{};
    return none;
}

// Halfway between the centres of the two parts.
Vec between(const char* first, const char* second)
{
    return (partNamed(first).position + partNamed(second).position) * 0.5f;
}

std::vector<JointSpec> makeJoints()
{
    std::vector<JointSpec> joints = {
        {"BackWheelHinge", JointKind::Hinge, "BackSuspension", "BackWheel", partNamed("BackWheel").position},
        {"FrontWheelHinge", JointKind::Hinge, "FrontSuspension", "FrontWheel", partNamed("FrontWheel").position},
        // The front suspension slides along the fork; the back one swings about its front end.
        {"Slider", JointKind::Generic, "BikeBody", "FrontSuspension", partNamed("FrontSuspension").position},
        {"BackSuspensionHinge", JointKind::Generic, "BikeBody", "BackSuspension", at(-0.14f, 0.45f, 0.0f)},
        // The handle bar turns about the fork's axis through the centre both share.
        {"FrontSteering", JointKind::Hinge, "FrontSuspension", "HandleBar", partNamed("HandleBar").position},
        // The rider on the bike: hands on the bar, feet on the pegs, seat and chest held.
        {"AttachRightArm", JointKind::Spring, "RightHand", "HandleBar", partNamed("RightHand").position},
        {"AttachLeftArm", JointKind::Spring, "LeftHand", "HandleBar", partNamed("LeftHand").position},
        {"AttachRightLeg", JointKind::Spring, "RightFoot", "BikeBody", partNamed("RightFoot").position},
        {"AttachLeftLeg", JointKind::Spring, "LeftFoot", "BikeBody", partNamed("LeftFoot").position},
        {"BodySpringBack", JointKind::Spring, "Spine1", "BikeBody", partNamed("Spine1").position},
        {"BodySpringFront", JointKind::Spring, "Spine2", "BikeBody", partNamed("Spine2").position},
        {"BodySpringSpine", JointKind::Spring, "Spine1", "BikeBody", at(-0.20f, 0.99f, 0.0f)},
        {"BodySpringSpine2", JointKind::Spring, "Spine2", "HandleBar", at(0.05f, 1.42f, 0.0f)},
    };
    // The rider's own joints, named after the parts they join.
    static const char* const kRiderJoints[][2] = {
        {"Spine1", "Spine2"},          {"Spine2", "Head"},
        {"Spine1", "LeftUpLeg"},       {"Spine1", "RightUpLeg"},
        {"LeftUpLeg", "LeftLowLeg"},   {"RightUpLeg", "RightLowLeg"},
        {"LeftLowLeg", "LeftFoot"},    {"RightLowLeg", "RightFoot"},
        {"Spine2", "LeftShoulder"},    {"Spine2", "RightShoulder"},
        {"LeftShoulder", "LeftUpperArm"}, {"RightShoulder", "RightUpperArm"},
        {"LeftUpperArm", "LeftLowerArm"}, {"RightUpperArm", "RightLowerArm"},
        {"LeftLowerArm", "LeftHand"},  {"RightLowerArm", "RightHand"},
    };
    static std::vector<std::string> names;
    if (names.empty())
        for (const auto& pair : kRiderJoints)
            names.push_back(std::string(pair[0]) + "-" + pair[1]);
    for (size_t i = 0; i < names.size(); ++i)
        joints.push_back({names[i].c_str(), JointKind::Generic, kRiderJoints[i][0], kRiderJoints[i][1],
                          between(kRiderJoints[i][0], kRiderJoints[i][1])});
    return joints;
}

uint32_t materialOf(const PartSpec& part)
{
    const std::string name = part.name;
    if (part.wheel || name.ends_with("Hand") || name.ends_with("Foot"))
        return material::kRubber;
    if (name == "Head")
        return material::kHelmet;
    return part.rider ? material::kRiderSuit : material::kBikeFrame;
}

std::vector<SolidFile> makeMeshFiles()
{
    std::vector<SolidFile> files;
    for (const PartSpec& part : sampleBikeParts()) {
        std::string stem = part.name;
        for (char& c : stem)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        files.push_back({std::string("objects/bike_sample/") + stem + ".mdl", Solid{part.halfExtents, part.radius},
                         materialOf(part)});
    }
    return files;
}

BulletObject* makeBody(const PartSpec& part)
{
    BulletObject::ShapeDesc shape;
    if (part.radius > 0.0f)
        shape.setSphere(part.radius, Vec(1.0f, 1.0f, 1.0f));
    else
        shape.setBox(part.halfExtents, Vec(1.0f, 1.0f, 1.0f));
    // The body's mass is its density at scale 1.
    auto* body = new BulletObject(nullptr, nullptr, shape, true, 1, -1, part.mass, 0.8f, 0.1f, 0.05f, 0.05f);
    body->setName(kz::HashKey(part.name, true));
    body->setIdentifier(kz::HashKey(part.name, true));
    body->setPosition(part.position);
    if (part.wheel)
        body->setRotation(wheelRotation());
    return body;
}

kz::BaseObject* makeDummy(const char* name)
{
    auto* dummy = new kz::graphics::engine::DummyObject();
    dummy->setName(kz::HashKey(name, true));
    dummy->setIdentifier(kz::HashKey(name, true));
    return dummy;
}

kz::BaseObject* makeFrontLight()
{
    auto* light = new kz::graphics::engine::LightObject();
    light->setName(kz::HashKey(kFrontLightName, true));
    light->setIdentifier(kz::HashKey(kFrontLightName, true));
    light->setLightType(2);
    light->setPosition(at(0.78f, 1.0f, 0.0f));
    light->setDirection(Vec(0.97f, -0.24f, 0.0f));
    light->setColor(0, kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
    light->setRange(30.0f);
    return light;
}

// The part's own anchor for a world point: the point in the part's unturned or turned frame.
Vec anchorOf(const PartSpec& part, const Vec& point)
{
    const Vec offset = point - part.position;
    if (!part.wheel)
        return offset;
    Quat back = wheelRotation();
    back.conjugate();
    return back.transformVector(offset);
}

kz::BulletConstraint* makeJoint(const JointSpec& joint, BulletObject* first, BulletObject* second)
{
    kz::BulletWorld* world = kz::getService<kz::BulletWorld>();
    const PartSpec& a = partNamed(joint.first);
    const PartSpec& b = partNamed(joint.second);
    const Vec anchorA = anchorOf(a, joint.point);
    const Vec anchorB = anchorOf(b, joint.point);
    const std::string name = joint.name;
    const Quat identity;
    switch (joint.kind) {
    case JointKind::Hinge: {
        // Wheels turn about their axles, the handle bar about the upright fork (z onto y).
        const Quat frameA = name == "FrontSteering" ? axleFrame() : identity;
        const Quat frameB = b.wheel ? wheelAxleFrame() : name == "FrontSteering" ? axleFrame() : identity;
        const bool steering = name == "FrontSteering";
        return new kz::BulletHinge(world, first, second, anchorA, anchorB, frameA, frameB, steering ? -0.6f : 0.0f,
                                   steering ? 0.6f : -1.0f, 0.9f, 0.3f, 1.0f, true);
    }
    case JointKind::Spring: {
        // The seat, the chest and the feet hold the rider as firmly as the race's seat springs
        // (the bike's data); the race sets the hands' springs all but slack each tick, so the arms'
        // own joints keep the hands where the bar is.
        const bool hand = name.rfind("Attach", 0) == 0 && name.ends_with("Arm");
        return new kz::BulletSpring(world, first, second, anchorA, anchorB, hand ? 400.0f : 2500.0f, 0.5f, 0.0f, 0.0f,
                                    true);
    }
    case JointKind::Generic:
        break;
    }
    Vec angularLower(-0.6f, -0.6f, -0.6f);
    Vec angularUpper(0.6f, 0.6f, 0.6f);
    Vec linearLower;
    Vec linearUpper;
    bool springMode = false;
    if (name == "Slider") {
        // Travel along the fork only.
        angularLower = angularUpper = Vec();
        linearLower = Vec(0.0f, -0.08f, 0.0f);
        linearUpper = Vec(0.0f, 0.08f, 0.0f);
        springMode = true;
    } else if (name == "BackSuspensionHinge") {
        // The swing arm turns about z only.
        angularLower = Vec(0.0f, 0.0f, -0.35f);
        angularUpper = Vec(0.0f, 0.0f, 0.35f);
        springMode = true;
    } else if (name == "Spine1-Spine2") {
        // The back bends a little; the chest held to the bar keeps the rider up.
        angularLower = Vec(-0.2f, -0.2f, -0.2f);
        angularUpper = Vec(0.2f, 0.2f, 0.2f);
    } else if (name.find("Arm") != std::string::npos || name.find("Shoulder") != std::string::npos) {
        // The arms stay as built, reaching for the bar: the hand springs hold only loosely, and
        // limits with room let gravity swing the arms down off the bar. A crash frees them.
        angularLower = angularUpper = Vec();
    } else if (name.find("LowLeg") != std::string::npos && name.find("UpLeg") != std::string::npos) {
        // Knees bend one way.
        angularLower = Vec(0.0f, 0.0f, -1.8f);
        angularUpper = Vec(0.0f, 0.0f, 0.1f);
    }
    // Hard stops: no give at the limits (stop softness 0) and most of a limit's error taken back
    // each step (stop correction 0.8).
    // A race's reset turns the chest's side of the shoulders a third of a right angle about the
    // bike's length; the shoulder's side is built turned as far, so that the arms keep the pose
    // they are built in.
    const bool shoulder = name.rfind("Spine2-", 0) == 0 && name.ends_with("Shoulder");
    const Quat frameB = shoulder ? Quat(Vec(kShoulderTurn, 0.0f, 0.0f)) : identity;
    auto* generic = new kz::BulletGenericConstraint(world, first, second, anchorA, anchorB, identity, frameB,
                                                    angularLower, angularUpper, linearLower, linearUpper, 0.0f, 0.0f,
                                                    0.8f, 300.0f, 0.0f, 0.0f, 0.8f, 3000.0f, true);
    generic->setSpringMode(springMode);
    return generic;
}

} // namespace

const std::vector<PartSpec>& sampleBikeParts()
{
    static const std::vector<PartSpec> parts = makeParts();
    return parts;
}

const std::vector<JointSpec>& sampleBikeJoints()
{
    static const std::vector<JointSpec> joints = makeJoints();
    return joints;
}

const std::vector<SolidFile>& sampleBikeMeshFiles()
{
    static const std::vector<SolidFile> files = makeMeshFiles();
    return files;
}

std::string meshNameOf(const char* partName)
{
    return std::string(partName) + "Mesh";
}

kz::BaseObject* buildSampleBike()
{
    auto* root = new kz::graphics::engine::SceneObject();
    root->setName(kz::HashKey("SceneObject", true));
    root->setIdentifier(kz::HashKey("SceneObject", true));
    kz::BaseObject* bikeDummy = makeDummy("BikeDummy");
    kz::BaseObject* riderDummy = makeDummy("RiderDummy");
    root->addChild(bikeDummy);
    root->addChild(riderDummy);
    std::map<std::string, BulletObject*> bodies;
    for (size_t i = 0; i < sampleBikeParts().size(); ++i) {
        const PartSpec& part = sampleBikeParts()[i];
        BulletObject* body = makeBody(part);
        (part.rider ? riderDummy : bikeDummy)->addChild(body);
        const SolidFile& file = sampleBikeMeshFiles()[i];
        kz::BaseObject* mesh = makeSolidMeshObject(meshNameOf(part.name).c_str(), file.file, file.solid);
        body->addChild(mesh);
        mesh->release();
        bodies[part.name] = body;
    }
    kz::BaseObject* light = makeFrontLight();
    bikeDummy->addChild(light);
    light->release();
    for (const JointSpec& joint : sampleBikeJoints()) {
        kz::BulletConstraint* constraint = makeJoint(joint, bodies[joint.first], bodies[joint.second]);
        constraint->setNames(kz::HashKey(joint.name, true), kz::HashKey());
        root->addConstraint(constraint);
    }
    for (auto& [name, body] : bodies)
        body->release();
    bikeDummy->release();
    riderDummy->release();
    return root;
}

} // namespace bikegen
