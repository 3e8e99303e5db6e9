// The clip's stream record: magic, size, version, name, timing, then each animation with its
// channels' keys and the entries that bind it to an object or to a named value.

#include "kz/graphics/engine/scene/kzAnimationContainer.h"

#include <cmath>
#include <vector>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kClipMagic = 0xBEEFBEEF;
constexpr uint32_t kClipVersion = 5;
constexpr uint32_t kClipFirstVersion = 1;
constexpr uint32_t kClipSpeedVersion = 4;
constexpr uint32_t kClipFlagsVersion = 5;
constexpr uint32_t kClipValueLinkVersion = 3;
constexpr uint8_t kClipEndOfList = 0;
constexpr uint8_t kClipMore = 1;
constexpr uint8_t kClipTcbKey = 5;
// Type byte and four floats; TCB keys carry three more.
constexpr int kClipShortKeyBytes = 17;
constexpr int kClipTcbExtraBytes = 12;
// Position, rotation and scale of an object entry.
constexpr int kClipRestFloats = 10;
constexpr float kClipSampleStep = 0.05f;
// Key times beyond an hour either way are not animation: such a channel is read and cleared.
constexpr float kClipMaxKeyTime = 3600.0f;
// All the sample tables one record may create together.
constexpr float kClipMaxRecordSamples = 16777216.0f;

const char* const kClipReadFunction = "kz::graphics::engine::AnimationContainer::read";

// The one reader of the record, over the binary reader: every field goes through it. The first
// field that runs past the end of the stream or of the record's declared size fails it for good;
// later reads yield zero.
class ClipRecordReader {
public:
    explicit ClipRecordReader(InputStream& in) : m_in(in) {}

    bool ok() const { return m_in.ok(); }
    void fail() { m_in.fail(); }

    // Bytes left: of the record once its size is known, else of the stream.
    long long remaining()
    {
        const long long stream = m_in.remaining();
        return m_limited && m_left < stream ? m_left : stream;
    }
    // From here on at most `size` bytes belong to the record; false (and failed) when the stream
    // holds fewer.
    bool limit(long long size)
    {
        if (!need(size))
            return false;
        m_limited = true;
        m_left = size;
        return true;
    }
    // True when `count` more bytes remain; otherwise the reader fails.
    bool need(long long count)
    {
        if (count >= 0 && (!m_limited || count <= m_left) && m_in.need(count))
            return true;
        m_in.fail();
        return false;
    }

    uint8_t u8() { return take(1) ? m_in.u8() : 0; }
    uint32_t u32() { return take(4) ? m_in.u32() : 0; }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() { return take(4) ? m_in.f32() : 0.0f; }
    // A name: int32 length and its bytes, read whole up to what remains and up to the longest text
    // a key keeps. A negative or longer length fails the reader and leaves the text empty.
    std::vector<char> text()
    {
        std::vector<char> out(1, '\0');
        const int32_t length = i32();
        if (length < 0 || length > StringBase::kMaxLength || !take(length)) {
            m_in.fail();
            return out;
        }
        out.assign(static_cast<size_t>(length) + 1, '\0');
        if (m_in.bytes(out.data(), length) != length)
            out.assign(1, '\0');
        return out;
    }

private:
    bool take(long long count)
    {
        if (!need(count))
            return false;
        if (m_limited)
            m_left -= count;
        return true;
    }

    ByteReader m_in;
    bool m_limited = false;
    long long m_left = 0;
};

// The one writer of the record, over the binary writer.
class ClipRecordWriter {
public:
    explicit ClipRecordWriter(OutputStream& out) : m_stream(out), m_out(out) {}

    void u8(uint8_t value) { m_out.u8(value); }
    void u32(uint32_t value) { m_out.u32(value); }
    void i32(int32_t value) { m_out.i32(value); }
    void f32(float value) { m_out.f32(value); }
    void text(const String& text) { m_out.string(text, 4); }
    int position() { return m_out.position(); }
    // Writes the value at an earlier position and comes back to the end. The last write of a
    // record: the stream is handed back to its owner first.
    void patchU32(int position, uint32_t value)
    {
        m_out.sync();
        const int end = m_stream.getWritePosition();
        m_stream.setWritePosition(position);
        {
            ByteWriter patch(m_stream);
            patch.u32(value);
            m_patched = patch.ok();
        }
        m_stream.setWritePosition(end);
    }
    bool ok() const { return m_out.ok() && m_patched; }

private:
    OutputStream& m_stream;
    ByteWriter m_out;
    bool m_patched = true;
};

// The key under which a reader of root's written tree finds the object again: its identifier or
// its name, whichever leads back to it. False when the tree is written without the object, or when
// both keys lead to another object first. Without a root, the object's usual key.
bool findableKey(BaseObject* object, BaseObject* root, uint32_t& key)
{
    key = SceneConstraint::keyOf(object);
    if (root == nullptr)
        return true;
    if (!ObjectSerializer::isWrittenWith(object, root))
        return false;
    for (const uint32_t candidate : {object->getIdentifier().getHash(), object->getName().getHash()}) {
        if (candidate != 0 && root->findObject(candidate) == object) {
            key = candidate;
            return true;
        }
    }
    return false;
}

// Whether the animation's object or value owner can be bound again by a reader (see findableKey).
bool bindsAgain(Animation& animation, BaseObject* root)
{
    uint32_t key = 0;
    if (const AnimationObject* target = animation.getObjectTarget()) {
        BaseObject* object = target->getObject();
        return object == nullptr || findableKey(object, root, key);
    }
    if (const AnimationValue* target = animation.getValueTarget()) {
        BaseObject* owner = target->getLink().m_owner;
        return owner == nullptr || findableKey(owner, root, key);
    }
    return true;
}

struct WriteCounts {
    int channels = 0;
    int keys = 0;
    int objects = 0;
    int values = 0;
};

void writeKey(ClipRecordWriter& out, const AnimationKey& key)
{
    out.u8(key.m_type);
    out.f32(key.m_time);
    out.f32(key.m_value);
    out.f32(key.m_inTangent);
    out.f32(key.m_outTangent);
    if (key.m_type == kClipTcbKey) {
        out.f32(key.m_tension);
        out.f32(key.m_bias);
        out.f32(key.m_continuity);
    }
}

void writeAnimation(ClipRecordWriter& out, Animation& animation, WriteCounts& counts, BaseObject* root)
{
    out.u8(kClipMore);
    out.text(animation.getName().getName());
    out.u8(static_cast<uint8_t>(animation.getChannelCount()));
    out.u8(animation.getFlags());
    for (int c = 0; c < animation.getChannelCount(); ++c) {
        AnimationChannel& channel = animation.getChannel(c);
        out.i32(channel.getKeyCount());
        for (int k = 0; k < channel.getKeyCount(); ++k)
            writeKey(out, *channel.getKey(k));
        ++counts.channels;
        counts.keys += channel.getKeyCount();
    }

    if (AnimationObject* target = animation.getObjectTarget()) {
        out.u8(kClipMore);
        out.u32(target->getName().getHash());
        out.i32(target->getKind());
        BaseObject* object = target->getObject();
        const Vector3<float> position = object != nullptr ? object->getPosition() : Vector3<float>(0, 0, 0);
        const Quaternion<float> rotation = object != nullptr ? object->getRotation() : Quaternion<float>();
        const Vector3<float> scale = object != nullptr ? object->getScale() : Vector3<float>(1, 1, 1);
        const float rest[kClipRestFloats] = {position.x, position.y, position.z, rotation.x, rotation.y,
                                         rotation.z, rotation.w, scale.x,    scale.y,    scale.z};
        for (float value : rest)
            out.f32(value);
        uint32_t key = 0;
        if (object != nullptr && findableKey(object, root, key)) {
            out.u8(kClipMore);
            out.u32(key);
        }
        out.u8(kClipEndOfList);
        ++counts.objects;
    }
    out.u8(kClipEndOfList);

    if (AnimationValue* target = animation.getValueTarget()) {
        const AnimationValueLink& link = target->getLink();
        out.u8(kClipMore);
        uint32_t owner = 0;
        const bool linked = link.m_data != nullptr && link.m_owner != nullptr && findableKey(link.m_owner, root, owner);
        out.u8(linked ? 1 : 0);
        if (linked) {
            out.u32(link.m_property);
            out.u32(owner);
        }
        ++counts.values;
    }
    out.u8(kClipEndOfList);
}

bool allFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// One record's reading state.
class ContainerReader {
public:
    ContainerReader(ClipRecordReader& in, AnimationContainer& container, BaseObject* root, uint32_t version)
        : m_in(in), m_container(container), m_root(root), m_version(version)
    {
    }

    bool readAnimation();

private:
    // Reads the keys; a channel whose key times are unusable is read in full and cleared.
    bool readChannel(Animation& animation, int index);
    // Within the record's sample budget: tangents and sample tables of the keyed channels.
    bool prepareChannels(Animation& animation);
    bool readObjectEntry(Animation& animation, bool& bound);
    bool readValueEntry(Animation& animation, bool& bound);
    const char* nameOf(Animation& animation) const { return animation.getName().getName().getData(); }

    ClipRecordReader& m_in;
    AnimationContainer& m_container;
    BaseObject* m_root;
    uint32_t m_version;
    float m_samples = 0.0f;
};

bool ContainerReader::readAnimation()
{
    const std::vector<char> name = m_in.text();
    const uint8_t channelCount = m_in.u8();
    const uint8_t flags = m_version >= kClipFlagsVersion ? m_in.u8() : 0;
    if (!m_in.ok())
        return false;
    Animation* animation = m_container.createAnimation(HashKey(name.data(), true));
    animation->setChannelCount(channelCount);
    animation->setFlags(flags);
    for (int c = 0; c < channelCount; ++c) {
        if (!readChannel(*animation, c))
            return false;
    }
    if (!prepareChannels(*animation))
        return false;

    bool bound = false;
    while (m_in.u8() != kClipEndOfList) {
        if (!readObjectEntry(*animation, bound))
            return false;
    }
    while (m_in.u8() != kClipEndOfList) {
        if (m_version >= kClipValueLinkVersion && !readValueEntry(*animation, bound))
            return false;
    }
    if (!m_in.ok())
        return false;
    if (!bound)
        m_container.removeAnimation(animation);
    return true;
}

bool ContainerReader::readChannel(Animation& animation, int index)
{
    const int32_t keyCount = m_in.i32();
    // Every key takes at least its short form: a count the record cannot hold allocates nothing.
    if (!m_in.ok() || keyCount < 0 || !m_in.need(static_cast<long long>(keyCount) * kClipShortKeyBytes)) {
        m_in.fail();
        ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__, "%s: %d keys do not fit the %lld bytes left\n",
                    nameOf(animation), keyCount, m_in.remaining());
        return false;
    }
    if (keyCount == 0) {
        animation.clearChannel(index);
        return true;
    }
    AnimationChannel& channel = animation.getChannel(index);
    channel.setKeyCount(keyCount);
    bool timesUsable = true;
    for (int k = 0; k < keyCount; ++k) {
        AnimationKey key;
        key.m_type = m_in.u8();
        key.m_time = m_in.f32();
        key.m_value = m_in.f32();
        key.m_inTangent = m_in.f32();
        key.m_outTangent = m_in.f32();
        if (key.m_type == kClipTcbKey) {
            if (!m_in.need(kClipTcbExtraBytes))
                return false;
            key.m_tension = m_in.f32();
            key.m_bias = m_in.f32();
            key.m_continuity = m_in.f32();
        }
        if (!m_in.ok())
            return false;
        if (!(std::fabs(key.m_time) <= kClipMaxKeyTime))
            timesUsable = false;
        channel.setKey(k, key);
    }
    if (!timesUsable) {
        ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__,
                    "%s: channel %d has key times that are not finite or beyond %g s; cleared\n", nameOf(animation),
                    index, double(kClipMaxKeyTime));
        animation.clearChannel(index);
        return true;
    }
    m_samples += channel.getPlannedSampleCount(kClipSampleStep);
    return true;
}

bool ContainerReader::prepareChannels(Animation& animation)
{
    // Checked before any table of the animation is built.
    if (!(m_samples <= kClipMaxRecordSamples)) {
        ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__,
                    "%s: the record's channels would need more than %g samples\n", nameOf(animation),
                    double(kClipMaxRecordSamples));
        m_in.fail();
        return false;
    }
    for (int c = 0; c < animation.getChannelCount(); ++c) {
        AnimationChannel& channel = animation.getChannel(c);
        if (channel.getKeyCount() == 0)
            continue;
        // Tangents of smooth and TCB keys between two others are the computed ones, not the stored.
        channel.computeTangents();
        channel.resample(kClipSampleStep);
    }
    return true;
}

bool ContainerReader::readObjectEntry(Animation& animation, bool& bound)
{
    const uint32_t nameHash = m_in.u32();
    const int32_t kind = m_in.i32();
    float rest[kClipRestFloats];
    for (float& value : rest)
        value = m_in.f32();
    if (!m_in.ok())
        return false;
    AnimationControl* control = m_container.getControl();
    AnimationObject* target = control != nullptr ? control->addObject(kind, HashKey(nameHash)) : nullptr;
    bool found = false;
    while (m_in.u8() != kClipEndOfList) {
        const uint32_t objectHash = m_in.u32();
        if (!m_in.ok())
            return false;
        BaseObject* object = m_root != nullptr ? m_root->findObject(objectHash) : nullptr;
        if (object == nullptr) {
            ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__, "AnimationContainer: missing object for %s\n",
                        nameOf(animation));
            continue;
        }
        if (target != nullptr)
            target->setObject(object, object != m_root);
        found = true;
    }
    if (!m_in.ok())
        return false;
    if (!found || target == nullptr)
        return true;
    // The rest transform goes to the object; a part that is not finite leaves the object's own.
    BaseObject* object = target->getObject();
    if (allFinite(rest, 3))
        object->setPosition(Vector3<float>(rest[0], rest[1], rest[2]));
    if (allFinite(rest + 3, 4))
        object->setRotation(Quaternion<float>(rest[3], rest[4], rest[5], rest[6]));
    if (allFinite(rest + 7, 3))
        object->setScale(Vector3<float>(rest[7], rest[8], rest[9]));
    animation.setObjectTarget(target);
    bound = true;
    return true;
}

bool ContainerReader::readValueEntry(Animation& animation, bool& bound)
{
    const bool hasLink = m_in.u8() != 0;
    const uint32_t property = hasLink ? m_in.u32() : 0;
    const uint32_t ownerHash = hasLink ? m_in.u32() : 0;
    if (!m_in.ok())
        return false;
    AnimationControl* control = m_container.getControl();
    if (control == nullptr) {
        bound = false;
        return true;
    }
    AnimationValue* target = control->addValue();
    bound = true;
    BaseObject* owner = hasLink && m_root != nullptr ? m_root->findObject(ownerHash) : nullptr;
    AnimationValueLink link;
    link.prepare();
    if (owner != nullptr && owner->findProperty(property, link, 0)) {
        target->setLink(link);
        animation.setValueTarget(target);
        return true;
    }
    control->removeValue(target);
    bound = false;
    return true;
}

} // namespace

bool AnimationContainer::write(OutputStream& out, BaseObject* root)
{
    ClipRecordWriter record(out);
    record.u32(kClipMagic);
    const int sizeAt = record.position();
    record.u32(static_cast<uint32_t>(sizeAt));
    record.u32(kClipVersion);
    record.text(m_name.getName());
    record.f32(m_startFrame);
    record.f32(m_endFrame);
    record.f32(m_framesPerSecond);
    record.f32(m_speed);
    WriteCounts counts;
    for (const Ref<Animation>& animation : m_animations) {
        if (bindsAgain(*animation, root))
            writeAnimation(record, *animation, counts, root);
    }
    record.u8(kClipEndOfList);
    const int size = record.position() - sizeAt - 8;
    record.patchU32(sizeAt, static_cast<uint32_t>(size));
    KZ_LOG_INFO("Animation data size %i : channels %i, keys %i, objects %i, values %i\r\n", size, counts.channels,
                counts.keys, counts.objects, counts.values);
    return record.ok();
}

bool AnimationContainer::read(InputStream& in, BaseObject* root)
{
    ClipRecordReader record(in);
    const uint32_t magic = record.u32();
    const uint32_t size = record.u32();
    const uint32_t version = record.u32();
    if (!record.ok() || magic != kClipMagic || version < kClipFirstVersion || version > kClipVersion) {
        ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__,
                    "Not an animation record (magic %08x, version %u) or cut short\n", magic, version);
        return false;
    }
    if (!record.limit(size)) {
        ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__, "Animation record of %u bytes beyond what is left\n",
                    size);
        return false;
    }

    const std::vector<char> name = record.text();
    m_name = HashKey(name.data(), true);
    setStartFrame(record.f32());
    setEndFrame(record.f32());
    setFramesPerSecond(record.f32());
    if (version >= kClipSpeedVersion)
        m_speed = record.f32();

    ContainerReader animations(record, *this, root, version);
    while (record.ok() && record.u8() != kClipEndOfList) {
        if (!animations.readAnimation())
            break;
    }
    if (!record.ok()) {
        ::kz::logMessage(1, 1, 3, __FILE__, kClipReadFunction, __LINE__,
                    "Animation record '%s' cut short or beyond its declared %u bytes\n", m_name.getName().getData(),
                    size);
        return false;
    }
    recomputeDuration();
    return true;
}

} // namespace kz::graphics::engine
