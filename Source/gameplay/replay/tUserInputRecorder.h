#pragma once

#include "Source/gameplay/bike/tBikeGear.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/event/kzEventListener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class IPlaybackListener;
class Track;

namespace kz::event {
class EventOperator;
}

// The only road by which the riding controls reach the bikes during a race. Once per race tick it
// reads every input user's riding controls, reduces them to a few levels and button bits and
// hands them to the track. While recording, the recorded player's reduced input is kept as one
// word per tick; in playback those words replace that player's live controls. At the end of a run
// the words are run-length coded behind a small header and LZMA-compressed into at most 8192
// bytes: the replay stored with user tracks, uploaded and downloaded.
//
// The track and the bike catalogue are the game object's; the controls come from the program's
// game control mapper. tick runs on the Logic thread; starts, stops and decompression between
// ticks on the main thread; suppressButtons on the Menu thread. No lock.
class UserInputRecorder : public kz::event::EventListener {
public:
    enum Mode : int32_t { ModeIdle = 0, ModeRecording = 1, ModePlayback = 2 };

    // 31 minutes at 60 ticks a second.
    static constexpr int32_t kMaxTicks = 111600;
    static constexpr int32_t kScratchSize = 111600;
    static constexpr int32_t kCompressedCapacity = 8192;
    // The record layout written, and the oldest one read back.
    static constexpr int32_t kRecordVersion = 260;
    static constexpr int32_t kOldestVersion = 259;
    // The fixed fields behind the header: bike type id, gear record, record length.
    static constexpr int32_t kGearSize = 198;
    static constexpr int32_t kFixedFieldsSize = 4 + kGearSize + 4;
    static constexpr int32_t kRunPairSize = 5;
    static constexpr int32_t kLongestRun = 255;
    // Event kind the recorder listens to: the input users changed.
    static constexpr uint32_t kInputUsersChangedEvent = 4;
    // Device class of the input users the recorder reads.
    static constexpr uint32_t kInputUserClass = 6;
    static constexpr int32_t kControllerCount = 4;

    // Riding button word: a bit per riding control of the game control mapper.
    static constexpr uint16_t kButtonLeanLeft = 0x0004;  // control 22
    static constexpr uint16_t kButtonLeanRight = 0x0008; // control 23
    static constexpr uint16_t kButtonLeanBack = 0x0001;  // control 24
    static constexpr uint16_t kButtonLeanFore = 0x0002;  // control 25
    static constexpr uint16_t kButtonThrottle = 0x1000;  // control 7
    static constexpr uint16_t kButtonBrake = 0x4000;     // control 5
    static constexpr uint16_t kButtonBailOut = 0x8000;   // control 4
    static constexpr uint16_t kButtonRespawn = 0x2000;   // control 6
    static constexpr uint16_t kButtonRestart = 0x0020;   // control 8
    // The six buttons a replay keeps.
    static constexpr uint16_t kRecordedButtons = 0x8000 | 0x2000 | 0x0080 | 0x0100 | 0x0200 | 0x0040;
    // The buttons counted as held after every start, so that holding them then is no press.
    static constexpr uint16_t kHeldAtStart = 0xA000;
    // Dead zones of the two sticks.
    static constexpr int32_t kLeanDeadZone = 30;
    static constexpr int32_t kLookDeadZone = 33;

    // One tick's input reduced to levels: throttle 0..7, brake 0..3, stick levels -3..3.
    struct Levels {
        int32_t throttle = 0;
        int32_t brake = 0;
        int32_t leanX = 0;
        int32_t leanY = 0;
        int32_t lookX = 0;
        int32_t lookY = 0;
        bool operator==(const Levels& other) const = default;
    };

    // The riding controls of one user as the control mapper gives them (controls 0..25).
    using ControlSource = std::function<int32_t(uint32_t control)>;
    static constexpr uint32_t kRidingControlCount = 26;

    // ---- Reduction (pure) ----

    // The button word of the riding controls: a bit set where the control's value is non-zero.
    static uint16_t buttonWord(const ControlSource& controls);
    // Throttle level from the low byte of control 21; button 0x1000 forces 7.
    static int32_t throttleLevel(int32_t value, uint16_t buttons);
    // Brake level from the low byte of control 20; button 0x4000 forces 3.
    static int32_t brakeLevel(int32_t value, uint16_t buttons);
    // A stick's two components (already divided by 256) to levels: onto the circle of radius 127,
    // raised to at least -127, the dead zone, then / 32.
    static void stickLevels(int32_t x, int32_t y, int32_t deadZone, int32_t& levelX, int32_t& levelY);
    // The lean stick's components from controls 16 and 17 with the lean buttons' overrides.
    static void leanStick(int32_t control16, int32_t control17, uint16_t buttons, int32_t& x, int32_t& y);
    // Every level of one tick from the controls and their button word.
    static Levels reduceControls(const ControlSource& controls, uint16_t buttons);

    // The tick word of the levels and the held buttons, and back (only the six recorded buttons).
    static uint32_t packTickWord(const Levels& levels, uint16_t held);
    static void unpackTickWord(uint32_t word, Levels& levels, uint16_t& held);

    // ---- Life ----

    // Registers with the event manager for the input users' changes; with no operator given, the
    // program's event manager (service 11).
    explicit UserInputRecorder(int32_t recordedBikeNumber, kz::event::EventOperator* events = nullptr);
    ~UserInputRecorder() override;
    UserInputRecorder(const UserInputRecorder&) = delete;
    UserInputRecorder& operator=(const UserInputRecorder&) = delete;

    bool onEvent(const kz::event::Event& event) override;
    // The event manager's devices of the input-user class, one per controller index.
    void refreshInputUsers();

    void startRecording();
    void startPlayback();
    void clear();
    // One race tick: playback or live input per user, recording, edges, and the track's input call.
    void tick();
    // Ends the recording at the track's current tick and compresses it.
    void finishRecording();

    // The record of m_recordLength words into m_compressed. False, with m_compressedSize 0 and an
    // error line, when it does not fit; the tick words stay.
    bool compressRecord();
    // m_compressed (m_compressedSize bytes) into the tick words. False, with both sizes 0 and no
    // tick word changed, for a record that does not decompress or parse.
    bool decompressRecord();
    // The parse step alone over `size` record bytes in m_scratch: the same checks and outcome as
    // decompressRecord after its decompression.
    bool parseRecord(int32_t size);
    // The record in m_scratch applied to the track's first local bike: bike type, gear, the
    // multiplayer kind and the tick adjustments. False for a bike type the catalogue lacks or an
    // adjustment outside 0..111600.
    bool setupReplayVariables();
    // The bike type id the record in m_scratch was ridden with; -1 for a record too short for it.
    int32_t getRecordBikeId() const;

    void addTickAdjustment(int32_t tick, int32_t ticks);
    int32_t getTickAdjustment(int32_t tick) const;
    // Unless in playback: the mask joins the suppressed buttons of the active user's controller.
    void suppressButtons(uint16_t mask);
    void addPlaybackListener(IPlaybackListener& listener);
    void removePlaybackListener(IPlaybackListener& listener);

    // ---- State ----

    int32_t getMode() const { return m_mode; }
    bool isRecording() const { return m_mode == ModeRecording; }
    bool isPlayingBack() const { return m_mode == ModePlayback; }
    int32_t getRecordLength() const { return m_recordLength; }
    int32_t getMultiplayerKind() const { return m_multiplayerKind; }
    int32_t getRecordedBikeNumber() const { return m_recordedBikeNumber; }
    void setRecordedBikeNumber(int32_t number) { m_recordedBikeNumber = number; }
    uint32_t getTickWord(int32_t tick) const { return tick >= 0 && tick < kMaxTicks ? m_ticks[tick] : 0; }
    const kz::HashMap<int32_t, int32_t>& getTickAdjustments() const { return m_tickAdjustments; }
    int32_t getInputUserCount() const { return m_inputUsers.getCount(); }
    int32_t getInputUserController(int32_t index) const { return m_inputUsers[index].controller; }

    // The compressed record: the buffer loaders fill, and its valid bytes.
    uint8_t* getCompressed() { return m_compressed.get(); }
    const uint8_t* getCompressed() const { return m_compressed.get(); }
    int32_t getCompressedSize() const { return m_compressedSize; }
    void setCompressedSize(int32_t size) { m_compressedSize = size; }
    // The uncompressed record, and the bytes the last compressRecord wrote into it.
    uint8_t* getScratch() { return m_scratch.get(); }
    const uint8_t* getScratch() const { return m_scratch.get(); }
    int32_t getScratchSize() const { return m_scratchUsed; }

protected:
    // The tick words, writable for tests and tools that build a record by hand.
    uint32_t* ticks() { return m_ticks.get(); }
    void setRecordLength(int32_t length) { m_recordLength = length; }
    // The track's input call for one controller's tick: held and pressed buttons and the levels
    // as the bike's input values.
    virtual void feed(Track& track, int32_t controller, uint16_t held, uint16_t pressed, const Levels& levels);

private:
    struct InputUser {
        int32_t controller;
    };
    // What the record in m_scratch says before its tick words: its multiplayer kind, the tick
    // adjustments, the bike type and its gear.
    struct RecordHead {
        int32_t kind = 0;
        std::vector<std::pair<int32_t, int32_t>> adjustments;
        int32_t bikeId = 0;
        BikeGear gear;
    };

    void resetButtons();
    Track* track() const;
    int32_t currentTick(const Track& track) const;
    int32_t recordedController(const Track& track) const;
    void readLiveInput(int32_t controller, uint16_t& buttons, Levels& levels) const;
    bool refuseRecord(const char* reason);
    // False, with an error line, for a record too short for its head or with an adjustment
    // outside 0..111600.
    bool readRecordHead(RecordHead& head) const;

    int32_t m_mode = ModeIdle;
    std::unique_ptr<uint32_t[]> m_ticks;
    std::unique_ptr<uint8_t[]> m_compressed;
    std::unique_ptr<uint8_t[]> m_scratch;
    uint16_t m_previousButtons[kControllerCount] = {};
    uint16_t m_suppressedButtons[kControllerCount] = {};
    kz::HashMap<int32_t, int32_t> m_tickAdjustments;
    int32_t m_recordLength = 0;
    int32_t m_compressedSize = 0;
    int32_t m_scratchUsed = 0;
    kz::DynamicArray<InputUser> m_inputUsers;
    int32_t m_recordedBikeNumber = 0;
    int32_t m_multiplayerKind = 0;
    kz::List<IPlaybackListener*> m_playbackListeners;
    kz::event::EventOperator* m_events = nullptr;
};
