/*
 * Drives script objects through update() and checks when their script runs, what it can see, and
 * what stays behind after errors, exhausted budgets, serialization or the loss of the machine.
 * Most scripts add to the object's current value, so that value counts the runs and the assertions
 * need no hook inside the machine. The tests share one fixture that supplies the machine and its
 * context, and the last test goes through a scene file instead of a lone object.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "tests/kz/script/scene/SceneScriptFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kz::HashKey;
using kz::graphics::engine::ScriptObject;

constexpr float kTrackTick = 1.0f / 60.0f;

// Returns an object holding one reference, which the caller releases. The machine has to exist
// before this call if the script is to be compiled, which the test without a machine relies on.
ScriptObject* scriptObject(const char* source)
{
    auto* object = new ScriptObject();
    object->setName(HashKey("runner", true));
    object->setScript(HashKey(source, true));
    return object;
}

// GoogleTest builds a new fixture for each test, so script tables, failure counts and written
// files do not carry over from one test to the next.
class ScriptObjectRuns : public testing::Test {
protected:
    scenetest::SceneMachine m_scene;
};

TEST_F(ScriptObjectRuns, RunsWhenExecuteRisesOrOnEveryUpdate)
{
    ScriptObject* object = scriptObject("setCurrentValue(getCurrentValue() + 1.0)");
    ASSERT_TRUE(object->hasCompiledScript());
    for (int i = 0; i < 3; ++i)
        object->update(kTrackTick);
    EXPECT_EQ(object->getValue(), 1.0f) << "m_execute staying at 1 runs once";
    object->setExecute(0.0f);
    // This update lets the object pass a tick at 0; the next one, at 1, is then a rise and brings
    // the value from 1 to 2.
    object->update(kTrackTick);
    object->setExecute(1.0f);
    object->update(kTrackTick);
    EXPECT_EQ(object->getValue(), 2.0f) << "falling to 0 and rising again runs again";
    object->setExecute(0.0f);
    object->setRunEveryUpdate(true);
    for (int i = 0; i < 3; ++i)
        object->update(kTrackTick);
    // Three more runs on top of the earlier two give 2 + 3 = 5.
    EXPECT_EQ(object->getValue(), 5.0f) << "run-every-update runs with m_execute at 0";
    object->release();
}

// The step passed to update() reaches the script as the tick length: 7 + 0.25 = 7.25. These
// numbers are exact in binary, so the comparison needs no tolerance.
TEST_F(ScriptObjectRuns, TheScriptSeesItsObjectValueAndStep)
{
    ScriptObject* object = scriptObject("local o = getCurrentObject(); setCurrentValue(o.getUserValue() + getCurrentTickLength())");
    object->setUserValue(7.0f);
    object->update(0.25f);
    EXPECT_EQ(object->getValue(), 7.25f);
    EXPECT_EQ(m_scene.m_context.m_currentObject, nullptr) << "no later script reaches the object through the record";
    object->release();
}

TEST_F(ScriptObjectRuns, AnErrorKeepsTheValueSetBeforeIt)
{
    // Calling through null raises the error after setCurrentValue has already taken effect, and
    // the failed run does not roll the value back.
    ScriptObject* object = scriptObject("setCurrentValue(5.0); local x = null; x.y();");
    object->update(kTrackTick);
    EXPECT_EQ(object->getValue(), 5.0f);
    object->release();
}

TEST_F(ScriptObjectRuns, ThreeFailedRunsStopTheScriptUntilItsTextIsSetAgain)
{
    // The increment comes before the throw, so the value counts failed runs too: six updates leave
    // it at 3 because the last three do not run the script.
    const char* failing = "setCurrentValue(getCurrentValue() + 1.0); throw \"broken\";";
    ScriptObject* object = scriptObject(failing);
    object->setRunEveryUpdate(true);
    std::string log;
    {
        zvtest::LogCapture capture;
        for (int i = 0; i < 6; ++i)
            object->update(kTrackTick);
        log = capture.finish();
    }
    EXPECT_EQ(object->getValue(), 3.0f);
    EXPECT_EQ(zvtest::countInLog(log, "the script failed"), 1) << log;
    EXPECT_EQ(zvtest::countInLog(log, "3 failed runs in a row"), 1) << log;
    // Setting the same text is enough to start the count of failures again, giving three more runs
    // and a value of 6. It does not bring back the log line for the first failure.
    object->setScript(HashKey(failing, true));
    {
        zvtest::LogCapture capture;
        for (int i = 0; i < 6; ++i)
            object->update(kTrackTick);
        EXPECT_EQ(zvtest::countInLog(capture.finish(), "the script failed"), 0) << "only an object's first failure is logged";
    }
    EXPECT_EQ(object->getValue(), 6.0f);
    object->release();
}

// A run its budget ends is logged once per object and does not stop the script: every later tick
// runs it again under the same budget, and a tick that stays within it goes through.
TEST_F(ScriptObjectRuns, RunsEndedByTheirBudgetLogOnceAndKeepTicking)
{
    // Runs one to eight set 1 to 8 and then loop until the budget ends them. The ninth sets 9,
    // skips the loop and finishes, and so does the tenth.
    ScriptObject* object = scriptObject("setCurrentValue(getCurrentValue() + 1.0); if (getCurrentValue() < 9.0) while (true) {}");
    object->setRunEveryUpdate(true);
    ScriptObject* other = scriptObject("while (true) {}");
    other->setRunEveryUpdate(true);
    std::string log;
    {
        zvtest::LogCapture capture;
        for (int i = 0; i < 10; ++i) {
            object->update(kTrackTick);
            other->update(kTrackTick);
        }
        log = capture.finish();
    }
    EXPECT_EQ(object->getValue(), 10.0f) << "every tick ran";
    // Eight runs of the first object and ten of the second are cut short, yet each object logs
    // once.
    EXPECT_EQ(zvtest::countInLog(log, "a run was ended by its budget"), 2) << log;
    EXPECT_EQ(zvtest::countInLog(log, "failed runs in a row"), 0) << log;
    object->release();
    other->release();
}

TEST_F(ScriptObjectRuns, ARecordRestoresTheTable)
{
    // The first run creates n at 0 and raises it to 1, the second to 2. The string s holds a quote
    // and a backslash, so the record must also carry characters that need escaping.
    const char* counter = "if (!(\"n\" in this)) n <- 0; n++; s <- \"q\\\"\\\\\"; setCurrentValue(n.tofloat());";
    ScriptObject* object = scriptObject(counter);
    object->setRunEveryUpdate(true);
    object->update(kTrackTick);
    object->update(kTrackTick);
    kz::MemoryStream stream(0, true, kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(object->write(stream));
    object->release();

    auto* restored = new ScriptObject();
    ASSERT_TRUE(restored->read(stream));
    restored->update(kTrackTick);
    // A table lost on the way would start n afresh and give 1 here.
    EXPECT_EQ(restored->getValue(), 3.0f) << "the table's n came back as 2";
    restored->release();
}

TEST_F(ScriptObjectRuns, WithoutAMachineTheTextIsKeptAndNothingRuns)
{
    ScriptObject* object = nullptr;
    {
        const kz::String text("setCurrentValue(9.0)");
        // Taking the pointer out leaves the fixture's unique_ptr empty, so its destructor does not
        // delete the machine a second time.
        kz::SquirrelVirtualMachine* machine = m_scene.m_machine.release();
        delete machine;
        object = scriptObject(text.getData());
    }
    EXPECT_FALSE(object->hasCompiledScript());
    // The local string is gone by now, so the object's key must still hold the text by itself.
    EXPECT_STREQ(object->getScript().getName().getData(), "setCurrentValue(9.0)");
    object->update(kTrackTick);
    EXPECT_EQ(object->getValue(), 0.0f);
    object->release();
}

// A library scene as the game gets it: written by the engine's serializer, read back through the
// file manager; its script object turns the dummy beside it at 1.5 radians a second.
TEST_F(ScriptObjectRuns, ALibrarySceneTurnsItsDummyOverSixtyTicks)
{
    // The angle lives in the script's own table and survives between ticks. Each tick adds 1.5 /
    // 60 = 0.025 and sets the whole rotation from the sum. The dummy is found by name through the
    // parent, so script and dummy must be in the same scene.
    const char* turner =
        "if (!(\"angle\" in this)) angle <- 0.0;\n"
        "angle += 1.5 * getCurrentTickLength();\n"
        "local wheel = getCurrentObject().getParent().findObject(SimpleHashKey(\"wheel\"));\n"
        "wheel.setRotation(Quaternion(Vector3(0.0, 1.0, 0.0), angle));\n";
    {
        kz::BaseObject* root = scenetest::namedDummy("scene");
        kz::BaseObject* wheel = scenetest::namedDummy("wheel");
        ScriptObject* script = scriptObject(turner);
        script->setRunEveryUpdate(true);
        root->addChild(wheel);
        root->addChild(script);
        // The root holds both children now; dropping these references leaves it as their owner,
        // and releasing it later lets them go too.
        wheel->release();
        script->release();
        kz::MemoryStream out(0, true, kz::BaseStream::FLAG_BINARY);
        kz::graphics::engine::ObjectSerializer serializer;
        ASSERT_TRUE(serializer.write(out, root));
        root->release();
        // The size is passed explicitly because binary data may contain zero bytes that would end
        // a plain C string.
        m_scene.m_files.write("turner.obj", std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()));
    }
    // Scripts read it too, under the sandbox's folder, and own what they read.
    EXPECT_EQ(scripttest::evaluate(*m_scene.m_machine, "local s = createObjectFilename(\"turner.obj\"); local n = s.getChildrenCount(); s.release(); return n"),
              "2");
    // This is the file the script above opened as turner.obj, here addressed by its full path.
    kz::file::File* file = m_scene.m_files.m_manager->openFile(kz::String("scripts:/turner.obj"), kz::file::FILE_MODE_READ, false);
    ASSERT_NE(file, nullptr);
    kz::FileInputStream in(file, 0);
    kz::graphics::engine::ObjectSerializer reader;
    kz::BaseObject* scene = reader.read(in, nullptr);
    ASSERT_NE(scene, nullptr);
    for (int tick = 0; tick < 60; ++tick)
        scene->update(kTrackTick);
    kz::BaseObject* wheel = scene->findObject(HashKey("wheel"));
    ASSERT_NE(wheel, nullptr);
    const kz::Quaternion<float> rotation = wheel->getRotation();
    // A turn by a about the y axis has y = sin(a/2) and w = cos(a/2), so twice their arctangent
    // gives a back. For 1.5 radians these are about 0.682 and 0.732; the tolerance absorbs
    // rounding from sixty float additions.
    const float angle = 2.0f * std::atan2(rotation.y, rotation.w);
    EXPECT_NEAR(angle, 1.5f, 1e-4f);
    scene->release();
}

} // namespace
