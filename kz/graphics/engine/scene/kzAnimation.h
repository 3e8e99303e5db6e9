#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzAnimationData.h"

namespace kz::graphics::engine {

class AnimationControl;
class AnimationObject;
class AnimationValue;

// Drives up to ten numbers of one object's transform (channels 0-2 position, 3-6 rotation
// quaternion or 3-5 Euler angles, 7-9 scale), or the components of one named value of an object.
// The channels live in AnimationData, shared with every clone.
class Animation : public ReferenceCounted {
public:
    static constexpr uint8_t AnimationEulerFlag = 0x01;
    static constexpr uint8_t AnimationDisabledFlag = 0x02;

    static constexpr int32_t TargetNone = 0;
    static constexpr int32_t TargetObject = 1;
    static constexpr int32_t TargetValue = 2;

    // Unbound, flags 0, empty data of its own. The control is not counted: it owns the targets.
    Animation(AnimationControl* control, const HashKey& name);
    // Releases the target first, then the data.
    ~Animation() override;

    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Same control, name and flags, the same data (one more reference), no target. The copy
    // holds its creator's reference.
    Animation* clone() const;

    const HashKey& getName() const { return m_name; }
    uint8_t getFlags() const { return m_flags; }
    void setFlags(uint8_t flags) { m_flags = flags; }
    AnimationControl* getControl() const { return m_control; }
    // Hands the animation to the control that owns the targets it will be bound to.
    void setControl(AnimationControl* control) { m_control = control; }
    AnimationData* getData() const { return m_data.get(); }

    int getChannelCount() const { return m_data->getChannelCount(); }
    AnimationChannel& getChannel(int index) { return m_data->getChannel(index & 0xFF); }
    void setChannelCount(uint8_t count) { m_data->setChannelCount(count); }
    // Drops the channel's keys and disables it.
    AnimationChannel& clearChannel(int index);

    // ---- Targets ----

    int32_t getTargetKind() const { return m_targetKind; }
    AnimationObject* getObjectTarget() const;
    AnimationValue* getValueTarget() const;
    bool hasTarget() const { return m_target != nullptr; }
    // Whether this animation drives the given target (object or value).
    bool drives(const ReferenceCounted* target) const { return target != nullptr && m_target == target; }
    void setObjectTarget(AnimationObject* target);
    // Also hands this animation's data to the link's data slot, when it has one.
    void setValueTarget(AnimationValue* target);
    // Drops the reference on the target; a target that only the control still holds leaves the
    // control.
    void releaseTarget();

    // ---- Playback ----

    // Writes every channel's value at local time t, times the weight, into the target.
    void animate(float t, float weight);

    // ---- Reduction ----

    // Drops a negative first key from every channel, turns Euler rotation channels (3-5) into
    // quaternion channels (3-6) and refits every enabled channel within the tolerance.
    void optimize(float tolerance);

private:
    void convertEulerToQuaternion();
    void setTarget(ReferenceCounted* target, int32_t kind);
    void animateObject(AnimationObject& target, float t, float weight);
    void animateValue(AnimationValue& target, float t, float weight);

    HashKey m_name;
    ReferenceCounted* m_target = nullptr; // counted; AnimationObject or AnimationValue by kind
    uint8_t m_flags = 0;
    int32_t m_targetKind = TargetNone;
    AnimationControl* m_control; // back pointer
    Ref<AnimationData> m_data;
};

} // namespace kz::graphics::engine
