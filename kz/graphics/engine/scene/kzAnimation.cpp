/*
 * Plays keyed channels into a bound target and reduces those channels for storage. Playback
 * samples each channel at a time and scales it by a weight; for an object the results are summed
 * in its accumulator, so several animations can blend, while for a named value they overwrite the
 * property in one write. Binding is reference counted by hand, and dropping the last animation on
 * a target also takes that target out of the control. Reduction runs in a fixed order: early keys
 * go first, then Euler angles become quaternions, then the curves are refitted.
 */
#include "kz/graphics/engine/scene/kzAnimation.h"

#include <cmath>
#include <cstring>

#include "kz/base/kzLogSink.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/scene/kzAnimationAccumulator.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace kz::graphics::engine {

namespace {

// Channels of the rotation: Euler angles x, y, z in 3 to 5; quaternion x, y, z, w in 3 to 6.
constexpr int kEulerFirst = 3;
constexpr int kEulerCount = 3;
// A quaternion needs this index to exist, so the conversion requires at least 7 channels.
constexpr int kRotationW = 6;

// A key carrying an Euler value during the conversion: the tension field holds the quaternion's
// component and the continuity field the key's time until the channel is rewritten.
AnimationKey conversionKey(float t, float value, float component)
{
    // The value stays the Euler angle because later steps of the conversion still evaluate this
    // channel as an angle curve.
    AnimationKey key;
    key.m_type = KeySmooth;
    key.m_time = t;
    key.m_value = value;
    key.m_tension = component;
    key.m_continuity = t;
    return key;
}

// Inserts the key at time t: after the start key of t's segment, or in front of the first key
// when t lies before it, or as the only key.
void insertAtTime(AnimationChannel& channel, const AnimationKey& key)
{
    // With keys at 0, 1 and 2, a time of 1.5 finds the key at 1 and the new key goes between 1 and
    // 2. Inserting replaces the key array, so a, b and any other key pointer into the channel are
    // dead afterwards.
    const AnimationKey* a = nullptr;
    const AnimationKey* b = nullptr;
    channel.findSegment(key.m_time, a, b);
    if (a != nullptr)
        channel.insertKeyAfter(a, key);
    else if (b != nullptr)
        channel.insertKeyBefore(b, key);
    else
        channel.appendKey(key);
}

} // namespace

Animation::Animation(AnimationControl* control, const HashKey& name)
    : m_name(name), m_control(control), m_data(Ref<AnimationData>::adopt(new AnimationData()))
{
    // This is the creator's reference: whoever constructs the animation has to release it.
    addRef();
}

Animation::~Animation()
{
    // May call into the control, so the control must outlive an animation that still has a target.
    releaseTarget();
}

Animation* Animation::clone() const
{
    Animation* copy = new Animation(m_control, m_name);
    copy->m_flags = m_flags;
    // Replaces the empty data made by the constructor. Keys, channel flags and the channel count
    // are shared from here on, so an edit through either animation shows in both.
    copy->m_data = m_data;
    return copy;
}

AnimationChannel& Animation::clearChannel(int index)
{
    AnimationChannel& channel = getChannel(index);
    channel.clear();
    return channel;
}

// ---- Targets ----

AnimationObject* Animation::getObjectTarget() const
{
    return m_targetKind == TargetObject ? static_cast<AnimationObject*>(m_target) : nullptr;
}

AnimationValue* Animation::getValueTarget() const
{
    return m_targetKind == TargetValue ? static_cast<AnimationValue*>(m_target) : nullptr;
}

void Animation::setTarget(ReferenceCounted* target, int32_t kind)
{
    // The new reference first: the old target may be the same one.
    if (target != nullptr)
        target->addRef();
    // When the same target is set again and only the control and this animation hold it, the
    // reference just added raises its count from 2 to 3. The release then sees more than the
    // control left and does not unregister a target that is about to be bound again.
    releaseTarget();
    m_target = target;
    m_targetKind = target != nullptr ? kind : TargetNone;
}

void Animation::setObjectTarget(AnimationObject* target)
{
    setTarget(target, TargetObject);
}

void Animation::setValueTarget(AnimationValue* target)
{
    setTarget(target, TargetValue);
    if (target == nullptr)
        return;
    AnimationData** slot = target->getLink().m_dataSlot;
    if (slot != nullptr) {
        // The slot holds a counted reference of its own. It is taken before the old one is
        // released because the slot may already hold this same data.
        m_data->addRef();
        if (*slot != nullptr)
            (*slot)->release();
        *slot = m_data.get();
    }
}

void Animation::releaseTarget()
{
    ReferenceCounted* target = m_target;
    if (target == nullptr)
        return;
    // The kind is saved and the members are reset before anything outside is called, so code that
    // comes back to this animation finds it unbound.
    const int32_t kind = m_targetKind;
    m_target = nullptr;
    m_targetKind = TargetNone;
    // Counted by hand: whether only the control is left is read from the count before the
    // animation's reference goes.
    const bool onlyControlLeft = target->getReferenceCount() == 2;
    // A count of 2 is read as this animation plus the control, whose reference then keeps the
    // pointer usable for the removal below. A target driven by two animations has a count of 3, so
    // the first one to let go leaves it registered.
    target->release();
    if (!onlyControlLeft || m_control == nullptr)
        return;
    if (kind == TargetObject)
        m_control->removeObject(static_cast<AnimationObject*>(target));
    else if (kind == TargetValue)
        m_control->removeValue(static_cast<AnimationValue*>(target));
}

// ---- Playback ----

void Animation::animate(float t, float weight)
{
    // The casts rely on setTarget storing pointer and kind together. An unbound animation ends in
    // the default case and only logs, so callers should bind a target first.
    switch (m_targetKind) {
    case TargetObject:
        animateObject(*static_cast<AnimationObject*>(m_target), t, weight);
        break;
    case TargetValue:
        animateValue(*static_cast<AnimationValue*>(m_target), t, weight);
        break;
    default:
        KZ_LOG_WARNING("Animation: WARNING; Unhandled object type %u\n", unsigned(m_targetKind));
        break;
    }
}

void Animation::animateObject(AnimationObject& target, float t, float weight)
{
    BaseObject* object = target.getObject();
    if (object == nullptr)
        return;
    // Sums of their own: a record still shared (at worst the default one every new object starts
    // with) would carry this object's animation into the others.
    object->makeDataUnique();
    AnimationAccumulator& sums = *object->getData()->getAccumulator();
    // The accumulator has a slot for each transform channel; further channels drive nothing.
    int count = m_data->getChannelCount();
    // The clamp also keeps i inside the accumulator's arrays and the channel's bit inside the
    // 16-bit mask.
    if (count > AnimationAccumulator::CHANNEL_COUNT)
        count = AnimationAccumulator::CHANNEL_COUNT;
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!m_data->getChannel(i).sample(t, value))
            continue;
        value *= weight;
        const uint16_t bit = static_cast<uint16_t>(1u << i);
        // The first write of a channel replaces whatever the slot held, so clearing m_written is
        // enough to start new sums. Later animations add to it: value 2 at weight 0.25 and value 4
        // at weight 0.75 give 0.5 + 3 = 3.5 over a total weight of 1.
        if ((sums.m_written & bit) == 0) {
            sums.m_written = static_cast<uint16_t>(sums.m_written | bit);
            sums.m_values[i] = value;
            sums.m_weights[i] = weight;
        } else {
            sums.m_values[i] += value;
            sums.m_weights[i] += weight;
        }
    }
    // The flag describes the whole object and the last animation to run sets it. Channels 3 to 5
    // are summed without regard to their meaning, so animations blended on one object have to
    // agree on the form of rotation.
    if ((m_flags & AnimationEulerFlag) != 0) {
        object->addFlag(OBJECT_FLAG_EULER_ROTATION | OBJECT_FLAG_ANIMATED);
    } else {
        object->removeFlag(OBJECT_FLAG_EULER_ROTATION);
        object->addFlag(OBJECT_FLAG_ANIMATED);
    }
}

void Animation::animateValue(AnimationValue& target, float t, float weight)
{
    AnimationValueLink& link = target.getLink();
    const bool asFloat = link.m_valueType == AnimationValueLink::VALUE_TYPE_FLOAT;
    // Only 4-byte float and integer elements are handled; the block below is built from 32-bit
    // words.
    if (link.m_owner == nullptr || (!asFloat && link.m_valueType != AnimationValueLink::VALUE_TYPE_INT))
        return;
    const int count = m_data->getChannelCount();
    uint32_t block[256];
    const unsigned char* current = static_cast<const unsigned char*>(link.m_data);
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!m_data->getChannel(i).sample(t, value)) {
            // A channel without a value leaves its element as the property holds it.
            block[i] = 0u;
            if (current != nullptr && i < link.m_valueCount)
                std::memcpy(&block[i], current + 4 * i, 4);
            continue;
        }
        // There is no sum of weights here: the scaled value itself is stored, so the last
        // animation to write the property wins.
        value *= weight;
        if (asFloat) {
            std::memcpy(&block[i], &value, 4);
        } else {
            // Truncated after weighting: 5 at weight 0.5 is 2.5 and is stored as 2.
            const int32_t whole = truncateToInt32(value);
            std::memcpy(&block[i], &whole, 4);
        }
    }
    // All elements go out in one write, which is why channels without a value had to be filled in
    // above.
    link.m_owner->setPropertyData(link, block, count * 4);
}

// ---- Reduction ----

void Animation::optimize(float tolerance)
{
    KZ_LOG_INFO("Optimize: %s\r\n",
                m_name.getName().getData());
    const int count = getChannelCount();
    const bool hasW = count > kRotationW;
    if (hasW) {
        AnimationChannel& w = getChannel(kRotationW);
        w.setFlags(static_cast<uint8_t>(w.getFlags() & ~AnimationChannel::ChannelEnabledFlag));
    }
    for (int i = 0; i < count; ++i) {
        AnimationChannel& channel = getChannel(i);
        // At most one key is dropped per channel: times -2, -1 and 0 become -1 and 0.
        if (channel.getKeyCount() > 0 && channel.getKey(0)->m_time < 0.0f)
            channel.removeKey(channel.getKey(0));
    }
    if ((m_flags & AnimationEulerFlag) != 0) {
        if (hasW) {
            // The flag has to change together with the channels, since animateObject uses it to
            // tell the object how to read channels 3 to 5.
            m_flags = static_cast<uint8_t>(m_flags & ~AnimationEulerFlag);
            KZ_LOG_INFO("Converting Euler rotation to quaternion rotation.\r\n");
            convertEulerToQuaternion();
        } else {
            // Without a channel for w the rotation stays as Euler angles.
            KZ_LOG_WARNING("%s: %d channels leave no room for a quaternion; Euler rotation kept\n",
                        m_name.getName().getData(), count);
        }
    }
    if (hasW) {
        AnimationChannel& w = getChannel(kRotationW);
        // Enabled whether or not a conversion took place, so the loop below refits w too; without
        // keys that changes nothing.
        w.setFlags(static_cast<uint8_t>(w.getFlags() | AnimationChannel::ChannelEnabledFlag));
    }
    // Refitting comes after the conversion so that the tolerance applies to the curves that are
    // kept, the quaternion components and not the angles.
    for (int i = 0; i < count; ++i) {
        if (getChannel(i).isEnabled())
            getChannel(i).refit(tolerance);
    }
}

// Needs two passes, because a key time in one channel requires the angles of all three at that
// time and the angle curves must stay readable until every time is handled. The first pass parks
// the components in spare key fields, the second moves them into place. With x keyed at 0 and 1
// and y at 0.5, both enabled, x, y and w each end up with keys at 0, 0.5 and 1.
void Animation::convertEulerToQuaternion()
{
    AnimationChannel& w = getChannel(kRotationW);
    for (int c = kEulerFirst; c < kEulerFirst + kEulerCount; ++c) {
        AnimationChannel& source = getChannel(c);
        if (!source.isEnabled())
            continue;
        w.setFlags(static_cast<uint8_t>(w.getFlags() | AnimationChannel::ChannelEnabledFlag));
        // The count is read again each step: keys inserted into this channel are visited too.
        for (int j = 0; j < source.getKeyCount(); ++j) {
            source.setDirty();
            const float t = source.getKey(j)->m_time;

            float euler[kEulerCount];
            for (int k = 0; k < kEulerCount; ++k) {
                AnimationChannel& channel = getChannel(kEulerFirst + k);
                const AnimationKey* a = nullptr;
                const AnimationKey* b = nullptr;
                channel.findSegment(t, a, b);
                // A channel without keys contributes 0.
                euler[k] = channel.getKeyCount() == 1 ? channel.getKey(0)->m_value : AnimationChannel::evaluate(a, b, t);
            }
            // The keys of w double as the record of finished times. Comparing floats exactly works
            // because times are copied from key to key and never recomputed.
            if (w.getKeyCount() > 0) {
                const AnimationKey* a = nullptr;
                const AnimationKey* b = nullptr;
                w.findSegment(t, a, b);
                if (a != nullptr && a->m_time == t)
                    continue; // converted already
            }

            Quaternion<float> q;
            q.setupEulerAngles(euler[0], euler[1], euler[2]);
            KZ_LOG_DEBUG("T: %f, Eulers: %.2f,%.2f,%.2f, (%.2f,%.2f,%.2f,%.2f)\r\n", double(t), double(euler[0]),
                        double(euler[1]), double(euler[2]), double(q.x), double(q.y), double(q.z), double(q.w));

            const float components[kEulerCount] = {q.x, q.y, q.z};
            for (int k = 0; k < kEulerCount; ++k) {
                AnimationChannel& channel = getChannel(kEulerFirst + k);
                const AnimationKey* a = nullptr;
                const AnimationKey* b = nullptr;
                channel.findSegment(t, a, b);
                if (a != nullptr && a->m_time == t) {
                    // findSegment gives const pointers, so the key's index is worked out from the
                    // address to reach it for writing.
                    AnimationKey& key = *channel.getKey(static_cast<int>(a - channel.getKey(0)));
                    key.m_tension = components[k];
                    key.m_continuity = t;
                } else if (a != nullptr || b != nullptr || channel.isEnabled()) {
                    // A channel that is both disabled and empty is passed over and stays empty.
                    insertAtTime(channel, conversionKey(t, euler[k], components[k]));
                }
            }
            AnimationKey wKey;
            wKey.m_time = t;
            wKey.m_value = q.w;
            // Added after the three components, so a time found in w means that its x, y and z
            // have been dealt with.
            insertAtTime(w, wKey);
        }
    }
    for (int c = kEulerFirst; c < kEulerFirst + kEulerCount; ++c) {
        AnimationChannel& channel = getChannel(c);
        if (!channel.isEnabled() || channel.getKeyCount() == 0)
            continue;
        for (int j = 0; j < channel.getKeyCount(); ++j) {
            AnimationKey& key = *channel.getKey(j);
            AnimationKey converted;
            converted.m_time = key.m_continuity;
            converted.m_value = key.m_tension;
            // The whole key is replaced, so the parked component and time do not stay behind as
            // tension and continuity for computeTangents to read.
            key = converted;
        }
        channel.setDirty();
    }
}

} // namespace kz::graphics::engine
