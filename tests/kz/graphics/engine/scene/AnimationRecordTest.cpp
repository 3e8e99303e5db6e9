// Clip records: the writer's layout, round trips through the reader, records of older versions from
// an independent writer, hostile records, and the clips in a scene object's after-record.

#include "tests/support/AnimationScene.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"

namespace {

using kz::MemoryStream;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::SceneConstraint;
using zvtest::Scene;

using Bytes = std::vector<uint8_t>;

// The capture starts before the write, so `logged` receives what the writer reports. The bytes are
// copied out because they have to outlive the stream; a failed write is recorded as a test failure
// and whatever the stream holds is still returned.
Bytes writeClip(AnimationContainer& clip, std::string* logged = nullptr)
{
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    zvtest::LogCapture log;
    EXPECT_TRUE(clip.write(out));
    if (logged != nullptr)
        *logged = log.finish();
    return Bytes(out.getData(), out.getData() + out.getSize());
}

// Reads the bytes (and one sentinel byte after them) into a new clip of the scene's control;
// `consumed` tells whether the read stopped exactly at the sentinel.
AnimationContainer* readClip(Scene& scene, Bytes bytes, bool& ok, std::string* logged = nullptr,
                             bool* consumed = nullptr)
{
    // A read that stops exactly at the end of the record leaves this one byte, a read that goes
    // too far leaves none, and one that stops early leaves more. `bytes` is taken by value, so the
    // caller's record keeps its length.
    bytes.push_back(0xA5);
    MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                    kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    // The clip starts with an empty name and takes the one in the record. It stays in the scene's
    // control after a failed read too.
    AnimationContainer* clip = scene.control->addContainer(HashKey());
    zvtest::LogCapture log;
    ok = clip->read(in, scene.root);
    if (logged != nullptr)
        *logged = log.finish();
    if (consumed != nullptr)
        *consumed = in.getRemaining() == 1;
    return clip;
}

// Copies the four bytes instead of casting the pointer, because fields after a name can fall on
// any offset: with a one-letter clip name the first key time starts at 49. The value is in the
// host's byte order, and the caller must keep at + 4 within the record.
uint32_t u32At(const Bytes& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void putU32(Bytes& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

void putF32(Bytes& bytes, size_t at, float value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Times, values and the TCB fields must match exactly, as they are only stored and loaded.
// Tangents may have been computed again, so they get the small tolerance of EXPECT_FLOAT_EQ.
void expectSameKeys(const AnimationChannel& actual, const AnimationChannel& expected)
{
    // Stops this helper before getKey is asked for a key that one side lacks. The calling test
    // carries on, as a fatal assertion leaves only the function it stands in.
    ASSERT_EQ(actual.getKeyCount(), expected.getKeyCount());
    for (int k = 0; k < actual.getKeyCount(); ++k) {
        SCOPED_TRACE("key " + std::to_string(k));
        const AnimationKey& a = *actual.getKey(k);
        const AnimationKey& e = *expected.getKey(k);
        EXPECT_EQ(a.m_type, e.m_type);
        EXPECT_EQ(a.m_time, e.m_time);
        EXPECT_EQ(a.m_value, e.m_value);
        EXPECT_FLOAT_EQ(a.m_inTangent, e.m_inTangent);
        EXPECT_FLOAT_EQ(a.m_outTangent, e.m_outTangent);
        EXPECT_EQ(a.m_tension, e.m_tension);
        EXPECT_EQ(a.m_bias, e.m_bias);
        EXPECT_EQ(a.m_continuity, e.m_continuity);
    }
}

// The clip of one animation "spin" on the wheel: channel 0 a straight line over `end` seconds.
Bytes oneAnimationRecord(Scene& scene, const char* clipName = "c", float end = 1.0f)
{
    // With the one-letter default name the record has the offsets that the hostile tests patch: 12
    // for the length of the clip name, 34 for that of the animation name, 44 for the first key
    // count. A longer clip name moves the last two.
    AnimationContainer* clip = scene.control->addContainer(HashKey(clipName, true));
    Animation* animation = objectClip(clip, scene.wheel, "spin");
    animation->setChannelCount(2);
    line(animation->getChannel(0), 0.0f, 1.0f, end);
    line(animation->getChannel(1), 2.0f, 3.0f, end);
    Bytes bytes = writeClip(*clip);
    delete clip;
    return bytes;
}

// ---- The written layout ----

TEST(AnimationRecord, EmptyClipIsHeaderNameTimingAndEnd)
{
    for (const std::string& name : {std::string(), std::string("walk"), std::string(300, 'n')}) {
        SCOPED_TRACE("name of " + std::to_string(name.size()) + " bytes");
        Scene scene;
        AnimationContainer* clip = scene.control->addContainer(HashKey(name.c_str(), true));
        clip->setEndFrame(40.0f);
        clip->setSpeed(0.5f);
        std::string logged;
        const Bytes bytes = writeClip(*clip, &logged);
        // 33 is 12 bytes of mark, size and version, 4 for the length of the name, 16 for start,
        // end, rate and speed, and 1 closing byte. For "walk" that makes 37.
        ASSERT_EQ(bytes.size(), 33 + name.size());
        EXPECT_EQ(u32At(bytes, 0), 0xBEEFBEEFu);
        // The size field counts only what follows the version: 4 + n + 16 + 1, so 25 for "walk".
        EXPECT_EQ(u32At(bytes, 4), 21 + name.size());
        EXPECT_EQ(u32At(bytes, 8), 5u);
        EXPECT_EQ(u32At(bytes, 12), name.size());
        EXPECT_EQ(bytes.back(), 0);
        const std::string line = "Animation data size " + std::to_string(21 + name.size()) +
                                 " : channels 0, keys 0, objects 0, values 0";
        EXPECT_NE(logged.find(line), std::string::npos) << logged;

        bool ok = false;
        bool consumed = false;
        AnimationContainer* back = readClip(scene, bytes, ok, nullptr, &consumed);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(consumed);
        EXPECT_EQ(back->getName().getName().getData(), name);
        EXPECT_EQ(back->getAnimationCount(), 0);
        EXPECT_EQ(back->getEndFrame(), 40.0f);
        EXPECT_EQ(back->getSpeed(), 0.5f);
        // 40 frames in 0.4 s correspond to 100 frames a second; the speed of 0.5 does not stretch
        // the duration.
        EXPECT_FLOAT_EQ(back->getDuration(), 0.4f);
    }
}

// Keys come back as written, except the tangents of smooth and TCB keys between two others, which
// are computed again; a channel without keys comes back disabled; targets bind to the same objects
// and the wheel takes the rest transform that was written.
TEST(AnimationRecord, RoundTripKeepsKeysAndRecomputesInteriorTangents)
{
    Scene scene;
    // The four timing values differ from each other, so fields read in the wrong order would show.
    // (65 - 5) frames at 30 per second give the 2 s expected below, whatever the speed.
    scene.clip->setStartFrame(5.0f);
    scene.clip->setEndFrame(65.0f);
    scene.clip->setFramesPerSecond(30.0f);
    scene.clip->setSpeed(1.5f);
    Animation* spin = objectClip(scene.clip, scene.wheel, "spin");
    spin->setFlags(Animation::AnimationDisabledFlag);
    // The assignment empties the channel and yields the one inside the animation, so the appended
    // keys land in `spin`. The tangents 9 and -9 are far steeper than any slope between these sine
    // keys, which makes a computed tangent easy to tell from a stored one.
    AnimationChannel& smooth = spin->getChannel(0) = AnimationChannel();
    for (int k = 0; k < 4; ++k)
        smooth.appendKey(zvtest::key(0, 0.5f * k, std::sin(float(k)), 9.0f, -9.0f));
    // Three keys leave one between two others: only the middle one gets new tangents, the outer
    // two keep 7 and 7.
    AnimationChannel& tcb = spin->getChannel(1) = AnimationChannel();
    for (int k = 0; k < 3; ++k) {
        AnimationKey key = zvtest::key(5, 0.4f * k, float(k * k), 7.0f, 7.0f);
        key.m_tension = 0.5f;
        key.m_bias = -0.25f;
        key.m_continuity = 0.125f;
        tcb.appendKey(key);
    }
    spin->getChannel(2).appendKey(zvtest::key(4, 0.0f, 1.0f, 3.0f, 4.0f)); // a step key keeps its tangents
    spin->getChannel(2).appendKey(zvtest::key(1, 1.0f, 2.0f, 5.0f, 6.0f)); // so does a Bezier key
    // A channel without keys still takes its place in the record, which is why the log counts 14
    // channels: 10 of `spin` and 4 of `colour`.
    spin->clearChannel(9);
    Animation* colour = valueClip(scene.clip, scene.lamp, zvtest::kColourR, 4);
    line(colour->getChannel(0), 0.0f, 1.0f);
    line(colour->getChannel(3), 1.0f, 0.0f, 2.0f);

    scene.wheel->setPosition(Vector3<float>(1.0f, 2.0f, 3.0f));
    scene.wheel->setScale(Vector3<float>(2.0f, 2.0f, 2.0f));
    std::string logged;
    const Bytes bytes = writeClip(*scene.clip, &logged);
    EXPECT_NE(logged.find("Animation data size " + std::to_string(u32At(bytes, 4)) +
                          " : channels 14, keys 27, objects 1, values 1"),
              std::string::npos)
        << logged;
    // Moved away after the write, so the position found after the read can only come from the
    // record.
    scene.wheel->setPosition(Vector3<float>(9.0f, 9.0f, 9.0f));

    bool ok = false;
    bool consumed = false;
    AnimationContainer* back = readClip(scene, bytes, ok, nullptr, &consumed);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(back->getName(), scene.clip->getName());
    EXPECT_EQ(back->getStartFrame(), 5.0f);
    EXPECT_EQ(back->getFramesPerSecond(), 30.0f);
    EXPECT_EQ(back->getSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(back->getDuration(), 2.0f);
    ASSERT_EQ(back->getAnimationCount(), 2);

    Animation* spinBack = back->getAnimation(0);
    EXPECT_EQ(spinBack->getName(), spin->getName());
    EXPECT_EQ(spinBack->getFlags(), Animation::AnimationDisabledFlag);
    ASSERT_EQ(spinBack->getChannelCount(), 10);
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // The expectation is a copy whose tangents are computed here, and the reader has to reach
        // the same result. Working on a copy leaves the keys of `spin` as they were set.
        AnimationChannel expected(spin->getChannel(c));
        expected.computeTangents();
        expectSameKeys(spinBack->getChannel(c), expected);
        EXPECT_EQ(spinBack->getChannel(c).isEnabled(), c != 9);
        EXPECT_FALSE(spinBack->getChannel(c).isDirty() && c != 9) << "keyed channels are sampled";
    }
    EXPECT_NE(spinBack->getChannel(0).getKey(1)->m_inTangent, 9.0f);
    EXPECT_EQ(spinBack->getChannel(0).getKey(0)->m_outTangent, -9.0f) << "end keys keep what was stored";
    ASSERT_NE(spinBack->getObjectTarget(), nullptr);
    EXPECT_EQ(spinBack->getObjectTarget()->getObject(), scene.wheel);
    zvtest::expectVectorNear(scene.wheel->getPosition(), Vector3<float>(1.0f, 2.0f, 3.0f), 0.0f);
    zvtest::expectVectorNear(scene.wheel->getScale(), Vector3<float>(2.0f, 2.0f, 2.0f), 0.0f);

    Animation* colourBack = back->getAnimation(1);
    ASSERT_NE(colourBack->getValueTarget(), nullptr);
    const AnimationValueLink& link = colourBack->getValueTarget()->getLink();
    EXPECT_EQ(link.m_owner, scene.lamp);
    EXPECT_EQ(link.m_property, zvtest::kColourR);
    // A pointer cannot travel in a record, so this address has to be resolved again from the owner
    // and the property.
    EXPECT_EQ(link.m_data, &scene.lamp->m_colour[0]);
    expectSameKeys(colourBack->getChannel(3), colour->getChannel(3));
}

// ---- Records from the independent writer ----

std::map<std::string, Bytes> independentRecords()
{
    // The script is looked up beside this source file, so the test needs the source tree and
    // python3 on the machine where it runs.
    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "animation_records.py";
    const std::string command = "python3 '" + script.string() + "'";
    std::map<std::string, Bytes> records;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return records;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    // The pieces are joined before they are parsed, because the hex text of a record may straddle
    // two buffers. fread returns 0 at the end of the output.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return zvtest::namedHexRecords(text);
}

TEST(AnimationRecord, OlderVersionsAndBindingRulesFromAnIndependentWriter)
{
    const std::map<std::string, Bytes> records = independentRecords();
    ASSERT_FALSE(records.empty()) << "animation_records.py did not run";
    // None means that the read succeeds but the animation is dropped for want of a target, while
    // the clip itself stays with its timing.
    enum Bound { None, ToWheel, ToLamp };
    struct Case {
        const char* record;
        Bound bound;
        const char* logged; // a line the read must log, or null
    };
    const Case cases[] = {
        {"v3_bound", ToWheel, nullptr},
        {"v1_bound", ToWheel, nullptr},
        {"no_names", None, nullptr},
        {"no_names_value", ToLamp, nullptr},
        {"missing", None, "AnimationContainer: missing object for ghostly"},
        {"last_value_fails", None, nullptr},
        {"last_value_binds", ToLamp, nullptr},
        {"value_without_link", None, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_EQ(records.count(c.record), 1u);
        Scene scene;
        bool ok = false;
        bool consumed = false;
        std::string logged;
        AnimationContainer* clip = readClip(scene, records.at(c.record), ok, &logged, &consumed);
        ASSERT_TRUE(ok) << logged;
        EXPECT_TRUE(consumed);
        EXPECT_EQ(clip->getSpeed(), 1.0f);
        EXPECT_FLOAT_EQ(clip->getDuration(), 1.0f);
        if (c.logged != nullptr) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        }
        if (c.bound == None) {
            EXPECT_EQ(clip->getAnimationCount(), 0);
            continue;
        }
        ASSERT_EQ(clip->getAnimationCount(), 1);
        Animation* animation = clip->getAnimation(0);
        EXPECT_EQ(animation->getFlags(), 0);
        float value = 0.0f;
        EXPECT_TRUE(animation->getChannel(0).sample(0.5f, value));
        EXPECT_FLOAT_EQ(value, 1.0f);
        if (c.bound == ToWheel) {
            ASSERT_NE(animation->getObjectTarget(), nullptr);
            EXPECT_EQ(animation->getObjectTarget()->getObject(), scene.wheel);
            zvtest::expectVectorNear(scene.wheel->getPosition(), Vector3<float>(1.0f, 2.0f, 3.0f), 0.0f);
            zvtest::expectVectorNear(scene.wheel->getScale(), Vector3<float>(2.0f, 2.0f, 2.0f), 0.0f);
        } else {
            ASSERT_NE(animation->getValueTarget(), nullptr);
            EXPECT_EQ(animation->getValueTarget()->getLink().m_owner, scene.lamp);
        }
        // Targets the read gave up hold no place in the control.
        EXPECT_EQ(scene.control->getValues().getCount(), c.bound == ToLamp ? 1 : 0);
    }
}

// ---- Hostile records ----

TEST(AnimationRecord, HostileRecordsFailCleanly)
{
    // The valid record comes from a scratch scene. Each case then reads into a scene of its own,
    // so a half-read clip cannot affect the next case.
    Scene scratch;
    const Bytes valid = oneAnimationRecord(scratch);
    // Offsets in the record of clip "c" and animation "spin".
    constexpr size_t kSize = 4, kVersion = 8, kClipName = 12, kSpinName = 34, kKeys = 44;
    // Guards the offsets: "spin" has 4 letters and its first channel 2 keys. Should the layout
    // move, the test stops here instead of patching unrelated bytes.
    ASSERT_EQ(u32At(valid, kSpinName), 4u);
    ASSERT_EQ(u32At(valid, kKeys), 2u);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // The stream has one sentinel byte beyond the record, so a size larger by 1 would still fit
    // and + 2 is the first that does not; a size smaller by 1 leaves the last field outside.
    // 0x7FFFFFF0 is positive, but adding 16 to it overflows a signed 32-bit int, and the values
    // from 0x80000000 up are negative there, 0xFFFFFFFB being -5. The cut drops 12 bytes that the
    // size field still counts.
    const Case cases[] = {
        {"wrong magic", [](Bytes& b) { b[0] ^= 1; }},
        {"version 0", [](Bytes& b) { putU32(b, kVersion, 0); }},
        {"version 6", [](Bytes& b) { putU32(b, kVersion, 6); }},
        {"size beyond the stream", [](Bytes& b) { putU32(b, kSize, u32At(b, kSize) + 2); }},
        {"size of 2 GB", [](Bytes& b) { putU32(b, kSize, 0x7FFFFFFF); }},
        {"fields past the size", [](Bytes& b) { putU32(b, kSize, u32At(b, kSize) - 1); }},
        {"clip name longer than the record", [](Bytes& b) { putU32(b, kClipName, 0x7FFFFFF0); }},
        {"negative clip name", [](Bytes& b) { putU32(b, kClipName, 0xFFFFFFFF); }},
        {"animation name longer than the record", [](Bytes& b) { putU32(b, kSpinName, 1000); }},
        {"negative animation name", [](Bytes& b) { putU32(b, kSpinName, 0x80000000); }},
        {"huge key count", [](Bytes& b) { putU32(b, kKeys, 0x7FFFFFFF); }},
        {"negative key count", [](Bytes& b) { putU32(b, kKeys, 0xFFFFFFFB); }},
        {"cut inside the last key", [](Bytes& b) { b.erase(b.end() - 12, b.end()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = valid;
        c.change(bytes);
        Scene scene;
        bool ok = true;
        readClip(scene, bytes, ok);
        EXPECT_FALSE(ok);
    }
    // Every shorter record fails too.
    for (size_t length = 0; length < valid.size(); ++length) {
        // readClip adds its sentinel here too. At the last length, one byte short, 0xA5 stands
        // where the closing 0 belongs: the size then fits the stream, and that byte is all that
        // differs from the valid record.
        Scene scene;
        bool ok = true;
        readClip(scene, Bytes(valid.begin(), valid.begin() + static_cast<long>(length)), ok);
        EXPECT_FALSE(ok) << length;
    }
}

// Key times that are not usable clear their channel alone, read in full so that the rest of the
// record stays in step; timing that is not usable keeps the record and plays one pose.
TEST(AnimationRecord, UnusableKeyTimesClearTheirChannelAndBadTimingPlaysOnePose)
{
    Scene scratch;
    const Bytes valid = oneAnimationRecord(scratch);
    constexpr size_t kFirstKeyTime = 49; // channel 0: key count at 44, then type and time
    // The first two cannot place a key in time, and the two finite ones lie too far out. NaN needs
    // its own case, since each greater or less comparison with it is false and a plain range check
    // may let it through.
    const float times[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e6f,
                           -3601.0f};
    for (float time : times) {
        SCOPED_TRACE(time);
        Bytes bytes = valid;
        putF32(bytes, kFirstKeyTime, time);
        Scene scene;
        bool ok = false;
        bool consumed = false;
        std::string logged;
        AnimationContainer* clip = readClip(scene, bytes, ok, &logged, &consumed);
        ASSERT_TRUE(ok) << logged;
        EXPECT_TRUE(consumed);
        ASSERT_EQ(clip->getAnimationCount(), 1);
        Animation* animation = clip->getAnimation(0);
        EXPECT_FALSE(animation->getChannel(0).isEnabled());
        EXPECT_EQ(animation->getChannel(0).getKeyCount(), 0);
        // Channel 1 follows the bad keys in the record, so its two keys show that the reader
        // passed over channel 0 by its full length.
        EXPECT_EQ(animation->getChannel(1).getKeyCount(), 2);
        EXPECT_NE(logged.find("channel 0 has key times"), std::string::npos) << logged;
    }

    constexpr size_t kFramesPerSecond = 25; // after "c": start 17, end 21, rate 25
    // None of these rates gives a frame a usable length: 0 would divide by zero, -30 would run
    // backwards, and NaN would spread into the results.
    for (float rate : {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        Bytes bytes = valid;
        putF32(bytes, kFramesPerSecond, rate);
        Scene scene;
        bool ok = false;
        AnimationContainer* clip = readClip(scene, bytes, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(clip->getAnimationCount(), 1);
        // Which pose is played is left open; it only must not change with time. EXPECT_EQ also
        // rules out NaN, which is not equal to itself.
        const float pose = clip->localTime(0.0f);
        for (float t : {0.3f, 1.7f, -2.0f})
            EXPECT_EQ(clip->localTime(t), pose);
    }
}

// One record may not ask for more sample tables than the budget, however its channels are spread.
TEST(AnimationRecord, SampleBudgetOfOneRecord)
{
    Scene scene;
    AnimationContainer* clip = scene.control->addContainer(HashKey("long", true));
    Animation* animation = objectClip(clip, scene.wheel, "long");
    animation->setChannelCount(240);
    // Two keys an hour apart make a small record that asks for large tables: 240 channels of 3600
    // s are 864000 seconds to sample. The sum over the channels has to be limited, not just the
    // length of one.
    for (int c = 0; c < 240; ++c) {
        animation->getChannel(c).appendKey(zvtest::key(3, 0.0f, 0.0f, 0.0f, 0.0f));
        animation->getChannel(c).appendKey(zvtest::key(3, 3600.0f, 1.0f, 0.0f, 0.0f));
    }
    const Bytes bytes = writeClip(*clip);
    delete clip;
    bool ok = true;
    std::string logged;
    readClip(scene, bytes, ok, &logged);
    EXPECT_FALSE(ok);
    // The message tells a refusal over the budget from one with another cause, such as the key
    // times.
    EXPECT_NE(logged.find("would need more than"), std::string::npos) << logged;
}

// ---- The scene object's after-record ----

constexpr uint32_t kPinMark = 0x50494E21;

// A constraint kind of the test's own, written as one mark.
class PinConstraint : public SceneConstraint {
public:
    SceneConstraint* clone() override { return new PinConstraint(); }
    void addToWorld() override {}
    void removeFromWorld() override {}
    // The same value that readPin accepts as `kind`; if the two differed, a constraint written
    // here would not be recognised when read.
    uint8_t getType() const override { return 1; }
    BaseObject* getJoinedObject(int) const override { return nullptr; }
    void joinObject(int, BaseObject*) override {}
    bool write(kz::OutputStream& out, BaseObject*) override
    {
        out.writeUInt32(kPinMark);
        return true;
    }
};

// There are three results: an unknown kind gives null and leaves `failed` as it was, a wrong mark
// gives null with `failed` set, and the right mark gives a new constraint that passes to the
// caller.
SceneConstraint* readPin(uint8_t kind, kz::InputStream& in, SceneObject*, bool& failed)
{
    if (kind != 1)
        return nullptr;
    unsigned mark = 0;
    in.readUInt32(mark);
    failed = mark != kPinMark;
    return failed ? nullptr : new PinConstraint();
}

// The constraint reader is one static setting for the whole process. SetUp saves the current one
// and TearDown puts it back, so the tests of other suites run with the reader they had before.
class SceneObjectClips : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = SceneObject::getConstraintReader();
        SceneObject::setConstraintReader(&readPin);
    }
    void TearDown() override { SceneObject::setConstraintReader(m_previous); }

    // Two clips on the wheel whose rotation tracks end on opposite signs, and one constraint.
    static Bytes writeAfterRecord()
    {
        Scene scene;
        AnimationContainer* other = scene.control->addContainer(HashKey("other", true));
        Animation* a = objectClip(scene.clip, scene.wheel, "a");
        Animation* b = objectClip(other, scene.wheel, "b");
        // A unit quaternion, as 0.36 + 0.64 = 1. q and -q are the same rotation, but mixing tracks
        // that end on opposite signs would make them cancel out, which is why the clips have to be
        // aligned.
        const float q[4] = {0.6f, 0.0f, 0.0f, 0.8f};
        for (int c = 0; c < 4; ++c) {
            line(a->getChannel(3 + c) = AnimationChannel(), 0.0f, q[c]);
            line(b->getChannel(3 + c) = AnimationChannel(), 0.1f, -q[c]);
        }
        scene.root->addConstraint(new PinConstraint());
        MemoryStream out(kz::BaseStream::FLAG_BINARY);
        zvtest::LogCapture quiet;
        EXPECT_TRUE(scene.root->writeAfter(out));
        return Bytes(out.getData(), out.getData() + out.getSize());
    }

    // Reads the after-record into a fresh scene without clips.
    static bool readAfterRecord(Scene& scene, const Bytes& bytes)
    {
        // The scene brings a clip of its own; without it the control holds just the clips that are
        // read. The pointer is cleared so that nothing uses the deleted clip.
        delete scene.clip;
        scene.clip = nullptr;
        MemoryStream in(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        zvtest::LogCapture quiet;
        // Success also needs the whole record used up, so a reader that stops early fails here. No
        // sentinel is added, unlike in readClip.
        return scene.root->readAfter(in) && in.getRemaining() == 0;
    }

private:
    SceneObject::ConstraintReader m_previous = nullptr;
};

TEST_F(SceneObjectClips, TwoClipsAndAConstraintReadBackAligned)
{
    const Bytes bytes = writeAfterRecord();
    ASSERT_EQ(bytes[0], 1);
    ASSERT_EQ(bytes.back(), 0);
    Scene scene;
    ASSERT_TRUE(readAfterRecord(scene, bytes));
    const auto& clips = scene.control->getContainers();
    ASSERT_EQ(clips.getCount(), 2);
    // The containers must keep the order of writing, with the scene's own clip first, because the
    // sign of the second clip is aligned to the first.
    AnimationContainer* first = *clips.begin();
    AnimationContainer* second = *++clips.begin();
    EXPECT_EQ(first->getName(), HashKey("clip"));
    EXPECT_EQ(second->getName(), HashKey("other"));
    ASSERT_EQ(first->getAnimationCount(), 1);
    ASSERT_EQ(second->getAnimationCount(), 1);
    EXPECT_EQ(first->getAnimation(0)->getObjectTarget()->getObject(), scene.wheel);
    EXPECT_EQ(second->getAnimation(0)->getObjectTarget()->getObject(), scene.wheel);
    // b was written ending on -q: aligned to a's sign once every clip is read.
    const float q[4] = {0.6f, 0.0f, 0.0f, 0.8f};
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(second->getAnimation(0)->getChannel(3 + c).getKey(1)->m_value, q[c]);
    EXPECT_EQ(scene.root->getConstraints().getCount(), 1);
}

// A clip may move the scene object that owns it; bound to itself, the object is still released.
TEST_F(SceneObjectClips, ClipOfTheOwnerItself)
{
    Bytes bytes;
    {
        // This scene is destroyed before the second one is made, so the clip read later can bind
        // only to the new root.
        Scene scene;
        Animation* self = scene.clip->createAnimation(HashKey("self", true));
        self->setChannelCount(1);
        line(self->getChannel(0), 0.0f, 1.0f);
        AnimationObject* target = scene.control->addObject(scene.root->getSubType(), scene.root->getIdentifier());
        target->setObject(scene.root, false);
        self->setObjectTarget(target);
        MemoryStream out(kz::BaseStream::FLAG_BINARY);
        zvtest::LogCapture quiet;
        ASSERT_TRUE(scene.root->writeAfter(out));
        bytes.assign(out.getData(), out.getData() + out.getSize());
    }
    Scene scene;
    // With this reference the count is a plain sum: 1 of the scene and 1 taken here. A clip that
    // counted its owner would bring it to 3, and owner and clip would then keep each other alive.
    scene.root->addRef();
    ASSERT_TRUE(readAfterRecord(scene, bytes));
    AnimationContainer* clip = *scene.control->getContainers().begin();
    ASSERT_EQ(clip->getAnimationCount(), 1);
    EXPECT_EQ(clip->getAnimation(0)->getObjectTarget()->getObject(), scene.root);
    EXPECT_EQ(scene.root->getReferenceCount(), 2) << "the clip holds no reference on its own owner";
    scene.root->release();
}

// Animations of objects that are not written with the tree are left out of its clips: a reader
// could not bind them, and what it writes again must be what it read.
TEST_F(SceneObjectClips, AnimationsOfUnwrittenObjectsAreLeftOut)
{
    Bytes bytes;
    {
        Scene scene;
        objectClip(scene.clip, scene.wheel, "wheel_only");
        line(valueClip(scene.clip, scene.lamp, zvtest::kColourR, 1)->getChannel(0), 0.0f, 1.0f);
        scene.wheel->addFlag(kz::OBJECT_FLAG_NOT_SERIALIZED);
        MemoryStream out(kz::BaseStream::FLAG_BINARY);
        zvtest::LogCapture quiet;
        ASSERT_TRUE(scene.root->writeAfter(out));
        bytes.assign(out.getData(), out.getData() + out.getSize());
    }
    Scene scene;
    ASSERT_TRUE(readAfterRecord(scene, bytes));
    AnimationContainer* clip = *scene.control->getContainers().begin();
    // The lamp's animation remains, so leaving out the wheel's does not take its neighbour along.
    ASSERT_EQ(clip->getAnimationCount(), 1);
    EXPECT_EQ(clip->getAnimation(0)->getValueTarget()->getLink().m_owner, scene.lamp);
}

TEST_F(SceneObjectClips, AfterRecordOutOfStepOrCutShortFails)
{
    const Bytes valid = writeAfterRecord();
    {
        Bytes bytes = valid;
        bytes.back() = 7; // a closing byte that is not 0
        Scene scene;
        EXPECT_FALSE(readAfterRecord(scene, bytes));
    }
    for (size_t length = 0; length < valid.size(); ++length) {
        Scene scene;
        EXPECT_FALSE(readAfterRecord(scene, Bytes(valid.begin(), valid.begin() + static_cast<long>(length))))
            << length;
    }
}

} // namespace
