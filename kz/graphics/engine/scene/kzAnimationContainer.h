#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"

namespace kz {
class BaseObject;
class InputStream;
class OutputStream;
class ReferenceCounted;
}

namespace kz::graphics::engine {

class Animation;
class AnimationControl;

// A named clip: animations that share a frame range, frame rate and speed. Owned by its control.
class AnimationContainer {
public:
    // Frames 0 to 100 at 100 frames a second, speed 1.
    AnimationContainer(AnimationControl* control, const HashKey& name);
    // Leaves the control's list and releases the animations.
    ~AnimationContainer();

    AnimationContainer(const AnimationContainer&) = delete;
    AnimationContainer& operator=(const AnimationContainer&) = delete;

    const HashKey& getName() const { return m_name; }
    AnimationControl* getControl() const { return m_control; }

    float getStartFrame() const { return m_startFrame; }
    float getEndFrame() const { return m_endFrame; }
    float getFramesPerSecond() const { return m_framesPerSecond; }
    float getFrameTime() const { return m_frameTime; }
    float getSpeed() const { return m_speed; }
    float getDuration() const { return m_duration; }
    // Each of these recomputes the duration and hands it to every animation's data.
    void setStartFrame(float frame);
    void setEndFrame(float frame);
    // Also sets the frame time to its inverse.
    void setFramesPerSecond(float framesPerSecond);
    void setSpeed(float speed) { m_speed = speed; }
    void recomputeDuration();

    int getAnimationCount() const { return int(m_animations.size()); }
    Animation* getAnimation(int index) const { return m_animations[size_t(index)].get(); }
    // A new animation of this control with the clip's duration, appended.
    Animation* createAnimation(const HashKey& name);
    // Copies the clip's duration into the animation's data; appends it (counted) unless present.
    void addAnimation(Animation* animation);
    // Drops the array's reference when present; later entries move down.
    void removeAnimation(Animation* animation);
    // Appends every animation of this clip that drives the target.
    void collectAnimationsFor(const ReferenceCounted* target, DynamicArray<Animation*>& list) const;

    // Takes the source clip's timing and clones its animations, bound to the objects of the same
    // names in root's tree; an animation whose object is missing there stays unbound.
    void copyFrom(const AnimationContainer& source, BaseObject* root);

    // ---- Records ----

    // Writes the clip's record (the current version) and logs its size and counts; false when
    // the stream did not take it all. With the root of the tree written beside it, animations
    // bound to objects that tree leaves unwritten are left out: no reader could bind them.
    bool write(OutputStream& out, BaseObject* root = nullptr);
    // Reads a record of any known version into this clip, which is empty, and binds its
    // animations to the objects of root's tree (root: the owner of this clip's control);
    // animations left without a target are dropped.
    // False, with a log line, for a record that cannot be read; the stream is then out of step.
    bool read(InputStream& in, BaseObject* root);

    // Plays the clip at time t (seconds; negative counts back from the end) with the weight.
    void animate(float t, float weight);
    // The clip time that animate(t) plays.
    float localTime(float t) const;

private:
    HashKey m_name;
    std::vector<Ref<Animation>> m_animations;
    AnimationControl* m_control;
    float m_startFrame = 0.0f;
    float m_endFrame = 100.0f;
    float m_framesPerSecond = 100.0f;
    float m_frameTime = 0.01f;
    float m_speed = 1.0f;
    float m_duration = 1.0f;
};

} // namespace kz::graphics::engine
