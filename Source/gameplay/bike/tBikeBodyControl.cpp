// The bike's hold on its bodies: bodies kept in the driving line's vertical plane, the line progress, the suspension
// springs and the joint snapshot, collision groups of the two dummies, detached parts, forces on whole subtrees and the
// pose of a bike standing on the ground.
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tCheckpointLineGeometry.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstring>

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;
using Vec2 = kz::Vector2<float>;

// Named: unity builds put this file beside others with helpers of their own.
namespace bodyctl {

// Object flag of an instanced part: the line-body search skips it with its subtree.
constexpr uint16_t kInstancedFlag = 0x100;
// Collision group of the bike's own top bodies while the rider does not hit them.
constexpr int32_t kBikeOnlyGroup = 0x400;
constexpr int32_t kAllGroups = 0xFFFF;

// Force per unit of mass and per unit of distance off the line: at a curveForceAmount of 1, a body
// 0.1 off the line is accelerated by 200 towards it. The mass factor makes light and heavy parts
// answer alike.
constexpr float kLinePull = 2000.0f;
// The upright hold: samples of a unit circle in the body's x-y plane, 1/16 radian apart.
constexpr float kUprightStep = 1.0f / 16.0f;
// Comes to 2.5 and is applied once for each sample of the circle, so a change of kUprightStep also
// changes the total upright torque.
constexpr float kUprightGain = 2000.0f * 0.25f * 0.005f;
constexpr float kTwoPi = 6.2831853f;
// Radians: while a crashed bike is off the line, one steering frame is turned by minus this about
// y and the other by plus this.
constexpr float kCrashSteeringSpread = 0.5f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kShoulderTurnDegrees = -30.0f;
constexpr float kJointTuning = 0.01f;

// The second back spring: anchors on "BackSuspension" and "BikeBody", both limits.
constexpr float kBackSpring2Limit = 0.5934f;
// setupSuspension looks the spring up by this name before creating one, so the name is what keeps
// a model from getting a second copy.
const char* const kBackSpring2Name = "BackWheelSpring2";

// Ground rotation: ray from 3 above the point down over 6, a missed ray's height, the lift.
constexpr float kGroundRayAbove = 3.0f;
// Measured from the raised start, so the ray ends 3 below the point.
constexpr float kGroundRayLength = 6.0f;
// Far below the ground, so that std::max against the terrain height drops a missed ray.
constexpr float kGroundMissHeight = -65535.0f;
constexpr float kGroundLift = 0.01f;
constexpr float kGroundActivationRadius = 15.0f;

// Indexed by TurnedJoint, so the order here must match that enum.
const char* const kTurnedJointNames[] = {"FrontSteering", "Spine2-LeftShoulder", "Spine2-RightShoulder"};

// The physics objects of a subtree, the object itself first, in tree order.
void collectBodies(BaseObject* object, kz::ObjectList& bodies)
{
    if (object != nullptr)
        object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
}

// The bodies are gathered before the first visit, and a null object gives an empty list, so
// callers need no null check of their own.
template <typename Visit> void forEachBody(BaseObject* object, Visit visit)
{
    kz::ObjectList bodies;
    collectBodies(object, bodies);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        visit(static_cast<BulletObject*>(bodies[i]));
}

// A key may carry a hash without its text, so both the name and its data are tested before the
// search. The match is a case-sensitive substring.
bool nameContains(const BaseObject* object, const char* text)
{
    const kz::HashKey& name = object->getName();
    return name.hasName() && name.getName().getData() != nullptr && std::strstr(name.getName().getData(), text);
}

// Bullet gives a body a broadphase handle when it enters a world and clears it when it leaves, so
// a non-null handle means the body is being simulated.
bool inPhysicsWorld(const BulletObject* body)
{
    return body->getRigidBody() != nullptr && body->getBody()->getBroadphaseHandle() != nullptr;
}

// Bullet marks static bodies with an inverse mass of zero; they yield 0 here, which also makes any
// force scaled by this mass zero.
float massOf(const btRigidBody& body)
{
    return body.getInvMass() > 0.0f ? 1.0f / body.getInvMass() : 0.0f;
}

// A vector turned by a body's rotation only (no translation): body space into world space.
Vec3 rotateByBody(const btRigidBody& body, const Vec3& v)
{
    return kz::fromBullet(quatRotate(body.getWorldTransform().getRotation(), kz::toBullet(v)));
}

// Force added to the body's accumulated central force (times the linear factor).
void addCentralForce(BulletObject* body, const Vec3& force)
{
    if (btRigidBody* rigid = body->getRigidBody())
        rigid->applyCentralForce(kz::toBullet(force));
}

// A suspension joint's spring: a spring's own values, or those of a generic joint's free axes.
void setSuspensionSpring(kz::BulletConstraint* joint, float stiffness, float damping)
{
    if (auto* spring = dynamic_cast<kz::BulletSpring*>(joint)) {
        spring->setStiffness(stiffness);
        spring->setDamping(damping);
        return;
    }
    // A joint that is neither a spring nor a generic joint is left as it is.
    auto* generic = dynamic_cast<kz::BulletGenericConstraint*>(joint);
    if (generic == nullptr)
        return;
    // Equal lower and upper limits on all three axes mean the joint cannot move that way, so a
    // spring there is not set up. The angular limits below are judged the same way, and a joint
    // free in both gets both springs.
    if (generic->getLinearLower() != generic->getLinearUpper()) {
        generic->setLinearStiffness(stiffness);
        generic->setLinearDamping(damping);
    }
    if (generic->getAngularLower() != generic->getAngularUpper()) {
        generic->setAngularStiffness(stiffness);
        generic->setAngularDamping(damping);
    }
}

kz::graphics::engine::SceneObject* asScene(BaseObject* object)
{
    return dynamic_cast<kz::graphics::engine::SceneObject*>(object);
}

} // namespace bodyctl

// ---- Driving-line hold ----

void Bike::holdOnDrivingLine()
{
    // Needs a line to follow and a bike body; without either, no body is pulled and the line
    // distance keeps its last value.
    if (m_drivingLineRecord == nullptr || findPart(kPartBikeBody) == nullptr)
        return;
    const bool crashed = hasFlag(FlagCrashProcessed | FlagUnconscious);
    // A crashed bike that is no longer locked to the line gets its two steering frames turned in
    // opposite directions. The turn starts from the stored base frames, so repeating it in later
    // calls does not add up.
    if (crashed && !m_bikeLockToDrivingLine) {
        turnJointFrame(JointSteering, 0, Vec3(0.0f, -bodyctl::kCrashSteeringSpread, 0.0f));
        turnJointFrame(JointSteering, 1, Vec3(0.0f, bodyctl::kCrashSteeringSpread, 0.0f));
    }
    for (BaseObject* object : m_lineBodies) {
        if (BulletObject::isBulletObject(object))
            holdLineBody(static_cast<BulletObject*>(object), crashed);
    }
    // Must follow the loop: holding the bike body is what writes the segment and line position
    // that the distance is computed from.
    updateLineDistance();
    // Puts the steering back to its base frames once the crash is over. While they already are
    // there, turnJointFrame returns without rebuilding the joint.
    if (!crashed) {
        turnJointFrame(JointSteering, 0, Vec3());
        turnJointFrame(JointSteering, 1, Vec3());
    }
}

// Projects the body on the driving line, then pulls it sideways with a force that grows with its
// distance from the line. The bike body and the head also publish their progress along the line.
void Bike::holdLineBody(BulletObject* body, bool crashed)
{
    if (!bodyctl::inPhysicsWorld(body))
        return;
    const uint32_t name = body->getName().getHash();
    const bool riderPart = name == kPartSpine1 || name == kPartSpine2 || name == kPartHead;
    const bool bikePart = name == kPartBikeBody || name == kPartBackWheel || name == kPartFrontWheel;
    // After a crash, rider and bike are released separately: with only the rider's lock off, the
    // spine and head go free while the frame and wheels are still held.
    if (crashed && ((riderPart && !m_riderLockToDrivingLine) || (bikePart && !m_bikeLockToDrivingLine)))
        return;

    btRigidBody& rigid = *body->getRigidBody();
    Vec3 position = body->getPosition();
    // Each body carries its own line segment in its Bullet user value. The projection starts from
    // it and may change it, and the result is stored for the next call; bindBodiesToLine gives the
    // first value.
    int32_t segment = body->getBulletUserValue();
    // Starts from the direction last written for the bike body, so bodies later in the list
    // already see the one found in this pass.
    Vec2 direction(m_lineDirX, m_lineDirZ);
    float linePosition = static_cast<float>(segment);
    Vec2 nearest;
    m_track->projectOnDrivingLine(nearest, *m_drivingLineRecord, segment, position, direction, &linePosition);
    body->setBulletUserValue(segment);
    // Keeps the body's own height, so the pull is purely horizontal and never lifts or presses the
    // body.
    const Vec3 onLine(nearest.x, position.y, nearest.y);

    // Wheels are also moved half of the way at once, and the force below works on what is left. A
    // wheel 0.2 off the line is put at 0.1 and then pulled with 200 per unit of mass instead of
    // 400, at a curveForceAmount of 1.
    if (name == kPartFrontWheel || name == kPartBackWheel) {
        position = position + (onLine - position) * 0.5f;
        body->setWorldTransform(position, body->getRotation());
    }
    bodyctl::addCentralForce(body, (onLine - position) *
                                       (bodyctl::massOf(rigid) * bodyctl::kLinePull * m_bike.curveForceAmount));

    // Only the bike body sets the progress and direction of the bike as a whole;
    // updateLineDistance, lineHeading's callers and the placements read these values.
    if (name == kPartBikeBody) {
        m_lineDirection = Vec3(direction.x, 0.0f, direction.y);
        holdUpright(body, onLine, direction.x, direction.y);
        m_lineSegment = segment;
        m_linePosition = linePosition;
        m_lineDirX = direction.x;
        m_lineDirZ = direction.y;
    } else if (name == kPartHead) {
        // The head's progress is kept apart because checkCheckpoints tests the crossing with the
        // head, not with the bike body.
        m_headLineSegment = segment;
        m_headLinePosition = linePosition;
    }
}

// Points of a unit circle in the body's x-y plane are pulled back towards the line's plane; the pulls together turn the
// body upright in it.
void Bike::holdUpright(BulletObject* body, const Vec3& onLine, float dx, float dz)
{
    btRigidBody& rigid = *body->getRigidBody();
    const Vec2 along = checkpointline::unitOrX(Vec2(dx, dz));
    // The horizontal normal of the line's vertical plane: a line along (1, 0) gives (0, 0, 1). Its
    // dot product with an offset from the line is the signed distance from that plane.
    const Vec3 normal(-along.y, 0.0f, along.x);
    const Vec3 centre = body->getPosition();
    const float gain = bodyctl::kUprightGain * bodyctl::massOf(rigid) * m_bike.curveLeanAmount;
    Vec3 torque;
    // Runs over 101 samples, since 100 / 16 = 6.25 is still below the full circle and 101 / 16 is
    // not.
    for (int i = 0;; ++i) {
        const float a = static_cast<float>(i) * bodyctl::kUprightStep;
        if (a >= bodyctl::kTwoPi)
            break;
        const Vec3 offset = bodyctl::rotateByBody(rigid, Vec3(std::sin(a), std::cos(a), 0.0f));
        // For a line along x and a body rolled by t about it, the sample at angle a lies cos(a) *
        // sin(t) off the plane. Its pull gives a torque of -cos(a)^2 * sin(t) * cos(t) * gain
        // about x, against the roll on both halves of the circle. A sideways shift of the whole
        // body nearly cancels over the circle.
        const float d = (centre + offset - onLine).dotProduct(normal);
        torque = torque + offset.crossProduct(normal * (-d * gain));
    }
    body->applyTorque(torque);
}

// The line distance from the start checkpoint: whole segments before the bike's segment, then the part of its own
// segment. Only segments that lie inside the line count.
void Bike::updateLineDistance()
{
    const kz::DynamicArray<DrivingLine::Sample>& samples = m_drivingLineRecord->getSamples();
    const int32_t count = samples.getCount();
    int32_t start = 0;
    const kz::List<Checkpoint*>::Node* first = m_track->getCheckpoints().getHead();
    // Without a usable first checkpoint or line index the distance counts from sample 0; a
    // negative line point is raised to 0 as well.
    if (first != nullptr && first->m_value != nullptr && m_drivingLine >= 0 && m_drivingLine < Checkpoint::kLines)
        start = std::max(first->m_value->m_linePoint[m_drivingLine], 0);
    float distance = 0.0f;
    // Segment i runs from sample i to sample i + 1; the samples keep the summed chords.
    const int32_t last = std::min(m_lineSegment - 1, count - 2);
    // With start 2, segment 5 and line position 5.25, last is 4, so this takes the summed length
    // from sample 2 to sample 5. The block below adds a quarter of the chord from 5 to 6.
    if (start <= last)
        distance = samples[last + 1].distance - samples[start].distance;
    // The segment needs both end samples; on the last sample, or with a negative segment, no
    // partial length is added.
    if (m_lineSegment >= 0 && m_lineSegment + 1 < count) {
        const Vec2 from = *samples[m_lineSegment].point;
        const Vec2 to = *samples[m_lineSegment + 1].point;
        distance += (to - from).getLength() * (m_linePosition - static_cast<float>(m_lineSegment));
    }
    m_lineDistance = distance;
}

// Walks the tree depth first. The contains test matters: a body listed twice would be pulled twice
// in each pass of holdOnDrivingLine.
void Bike::collectLineBodies(BaseObject* object)
{
    if (object == nullptr || (object->getFlags() & bodyctl::kInstancedFlag) != 0)
        return;
    if (BulletObject::isBulletObject(object)) {
        const uint32_t name = object->getName().getHash();
        const bool lineBody = name == kPartBikeBody || name == kPartSpine1 || name == kPartSpine2 ||
                              name == kPartHead || name == kPartFrontWheel;
        if (lineBody && !m_lineBodies.contains(object))
            m_lineBodies.pushBack(object);
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectLineBodies(object->getChild(i));
}

// Seeds the segment from which holdLineBody starts its projection, for every body of the model,
// and routes collisions to this bike. This happens even without a line; only the stored direction
// needs one.
void Bike::bindBodiesToLine(int32_t pointIndex)
{
    bodyctl::forEachBody(m_model, [this, pointIndex](BulletObject* body) {
        body->setCollisionCallback(this);
        body->setBulletUserValue(pointIndex);
        body->setUserValue(0.0f);
    });
    if (m_drivingLineRecord == nullptr)
        return;
    const kz::DynamicArray<DrivingLine::Sample>& samples = m_drivingLineRecord->getSamples();
    const int32_t count = samples.getCount();
    Vec2 direction(1.0f, 0.0f);
    if (count >= 2) {
        // A direction needs two samples, so the last point uses the segment that ends there: with
        // 10 samples, index 9 becomes 8. Negative indices become 0.
        const int32_t i = std::max(std::min(pointIndex, count - 2), 0);
        direction = checkpointline::unitOrX(*samples[i + 1].point - *samples[i].point);
    }
    m_lineDirX = direction.x;
    m_lineDirZ = direction.y;
}

// ---- Joints ----

kz::BulletConstraint* Bike::turnedJoint(TurnedJoint which)
{
    // The base rotations are captured when a joint is first seen, so that must happen before
    // anything turns its frames. A different joint under the same name replaces the capture; a
    // missing one gives null.
    kz::BulletConstraint* joint = findConstraint(bodyctl::kTurnedJointNames[which]);
    JointFrames& frames = m_turnedJoints[which];
    if (joint != nullptr && frames.joint != joint) {
        frames.joint = joint;
        for (int i = 0; i < 2; ++i)
            frames.base[i] = *joint->getFrameRotation(i);
    }
    return joint;
}

void Bike::turnJointFrame(TurnedJoint which, int index, const Vec3& angles)
{
    kz::BulletConstraint* joint = turnedJoint(which);
    if (joint == nullptr)
        return;
    // The turn is applied to the base and not to the current frame, so equal calls give equal
    // frames. Zero angles restore the base exactly.
    const kz::Quaternion<float> turned = angles == Vec3()
                                             ? m_turnedJoints[which].base[index]
                                             : kz::Quaternion<float>(angles) * m_turnedJoints[which].base[index];
    kz::Quaternion<float>* frame = joint->getFrameRotation(index);
    // holdOnDrivingLine asks for the same frame again and again; this keeps the joint from being
    // rebuilt when nothing changes.
    if (*frame == turned)
        return;
    *frame = turned;
    joint->rebuild();
}

void Bike::setupSuspension()
{
    // Empties the old joint snapshot, which the loop at the end of this method writes anew.
    m_constraintState->flush();
    // Forgets the captured bases, so the next lines take them again from the joints as they are
    // now.
    for (JointFrames& frames : m_turnedJoints)
        frames = JointFrames();
    for (int which = 0; which < kTurnedJoints; ++which)
        turnedJoint(static_cast<TurnedJoint>(which));

    kz::BulletConstraint* slider = findConstraint("Slider");
    kz::BulletConstraint* hinge = findConstraint("BackSuspensionHinge");
    if (slider != nullptr && hinge != nullptr) {
        bodyctl::setSuspensionSpring(slider, m_bike.frontWheelSpringSoftness, m_bike.frontWheelSpringDamping);
        bodyctl::setSuspensionSpring(hinge, m_bike.backWheelSpringSoftness, m_bike.backWheelSpringDamping);
    }

    kz::graphics::engine::SceneObject* scene = bodyctl::asScene(findPart(kPartSceneObject));
    if (m_simulated && scene != nullptr) {
        BaseObject* arm = findPart(kPartBackSuspension);
        BaseObject* frame = findPart(kPartBikeBody);
        if (BulletObject::isBulletObject(arm) && BulletObject::isBulletObject(frame)) {
            // One second spring per model: a repeated setup gives the same spring its values again.
            auto* spring = dynamic_cast<kz::BulletSpring*>(findConstraint(bodyctl::kBackSpring2Name));
            if (spring == nullptr) {
                spring = new kz::BulletSpring(kz::getService<kz::BulletWorld>(),
                                              static_cast<BulletObject*>(arm), static_cast<BulletObject*>(frame),
                                              Vec3(-0.25f, 0.0f, 0.0f), Vec3(-0.8f, 0.25f, 0.0f),
                                              m_bike.backWheelSpring2Softness, m_bike.backWheelSpring2Damping,
                                              bodyctl::kBackSpring2Limit, bodyctl::kBackSpring2Limit, true);
                spring->setNames(kz::HashKey(bodyctl::kBackSpring2Name, true), kz::HashKey());
                // The spring joins the scene's constraints before the snapshot loop below, so its
                // state is written along with the others.
                scene->addConstraint(spring);
                spring->addToWorld();
            } else {
                spring->setStiffness(m_bike.backWheelSpring2Softness);
                spring->setDamping(m_bike.backWheelSpring2Damping);
            }
            spring->enable();
        }
    }

    if (scene == nullptr)
        return;
    for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
        auto* joint = dynamic_cast<kz::BulletConstraint*>(constraint);
        if (joint == nullptr)
            continue;
        // Each record is the joint's own state followed by one boolean. The boolean is written as
        // true whatever the joint's present state, so a restore with enable set also switches on
        // joints that detachPart has broken.
        joint->write(*m_constraintState, scene);
        kz::ByteWriter out(*m_constraintState);
        out.boolean(true);
    }
}

// Plays back the snapshot of setupSuspension. The records carry no check here of which joint they
// belong to, so the scene must list its joints in the same order as when they were written.
void Bike::restoreConstraints(bool enable)
{
    kz::graphics::engine::SceneObject* scene = bodyctl::asScene(findPart(kPartSceneObject));
    if (scene == nullptr)
        return;
    // An empty snapshot skips only the playback; the shoulder turn and the joint tuning below are
    // still applied.
    if (m_constraintState->setReadPosition(0) && m_constraintState->getSize() > 0) {
        for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
            auto* joint = dynamic_cast<kz::BulletConstraint*>(constraint);
            if (joint == nullptr)
                continue;
            // The records lie one after another, so after a failed read the start of the next one
            // is unknown and the remaining joints are left alone.
            if (!joint->read(*m_constraintState, scene))
                break;
            kz::ByteReader in(*m_constraintState);
            // Read even when enable is false, to keep the stream at the start of the next record.
            const bool enabled = in.boolean();
            if (!in.ok())
                break;
            if (enable)
                joint->setEnabled(enabled);
            joint->rebuild();
        }
    }
    // About -0.52 radian. turnJointFrame applies it to the base frame, so repeated restores do not
    // turn the shoulders further.
    const Vec3 shoulderTurn(bodyctl::kShoulderTurnDegrees / bodyctl::kDegreesPerRadian, 0.0f, 0.0f);
    turnJointFrame(JointLeftShoulder, 0, shoulderTurn);
    turnJointFrame(JointRightShoulder, 0, shoulderTurn);
    for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
        // Picks generic joints whose first name has a hyphen, the form "Spine2-LeftShoulder" uses.
        // The name's presence is checked first because strchr needs its text.
        if (constraint->getType() != kz::BulletConstraint::KindGeneric || !constraint->getFirstName().hasName() ||
            std::strchr(constraint->getFirstName().getName().getData(), '-') == nullptr)
            continue;
        if (auto* generic = dynamic_cast<kz::BulletGenericConstraint*>(constraint))
            generic->setJointTuning(bodyctl::kJointTuning);
    }
}

// ---- Collision groups and forces ----

void Bike::setBodyCollisions(float ccdFactor, bool riderHitsBike)
{
    bodyctl::forEachBody(m_model, [ccdFactor, riderHitsBike](BulletObject* body) {
        // Forces and velocities are saved before the filter and flag changes and put back after
        // them, so switching groups does not disturb a moving bike.
        btRigidBody* rigid = body->getRigidBody();
        const Vec3 force = rigid != nullptr ? kz::fromBullet(rigid->getTotalForce()) : Vec3();
        const Vec3 torque = rigid != nullptr ? kz::fromBullet(rigid->getTotalTorque()) : Vec3();
        const Vec3 linear = body->getLinearVelocity();
        const Vec3 angular = body->getAngularVelocity();
        const BaseObject* parent = body->getParent();
        const uint32_t parentName = parent != nullptr ? parent->getName().getHash() : 0;
        // Only direct children of the two dummies get new groups and sweep values; bodies
        // elsewhere in the model get just the bike part flag.
        if (parentName == kPartRiderDummy || parentName == kPartBikeDummy) {
            const float radius = body->getRadius();
            // With radius 0.5 and factor 1, continuous collision starts at a motion of 0.5 per
            // step and sweeps a sphere of 0.1. A factor of 0 turns it off, as Bullet takes a zero
            // threshold to mean.
            body->setCcdMotionThreshold(radius * ccdFactor);
            body->setCcdSweptSphereRadius(radius * ccdFactor * 0.2f);
            // Bullet's usual filter needs both sides to accept each other. With riderHitsBike
            // false the rider's mask is 0xFBFF and the bike's group 0x400, so they pass through
            // each other, while both still meet group 1. With true, both are in group 1 and accept
            // all groups.
            if (parentName == kPartRiderDummy)
                body->setCollisionFilter(1, riderHitsBike ? bodyctl::kAllGroups
                                                          : bodyctl::kAllGroups & ~bodyctl::kBikeOnlyGroup);
            else
                body->setCollisionFilter(riderHitsBike ? 1 : bodyctl::kBikeOnlyGroup, bodyctl::kAllGroups);
        }
        body->addCollisionFlags(BulletObject::kBikePartFlag);
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
        // The world keeps a body's forces when it leaves and re-enters: they are set, not doubled.
        rigid = body->getRigidBody();
        if (rigid != nullptr) {
            rigid->clearForces();
            rigid->applyCentralForce(kz::toBullet(force));
            rigid->applyTorque(kz::toBullet(torque));
        }
    });
}

void Bike::applyForceToBodies(BaseObject* object, const Vec3& force, bool limbMode)
{
    bodyctl::forEachBody(object, [&force, limbMode](BulletObject* body) {
        if (!limbMode) {
            bodyctl::addCentralForce(body, force);
            return;
        }
        // In limb mode a name with both "Leg" and "Foot" gets no force, one with "Hand" gets it
        // twice and the rest once. A name with just one of "Leg" and "Foot" still counts as the
        // rest.
        if (bodyctl::nameContains(body, "Leg") && bodyctl::nameContains(body, "Foot"))
            return;
        bodyctl::addCentralForce(body, force);
        if (bodyctl::nameContains(body, "Hand"))
            bodyctl::addCentralForce(body, force);
    });
}

void Bike::applyDragToBodies(BaseObject* object, float factor)
{
    // The force is the velocity times the factor, so a negative factor brakes and a positive one
    // speeds up. It is not scaled by mass, so light parts react more strongly.
    bodyctl::forEachBody(
        object, [factor](BulletObject* body) { bodyctl::addCentralForce(body, body->getLinearVelocity() * factor); });
}

void Bike::detachPart(BaseObject* object)
{
    if (object == nullptr || m_bikeInvulnerable || !m_simulated)
        return;
    // From here on holdOnDrivingLine no longer pulls the part back to the line.
    m_lineBodies.removeValue(object);
    if (!BulletObject::isBulletObject(object))
        return;
    auto* body = static_cast<BulletObject*>(object);
    // Breaking changes no list of the body: the joints stay attached, disabled.
    for (kz::WorldConstraint* constraint : body->getConstraints()) {
        if (auto* joint = dynamic_cast<kz::BulletConstraint*>(constraint))
            joint->breakConstraint();
    }
    // Moves the part out of the bike-only group, so it can meet the rider, whose mask may leave
    // that group out.
    body->setCollisionFilter(1, bodyctl::kAllGroups);
}

void Bike::notifyBodiesMoved(BaseObject* object)
{
    bodyctl::forEachBody(object, [this](BulletObject* body) { m_track->notifyObjectMoved(body, false, false); });
}

// ---- Placement ----

void Bike::placeModelOnBody()
{
    if (m_model == nullptr || findPart(kPartBikeBody) == nullptr)
        return;
    // The model follows the bike body here, so its move must not carry the children along, among
    // them that very body. The flag has to stay set until the matrix is updated.
    m_model->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
    m_model->setPosition(getBikeBodyPosition() - m_graphicsOffset);
    m_model->setRotation(getBodyRotation());
    m_model->updateTransformMatrix();
    m_model->removeFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
}

kz::Quaternion<float> Bike::computeGroundRotation(const Vec3& position, const Vec3& direction)
{
    // Runs before the ray tests, so that the track objects around the point are active when the
    // rays are cast.
    m_track->activateObjectsInSphere(false, position, bodyctl::kGroundActivationRadius, 0.0f, 0.0f, false, 2.0f, false,
                                     1, false);
    Vec3 ground[2];
    for (int i = 0; i < 2; ++i) {
        // Probes the ground half a unit behind and half a unit ahead along the direction; the
        // height difference of the two gives the slope.
        const float side = i == 0 ? -0.5f : 0.5f;
        const Vec3 at(position.x + direction.x * side, position.y, position.z + direction.z * side);
        const Vec3 from(at.x, at.y + bodyctl::kGroundRayAbove, at.z);
        // For a point at height 10 the ray runs from 13 down to 7.
        const Vec3 to(at.x, from.y - bodyctl::kGroundRayLength, at.z);
        Vec3 hitPoint;
        Vec3 hitNormal;
        BaseObject* hitPart = nullptr;
        const bool hit = m_track->rayTest(from, to, hitPoint, hitNormal, hitPart, true, false, false, false, false);
        const float rayHeight = hit ? hitPoint.y : bodyctl::kGroundMissHeight;
        ground[i] = Vec3(at.x, std::max(rayHeight, m_track->getTerrainHeight(at, false)) + bodyctl::kGroundLift, at.z);
    }
    const Vec3 rise = ground[1] - ground[0];
    const float length = rise.getLength();
    // A rise of 0.5 over a horizontal unit has length 1.118, so the slope is asin(0.447), about
    // 0.46 radian, positive when the front is higher. The clamp keeps rounding from pushing asin
    // out of its range, and a zero direction gives slope 0.
    const float slope = length > 0.0f ? std::asin(std::clamp(rise.y / length, -1.0f, 1.0f)) : 0.0f;
    const float heading = checkpointline::headingOf(direction.x, direction.z);
    return kz::Quaternion<float>(-heading, 0.0f, slope);
}
