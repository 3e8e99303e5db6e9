// Scene-object animations around the riders, and the per-tick update of the sound objects.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

using kz::BaseObject;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::Camera;
using kz::graphics::engine::SceneObject;

namespace {

constexpr float kAnimationTickSeconds = 1.0f / 60.0f;
// Added to an object's bounding radius for the camera's view test.
constexpr float kViewMargin = 5.0f;
// Bike flags of bikes that do not count for the animation centre: finished, and left out of the
// activation centre.
constexpr uint32_t kBikeFinished = 0x80;
constexpr uint32_t kBikeOutsideCentre = 0x800;

// The time at which a clip that does not loop holds its last frame.
float clipEnd(const AnimationContainer& clip)
{
    return (clip.getEndFrame() - clip.getStartFrame()) / clip.getFramesPerSecond() / clip.getSpeed();
}

// Plays the clip at time t; atEnd holds its last frame (the clip's own timing would wrap the end
// round to the first frame).
void playClip(AnimationContainer& clip, float t, bool atEnd)
{
    if (!atEnd) {
        clip.animate(t, 1.0f);
        return;
    }
    const float lastFrame = clip.getDuration() + clip.getFrameTime() * clip.getStartFrame();
    for (int i = 0; i < clip.getAnimationCount(); ++i) {
        Animation* animation = clip.getAnimation(i);
        if (animation->hasTarget() && (animation->getFlags() & Animation::AnimationDisabledFlag) == 0)
            animation->animate(lastFrame, 1.0f);
    }
}

bool hasChannels(const AnimationContainer& clip)
{
    for (int i = 0; i < clip.getAnimationCount(); ++i) {
        if (clip.getAnimation(i)->getChannelCount() > 0)
            return true;
    }
    return false;
}

} // namespace

bool Track::isCheckpointDefinition(const BaseObject* object, const TrackObjectData& data)
{
    static const kz::HashKey checkpointKey("checkpoint");
    const kz::DBValue* value =
        ObjectProperty::getValue(ObjectProperty::definitionOf(data.entry), object->getVariation(), checkpointKey);
    return value != nullptr && value->getIntegerValue() != 0;
}

void Track::stepSceneAnimations(bool forced, bool checkpointsOnly)
{
    const kz::Vector3<float> centre = animationCentre();
    Camera* camera = defaultCamera();
    if (camera != nullptr)
        camera->updateFrustum();
    uint32_t position = 0;
    for (const SceneObjectEntry& entry : m_sceneObjects) {
        const uint32_t k = position++;
        BaseObject* object = entry.object;
        uint32_t slices = 1;
        if (!forced) {
            // Without a camera every object counts as on screen.
            if (camera != nullptr &&
                camera->isSphereVisible(object->getTransformedPosition(),
                                        object->getBoundingRadius(false) + kViewMargin) == Camera::kOutside)
                slices = kOffScreenAnimationSlices;
            if ((m_animationTicks + k) % slices != 0)
                continue;
            if ((object->getTransformedPosition() - centre).getLengthSQ() > kAnimationReachSquared)
                continue;
        }
        TrackObjectData* data = entry.data;
        if (data == nullptr || (!forced && (data->animationFlags & TrackObjectData::AnimationPlaying) == 0))
            continue;
        if (checkpointsOnly && !isCheckpointDefinition(object, *data))
            continue;
        animateSceneObject(object, *data, forced, static_cast<float>(slices) * kAnimationTickSeconds);
    }
    ++m_animationTicks;
}

void Track::animateSceneObject(BaseObject* object, TrackObjectData& data, bool forced, float advance)
{
    bool channels = false;
    if (objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_SCENE)) {
        const bool loops = (data.flags & TrackObjectData::FlagLooping) != 0;
        for (AnimationContainer* clip : static_cast<SceneObject*>(object)->getAnimationControl()->getContainers()) {
            float t = data.runtimeValue;
            bool atEnd = false;
            if (!loops) {
                const float end = clipEnd(*clip);
                if (t > end) {
                    data.animationFlags = static_cast<uint16_t>(data.animationFlags & ~TrackObjectData::AnimationPlaying);
                    t = end;
                }
                atEnd = t >= end;
            }
            playClip(*clip, t, atEnd);
            channels |= hasChannels(*clip);
        }
    }
    if (forced) {
        object->updateTransformMatrix();
        return;
    }
    if (channels)
        refreshTransformsRecursive(object);
    data.runtimeValue += advance;
}

kz::Vector3<float> Track::animationCentre() const
{
    if (m_localBikeCount < 2)
        return activationObjectPosition();
    kz::Vector3<float> sum;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if ((bikeFlagWord(m_localBikes[i]) & (kBikeOutsideCentre | kBikeFinished)) != 0)
            continue;
        sum += bikeHeadPosition(m_localBikes[i]);
        ++counted;
    }
    return counted > 0 ? sum * (1.0f / static_cast<float>(counted)) : sum;
}

void Track::updateAnimatedObjects()
{
    for (BaseObject* object : m_soundObjects) {
        BaseObject* root = GameUtils::getRootObject(object);
        const TrackObjectData* data = m_objects.contains(root) ? TrackObjectData::of(root) : nullptr;
        // An effect object's sounds play only while the effect is on and not ghosted.
        if (data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kEffectGroup) != 0 &&
            ((data->flags & TrackObjectData::FlagEffectOn) == 0 || (data->flags & TrackObjectData::FlagGhosted) != 0))
            continue;
        object->update(kAnimationTickSeconds);
    }
}

// The activation centre; the origin without the activation object's owner.
kz::Vector3<float> Track::activationObjectPosition() const
{
    return m_physicsActivation != nullptr ? m_physicsActivation->getPosition() : kz::Vector3<float>();
}

// The bike's flag word; none without a bike.
uint32_t Track::bikeFlagWord(Bike* bike) const
{
    return bike != nullptr ? bike->getFlags() : 0;
}

// The engine camera of the default camera in use (the camera manager's fallback). A camera
// without a lens (no far plane beyond its near one, as before the renderer gives it its planes)
// cannot judge what is on screen: then none, and every scene object counts as on screen.
Camera* Track::defaultCamera() const
{
    const CameraObject* fallback = m_cameraObjects != nullptr ? m_cameraObjects->getFallbackCamera() : nullptr;
    Camera* camera = fallback != nullptr ? fallback->getCamera() : nullptr;
    if (camera == nullptr || !camera->isPerspective() || !(camera->getFar() > camera->getNear()))
        return nullptr;
    return camera;
}
