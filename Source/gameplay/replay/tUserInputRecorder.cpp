/*
 * Turns riding controls into coarse levels and button bits each race tick, feeds them to the
 * track, and can store or replay one player's stream. tick drives this: it takes live controls or,
 * in playback, the stored word for the current tick, and writes words while recording.
 * finishRecording packs the words into a compressed record. For a loaded record decompressRecord
 * has to run before setupReplayVariables, which reads bike, gear and adjustments from the scratch
 * buffer. Compression and decompression share that buffer, so each overwrites what the other left
 * there.
 */
#include "Source/gameplay/replay/tUserInputRecorder.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeControls.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/replay/tPlaybackListener.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The riding button word: each bit and the riding control that sets it.
struct ButtonControl {
    uint16_t bit;
    uint32_t control;
};
// Bits 0x0400 and 0x0800 have no control, so buttonWord never sets them.
constexpr ButtonControl kButtonControls[] = {
    {0x0001, 24}, {0x0002, 25}, {0x0004, 22}, {0x0008, 23}, {0x0010, 9},  {0x0020, 8},  {0x0040, 14},
    {0x0080, 15}, {0x0100, 10}, {0x0200, 11}, {0x1000, 7},  {0x2000, 6},  {0x4000, 5},  {0x8000, 4},
};

// The analog riding controls.
constexpr uint32_t kControlLeanX = 16;
constexpr uint32_t kControlLeanY = 17;
constexpr uint32_t kControlLookX = 18;
constexpr uint32_t kControlLookY = 19;
constexpr uint32_t kControlBrake = 20;
constexpr uint32_t kControlThrottle = 21;

// The tick word's single-bit fields: its bit and the button it holds.
struct WordButton {
    uint32_t shift;
    uint16_t button;
};
constexpr WordButton kWordButtons[] = {
    {11, 0x8000}, {12, 0x2000}, {21, 0x0080}, {22, 0x0100}, {23, 0x0200}, {24, 0x0040},
};

// LZMA parameters of the record: level and hint when compressing, hint when decompressing.
constexpr int kCompressLevel = 255;
constexpr int kCompressHint = 127;
constexpr int kDecompressHint = 127;

constexpr int32_t kStickRadius = 127;
constexpr int32_t kLevelStep = 32;

uint32_t field(int32_t level, uint32_t shift)
{
    // Levels -3 to 3 are stored as 0 to 6 and need three bits. Nothing masks the result, so a
    // level outside the range would spill into the neighbouring field.
    return static_cast<uint32_t>(level + 3) << shift;
}

int32_t fieldLevel(uint32_t word, uint32_t shift)
{
    return static_cast<int32_t>((word >> shift) & 7u) - 3;
}

// The signed byte the track receives for a level, widened again.
int32_t levelByte(int32_t level, int32_t step)
{
    // Level -2 with step 32 is -64, which passes through the unsigned byte as 192 and comes back
    // as -64.
    return static_cast<int8_t>(static_cast<uint8_t>(level * step));
}

} // namespace

// ---- Reduction ----

uint16_t UserInputRecorder::buttonWord(const ControlSource& controls)
{
    uint16_t buttons = 0;
    for (const ButtonControl& entry : kButtonControls)
        if (controls(entry.control) != 0)
            buttons |= entry.bit;
    return buttons;
}

int32_t UserInputRecorder::throttleLevel(int32_t value, uint16_t buttons)
{
    if ((buttons & kButtonThrottle) != 0)
        return 7;
    // The bounds fall, so the first one exceeded decides: 200 fails 250, 235 and 210, passes 180
    // at i = 3 and returns 4. A value of exactly 30 still returns 0.
    static constexpr int32_t kAbove[] = {250, 235, 210, 180, 140, 90, 30};
    const int32_t v = value & 0xFF;
    for (int32_t i = 0; i < 7; ++i)
        if (v > kAbove[i])
            return 7 - i;
    return 0;
}

int32_t UserInputRecorder::brakeLevel(int32_t value, uint16_t buttons)
{
    if ((buttons & kButtonBrake) != 0)
        return 3;
    // 160 passes the second bound and gives 3 - 1 = 2, while exactly 150 only passes the last one
    // and gives 1.
    static constexpr int32_t kAbove[] = {250, 150, 30};
    const int32_t v = value & 0xFF;
    for (int32_t i = 0; i < 3; ++i)
        if (v > kAbove[i])
            return 3 - i;
    return 0;
}

void UserInputRecorder::stickLevels(int32_t x, int32_t y, int32_t deadZone, int32_t& levelX, int32_t& levelY)
{
    // The sum is formed in 64 bits so that large components cannot overflow before they are scaled
    // down.
    const int64_t squared = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
    if (squared > static_cast<int64_t>(kStickRadius) * kStickRadius) {
        // One factor for both axes keeps the stick's direction: (127, 127) is about 179.6 long,
        // shrinks to (89, 89) and ends as level 2 on each axis.
        const double scale = kStickRadius / std::sqrt(static_cast<double>(squared));
        x = static_cast<int32_t>(x * scale);
        y = static_cast<int32_t>(y * scale);
    }
    int32_t* const levels[2] = {&levelX, &levelY};
    const int32_t values[2] = {x, y};
    for (int32_t i = 0; i < 2; ++i) {
        // The zone's limits are exclusive: with a zone of 33, 32 becomes 0 although 32 / 32 is 1,
        // and 33 gives level 1. The division truncates toward zero, so 127 gives 3 and -127 gives
        // -3.
        int32_t v = std::max(values[i], -kStickRadius);
        if (v > -deadZone && v < deadZone)
            v = 0;
        *levels[i] = v / kLevelStep;
    }
}

void UserInputRecorder::leanStick(int32_t control16, int32_t control17, uint16_t buttons, int32_t& x, int32_t& y)
{
    // A 16-bit stick value lands in -128 to 127 here; stickLevels brings -128 back onto the
    // circle.
    x = control16 / 256;
    y = control17 / 256;
    // A held button replaces the analog value of its axis. The later test wins when opposite
    // buttons are held: left with right gives right, back with fore gives fore.
    if ((buttons & kButtonLeanLeft) != 0)
        x = -kStickRadius;
    if ((buttons & kButtonLeanRight) != 0)
        x = kStickRadius;
    if ((buttons & kButtonLeanBack) != 0)
        y = kStickRadius;
    if ((buttons & kButtonLeanFore) != 0)
        y = -kStickRadius;
}

// The button word must come from the same controls, because held buttons override the analog
// throttle, brake and lean. The look stick has no such override.
UserInputRecorder::Levels UserInputRecorder::reduceControls(const ControlSource& controls, uint16_t buttons)
{
    Levels levels;
    levels.throttle = throttleLevel(controls(kControlThrottle), buttons);
    levels.brake = brakeLevel(controls(kControlBrake), buttons);
    int32_t x = 0;
    int32_t y = 0;
    leanStick(controls(kControlLeanX), controls(kControlLeanY), buttons, x, y);
    stickLevels(x, y, kLeanDeadZone, levels.leanX, levels.leanY);
    stickLevels(controls(kControlLookX) / 256, controls(kControlLookY) / 256, kLookDeadZone, levels.lookX, levels.lookY);
    return levels;
}

uint32_t UserInputRecorder::packTickWord(const Levels& levels, uint16_t held)
{
    // Layout: lean in bits 0 to 5, throttle in 6 to 8, brake in 9 and 10, look in 15 to 20, and
    // the six buttons at the shifts of kWordButtons. Input at rest is not zero, since each stick
    // field then holds 3: the word is 884763.
    uint32_t word = field(levels.leanX, 0) | field(levels.leanY, 3) |
                    (static_cast<uint32_t>(levels.throttle & 7) << 6) | (static_cast<uint32_t>(levels.brake & 3) << 9) |
                    field(levels.lookX, 15) | field(levels.lookY, 18);
    for (const WordButton& entry : kWordButtons)
        if ((held & entry.button) != 0)
            word |= 1u << entry.shift;
    return word;
}

void UserInputRecorder::unpackTickWord(uint32_t word, Levels& levels, uint16_t& held)
{
    // Because of the bias of 3, a zero word decodes to -3 on all four stick axes and not to sticks
    // at rest.
    levels.leanX = fieldLevel(word, 0);
    levels.leanY = fieldLevel(word, 3);
    levels.throttle = static_cast<int32_t>((word >> 6) & 7u);
    levels.brake = static_cast<int32_t>((word >> 9) & 3u);
    levels.lookX = fieldLevel(word, 15);
    levels.lookY = fieldLevel(word, 18);
    // Only the buttons of kWordButtons come back. Throttle, brake and lean buttons survive a
    // recording through the levels they forced.
    held = 0;
    for (const WordButton& entry : kWordButtons)
        if ((word >> entry.shift) & 1u)
            held |= entry.button;
}

// ---- Life ----

UserInputRecorder::UserInputRecorder(int32_t recordedBikeNumber, kz::event::EventOperator* events)
    : m_ticks(new uint32_t[kMaxTicks]()), m_compressed(new uint8_t[kCompressedCapacity]()),
      m_scratch(new uint8_t[kScratchSize]()), m_inputUsers(2), m_recordedBikeNumber(recordedBikeNumber),
      m_events(events)
{
    // The operator is kept as a raw pointer and used again in the destructor, so it has to outlive
    // the recorder. If the lookup finds none either, no listener is registered and
    // refreshInputUsers leaves the user list empty.
    if (m_events == nullptr)
        m_events = kz::getService<kz::event::EventManager>();
    resetButtons();
    if (m_events != nullptr)
        m_events->addListener(this, kInputUsersChangedEvent);
}

UserInputRecorder::~UserInputRecorder()
{
    if (m_events != nullptr)
        m_events->removeListener(this);
}

bool UserInputRecorder::onEvent(const kz::event::Event& event)
{
    (void)event;
    // The event's content is not needed, because the list is rebuilt from the current devices.
    refreshInputUsers();
    return false;
}

void UserInputRecorder::refreshInputUsers()
{
    // Emptied before the check below, so without an event manager no stale users remain for tick
    // to serve.
    m_inputUsers.truncate(0);
    if (m_events == nullptr)
        return;
    for (const kz::event::DeviceInfo* device : m_events->getDevices()) {
        if (device == nullptr || device->getClass() != kInputUserClass)
            continue;
        const uint32_t controller = device->getUser();
        // The index later selects an entry in the per-controller button arrays, which have
        // kControllerCount elements, so a larger one must not enter the list.
        if (controller >= static_cast<uint32_t>(kControllerCount))
            continue;
        // Two devices of one player are one input user: the player's bike gets one input a tick.
        const bool known = std::any_of(m_inputUsers.begin(), m_inputUsers.end(), [controller](const InputUser& user) {
            return user.controller == static_cast<int32_t>(controller);
        });
        if (!known)
            m_inputUsers.pushBack(InputUser{static_cast<int32_t>(controller)});
    }
}

void UserInputRecorder::resetButtons()
{
    for (int32_t i = 0; i < kControllerCount; ++i) {
        // A bit marked here without its button being down lasts one tick, since tick then stores
        // the real word and the next press counts. Buttons outside the mask do report a press when
        // held at the start.
        m_previousButtons[i] = kHeldAtStart;
        m_suppressedButtons[i] = 0;
    }
}

Track* UserInputRecorder::track() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

void UserInputRecorder::startRecording()
{
    // Pairs left from an earlier run would otherwise be written into the new record's header.
    m_tickAdjustments.clear();
    const Track* current = track();
    m_multiplayerKind = current != nullptr ? static_cast<int32_t>(current->getGameType()) : 0;
    // The old tick words stay in the buffer and are overwritten as the race advances;
    // finishRecording sets the new length.
    m_recordLength = 0;
    resetButtons();
    m_mode = ModeRecording;
    refreshInputUsers();
    KZ_LOG_INFO("Start record!!\n");
}

void UserInputRecorder::startPlayback()
{
    // Tick words and record length must already be in place, from decompressRecord or a finished
    // recording. With length 0, the first tick that reaches the recorded player ends the playback.
    resetButtons();
    m_mode = ModePlayback;
    refreshInputUsers();
    KZ_LOG_INFO("Start playback!!\n");
    // The loop runs over a copy, so a listener may add or remove listeners from inside the
    // callback. One removed during the loop is still called this round and must still exist.
    const kz::List<IPlaybackListener*> listeners(m_playbackListeners);
    for (IPlaybackListener* listener : listeners)
        listener->onPlaybackStarted();
}

void UserInputRecorder::clear()
{
    // Length 0 is what marks the recording as empty: tick words, compressed bytes and tick
    // adjustments are not touched.
    m_recordLength = 0;
    resetButtons();
    m_mode = ModeIdle;
    refreshInputUsers();
}

// ---- The race tick ----

int32_t UserInputRecorder::currentTick(const Track& track) const
{
    // Once the race clock passes the all-finished tick the result stays fixed, so a recording that
    // goes on rewrites the same word. The clamp keeps the result usable as an array index, never
    // negative.
    const int64_t ticks = std::min<int64_t>(track.getRaceTicks(), track.getAllFinishedTick());
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, INT32_MAX));
}

int32_t UserInputRecorder::recordedController(const Track& track) const
{
    // The recorded player is known by bike number, so the controller is found by going from
    // controller to slot to local bike. A result of -1 matches no input user: nothing is recorded
    // or played back in that tick.
    for (int32_t controller = 0; controller < kControllerCount; ++controller) {
        const int32_t slot = track.getControllerSlot(controller);
        const Bike* bike = slot >= 0 ? track.getLocalBike(static_cast<uint32_t>(slot)) : nullptr;
        if (bike != nullptr && bike->getBikeNumber() == static_cast<uint32_t>(m_recordedBikeNumber))
            return controller;
    }
    return -1;
}

void UserInputRecorder::readLiveInput(int32_t controller, uint16_t& buttons, Levels& levels) const
{
    const kz::controls::GameControlMapper* mapper = kz::controls::GameControlMapper::getGlobal();
    // Without a mapper each control reads 0, which reduces to no buttons, no throttle or brake and
    // both sticks at rest.
    const ControlSource controls = [mapper, controller](uint32_t control) {
        return mapper != nullptr ? mapper->getValue(static_cast<uint32_t>(controller), control) : 0;
    };
    buttons = buttonWord(controls);
    levels = reduceControls(controls, buttons);
}

void UserInputRecorder::tick()
{
    Track* current = track();
    if (current == nullptr)
        return;
    const int32_t now = currentTick(*current);
    const int32_t recorded = recordedController(*current);
    for (int32_t u = 0; u < m_inputUsers.getCount(); ++u) {
        const int32_t i = m_inputUsers[u].controller;
        uint16_t buttons = 0;
        Levels levels;
        // 1. Playback source.
        if (m_mode == ModePlayback && i == recorded) {
            // A record of 100 words plays ticks 0 to 99 and ends at tick 100. The mode turns idle
            // before the listeners are told, so a callback may start a new recording or playback
            // without it being undone here. The return leaves the remaining users without input
            // for this tick.
            if (now >= m_recordLength) {
                m_mode = ModeIdle;
                const kz::List<IPlaybackListener*> listeners(m_playbackListeners);
                for (IPlaybackListener* listener : listeners)
                    listener->onPlaybackFinished();
                return;
            }
            // No suppression applies to these buttons: startPlayback cleared the masks and
            // suppressButtons adds nothing during playback.
            unpackTickWord(m_ticks[now], levels, buttons);
            const kz::List<IPlaybackListener*> listeners(m_playbackListeners);
            for (IPlaybackListener* listener : listeners)
                listener->onPlaybackInput(levels.throttle, levels.brake, levels.leanX, levels.leanY,
                                          (buttons & kButtonBailOut) != 0 ? 1 : 0,
                                          (buttons & kButtonRespawn) != 0 ? 1 : 0);
        } else {
            // 2. Live source; a suppressed button stays so until it is released.
            readLiveInput(i, buttons, levels);
            // A bit drops out as soon as its button reads as up: mask 0x2020 with only 0x0020
            // still down becomes 0x0020.
            m_suppressedButtons[i] &= buttons;
        }
        // Suppression removes button bits from the record and the feed alike. The levels were
        // computed before it and are not changed by it.
        const uint16_t held = static_cast<uint16_t>(buttons & ~m_suppressedButtons[i]);
        // 3. Recording.
        if (m_mode == ModeRecording && i == recorded && now < kMaxTicks)
            m_ticks[now] = packTickWord(levels, held);
        // 4. Edges.
        const uint16_t pressed = static_cast<uint16_t>(buttons & (buttons ^ m_previousButtons[i]) & ~m_suppressedButtons[i]);
        // The unmasked word is kept for the next comparison. With 0x0020 down before and 0x0060
        // now, only 0x0040 counts as pressed; without this update a held button would report a
        // press on each tick.
        m_previousButtons[i] = buttons;
        // 5. Feed: in mode 0 the bikes get no riding input.
        if (m_mode != ModeIdle)
            feed(*current, i, held, pressed, levels);
    }
}

void UserInputRecorder::feed(Track& track, int32_t controller, uint16_t held, uint16_t pressed, const Levels& levels)
{
    BikeControls controls;
    controls.controller = controller;
    controls.held = held;
    controls.pressed = pressed;
    // The top levels give 7 * 32 = 224 and 3 * 64 = 192, both within a byte. Live input takes this
    // same path through the levels, so a replay hands the bike the same throttle, brake and stick
    // values as the recorded run.
    controls.throttle = static_cast<uint8_t>(levels.throttle * 32);
    controls.brake = static_cast<uint8_t>(levels.brake * 64);
    controls.leanX = levelByte(levels.leanX, kLevelStep);
    controls.leanY = levelByte(levels.leanY, kLevelStep);
    controls.lookX = levelByte(levels.lookX, kLevelStep);
    controls.lookY = levelByte(levels.lookY, kLevelStep);
    track.feedControllerInput(controller, controls);
}

void UserInputRecorder::finishRecording()
{
    const Track* current = track();
    m_multiplayerKind = current != nullptr ? static_cast<int32_t>(current->getGameType()) : 0;
    // The current tick serves as the count: at tick 600 the words 0 to 599 belong to the record.
    // Without a track the length is 0 and the record holds no runs.
    m_recordLength = current != nullptr ? std::min(currentTick(*current), kMaxTicks - 1) : 0;
    m_mode = ModeIdle;
    compressRecord();
}

// ---- Records ----

bool UserInputRecorder::compressRecord()
{
    const int32_t length = std::clamp(m_recordLength, 0, kMaxTicks);
    // The writer's ok() is tested in the run loop and again before compression, so a record that
    // outgrows the scratch never reaches the compressor.
    kz::ByteWriter out(m_scratch.get(), kScratchSize, kz::ByteOrder::Little);
    // 1. The header with the tick adjustments.
    const int32_t pairs = m_tickAdjustments.getCount();
    // parseRecord and readRecordHead rely on this field order: version, kind, pair count, pairs,
    // bike id, gear, length, runs. A change here has to be made in both.
    out.i32(kRecordVersion).i32(m_multiplayerKind).i32(pairs);
    for (auto it = m_tickAdjustments.begin(); it.isValid(); it.next())
        out.i32(it.getKey()).i32(it.getValue());
    // Three 4-byte fields and 8 bytes per pair: two adjustments make 12 + 16 = 28 bytes.
    const int32_t header = 12 + 8 * pairs;
    KZ_LOG_INFO("comp headersize %d\n", header);
    // 2. The recorded bike and its gear.
    // The profile's gear for the recorded bike's type; without a profile the bike's own record.
    const Track* current = track();
    const Bike* bike = current != nullptr ? current->getLocalBike(0) : nullptr;
    const int32_t bikeId = bike != nullptr ? bike->getBikeId() : 0;
    // With no bike, id 0 and a default gear are written, so the later fields keep their offsets.
    BikeGear gear = bike != nullptr ? bike->getBikeGear() : BikeGear();
    if (const UserGearHandler* section = PlayerProfileData::gameGear())
        section->getGearSetup(gear, bikeId);
    out.i32(bikeId);
    gear.write(out);
    KZ_LOG_INFO("gear size = %d\n", kGearSize);
    out.i32(length);
    KZ_LOG_INFO("RLE pack start, recordLength %d\n", length);
    // 3. The runs; the record is refused rather than cut short when they do not fit.
    int32_t runs = 0;
    for (int32_t i = 0; i < length && out.ok();) {
        // The run length is stored in one byte, hence the stop at 255. 600 equal words become runs
        // of 255, 255 and 90, which take 15 bytes and not 2400.
        const uint32_t word = m_ticks[i];
        int32_t run = 1;
        while (run < kLongestRun && i + run < length && m_ticks[i + run] == word)
            ++run;
        out.u32(word).u8(static_cast<uint8_t>(run));
        ++runs;
        i += run;
    }
    KZ_LOG_INFO("RLE end\n");
    // The size is calculated, not taken from the writer, so gear.write has to produce exactly
    // kGearSize bytes. No adjustments and three runs give 12 + 206 + 15 = 233.
    const int32_t size = header + kFixedFieldsSize + kRunPairSize * runs;
    // 4. LZMA into the compressed buffer.
    int32_t packed = 0;
    if (out.ok()) {
        kz::compression::CompressorLZMA lzma;
        packed = std::max(0, lzma.compressToBuffer(m_scratch.get(), size, m_compressed.get(), kCompressedCapacity,
                                                   kCompressLevel, kCompressHint));
    }
    // Both sizes are stored on failure too, so an earlier compressed record no longer counts as
    // present. A packed size of 0 stands for a full scratch as well as for a compressor that
    // delivered nothing.
    m_scratchUsed = out.ok() ? size : 0;
    m_compressedSize = packed;
    if (packed == 0) {
        KZ_LOG_ERROR("Replay of %d ticks does not fit\n", length);
        return false;
    }
    KZ_LOG_INFO("Record size %i/%i/%i\r\n", packed, size, header + kFixedFieldsSize + 4 * length);
    return true;
}

bool UserInputRecorder::refuseRecord(const char* reason)
{
    KZ_LOG_WARNING("Replay record refused: %s\n", reason);
    // With both sizes at 0 the refused record can be neither decoded again nor played. The
    // constant false lets each check refuse and return in one statement.
    m_compressedSize = 0;
    m_recordLength = 0;
    return false;
}

bool UserInputRecorder::decompressRecord()
{
    // setCompressedSize takes any number, so both bounds are tested before the buffer is read.
    if (m_compressedSize <= 0)
        return refuseRecord("no record");
    if (m_compressedSize > kCompressedCapacity)
        return refuseRecord("larger than the record buffer");
    // A record that says it holds nothing or more than the scratch is not decoded (the decoder
    // sizes its dictionary by that figure).
    kz::ByteReader header(m_compressed.get(), m_compressedSize, kz::ByteOrder::Little);
    // One byte and the 4-byte dictionary size are stepped over to reach the expanded size; a
    // record of fewer than nine bytes fails header.ok().
    header.u8();
    header.u32(); // the dictionary, capped by the decoder
    const uint32_t expanded = header.u32();
    if (!header.ok() || expanded == 0 || expanded > kScratchSize)
        return refuseRecord("its compressed header is out of range");
    kz::compression::CompressorLZMA lzma;
    const int size = lzma.decompressToBuffer(m_compressed.get(), m_compressedSize, m_scratch.get(), kScratchSize,
                                             kDecompressHint);
    if (size <= 0) {
        // The failed decoding may have written into the scratch, so its earlier content no longer
        // counts as valid.
        m_scratchUsed = 0;
        return refuseRecord("it does not decompress");
    }
    return parseRecord(size);
}

bool UserInputRecorder::parseRecord(int32_t size)
{
    m_scratchUsed = std::clamp(size, 0, kScratchSize);
    kz::ByteReader in(m_scratch.get(), m_scratchUsed, kz::ByteOrder::Little);
    const int32_t version = in.i32();
    const int32_t kind = in.i32();
    const int32_t pairs = in.i32();
    if (!in.ok())
        return refuseRecord("shorter than its header");
    if (version < kOldestVersion)
        return refuseRecord("version too old");
    // The 64-bit product keeps a huge count from wrapping: 536870912 pairs times 8 is 2^32, which
    // 32 bits would turn into 0. After this check the plain 32-bit header size below is in range.
    if (pairs < 0 || 12 + 8 * static_cast<int64_t>(pairs) + kFixedFieldsSize > m_scratchUsed)
        return refuseRecord("adjustment count past the data");
    const int32_t header = 12 + 8 * pairs;
    KZ_LOG_INFO("decomp headersize %d\n", header);
    // Lands on the length, the last 4 bytes of the fixed fields. Without pairs the reader stands
    // at 12 and the length at 12 + 206 - 4 = 214, so 202 bytes of bike id and gear are skipped.
    in.skip(header + kFixedFieldsSize - 4 - in.position());
    const int32_t length = in.i32();
    // This bounds both the staging allocation and the final copy into the kMaxTicks tick words.
    if (length < 0 || length > kMaxTicks)
        return refuseRecord("record length out of range");
    // The runs go to a staging copy: the tick words change only when the whole record is read.
    std::vector<uint32_t> words(static_cast<size_t>(length));
    int32_t produced = 0;
    while (produced < length) {
        // The whole pair must be there before it is read. A run of 0 adds no words, but the loop
        // still ends because each pass uses up five bytes.
        if (!in.inWindow(kRunPairSize))
            return refuseRecord("runs end early");
        const uint32_t word = in.u32();
        // A run past the stated length is cut: with 590 of 600 words done, a run of 255 writes 10.
        const int32_t run = std::min<int32_t>(in.u8(), length - produced);
        std::fill_n(words.begin() + produced, run, word);
        produced += run;
    }
    std::copy(words.begin(), words.end(), m_ticks.get());
    // Adjustments, bike and gear are not applied here; they wait in the scratch for
    // setupReplayVariables.
    m_recordLength = length;
    m_multiplayerKind = kind;
    return true;
}

bool UserInputRecorder::readRecordHead(RecordHead& head) const
{
    // Results of an earlier call are dropped, so the adjustments cannot pile up in a reused head.
    head = RecordHead();
    kz::ByteReader in(m_scratch.get(), m_scratchUsed, kz::ByteOrder::Little);
    const int32_t first = in.i32();
    head.bikeId = first;
    // A first field of 256 or more is taken as the version, with kind and adjustments after it. A
    // smaller one is itself the bike id and the gear follows directly, leaving kind 0 and no
    // adjustments.
    if (first >= 256) {
        head.kind = in.i32();
        const int32_t pairs = in.i32();
        // The count is held against the bytes present before the loop, so it cannot make the list
        // grow beyond what the record contains.
        if (!in.ok() || pairs < 0 || 12 + 8 * static_cast<int64_t>(pairs) + 4 + kGearSize > m_scratchUsed) {
            KZ_LOG_ERROR("Replay adjustments run past the record\n");
            return false;
        }
        for (int32_t i = 0; i < pairs; ++i) {
            const int32_t tick = in.i32();
            const int32_t ticks = in.i32();
            if (tick < 0 || tick > kMaxTicks || ticks < 0 || ticks > kMaxTicks) {
                KZ_LOG_ERROR("Replay adjustment of %d ticks at tick %d is out of range\n", ticks, tick);
                return false;
            }
            head.adjustments.emplace_back(tick, ticks);
        }
        head.bikeId = in.i32();
    }
    head.gear.read(in);
    if (!in.ok()) {
        KZ_LOG_ERROR("Replay record too short for its bike\n");
        return false;
    }
    return true;
}

int32_t UserInputRecorder::getRecordBikeId() const
{
    // The whole head has to be readable: an adjustment out of range also gives -1, even if the
    // bike id itself is there.
    RecordHead head;
    return readRecordHead(head) ? head.bikeId : -1;
}

bool UserInputRecorder::setupReplayVariables()
{
    KZ_LOG_INFO("Try setup replay variables (mode %d)\n", m_mode);
    // Cleared before any check, so a refused record leaves no adjustments behind. The multiplayer
    // kind and the bike change only after all checks have passed.
    m_tickAdjustments.clear();
    RecordHead head;
    if (!readRecordHead(head))
        return false;
    const int32_t bikeId = head.bikeId;
    KZ_LOG_INFO("using bike %d for replay\n", bikeId);
    const GameBase* game = GameBase::getInstance();
    const BikeInfoManager* catalogue = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    // The range is tested before the cast to 16 bits, which would turn 65536 into 0 and look up a
    // different bike type.
    const BikeInfo* type = catalogue != nullptr && bikeId >= 0 && bikeId <= 0xFFFF
                               ? catalogue->getBikeInfo(static_cast<uint16_t>(bikeId))
                               : nullptr;
    if (type == nullptr || !type->isConfigValid()) {
        KZ_LOG_ERROR("Replay bike type %d is unknown\n", bikeId);
        return false;
    }
    m_multiplayerKind = head.kind;
    for (const auto& [tick, ticks] : head.adjustments)
        m_tickAdjustments.insert(tick, ticks);
    Track* current = track();
    // Without a local bike the kind and the adjustments are still applied and the call succeeds.
    if (Bike* bike = current != nullptr ? current->getLocalBike(0) : nullptr)
        bike->setBikeSettings(bikeId, head.gear);
    return true;
}

// ---- Adjustments, suppression, listeners ----

void UserInputRecorder::addTickAdjustment(int32_t tick, int32_t ticks)
{
    // compressRecord writes these pairs into the header and startRecording empties them, so they
    // have to be added between the start and finishRecording.
    m_tickAdjustments.insert(tick, ticks);
}

int32_t UserInputRecorder::getTickAdjustment(int32_t tick) const
{
    // A result of 0 means either no entry for the tick or a stored 0.
    const int32_t* ticks = m_tickAdjustments.find(tick);
    return ticks != nullptr ? *ticks : 0;
}

// The active user's controller (the profile manager's active index); controller 0 without one.
void UserInputRecorder::suppressButtons(uint16_t mask)
{
    // tick releases suppressed bits only on the live path, so a mask added now would keep blanking
    // the recorded player's buttons until the next reset.
    if (m_mode == ModePlayback)
        return;
    const uint32_t player = GameUtils::getActivePlayer();
    const uint32_t active = player < std::size(m_suppressedButtons) ? player : 0u;
    m_suppressedButtons[active] |= mask;
}

void UserInputRecorder::addPlaybackListener(IPlaybackListener& listener)
{
    // A listener registered twice would get each callback twice. The list holds plain pointers, so
    // a listener has to be removed before it is destroyed.
    if (!m_playbackListeners.contains(&listener))
        m_playbackListeners.pushBack(&listener);
}

void UserInputRecorder::removePlaybackListener(IPlaybackListener& listener)
{
    m_playbackListeners.removeValue(&listener);
}
