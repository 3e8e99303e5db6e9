/*
 * Applies one mode to up to two fires, the one on the player's bike and the one on its rider.
 * applyFire holds the mode logic once and receives each fire as three member function pointers, so
 * both follow the same rules. An impulse acts directly on the bike instead of queueing an
 * operation, then charges its cost. Loading reads the outputs first and then the fields, whose
 * layout depends on the record version.
 */
#include "Source/gameplay/logic/Events/tEventFire.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

namespace {

// The record's bands: the mode as an i32 (13), as a byte (14), the amount of a set (21), the two
// flags (25), the amount always (30).
constexpr int32_t kWideModeVersion = 13;
constexpr int32_t kByteModeVersion = 14;
constexpr int32_t kSetAmountVersion = 21;
constexpr int32_t kFlagsVersion = 25;
constexpr int32_t kAmountAlwaysVersion = 30;

// One fire of the bike: its on/off switch, its state and its level.
struct FireOf {
    // The three pointers must belong to the same fire; otherwise a toggle would read one fire's
    // state and switch the other.
    void (Bike::*turn)(bool);
    bool (Bike::*burning)() const;
    void (Bike::*setLevel)(float);
};

void applyFire(Bike& bike, const FireOf& fire, uint32_t mode, float amount)
{
    switch (mode) {
    case EventFire::kModeOn:
        (bike.*fire.turn)(true);
        break;
    case EventFire::kModeOff:
        (bike.*fire.turn)(false);
        break;
    // Each fire is negated by its own state, so with both flags set, a burning bike with an unlit
    // rider ends as an unlit bike with a burning rider.
    case EventFire::kModeToggle:
        (bike.*fire.turn)(!(bike.*fire.burning)());
        break;
    case EventFire::kModeSet:
        (bike.*fire.setLevel)(amount);
        break;
    // A loaded record can hold a mode above 3, which changes nothing here.
    default:
        break;
    }
}

} // namespace

EventFire::EventFire(kz::BaseObject* object) : Event(EventKindFire, object)
{
    EventFire::reset();
}

void EventFire::reset()
{
    Event::reset();
    fireMode = kModeOn;
    fireAmount = 0.0f;
    affectRider = true;
    affectBike = true;
}

uint8_t EventFire::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (Bike* bike = playerBike()) {
        if (affectBike)
            applyFire(*bike, FireOf{&Bike::setBikeOnFire, &Bike::isBikeOnFire, &Bike::setBikeFireLevel}, fireMode,
                      fireAmount);
        if (affectRider)
            applyFire(*bike, FireOf{&Bike::setRiderOnFire, &Bike::isRiderOnFire, &Bike::setRiderFireLevel}, fireMode,
                      fireAmount);
    }
    // Charged outside the bike check, so the cost also applies when there is no player bike.
    if (TriggerSystemManager* manager = TriggerSystemManager::current())
        manager->addComplexity(kCost);
    return 1;
}

void EventFire::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventFire::drawEditorLinks()
{
    drawTargetLinks();
    static const char* const kLabels[] = {"EP_ON", "EP_OFF", "EP_TOGGLE", "EP_SET"};
    // The mode indexes the table directly, so this bound keeps an unknown mode from reading past
    // the four labels.
    if (fireMode <= kModeSet)
        addOverlayLabel(getObject(), kLabels[fireMode]);
}

// The two flags stay the copy's own.
void EventFire::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    if (auto* other = dynamic_cast<EventFire*>(&source)) {
        fireMode = other->fireMode;
        fireAmount = other->fireAmount;
    }
}

void EventFire::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.boolean(affectBike);
    out.boolean(affectRider);
    out.u8(static_cast<uint8_t>(fireMode));
    out.f32(fireAmount);
}

int32_t EventFire::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    return loadFields(in, version);
}

int32_t EventFire::loadFields(kz::ByteReader& in, int32_t version)
{
    // Records before version 13 hold none of these fields, so nothing is read and the current
    // values stay.
    if (version < kWideModeVersion)
        return ChunkReferences::kOk;
    bool bike = affectBike;
    bool rider = affectRider;
    if (version >= kFlagsVersion) {
        bike = in.boolean();
        rider = in.boolean();
    }
    // Version 13 takes four bytes and later ones a single byte; the wrong width would misplace the
    // amount behind it.
    const uint32_t mode = version < kByteModeVersion ? in.u32() : in.u8();
    float amount = fireAmount;
    // Versions 21 to 29 hold the amount just for mode 3: a version 25 record with mode 0 stops at
    // the mode byte, while a version 30 record has a float after it.
    if (version >= kAmountAlwaysVersion || (version >= kSetAmountVersion && mode == kModeSet))
        amount = in.f32();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // Reached once all reads have succeeded, so a short record changes none of the four fields.
    affectBike = bike;
    affectRider = rider;
    fireMode = mode;
    fireAmount = amount;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
