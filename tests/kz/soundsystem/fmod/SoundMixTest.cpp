#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/soundsystem/kzSource.h"
#include "tests/kz/soundsystem/fmod/SoundServiceFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kz::soundsystem::Source;
using zvtest::SoundServiceTest;

// The volume the event system plays the category at.
float playedVolume(kz::soundsystem::EventSystem& events, const char* name)
{
    kz::soundsystem::EventCategoryHandle category = 0;
    float volume = -1.0f;
    if (events.getCategory(name, &category) == 0)
        events.getCategoryVolume(category, &volume);
    return volume;
}

// A tone of the category "other" playing on the loopback output: a mix scales what is heard over
// the player's volume, and "Default" gives the volume back, for the categories the mix touched.
TEST_F(SoundServiceTest, AMixScalesItsCategoriesOverTheVolumesAndDefaultGivesThemBack)
{
    std::unique_ptr<Source> tone(m_sound->createSource());
    ASSERT_NE(tone, nullptr);
    tone->setEvent(load("Test/Tones/Tone1k"), true);
    tone->play();
    m_sound->setCategoryVolume("other", 0.8f);
    updateAt(1100);
    render(0.05);
    const double full = render(0.1).rms(0);
    ASSERT_GT(full, 0.05);
    EXPECT_STREQ(m_sound->getMix(), "Default");

    ASSERT_TRUE(m_sound->defineMix("Race", {{"other", 0.25f}, {"child", 0.5f}, {"absent", 0.1f}}));
    ASSERT_TRUE(m_sound->setMix("Race"));
    EXPECT_STREQ(m_sound->getMix(), "Race");
    EXPECT_FLOAT_EQ(playedVolume(events(), "other"), 0.2f);
    EXPECT_FLOAT_EQ(playedVolume(events(), "child"), 0.5f) << "the project's own volume under the mix";
    EXPECT_FLOAT_EQ(m_sound->getCategoryVolume("other"), 0.8f) << "the player's volume is kept";
    updateAt(1200);
    render(0.05);
    EXPECT_NEAR(render(0.1).rms(0) / full, 0.25, 0.03);

    // The player turns the volume down while the mix holds: the mix still scales it.
    m_sound->setCategoryVolume("other", 0.4f);
    EXPECT_FLOAT_EQ(playedVolume(events(), "other"), 0.1f);

    // An unknown mix and a second "Default" change nothing.
    EXPECT_FALSE(m_sound->setMix("Nothing"));
    EXPECT_FALSE(m_sound->defineMix("Default", {{"other", 0.0f}}));
    EXPECT_FALSE(m_sound->defineMix("", {{"other", 0.0f}}));
    EXPECT_STREQ(m_sound->getMix(), "Race");

    ASSERT_TRUE(m_sound->setMix("Default"));
    EXPECT_FLOAT_EQ(playedVolume(events(), "other"), 0.4f);
    EXPECT_FLOAT_EQ(playedVolume(events(), "child"), 1.0f);
    EXPECT_FLOAT_EQ(playedVolume(events(), "parent"), 1.0f) << "a category outside the mix is left alone";
    updateAt(1300);
    render(0.05);
    const zvtest::StereoRender back = render(0.1);
    EXPECT_NEAR(back.rms(0) / full, 0.5, 0.05) << "the player's 0.4 of the former 0.8";
    zvtest::writeWav("sound_mix_default.wav", back, kRate);
}

// Levels are clamped, and a current mix that is defined again applies its new levels at once,
// giving the categories it no longer names their own volumes back.
TEST_F(SoundServiceTest, RedefiningTheCurrentMixAppliesItsNewLevels)
{
    m_sound->setCategoryVolume("parent", 0.5f);
    ASSERT_TRUE(m_sound->defineMix("Quiet", {{"parent", 4.0f}, {"other", -1.0f}}));
    ASSERT_TRUE(m_sound->setMix("Quiet"));
    EXPECT_FLOAT_EQ(playedVolume(events(), "parent"), 0.5f) << "a level above 1 counts as 1";
    EXPECT_FLOAT_EQ(playedVolume(events(), "other"), 0.0f) << "a level below 0 counts as 0";
    ASSERT_TRUE(m_sound->defineMix("Quiet", {{"parent", 0.5f}}));
    EXPECT_FLOAT_EQ(playedVolume(events(), "parent"), 0.25f);
    EXPECT_FLOAT_EQ(playedVolume(events(), "other"), 1.0f);
}

// A service that is not initialised keeps "Default" and refuses to switch.
TEST(SoundMix, AnIdleServiceStaysOnDefault)
{
    kz::soundsystem::SoundSystemFMOD idle;
    ASSERT_TRUE(idle.defineMix("Race", {{"other", 0.5f}}));
    EXPECT_FALSE(idle.setMix("Race"));
    EXPECT_STREQ(idle.getMix(), "Default");
}

} // namespace
