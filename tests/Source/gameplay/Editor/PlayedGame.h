#pragma once

// The whole game run frame by frame on the OpenGL device (PlayedRace without its automated run),
// headless at a size of the test's: frames until a condition holds, the game's own grab of the
// next shown frame as red, green and blue, and the autopilot's riding controls on a scripted pad.

#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/race/tAutoPilotRule.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/tGameBase.h"
#include "Source/tPadStandIn.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzTexture.h"
#include "kz/thread/kzThreadManager.h"
#include "platform/gfx/gfx.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/ObjectOnScreen.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ShownFrameWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

class PlayedGameTest : public testing::Test {
protected:
    // Frames any one step may take before the test gives up on it.
    static constexpr uint32_t kStepFrames = 3000;
    // The pad's stick range over the autopilot rule's lean range.
    static constexpr int32_t kStickScale = 256;

    PlayedGameTest(int32_t width, int32_t height, const char* documents)
        : m_width(width), m_height(height), m_size(width, height), m_documents(documents)
    {
    }

    void SetUp() override
    {
        // The program's tests run on the record device: this one draws.
        gfx::setSettings(gfx::Settings{});
        m_threadManagerBefore = kz::thread::ThreadManager::getInstance() != nullptr;
        std::filesystem::create_directories(m_documents.root() / "run");
        m_race = std::make_unique<PlayedRace>(m_documents.root() / "run", ZV_DATA_PAK);
        ASSERT_TRUE(m_race->start(false));
        // The game's own grab of the frame asked for, blue in each texel's first byte.
        ASSERT_TRUE(m_watch.watch([this](gfx::Texture*) { keepGrab(); }));
    }
    void TearDown() override
    {
        m_watch.stop();
        m_pad.reset();
        m_race->finish();
        m_race.reset();
        // The program's thread manager lives on after it, for the process; the one this test's
        // program made goes with the test, so that a later test making its own does not lose it.
        if (!m_threadManagerBefore)
            kz::thread::ThreadManager::destroyInstance();
        gfx::setSettings(gfx::settingsFromEnvironment());
    }

    static GameBase& game() { return *GameBase::getInstance(); }
    static int32_t gameStateType()
    {
        GameBase* base = GameBase::getInstance();
        return base != nullptr && base->m_pGameState != nullptr ? base->m_pGameState->getTypeId() : -1;
    }
    static const kz::graphics::engine::Camera& mainCamera() { return *game().m_pTrackRenderer->getMainCamera(); }

    // Frames until the condition holds (checked before each); false when the bound or the
    // program's end came first.
    bool runUntil(const std::function<bool()>& done, uint32_t bound = kStepFrames)
    {
        for (uint32_t frame = 0; frame < bound; ++frame) {
            if (done())
                return true;
            if (!m_race->runFrame())
                return false;
        }
        return done();
    }
    void runFrames(uint32_t count)
    {
        for (uint32_t frame = 0; frame < count && m_race->runFrame(); ++frame) {}
    }
    // The next shown frame as the game grabs it (red, green, blue).
    bool grab(std::vector<uint8_t>& rgb)
    {
        m_wanted = &rgb;
        game().requestScreenshot();
        if (!runUntil([this] { return m_wanted == nullptr; }, 60))
            return false;
        return rgb.size() == size_t(m_width) * size_t(m_height) * 3;
    }
    // One frame's riding controls from the autopilot rule on the scripted pad 0 (in place once
    // installPad has run).
    void ride(Track& track, Bike& bike)
    {
        const AutoPilotRule::Controls controls = m_pilot.decide(track, bike);
        platform::pad::PadState state;
        state.rightTrigger = static_cast<uint8_t>(std::clamp(controls.throttle, 0, 255));
        state.thumbLX = static_cast<int16_t>(std::clamp(controls.leanX * kStickScale, -32768, 32767));
        state.buttons = controls.respawn ? platform::pad::button::B : 0;
        m_pad->setState(state);
    }
    // The scripted pad 0 in place of a missing one; false when it could not be put there.
    bool installPad() { return m_pad->installWhenMissing(); }

    const int32_t m_width;
    const int32_t m_height;
    std::unique_ptr<PlayedRace> m_race;

private:
    void keepGrab()
    {
        if (m_wanted == nullptr)
            return;
        kz::graphics::Texture* scene = game().takeScreenshot();
        if (scene == nullptr)
            return;
        *m_wanted = grabbedRgb(*scene, m_width, m_height);
        scene->release();
        m_wanted = nullptr;
    }

    const HeadlessSize m_size;
    DocumentsOverride m_documents;
    bool m_threadManagerBefore = false;
    ShownFrameWatch m_watch;
    std::vector<uint8_t>* m_wanted = nullptr;
    std::unique_ptr<PadStandIn> m_pad = std::make_unique<PadStandIn>();
    AutoPilotRule m_pilot;
};

} // namespace zvtest
