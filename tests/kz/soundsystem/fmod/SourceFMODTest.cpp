/*
 * Checks sound sources made by the service: play state, volume, automatic release, data that loads
 * late, stolen instances, stopping everything and the distance parameter. Most tests bind a source
 * to an authored event, render audio so that the event moves on, update, and then read the state.
 * A test owns the sources it makes, except those it releases and flags for automatic release,
 * which the service removes in its own update. The lengths rendered are chosen against the 0.1 s
 * of the short shot and of one loop pass.
 */
#include "kz/soundsystem/fmod/kzSourceFMOD.h"
#include "kz/base/kzDynamicArray.h"
#include "tests/kz/soundsystem/fmod/SoundServiceFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kz::soundsystem::Source;
using zvtest::SoundServiceTest;

class SourceTest : public SoundServiceTest {
protected:
    // A source of the service, bound to the event, owned by the test.
    std::unique_ptr<Source> make(const char* event, bool blocking = true)
    {
        // The service may give no source; the binding is then skipped and the test gets the null
        // to assert on.
        std::unique_ptr<Source> source(m_sound->createSource());
        if (source != nullptr)
            source->setEvent(load(event), blocking);
        return source;
    }
    // Lets a test see a release by the count, without touching a pointer whose source may be gone.
    int liveSources() const { return m_sound->getSourceCount(); }
};

TEST_F(SourceTest, PlayPauseResumeAndStop)
{
    // Made without the helper, because the state before any event is bound is checked as well.
    std::unique_ptr<Source> source(m_sound->createSource());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getState(), Source::StateNone);
    source->setEvent(load("Test/Tones/Short"), true);
    EXPECT_EQ(source->getState(), Source::StateStopped);
    EXPECT_EQ(render(0.02).rms(0), 0.0);

    source->play();
    EXPECT_EQ(source->getState(), Source::StatePlaying);
    EXPECT_GT(render(0.03).rms(0), 0.05);

    source->pause();
    EXPECT_EQ(source->getState(), Source::StatePlaying) << "a paused event keeps its channels";
    EXPECT_TRUE(source->isPlaying());
    // The first 0.01 s after the pause is rendered but not measured; the silence has to be exact
    // only from there on.
    render(0.01);
    EXPECT_EQ(render(0.1).rms(0), 0.0) << "paused: silent, however long";

    source->play();
    // Resumed, not restarted: what is left of the 0.1 s shot ends within it.
    EXPECT_GT(render(0.03).rms(0), 0.05);
    // 0.03 s played before the pause and 0.03 + 0.06 s after it, so with a resume at least 0.12 s
    // have passed and the 0.1 s shot is over. A restart would have played only 0.09 s and would
    // still be going.
    render(0.06);
    m_sound->getEventSystem()->update();
    EXPECT_EQ(source->getState(), Source::StateStopped) << "the shot ended";

    source->play();
    EXPECT_EQ(source->getState(), Source::StatePlaying);
    source->stop();
    // Longer than the whole shot, so the state below holds whether the stop cuts the sound or lets
    // it run out.
    render(0.12);
    m_sound->getEventSystem()->update();
    EXPECT_EQ(source->getState(), Source::StateStopped);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SourceTest, BindingTheSameHashKeepsPlayingAndAnotherStopsIt)
{
    auto source = make("Test/Tones/Tone1k");
    source->play();
    // Loading the same event again gives the same hash, so this binding must leave the running
    // event alone.
    source->setEvent(load("Test/Tones/Tone1k"), true);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(source->getState(), Source::StatePlaying);
    source->setEvent(load("Test/Tones/Loop"), true);
    // Nothing is rendered or updated in between: the new binding itself has to stop the old event.
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->getState(), Source::StateStopped);
    EXPECT_EQ(source->getEventHash(), load("Test/Tones/Loop"));
}

TEST_F(SourceTest, VolumeIsRelativeToTheAuthoredVolume)
{
    auto source = make("Test/Tones/Quiet");
    EXPECT_FLOAT_EQ(source->getBaseVolume(), 0.8f);
    EXPECT_FLOAT_EQ(source->getVolume(), 1.0f);
    source->setVolume(0.5f);
    EXPECT_FLOAT_EQ(source->getVolume(), 0.5f);
    float held = 0.0f;
    // Reads the volume held by the event instance beneath the source: the authored 0.8 times the
    // relative 0.5 gives 0.4. The source itself keeps reporting 0.5.
    ASSERT_EQ(events().getVolume(static_cast<kz::soundsystem::SourceFMOD&>(*source).getEventInstance(), &held), 0);
    EXPECT_FLOAT_EQ(held, 0.4f);

    std::unique_ptr<Source> unbound(m_sound->createSource());
    unbound->setVolume(0.5f);
    EXPECT_FLOAT_EQ(unbound->getVolume(), 1.0f) << "without an event the value is not stored";
}

TEST_F(SourceTest, AnAutoReleasedSourceLivesWhilePlayingAndGoesAtTheNextUpdateAfter)
{
    // Ownership is given up here because the service deletes a flagged source; a unique_ptr still
    // holding it would delete it a second time. The raw pointer must not be used after the update
    // that removes the source.
    Source* played = make("Test/Tones/Short").release();
    played->addFlags(Source::FlagAutoRelease);
    played->play();
    Source* neverPlayed = make("Test/Tones/Short").release();
    neverPlayed->addFlags(Source::FlagAutoRelease);
    auto kept = make("Test/Tones/Short");
    ASSERT_EQ(liveSources(), 3);

    updateAt(1000);
    EXPECT_EQ(liveSources(), 2) << "the one never played goes at once";
    // Half of the 0.1 s shot; the next render brings the total to 0.15 s, past its end.
    render(0.05);
    updateAt(1050);
    EXPECT_EQ(liveSources(), 2) << "still playing";
    render(0.1);
    updateAt(1100);
    EXPECT_EQ(liveSources(), 1) << "stopped at the start of this update";
    updateAt(1150);
    EXPECT_EQ(liveSources(), 1) << "a source without the flag stays";
}

// Bound without blocking, an event's data loads in the service's update: a source played before
// then reads as playing and starts at the update that takes the data in, an auto-released one-shot
// included; one stopped or paused before then stays silent until played again.
TEST_F(SourceTest, APlayBeforeTheDataHasLoadedStartsOnceItHas)
{
    auto tone = make("Test/Tones/Tone1k", false);
    ASSERT_NE(tone, nullptr);
    tone->play();
    // The two queries part here: the state answers for the play that was asked for, isPlaying for
    // the event that has yet to start.
    EXPECT_EQ(tone->getState(), Source::StatePlaying) << "waiting for its data";
    EXPECT_FALSE(tone->isPlaying()) << "the event itself has not started";
    Source* shot = make("Test/Tones/Short", false).release();
    shot->addFlags(Source::FlagAutoRelease);
    shot->play();
    auto stopped = make("Test/Tones/Loop", false);
    stopped->play();
    // Withdraws the waiting play, so the update that takes the data in has nothing to start for
    // this source.
    stopped->stop();
    EXPECT_EQ(stopped->getState(), Source::StateStopped);
    auto paused = make("Test/Tones/Loop", false);
    paused->play();
    paused->pause();
    // No service update has run since the bindings, so none of the four sources can sound yet.
    EXPECT_EQ(render(0.02).rms(0), 0.0);

    updateAt(1100);
    EXPECT_TRUE(tone->isPlaying());
    EXPECT_FALSE(stopped->isPlaying());
    EXPECT_FALSE(paused->isPlaying());
    EXPECT_EQ(liveSources(), 4) << "the one-shot waited for its data and plays";
    const zvtest::StereoRender both = render(0.05);
    EXPECT_GT(both.rms(0), 0.05);
    // With these two gone the one-shot and the paused source remain. The one-shot gets 0.05 + 0.1
    // s of rendering, more than its length, so the update leaves a count of one.
    tone.reset();
    stopped.reset();
    render(0.1);
    updateAt(1200);
    EXPECT_EQ(liveSources(), 1) << "the one-shot ended and went";
    EXPECT_EQ(render(0.05).rms(0), 0.0) << "nothing left playing";

    paused->play();
    EXPECT_TRUE(paused->isPlaying()) << "its data is there now: started at once";
    EXPECT_GT(render(0.05).rms(0), 0.05);
}

TEST_F(SourceTest, AStolenInstanceIsTakenBackFromAFartherSource)
{
    // The farther source stands at 30. A stolen source at 20 is nearer than that and gets an
    // instance back; one at 40 is not and stays lost.
    const struct {
        float m_stolenAt;
        bool m_takenBack;
    } cases[] = {{20.0f, true}, {40.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_stolenAt);
        // Two playbacks at most: the third start steals the oldest instance.
        auto stolen = make("Test/Tones/Distant");
        stolen->addFlags(Source::FlagReacquireByDistance);
        stolen->setPosition({c.m_stolenAt, 0.0f, 0.0f});
        stolen->play();
        auto nearer = make("Test/Tones/Distant");
        nearer->setPosition({10.0f, 0.0f, 0.0f});
        nearer->play();
        auto farther = make("Test/Tones/Distant");
        farther->setPosition({0.0f, 30.0f, 0.0f});
        farther->play();
        ASSERT_FALSE(stolen->isPlaying());

        // Taking back is the work of the service's update; until then the stolen source is silent
        // in both cases.
        m_now += 100;
        m_sound->update(1.0f / 60.0f);
        EXPECT_EQ(stolen->isPlaying(), c.m_takenBack);
        EXPECT_EQ(stolen->isEventLost(), !c.m_takenBack);
        EXPECT_EQ(stolen->getState(), c.m_takenBack ? Source::StatePlaying : Source::StateStopped);
        // Distance decides only whether an instance is taken back, age decides from whom: the
        // source at 10 loses its instance although the one at 30 is farther away.
        EXPECT_EQ(nearer->isPlaying(), !c.m_takenBack) << "the oldest playing instance went to it";
        EXPECT_TRUE(farther->isPlaying());
    }
}

TEST_F(SourceTest, StopAllSourcesWithTheAutoReleasedOnlyArgument)
{
    const struct {
        uint32_t m_flags;
        bool m_stoppedByTrue;
    } cases[] = {{Source::FlagAutoRelease, true},
                 {Source::FlagAutoRelease | Source::FlagKeepOnStopAll, false},
                 {0, false}};
    std::vector<std::unique_ptr<Source>> sources;
    for (const auto& c : cases) {
        // A loop of 0.1 s passes: a stop ends it with the pass, the others go on.
        sources.push_back(make("Test/Tones/Loop"));
        sources.back()->setFlags(c.m_flags);
        sources.back()->play();
    }
    // With true, only sources flagged for automatic release are stopped, and among them the keep
    // flag is an exemption. With false, further down, neither flag matters.
    m_sound->stopAllSources(true);
    render(0.15);
    // Updates the events alone, not the service. The vector owns these sources, and a service
    // update would delete the stopped ones that carry the release flag.
    events().update();
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(sources[i]->getState(), cases[i].m_stoppedByTrue ? Source::StateStopped : Source::StatePlaying) << i;
    m_sound->stopAllSources(false);
    render(0.15);
    events().update();
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(sources[i]->getState(), Source::StateStopped) << i;
}

TEST_F(SourceTest, TheDistanceParameterFollowsTheListenerWhilePlaying)
{
    auto source = make("Test/Tones/Distant");
    const uint32_t distance = kz::HashKey("(distance)").getHash();
    // 3 and 4 along two axes give a distance of 5 from the listener's starting place. The listener
    // later moves to the same x and y with z at 12, which leaves 12.
    source->setPosition({3.0f, 4.0f, 0.0f});
    updateAt(1000);
    EXPECT_FLOAT_EQ(source->getParameter(distance).m_value, 0.0f) << "not while stopped";
    source->play();
    updateAt(1050);
    EXPECT_FLOAT_EQ(source->getParameter(distance).m_value, 5.0f);
    m_sound->setListenerPosition({3.0f, 4.0f, 12.0f});
    updateAt(1100);
    EXPECT_FLOAT_EQ(source->getParameter(distance).m_value, 12.0f);
    EXPECT_FLOAT_EQ(source->getParameter(distance).m_max, 100.0f);
    EXPECT_FLOAT_EQ(source->getParameter(kz::HashKey("gear").getHash()).m_max, 0.0f) << "unknown: zeros";

    kz::DynamicArray<kz::HashKey> names;
    kz::DynamicArray<float> values;
    source->setParameter(kz::HashKey("rpm").getHash(), 0.25f);
    source->getParameters(names, values);
    ASSERT_EQ(names.getCount(), 2);
    EXPECT_STREQ(names[1].getName().getData(), "rpm");
    EXPECT_FLOAT_EQ(values[1], 0.25f);
}

TEST_F(SourceTest, WithoutTheServiceThereAreNoSources)
{
    // The fixture's own service goes first, so that the one below is set up with no output
    // selected.
    m_sound.reset();
    platform::sound::selectOutput(platform::sound::OutputKind::None);
    kz::soundsystem::SoundSystemFMOD silent;
    EXPECT_FALSE(silent.init(""));
    EXPECT_EQ(silent.createSource(), nullptr);
    // A source with no service behind it must still take calls: it keeps the hash it was given,
    // and a play leaves it stopped.
    kz::soundsystem::SourceFMOD alone(nullptr);
    alone.setEvent(5, true);
    alone.play();
    EXPECT_EQ(alone.getState(), Source::StateStopped);
    EXPECT_EQ(alone.getEventHash(), 5);
}

} // namespace
