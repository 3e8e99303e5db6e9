/*
 * An accepted impulse is filtered by sub-variable width, input playback and bit range before it
 * reaches recordSecret. That method reads the 64-bit variable from the profile, chooses a message
 * and, for a new secret, sets the bit. Width and bit are checked when the event fires and not when
 * it is loaded, so a record with other values loads normally and is turned down later.
 */
#include "Source/gameplay/logic/Events/tEventSetPermanentVariable.h"

#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"

#include <bit>
#include <cstdio>

namespace TriggerSystem {

namespace {

constexpr int32_t kBitsPerVariable = 64;
constexpr uint64_t kLowWord = 0xFFFFFFFFu;
constexpr const char* kSecretSound = "ZorvanKVQ/UI_In-game/SecretArea";

void playSecretSound()
{
    if (Track* track = TriggerSystemManager::currentTrack())
        track->playSoundAt(nullptr, kz::HashKey(kSecretSound, true), kz::Vector3<float>(), 50.0f, 1.0f, 1);
}

} // namespace

EventSetPermanentVariable::EventSetPermanentVariable(kz::BaseObject* object)
    : Event(EventKindSetPermanentVariable, object)
{
    EventSetPermanentVariable::reset();
}

void EventSetPermanentVariable::reset()
{
    Event::reset();
    variableIndex = 0;
    subVariableSize = 0;
    subVariableIndex = 0;
    subVariableValue = 0;
}

uint8_t EventSetPermanentVariable::onImpulse()
{
    if (!beginImpulse(true, 0))
        return 1;
    if (subVariableSize != 1) {
        KZ_LOG_WARNING("Unhandled settings size\n");
        return 1;
    }
    // Leaves before recordSecret, so playback also skips the sound, the tracking and the message,
    // not just the profile write.
    if (isPlayingBackInput())
        return 1;
    // The bit is used as a shift count on a 64-bit word, where a count of 64 or more is undefined;
    // recordSecret relies on this check.
    if (subVariableIndex < 0 || subVariableIndex >= kBitsPerVariable) {
        KZ_LOG_WARNING("Secret bit %d of variable %d is outside the variable\n", subVariableIndex, variableIndex);
        return 1;
    }
    recordSecret();
    return 1;
}

void EventSetPermanentVariable::recordSecret()
{
    const auto index = static_cast<uint32_t>(variableIndex);
    const auto bit = static_cast<uint32_t>(subVariableIndex);
    uint64_t bits = 0;
    const bool known = readPermanentVariable(index, bits);
    // A failed read counts as not found, whatever is in bits.
    const bool found = known && ((bits >> bit) & 1u) != 0;
    KZ_LOG_INFO("found secret %d %d\n", variableIndex, subVariableSize);
    // Tracking and sound come before the outcome is decided, so they also happen for a secret
    // found earlier or one that is not written.
    trackSecretFound();
    playSecretSound();
    // The order of these cases matters: a known secret is reported as such before the user-track
    // refusal is asked, and the bit is written only when both have passed and the variable exists.
    if (found) {
        showSecretFoundMessage("SECRET_ALREADY_FOUND");
    } else if (refuseOnUserTrack(m_userTrackLogged, "Secret", index * kBitsPerVariable + bit)) {
        // A player's track keeps its secrets out of the profile.
    } else if (!known) {
        KZ_LOG_WARNING("Permanent variable %d is not in the profile\n", variableIndex);
    } else {
        setPermanentVariableBit(index, bit);
        // The local copy is updated too, so the count below includes this secret: 0b101 with bit 1
        // becomes 0b111 and shows "3 / 20". Only the low 32 bits are counted.
        bits |= uint64_t{1} << bit;
        char text[32];
        std::snprintf(text, sizeof text, "%d / %d", std::popcount(bits & kLowWord), kSecretsPerVariable);
        showSecretFoundMessage(text);
        // Numbers the secret across all variables: variable 2, bit 5 gives 2 * 64 + 5 = 133.
        recordSecretTelemetry(index * kBitsPerVariable + bit);
    }
    KZ_LOG_INFO("bitcount 64b %d 32b %d\n", std::popcount(bits), std::popcount(bits & kLowWord));
}

void EventSetPermanentVariable::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // Only the event's own run state is reset; a bit already set in the profile stays set.
    resetForRestart();
}

void EventSetPermanentVariable::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    if (auto* other = dynamic_cast<EventSetPermanentVariable*>(&source)) {
        variableIndex = other->variableIndex;
        subVariableSize = other->subVariableSize;
        subVariableIndex = other->subVariableIndex;
        subVariableValue = other->subVariableValue;
    }
}

// The file keeps the bit before the size.
void EventSetPermanentVariable::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.i32(variableIndex);
    out.i32(subVariableIndex);
    out.i32(subVariableSize);
    out.i32(subVariableValue);
}

int32_t EventSetPermanentVariable::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    // Must read in the order save writes, with the bit ahead of the size; swapped, a width of 1
    // would be taken for bit 1. The fields change only once all four values were read.
    const int32_t index = in.i32();
    const int32_t bit = in.i32();
    const int32_t size = in.i32();
    const int32_t value = in.i32();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    variableIndex = index;
    subVariableIndex = bit;
    subVariableSize = size;
    subVariableValue = value;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
