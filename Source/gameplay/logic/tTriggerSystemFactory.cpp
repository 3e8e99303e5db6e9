#include "Source/gameplay/logic/tTriggerSystemFactory.h"

#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tTrigger.h"

#include <iterator>

namespace TriggerSystem {

namespace {

constexpr uint32_t kTriggerFamilyFlags = 0x4402;
constexpr uint32_t kEventFamilyFlags = 0x4;
constexpr uint32_t kDataSourceFamilyFlags = 0x18;
constexpr uint32_t kFilterFamilyFlags = 0x20;

using F = NodeFamily;

constexpr FactoryRow kFactoryRows[] = {
    {F::Trigger, {0xF3C70D22u, 0x8CD382DEu, 0x79D860B1u}, 0, TriggerKindArea},
    {F::Trigger, {0xF8B9FAA1u}, 0, TriggerKindInterval},
    {F::Trigger, {0x51F2F81Eu}, 0, TriggerKindPlayerState},
    {F::Trigger, {0x0A2574F8u}, 0, TriggerKindHit},
    {F::Trigger, {}, 0x400, TriggerKindCheckpoint},
    {F::Trigger, {}, 0x4000, TriggerKindGameControllerButton},
    {F::Event, {0x74E973A8u}, 0, EventKindVisibility},
    {F::Event, {0xC585995Du}, 0, EventKindSetValue},
    {F::Event, {0x312E35C2u}, 0, EventKindPhysics},
    {F::Event, {0x63950BDCu}, 0, EventKindState},
    {F::Event, {0x31D99023u}, 0, EventKindEnd},
    {F::Event, {0xDC04708Fu}, 0, EventKindPlayerState},
    {F::Event, {0xA9825A02u}, 0, EventKindBreak},
    {F::Event, {0xE86D8B61u}, 0, EventKindHitpoint},
    {F::Event, {0x8D0AE9D6u}, 0, EventKindDeveloper},
    {F::Event, {0xBBC557B5u}, 0, EventKindVariation},
    {F::Event, {0x0AAE529Au}, 0, EventKindFire},
    {F::Event, {0xD0CCB882u}, 0, EventKindEffect},
    {F::Event, {0x584AC378u}, 0, EventKindSetPermanentVariable},
    {F::Event, {0xA64BDFF3u}, 0, EventKindDetachBikePart},
    {F::Event, {0x6B9F364Du}, 0, EventKindSound},
    {F::Event, {0x77C805C4u}, 0, EventKindCamera},
    {F::Event, {0xF9472602u}, 0, EventKindLight},
    {F::Event, {0x16A5E39Au}, 0, EventKindColor},
    {F::Event, {0x311AD6C2u}, 0, EventKindBikeControl},
    {F::Event, {0x734B88CFu}, 0, EventKindAfterburner},
    {F::Event, {0x20325267u}, 0, EventKindObjectTransform},
    {F::Event, {0xA9B7EB2Fu}, 0, EventKindGame},
    {F::DataSource, {0x16903902u}, 0, DataSourceKindVariable},
    {F::DataSource, {0xE4CECF67u}, 0, DataSourceKindOperation},
    {F::DataSource, {0xAE2670A1u}, 0, DataSourceKindDistance},
    {F::DataSource, {0x4FEFCD78u}, 0, DataSourceKindCurve},
    {F::DataSource, {0x822255F9u}, 0, DataSourceKindObjectInfo},
    {F::DataSource, {0x3CC9E735u}, 0, DataSourceKindSingleOperation},
    {F::DataSource, {0xBA32EB60u}, 0, DataSourceKindGameVariable},
    {F::DataSource, {0x0C422CBFu}, 0, DataSourceKindRandom},
    {F::DataSource, {0xE661BF45u}, 0, DataSourceKindNOperation},
    {F::Filter, {0x011B3B35u}, 0, FilterKindGeneric},
    {F::Filter, {0x403C4EADu}, 0, FilterKindGameCondition},
    {F::Filter, {0xA13EAD4Du}, 0, FilterKindImpulseCounter},
    {F::Filter, {0x80541310u}, 0, FilterKindPlayerCondition},
    {F::Filter, {0x512824B2u}, 0, FilterKindImpulseDelay},
    {F::Filter, {0x84671807u}, 0, FilterKindImpulseSplitter},
};

bool factoryRowMatches(const FactoryRow& row, uint32_t definitionFlags, uint32_t objectId)
{
    if (row.flag != 0)
        return (definitionFlags & row.flag) != 0;
    for (uint32_t id : row.ids)
        if (id != 0 && id == objectId)
            return true;
    return false;
}

} // namespace

NodeFamily familyOfFlags(uint32_t definitionFlags)
{
    if ((definitionFlags & kTriggerFamilyFlags) != 0)
        return NodeFamily::Trigger;
    if ((definitionFlags & kEventFamilyFlags) != 0)
        return NodeFamily::Event;
    if ((definitionFlags & kDataSourceFamilyFlags) != 0)
        return NodeFamily::DataSource;
    if ((definitionFlags & kFilterFamilyFlags) != 0)
        return NodeFamily::Filter;
    return NodeFamily::None;
}

const FactoryRow* findFactoryRow(uint32_t definitionFlags, uint32_t objectId)
{
    const NodeFamily family = familyOfFlags(definitionFlags);
    if (family == NodeFamily::None)
        return nullptr;
    for (const FactoryRow& row : kFactoryRows)
        if (row.family == family && factoryRowMatches(row, definitionFlags, objectId))
            return &row;
    return nullptr;
}

const FactoryRow* getFactoryRows(int32_t& count)
{
    count = static_cast<int32_t>(std::size(kFactoryRows));
    return kFactoryRows;
}

} // namespace TriggerSystem
