#pragma once

// The local player of a run ridden by a recorded run: the bundled record, read with the automated
// run's reader into the game's input recorder, played back in the local player's place one race
// tick at a time, its words fed to the player's bike through the track's input call. The player's
// input user is a scripted pad 0 lying still, as on a machine without pads. A test's track has no
// physics world, so the ride along lane 0 is kinematic: each tick the rider moves by that tick's
// share of the record's throttle, covering the ridden length over the record, and the movement
// recorder samples it and notes the checkpoints it passes, as the race does.

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/replay/tPlaybackListener.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tDemoRun.h"
#include "Source/tGameBase.h"
#include "kz/event/kzEventManager.h"
#include "kz/file/kzFileManager.h"
#include "kz/input/kzXboxEventProvider.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"
#include "platform/window/winMessages.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

class RecordRide : public IPlaybackListener {
public:
    // The record the automated run plays, as the pack's build writes it.
    static constexpr const char* kRecordPath = "replays/track1.rep";

    // The game's input recorder is this ride's while it lives; pad 0 is scripted.
    explicit RecordRide(GameBase& game) : m_game(game)
    {
        m_previousPads = platform::pad::setPadSource(&m_pads);
        kz::event::resetXboxPads();
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
        m_events.addProvider(new kz::event::XboxEventProvider());
        m_pads.setState(0, platform::pad::PadState());
        kz::event::setPollAllXboxPads(true);
        m_events.update();
        m_recorder = std::make_unique<UserInputRecorder>(0, &m_events);
        m_recorder->addPlaybackListener(*this);
        m_previousRecorder = m_game.m_pUserInputRecorder;
        m_game.m_pUserInputRecorder = m_recorder.get();
    }
    ~RecordRide() override
    {
        m_game.m_pUserInputRecorder = m_previousRecorder;
        m_recorder->removePlaybackListener(*this);
        m_recorder.reset();
        m_events.deleteProviders();
        platform::pad::setPadSource(m_previousPads);
        kz::event::resetXboxPads();
    }
    RecordRide(const RecordRide&) = delete;
    RecordRide& operator=(const RecordRide&) = delete;

    // The bundled record copied into the working directory (the game's file manager reads there)
    // and read with the automated run's reader; false with the reason.
    bool load(std::string& reason)
    {
        namespace fs = std::filesystem;
        const fs::path record = fs::path(ZV_DATA_PAK).parent_path() / "generated" / kRecordPath;
        std::error_code error;
        fs::create_directories(fs::path(kRecordPath).parent_path(), error);
        fs::copy_file(record, kRecordPath, fs::copy_options::overwrite_existing, error);
        if (error || kz::file::g_fileManager == nullptr) {
            reason = "the record " + record.string() + " is not there";
            return false;
        }
        char text[160] = {};
        LogCapture quiet;
        const bool read =
            DemoRun::readRecord(*kz::file::g_fileManager, kz::String(kRecordPath), *m_recorder, text, sizeof(text));
        reason = text;
        return read && m_recorder->getRecordLength() > 0;
    }

    // The run from race tick 0: the local bike numbered 0 (on controller 0) ridden by the record
    // along `length` of lane 0, the movement recorder sampling it and noting the checkpoint at each
    // of `gates` (in order, the last the finish). Ends at the finish or the record's end; the race
    // ticks ridden.
    int32_t ride(Track& track, BikeMovementRecorder& movement, float length, const std::vector<float>& gates)
    {
        LogCapture quiet;
        const int32_t ticks = m_recorder->getRecordLength();
        int64_t throttleTotal = 0;
        for (int32_t t = 0; t < ticks; ++t)
            throttleTotal += throttleOf(m_recorder->getTickWord(t));
        TrackTestAccess::allowBikeInput(track);
        TrackTestAccess::setRaceTicks(track, 0);
        movement.start(track);
        BikeMovementRecorder::BikeRecordChannel& channel = movement.getChannel(0);
        channel.begin(0, 0.0f);
        m_fed = 0;
        m_throttleSoFar = 0;
        m_recorder->startPlayback();
        size_t next = 0;
        int32_t tick = 0;
        // A track without the recorded bike plays back nothing: the record's length bounds the ride.
        while (m_recorder->isPlayingBack() && next < gates.size() && tick <= ticks) {
            m_recorder->tick();
            if (!m_recorder->isPlayingBack())
                break;
            const float at = throttleTotal > 0
                                 ? length * static_cast<float>(m_throttleSoFar) / static_cast<float>(throttleTotal)
                                 : 0.0f;
            channel.addSample(at, 0.1f * static_cast<float>(m_leanX));
            while (next < gates.size() && at >= gates[next])
                movement.passedCheckpoint(0, static_cast<int32_t>(++next));
            TrackTestAccess::setRaceTicks(track, static_cast<uint32_t>(++tick));
        }
        movement.stop();
        return tick;
    }

    // The ticks of playback whose input reached the listeners (the bike's input call gets the same).
    int32_t fedTicks() const { return m_fed; }
    UserInputRecorder& recorder() { return *m_recorder; }

    void onPlaybackStarted() override {}
    void onPlaybackFinished() override {}
    void onPlaybackInput(int32_t throttle, int32_t, int32_t leanX, int32_t, int32_t, int32_t) override
    {
        ++m_fed;
        m_throttleSoFar += throttle;
        m_leanX = leanX;
    }

private:
    static int32_t throttleOf(uint32_t word)
    {
        UserInputRecorder::Levels levels;
        uint16_t held = 0;
        UserInputRecorder::unpackTickWord(word, levels, held);
        return levels.throttle;
    }

    GameBase& m_game;
    platform::pad::ScriptedPadSource m_pads;
    platform::pad::PadSource* m_previousPads = nullptr;
    kz::event::EventManager m_events;
    std::unique_ptr<UserInputRecorder> m_recorder;
    UserInputRecorder* m_previousRecorder = nullptr;
    int32_t m_fed = 0;
    int64_t m_throttleSoFar = 0;
    int32_t m_leanX = 0;
};

} // namespace zvtest
