/*
 * An accepted impulse switches on the stored type and calls the player's bike, directly for the
 * two rider types and through a helper for each of the two resets. The helpers walk the track's
 * linked checkpoint list and turn the stored value into a checkpoint or a point on the bike's
 * driving line. What the value means depends on the type, so setType fits it to the new type,
 * while load keeps what the record holds and the checkpoint helper bounds it again on use.
 */
#include "Source/gameplay/logic/Events/tEventPlayerState.h"

#include "Source/DelayedOperation/tDOBikeModify.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <algorithm>

namespace TriggerSystem {

namespace {

using CheckpointNode = kz::List<Checkpoint*>::Node;

// The record's bands: a stored type shifted by one (up to 25), the type itself (26), the value and
// the reset flag (27).
constexpr int32_t kPlainTypeVersion = 26;
constexpr int32_t kValueVersion = 27;
constexpr int32_t kMaxPercent = 100;
// The fraction of a percent as the placement has always computed it.
constexpr float kNegativePercent = -0.009999999776f;

const char* const kPlayerStateLabels[] = {"EP_UNCONSIOUS", "EP_DETACH", "EP_RESET_TO_CHECKPOINT", "EP_RESET_TO_DRIVINGLINE"};

// Old records hold the type plus one: 1 gives unconscious and 2 gives detach. Everything else
// falls back to detach, such as 0, which becomes -1, or 3, which becomes 2.
int32_t typeOfOldRecord(uint8_t stored)
{
    const int32_t type = static_cast<int32_t>(stored) - 1;
    return type == EventPlayerState::kTypeUnconscious || type == EventPlayerState::kTypeDetach
               ? type
               : EventPlayerState::kTypeDetach;
}

// A null start gives null; otherwise the result is the node without a successor.
CheckpointNode* lastNode(CheckpointNode* node)
{
    while (node != nullptr && node->m_next != nullptr)
        node = node->m_next;
    return node;
}

// Gives null when the list ends before index steps are made, so callers bound the index by the
// checkpoint count first.
CheckpointNode* nodeAt(CheckpointNode* node, int32_t index)
{
    for (; node != nullptr && index > 0; --index)
        node = node->m_next;
    return node;
}

// The line is clamped because it indexes m_linePoint directly; a line past the end reads the last
// one.
int32_t checkpointLinePoint(const CheckpointNode* node, int32_t line)
{
    return node->m_value->m_linePoint[std::clamp(line, 0, Checkpoint::kLines - 1)];
}

} // namespace

EventPlayerState::EventPlayerState(kz::BaseObject* object) : Event(EventKindPlayerState, object)
{
    EventPlayerState::reset();
}

void EventPlayerState::reset()
{
    Event::reset();
    m_type = kTypeDetach;
    m_value = 0;
    m_reset = true;
}

void EventPlayerState::setType(int32_t type)
{
    // The value is fitted only after the type is settled. With 5 checkpoints a value of 80 becomes
    // 4 on a switch to the checkpoint type, and switching back does not bring 80 back. Without a
    // track the count is 0 and the value drops to 0.
    m_type = std::clamp(type, kTypeUnconscious, kTypeResetToDrivingLine);
    const Track* track = TriggerSystemManager::currentTrack();
    const int32_t checkpoints = track != nullptr ? track->getCheckpoints().getCount() : 0;
    if (m_type == kTypeResetToCheckpoint)
        m_value = std::clamp(m_value, 0, std::max(checkpoints - 1, 0));
    else if (m_type == kTypeResetToDrivingLine)
        m_value = std::clamp(m_value, 0, kMaxPercent);
}

void EventPlayerState::setValue(float value)
{
    // The range is the same for every type, so a checkpoint index can be stored here that is
    // beyond the track's last one; resetToCheckpoint bounds it.
    m_value = std::clamp(kz::truncateToInt32(value), 0, kMaxPercent);
}

uint8_t EventPlayerState::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (Bike* bike = playerBike()) {
        switch (m_type) {
        case kTypeUnconscious:
            bike->killRider();
            break;
        case kTypeDetach:
            bike->doRiderDetach();
            break;
        case kTypeResetToCheckpoint:
            resetToCheckpoint(*bike);
            break;
        case kTypeResetToDrivingLine:
            resetToDrivingLine(*bike);
            break;
        default:
            break;
        }
    }
    // Reached also when there is no player bike, so an accepted impulse is completed either way.
    endImpulse();
    return 1;
}

void EventPlayerState::resetToCheckpoint(Bike& bike) const
{
    if (bike.hasFlag(Bike::FlagRaceOver) || isEditingOutsideTestDrive())
        return;
    Track& track = bike.getTrack();
    const int32_t count = track.getCheckpoints().getCount();
    // Leaving here on an empty track also keeps the clamp below valid, since its upper bound would
    // otherwise be -1, under its lower bound.
    if (count == 0)
        return;
    CheckpointNode* checkpoint = nodeAt(track.getStartCheckpointNode(), std::clamp(m_value, 0, count - 1));
    // With the reset flag the bike goes through its reset procedure; without it the bike is only
    // placed at the checkpoint.
    if (m_reset)
        bike.startReset(false, kCheckpointResetFlags, checkpoint, false);
    else
        bike.placeAtCheckpoint(*checkpoint->m_value);
}

void EventPlayerState::resetToDrivingLine(Bike& bike) const
{
    if (bike.hasFlag(Bike::FlagRaceOver) || isEditingOutsideTestDrive())
        return;
    Track& track = bike.getTrack();
    CheckpointNode* first = track.getStartCheckpointNode();
    if (first == nullptr)
        return;
    CheckpointNode* last = lastNode(first);
    const int32_t line = bike.getDrivingLine();
    const int64_t from = checkpointLinePoint(first, line);
    // Widened to 64 bits before subtracting, as the difference of two 32-bit points may not fit in
    // 32 bits.
    const int64_t span = static_cast<int64_t>(checkpointLinePoint(last, line)) - from;
    // The factor is negative and the result is subtracted below, so the point moves forward from
    // the first checkpoint. With the first at 100 and the last at 1101, span is 1001: 50 percent
    // gives -500 and point 600, and 100 percent gives 1100, one short of the last checkpoint
    // because of the span - 1.
    const float scaled = static_cast<float>(m_value) * static_cast<float>(span - 1) * kNegativePercent;
    const auto point = static_cast<int32_t>(std::clamp<int64_t>(from - kz::truncateToInt32(scaled), INT32_MIN, INT32_MAX));
    if (!m_reset) {
        bike.placeAtLinePoint(point);
        return;
    }
    CheckpointNode* checkpoint = last;
    // Walks back from the last checkpoint to the nearest one strictly before the point. At 0
    // percent the first checkpoint itself is not before it, the walk can run off the list, and the
    // reset then uses the first.
    while (checkpoint != nullptr && checkpointLinePoint(checkpoint, line) >= point)
        checkpoint = checkpoint->m_prev;
    bike.startReset(false, kDrivingLineResetFlags, checkpoint != nullptr ? checkpoint : first, false);
    // The reset only knows checkpoints, so the move to the exact point is queued separately, after
    // the reset has been started.
    queueOnRow(new DOBikeModify(&bike, point), kPlacementRow, kPlacementFrames);
}

void EventPlayerState::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventPlayerState::drawEditorLinks()
{
    drawTargetLinks();
    // load can store a type byte outside 0..3, so the range is tested before it indexes the label
    // table.
    if (m_type >= kTypeUnconscious && m_type <= kTypeResetToDrivingLine)
        addOverlayLabel(getObject(), kPlayerStateLabels[m_type]);
}

void EventPlayerState::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    if (auto* other = dynamic_cast<EventPlayerState*>(&source)) {
        m_type = other->m_type;
        m_value = other->m_value;
        m_reset = other->m_reset;
    }
}

void EventPlayerState::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(m_type));
    out.i32(m_value);
    out.boolean(m_reset);
}

int32_t EventPlayerState::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t stored = in.u8();
    // Records older than the value band leave these two at what the event already holds.
    int32_t value = m_value;
    bool reset = m_reset;
    if (version >= kValueVersion) {
        value = in.i32();
        reset = in.boolean();
    }
    // The fields are assigned only after the whole record has been read, so a short record leaves
    // type, value and reset flag as they were.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_type = version < kPlainTypeVersion ? typeOfOldRecord(stored) : stored;
    m_value = value;
    m_reset = reset;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
