/*
 * Counts contacts whose two objects can be split between two filters, one object to each side.
 * onContact first asks the inherited takesContact whether contacts are taken at all, then tests
 * both objects through matchesSide and passes a hit on to countContact. The two filters hold the
 * pairing rule, while tolerance and occupation are kept by the base class. save and load walk the
 * same fields in the same order, and load changes the filters only once both sides have been read.
 */
#include "Source/gameplay/logic/tTriggerHit.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

namespace {

// One side as a record holds it, read whole before the trigger takes it.
struct SideRecord {
    uint32_t listType = 0;
    uint32_t classMask = 0;
    TriggerObjectFilter::ObjectList instances;
    TriggerObjectFilter::ObjectList types;
};

} // namespace

TriggerHit::TriggerHit(kz::BaseObject* object) : ContactTrigger(TriggerKindHit, object)
{
    TriggerHit::reset();
}

// Side 0 goes back to bike and rider (mask 0x41) and side 1 to mask 0. With its lists emptied too,
// side 1 is an include list that matches nothing, so no contact counts until it is filled.
void TriggerHit::reset()
{
    Trigger::reset();
    for (uint32_t side = 0; side < kSideCount; ++side)
        m_sides[side].reset(kDefaultClassMasks[side]);
    resetOccupation();
}

void TriggerHit::restart(bool fromCheckpoint)
{
    restartOccupation(fromCheckpoint);
    // A listed object may have a different kind than when it was added, for example another
    // variation, so the type keys are worked out again before new contacts are compared with them.
    for (TriggerObjectFilter& side : m_sides)
        side.rekeyTypes();
    resetForRestart();
}

bool TriggerHit::matchesSide(uint32_t side, const ContactObject& contact) const
{
    return side < kSideCount &&
           m_sides[side].matches(contact.object, GameUtils::getRootObject(contact.object), contact.classes, contact.key);
}

void TriggerHit::onContact(const ContactObject& first, const ContactObject& second)
{
    if (!takesContact())
        return;
    const bool onSide0 = matchesSide(0, first);
    const bool onSide1 = matchesSide(1, first);
    if (!onSide0 && !onSide1)
        return;
    // When the first object fits only one side, the second must fit the other. When it fits both,
    // either side will do for the second: if that one fits only side 0, the first object takes
    // side 1.
    const bool hit = onSide0 && onSide1 ? matchesSide(0, second) || matchesSide(1, second)
                                        : matchesSide(onSide0 ? 1 : 0, second);
    if (hit)
        countContact();
}

void TriggerHit::copyFrom(Trigger& source)
{
    // Outputs are copied from a trigger of any kind; the rest needs a source of this class, which
    // the kind test establishes before the cast.
    copyOutputsFrom(source);
    if (source.getTriggerKind() != TriggerKindHit)
        return;
    auto& other = static_cast<TriggerHit&>(source);
    copyContactSettings(other);
    for (uint32_t side = 0; side < kSideCount; ++side) {
        m_sides[side].setListType(other.m_sides[side].getListType());
        m_sides[side].assignTypes(other.m_sides[side].getTypes());
        m_sides[side].assignInstances(other.m_sides[side].getInstances());
        m_sides[side].setClassMask(other.m_sides[side].getClassMask());
    }
}

void TriggerHit::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.boolean(disableAfterHit).u32(getTolerance()).boolean(resetInCheckpoint);
    for (const TriggerObjectFilter& side : m_sides) {
        out.u8(static_cast<uint8_t>(side.getListType())).u32(side.getClassMask());
        saveFilterLists(out, references, side);
    }
}

int32_t TriggerHit::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const bool disable = in.boolean();
    const uint32_t tolerance = in.u32();
    // Files before version 38 lack this flag, so the trigger keeps its current value.
    const bool checkpointReset = version >= 38 ? in.boolean() : resetInCheckpoint;
    // Both sides are read into locals first: if the second side's lists fail, the filters and
    // contact settings still hold their old values.
    SideRecord sides[kSideCount];
    for (SideRecord& side : sides) {
        side.listType = in.u8();
        side.classMask = in.u32();
        // Versions 15 to 18 stored the bike bit for bike and rider alike.
        if (version >= 15 && version <= 18 && (side.classMask & ContactClassBike) != 0)
            side.classMask |= ContactClassRider;
        if (!readFilterLists(in, references, version < 15, side.instances, side.types))
            return ChunkReferences::kFormatError;
    }
    disableAfterHit = disable;
    setTolerance(tolerance);
    resetInCheckpoint = checkpointReset;
    for (uint32_t side = 0; side < kSideCount; ++side) {
        m_sides[side].setListType(sides[side].listType);
        m_sides[side].setClassMask(sides[side].classMask);
        m_sides[side].setInstances(sides[side].instances);
        // The keys are derived from the objects here, as the record holds only the objects.
        m_sides[side].setTypes(sides[side].types);
    }
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
