/*
 * Runs short scripts against a menu host and its movies and compares what comes out. A script
 * calls natives such as playSound or loadVideo, and the effects are read from trace lines, from
 * the log of a scripted sound system or from a recorded video log. Sound natives only queue
 * requests, so the tests call processSoundRequests before they look at a source; clip release,
 * pointer and wheel are checked after advance. The fixture builds one host and one movie for its
 * tests and resets the state that outlives a host.
 */
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/video/kzVideoDecoder.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/as_environment.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"
#include "tests/support/SoundDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zvtest::ScriptedSoundSystem;

// A video that records what the host asks of it; "clip.ogv" is the one file the factory opens.
struct VideoLog {
    // Kept in order of arrival, so one comparison checks both which calls came and their sequence.
    std::vector<std::string> calls;
    // Follows construction and destruction, so a video that is dropped without being deleted shows
    // up as a count above the expected one.
    int alive = 0;
};
// Global because the factory is given only a file name; the fixture constructor resets it, so no
// test sees the calls of another.
VideoLog g_videoLog;

class RecordedVideo : public kz::VideoDecoder::Video {
public:
    RecordedVideo() { ++g_videoLog.alive; }
    ~RecordedVideo() override { --g_videoLog.alive; }
    void play() override { g_videoLog.calls.push_back("play"); }
    void pause() override { g_videoLog.calls.push_back("pause"); }
    void rewind() override { g_videoLog.calls.push_back("rewind"); }
    // std::to_string prints six decimals, so a step of 0.5 is logged as "update 0.500000".
    void update(float step) override { g_videoLog.calls.push_back("update " + std::to_string(step)); }
    void uploadFrame() override {}
};

kz::VideoDecoder::Video* openRecordedVideo(const char* name)
{
    // The caller takes ownership of the new video. Null stands for a file that cannot be opened,
    // and the movie must then gain no video.
    return std::string(name) == "clip.ogv" ? new RecordedVideo() : nullptr;
}

// The prefix shows in a trace that this handler ran and which argument reached it: "up" gives
// "S:up".
kz::String upperControl(const char* argument) { return kz::String((std::string("S:") + argument).c_str()); }

// Two children keyed "first" and "second", each with a value "id".
kz::DBNode* controlTree(const kz::String& argument)
{
    auto* tree = new kz::DBNode();
    for (const char* key : {"first", "second"}) {
        auto* child = new kz::DBNode();
        child->setKey(kz::HashKey(key, true));
        tree->addChild(child);
        // Both children carry the argument itself, so a script that passes 'pad' reads 'pad' at
        // either index.
        child->addValue(kz::HashKey("id", true), kz::DBValue(argument.getData()));
    }
    return tree;
}

// Service 36 holds a scripted sound service that knows the event "ev"; one host plays one movie
// with the script of its first frame; trace lines are collected.
class FlashMenuHostTest : public ::testing::Test {
protected:
    FlashMenuHostTest()
    {
        sound.addEvent("ev");
        kz::registerService(&sound, kz::ServiceSoundSystem);
        kz::clearFontMappings();
        // The controller index is static and outlives a host, so a value left by an earlier test
        // has to be put back to 0.
        kz::FlashMenuHost::setControllerIndex(0);
        g_videoLog = VideoLog();
        host.setVideoFactory(openRecordedVideo);
        movie = makeMovie(host, "");
    }
    ~FlashMenuHostTest() override
    {
        // The movie goes first, while the host it was made with still exists. Tests that delete it
        // themselves set the pointer to null, which turns this into a no-op.
        delete movie;
        kz::clearFontMappings();
        // Done while the sound member is still alive, since members are destroyed only after this
        // body has run.
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Builds a movie of one frame that carries the given script. The caller owns the result and
    // deletes it before its host goes.
    kz::FlashMovie* makeMovie(kz::FlashMenuHost& owner, const char* script)
    {
        gameswf::player* player = owner.getPlayer();
        // A lambda without captures converts to a plain function pointer, so the fixture travels
        // as the context. Movies of a second host trace into the same list.
        player->set_trace_handler([](const char* text, void* context) { static_cast<FlashMenuHostTest*>(context)->traces.push_back(text); }, this);
        return new kz::FlashMovie(player->create_root(gameswf::test::make_movie({gameswf::test::frame_source(script)})), &owner);
    }
    // Compiles the text and runs it on the root at once, without waiting for a frame. A null
    // target means the fixture's own movie.
    void run(const std::string& script, kz::FlashMovie* target = nullptr)
    {
        (target != nullptr ? target : movie)->getRoot()->run(gameswf::test::compiled_actions(script, "test").block);
    }
    // Puts "|" between the lines and empties the list, so a check covers only what was traced
    // since the previous call.
    std::string joined()
    {
        std::string text;
        for (size_t i = 0; i < traces.size(); ++i)
            text += (i > 0 ? "|" : "") + traces[i];
        traces.clear();
        return text;
    }
    kz::soundsystem::Source* stored(const char* id) { return host.findSource(id); }

    // Members are built in this order and destroyed in reverse, so the registry outlasts the sound
    // system and the host.
    kz::ServiceRegistry registry;
    ScriptedSoundSystem sound;
    kz::FlashMenuHost host;
    kz::FlashMovie* movie = nullptr;
    std::vector<std::string> traces;
};

TEST(MenuNameHashTest, FollowsTheRunningProductAndRespectsCase)
{
    EXPECT_EQ(kz::menuNameHash(""), 0u);
    EXPECT_EQ(kz::menuNameHash("a"), 97u);
    // The values fit a sum of character times multiplier, where the multiplier starts at the
    // length and then grows by a factor of 18000: 97 x 2 + 98 x 36000 = 3528194.
    EXPECT_EQ(kz::menuNameHash("ab"), 3528194u);
    EXPECT_NE(kz::menuNameHash("ab"), kz::menuNameHash("Ab"));
    // Two different names with one hash: both sums come to 3053968051 modulo 2^32. The trampoline
    // test uses the same pair to provoke a collision.
    EXPECT_EQ(kz::menuNameHash("AAA"), kz::menuNameHash("uuaB"));
}

TEST_F(FlashMenuHostTest, SimpleNativesCheckTheirArguments)
{
    run("registerFont('one');"
        "registerFont('$ui', 'fonts/a.ttf'); registerFont('$ui', 'fonts/b.ttf');"
        "trace(getControllerIndex());"
        "trace(translateString('MENU_OK'));"
        "trace(typeof loadSoundBank('x') + ' ' + typeof beginCue() + ' ' + typeof isActiveCue('c'));");
    EXPECT_EQ(joined(), "0|MENU_OK|undefined undefined undefined");
    kz::String file;
    // With a name but no file, registerFont must add no mapping.
    EXPECT_FALSE(kz::findFontMapping("one", file));
    // The name was registered twice and the earlier file wins; a later registration does not
    // replace it.
    ASSERT_TRUE(kz::findFontMapping("$ui", file));
    EXPECT_STREQ(file.getData(), "fonts/a.ttf");

    // An unchanged key state sends nothing but still names the controller.
    movie->setKeyState(65, false, 2);
    run("trace(getControllerIndex());");
    EXPECT_EQ(joined(), "2");
}

TEST_F(FlashMenuHostTest, SoundVariablesReachTheMusicParameters)
{
    // The write without a value must be dropped, which is why exactly one setMusicParameter line
    // is expected. The read gives 0 with this sound double, not the 3 just written.
    run("setSoundSystemVariable('speed'); setSoundSystemVariable('speed', 3);"
        "trace(getSoundSystemVariable('speed') + ' ' + typeof getSoundSystemVariable());");
    EXPECT_EQ(joined(), "0 undefined");
    EXPECT_EQ(sound.log().countPrefix("setMusicParameter"), 1);
    EXPECT_EQ(sound.log().count("setMusicParameter speed 3"), 1);
}

TEST_F(FlashMenuHostTest, SoundRequestsRunNewestFirst)
{
    // Here created counts the "create" lines in the log, and state is compared only when a source
    // is kept.
    struct Case {
        const char* name;
        const char* script;
        const char* storedId;
        bool kept;
        int created;
        int32_t state;
    };
    const Case cases[] = {
        // The stop runs first and finds nothing; the play then starts the sound.
        {"play then stop", "playSound('a', 'ev', 1); stopSound('a');", "a", true, 1, kz::soundsystem::Source::StatePlaying},
        // The later play starts first and is replaced by the earlier one.
        {"two plays", "playSound('a', 'ev', 0.5); playSound('a', 'ev', 0.25);", "a", true, 2, kz::soundsystem::Source::StatePlaying},
        {"empty id", "playSound('', 'ev', 1); stopSound('');", "", false, 1, 0},
        {"unknown event", "playSound('a', 'nothing', 1);", "a", false, 0, 0},
        {"too few arguments", "playSound('a', 'ev');", "a", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the created count does not include sources of the rows before.
        sound.log().clear();
        run(c.script);
        host.processSoundRequests();
        EXPECT_EQ(host.getSoundRequestCount(), 0);
        EXPECT_EQ(sound.log().countPrefix("create"), c.created);
        kz::soundsystem::Source* source = stored(c.storedId);
        ASSERT_EQ(source != nullptr, c.kept);
        if (source != nullptr) {
            EXPECT_EQ(source->getState(), c.state);
            // Only "two plays" creates two sources. The 0.25 request is newer and starts first,
            // then the 0.5 request replaces it, so 0.5 is the volume that remains.
            EXPECT_FLOAT_EQ(source->getVolume(), c.created == 2 ? 0.5f : 1.0f);
            EXPECT_EQ(source->getFlags() & kz::soundsystem::Source::FlagAutoRelease, 0u);
        }
        // Empties the host for the next row. Where nothing is stored under 'a', the stop simply
        // finds no source.
        run("stopSound('a');");
        host.processSoundRequests();
        EXPECT_EQ(stored("a"), nullptr);
    }
    // The source of the empty id went to the sound service to release (flag 1): none is left
    // with the host, so the test releases it.
    for (int id = 1; id < 10; ++id)
        if (zvtest::ScriptedSource* left = sound.source(id)) {
            // The rows create 1 + 2 + 1 = 4 sources, so ids 1 to 9 cover them. A replaced or
            // stopped source that the host had not deleted would turn up here without the flag.
            EXPECT_NE(left->getFlags() & kz::soundsystem::Source::FlagAutoRelease, 0u);
            delete left;
        }
}

TEST_F(FlashMenuHostTest, KeepOnStopSourcesStopOnceThenGo)
{
    // The fifth argument sets FlagKeepOnStopAll; undefined in fourth place means no parameters.
    run("playSound('a', 'ev', 1, undefined, true);");
    host.processSoundRequests();
    ASSERT_NE(stored("a"), nullptr);
    EXPECT_NE(stored("a")->getFlags() & kz::soundsystem::Source::FlagKeepOnStopAll, 0u);
    run("stopSound('a');");
    host.processSoundRequests();
    // The first stop only changes the state and the host keeps the source; it takes a second stop
    // to remove it.
    ASSERT_NE(stored("a"), nullptr);
    EXPECT_EQ(stored("a")->getState(), kz::soundsystem::Source::StateStopped);
    run("stopSound('a');");
    host.processSoundRequests();
    EXPECT_EQ(stored("a"), nullptr);
}

TEST_F(FlashMenuHostTest, ParametersComeFromAnObjectAndApplyLastToFirst)
{
    // The plain string 'rpm' is no parameter object, so b must play without any parameter instead
    // of failing.
    run("playSound('a', 'ev', 1, {name: 'rpm', value: 2}); playSound('b', 'ev', 1, 'rpm');");
    host.processSoundRequests();
    // The log names a parameter by its hash, so the expected line is built from the same hash.
    const std::string rpm = std::to_string(kz::HashKey("rpm").getHash());
    EXPECT_EQ(sound.log().count("1 setParameter " + rpm + " 2"), 0); // b (newest) ran first: source 1 is b
    EXPECT_EQ(sound.log().countPrefix("1 setParameter"), 0);
    EXPECT_EQ(sound.log().count("2 setParameter " + rpm + " 2"), 1);

    sound.log().clear();
    // Built by hand to give one request two parameters, where the script above passes a single
    // name and value.
    kz::FlashMenuHost::SoundRequest request;
    request.id = kz::HashKey("c", true);
    request.event = kz::HashKey("ev", true);
    request.play = 1;
    request.parameters = {{kz::String("first"), 1.0f}, {kz::String("second"), 2.0f}};
    host.queueSoundRequest(request);
    host.processSoundRequests();
    std::vector<std::string> order;
    // Only the value after the last space is kept, so the comparison does not depend on the source
    // number or the hash.
    for (const std::string& line : sound.log().m_lines)
        if (line.find("setParameter") != std::string::npos)
            order.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(order, (std::vector<std::string>{"2", "1"}));
}

TEST_F(FlashMenuHostTest, VideoNativesWorkOnTheCallingClip)
{
    run("_root.createEmptyMovieClip('v', 1); _root.createEmptyMovieClip('w', 2);"
        "v.loadVideo('clip.ogv', 2); w.loadVideo('missing.ogv');");
    // Neither call adds a video: the first has one argument too many, the second names a file the
    // factory does not open.
    EXPECT_EQ(movie->getVideoCount(), 0);
    run("v.loadVideo('clip.ogv'); v.loadVideo('clip.ogv'); v.playVideo(); v.pauseVideo(); v.rewindVideo(); w.playVideo();");
    // Loading twice on one clip leaves one video, and the call on w, which has none, must not
    // reach the video of v.
    EXPECT_EQ(movie->getVideoCount(), 1);
    movie->updateVideos(0.5f);
    EXPECT_EQ(g_videoLog.calls, (std::vector<std::string>{"play", "pause", "rewind", "update 0.500000"}));
    // Stopping destroys the video instead of pausing it. A count of zero also shows that neither
    // of the two loads leaked.
    run("v.stopVideo();");
    EXPECT_EQ(movie->getVideoCount(), 0);
    EXPECT_EQ(g_videoLog.alive, 0);

    // A clip's release takes its video along; the movie's destruction takes the rest.
    run("v.loadVideo('clip.ogv'); w.loadVideo('clip.ogv'); v.removeMovieClip();");
    movie->advance(1.0f / 60.0f);
    EXPECT_EQ(movie->getVideoCount(), 1);
    // Lives on the stack and was never added to the movie, so removeVideo must leave it alone;
    // deleting it would be an error.
    RecordedVideo stranger;
    movie->removeVideo(&stranger);
    EXPECT_EQ(movie->getVideoCount(), 1);
    delete movie;
    movie = nullptr;
    EXPECT_EQ(g_videoLog.alive, 1); // only the stranger
}

TEST_F(FlashMenuHostTest, TrampolinesTakeExactlyOneArgumentAndTheExactName)
{
    ASSERT_TRUE(host.registerStringFunction("getControlState", upperControl));
    ASSERT_TRUE(host.registerTreeFunction("getControlInfo", controlTree));
    ASSERT_TRUE(host.registerStringFunction("AAA", upperControl));
    // Refused because "uuaB" hashes to the same value as "AAA". A script call to uuaB must then
    // give undefined, not the result of AAA's handler.
    EXPECT_FALSE(host.registerStringFunction("uuaB", upperControl));
    run("trace(getControlState('up'));"
        "trace(typeof getControlState() + ' ' + typeof getControlState('a', 'b') + ' ' + typeof GETCONTROLSTATE('up'));"
        "trace(typeof uuaB('x'));"
        "var info = getControlInfo('pad');"
        "trace(info.length + ' ' + info[0].id + ' ' + info[1].id + ' ' + (info.first == info[0]) + ' ' + (info.second == info[1]));");
    EXPECT_EQ(joined(), "S:up|undefined undefined undefined|undefined|2 pad pad true true");

    // A host without handlers: the names reach the trampoline, which finds nothing.
    kz::FlashMenuHost overlay;
    kz::FlashMovie* other = makeMovie(overlay, "");
    run("trace(typeof getControlState('up') + ' ' + typeof getControlInfo('pad'));", other);
    EXPECT_EQ(joined(), "undefined undefined");
    // Deleted before overlay leaves scope, because the movie was made with that host.
    delete other;
}

TEST_F(FlashMenuHostTest, PointerRestsAtTheCentreAndTheWheelCountsOnce)
{
    run("_root.onEnterFrame = function() { trace(_root._xmouse + ' ' + _root._ymouse); };"
        "Mouse.addListener({onMouseWheel: function(d) { trace('wheel ' + d); }});");
    movie->advance(1.0f / 60.0f);
    EXPECT_EQ(joined(), "640 360");
    // 39 units either way are less than one step, so no wheel line is expected. The pointer now
    // reads 0 0, although no position was set.
    movie->setMouseWheel(39);
    movie->setMouseWheel(-39);
    movie->advance(1.0f / 60.0f);
    EXPECT_EQ(joined(), "0 0");
    movie->setMousePosition(100, 50);
    // Gives -2, so the fraction is cut toward zero; a step of 40 to 42 units fits both this and
    // the 39 above. The second advance shows that the wheel is used up after one frame.
    movie->setMouseWheel(-85);
    movie->advance(1.0f / 60.0f);
    movie->advance(1.0f / 60.0f);
    EXPECT_EQ(joined(), "wheel -2|100 50|100 50");
}

TEST_F(FlashMenuHostTest, KeysAreSentOncePerChange)
{
    run("Key.addListener({onKeyDown: function() { trace('down ' + Key.getCode()); },"
        " onKeyUp: function() { trace('up ' + Key.getCode()); }});");
    movie->setKeyState(65, true, 1);
    movie->setKeyState(65, true, 1);
    // State is kept per controller, so the same key pressed on controller 0 is a change and is
    // sent again. It is never released, which the check after the reload relies on.
    movie->setKeyState(65, true, 0);
    movie->setKeyState(65, false, 1);
    movie->setKeyState(65, false, 1);
    EXPECT_EQ(joined(), "down 65|down 65|up 65");
    EXPECT_EQ(kz::FlashMenuHost::getControllerIndex(), 1);

    // A reload hands the table to the new movie: a key held across it is not pressed again, and
    // its release arrives once. Keys outside the table reach nobody.
    movie->setKeyState(66, true, 3);
    // Key 256 and, in the next call, controller 4 lie just past the table, so neither may be
    // stored or sent.
    movie->setKeyState(256, true, 0);
    movie->setKeyState(67, true, 4);
    // Called only to discard the lines so far, so that the next check covers the reloaded movie
    // alone.
    joined();
    kz::FlashMovie* reloaded = makeMovie(host, "");
    reloaded->setKeyStates(movie->getKeyStates());
    run("Key.addListener({onKeyDown: function() { trace('down ' + Key.getCode()); },"
        " onKeyUp: function() { trace('up ' + Key.getCode()); }});",
        reloaded);
    reloaded->setKeyState(66, true, 3);
    reloaded->setKeyState(66, false, 3);
    reloaded->setKeyState(66, false, 3);
    EXPECT_EQ(joined(), "up 66");
    // Still held from the press on controller 0 in the old movie, so the table was carried over
    // for every controller, not just the last one used.
    EXPECT_TRUE(reloaded->getKeyStates().isDown(0, 65));
    delete reloaded;
}

TEST_F(FlashMenuHostTest, CallFunctionTakesEveryFormAndPath)
{
    run("function join(a, b, c, d) { return a + '|' + b + '|' + c + '|' + d; }"
        "_root.MenuManager = {execute: {join: join}};");
    const gameswf::as_value one(1), two(2), three(3), four(4);
    const gameswf::as_value list[] = {one, two, three, four};
    EXPECT_EQ(movie->callFunction("join").to_string(), "undefined|undefined|undefined|undefined");
    EXPECT_EQ(movie->callFunction("join", one).to_string(), "1|undefined|undefined|undefined");
    EXPECT_EQ(movie->callFunction("join", one, two).to_string(), "1|2|undefined|undefined");
    EXPECT_EQ(movie->callFunction("MenuManager.execute.join", one, two, three).to_string(), "1|2|3|undefined");
    // A raw array carries no length, so this form takes the count separately.
    EXPECT_EQ(movie->callFunction("join", list, 4).to_string(), "1|2|3|4");
    EXPECT_EQ(movie->callFunction("join", std::vector<gameswf::as_value>{four, three}).to_string(), "4|3|undefined|undefined");
    EXPECT_TRUE(movie->callFunction("MenuManager.execute.missing", one).is_undefined());
    EXPECT_TRUE(movie->callFunction("nothing.at.all").is_undefined());
    // Nothing from the calls may remain in the environment, also after the two whose function was
    // not found.
    EXPECT_EQ(movie->getRoot()->get_environment()->size(), 0);
}

// Counts the mesh-cache clears the movie asks for.
class CountingHandler : public gameswf::test::fake_render_handler {
public:
    int clears = 0;
    void clear_mesh_cache(const gameswf::movie_definition*) override { ++clears; }
};

TEST_F(FlashMenuHostTest, DestructionEmptiesTheMeshCache)
{
    // The test installs its own handler and leaves none behind, which would break whoever had
    // installed one before.
    if (gameswf::get_render_handler() != nullptr)
        GTEST_SKIP() << "a render handler is installed";
    CountingHandler handler;
    gameswf::set_render_handler(&handler);
    // Has to happen while the handler is installed, or the clear would not be counted.
    delete movie;
    movie = nullptr;
    gameswf::set_render_handler(nullptr);
    EXPECT_EQ(handler.clears, 1);
}

} // namespace
