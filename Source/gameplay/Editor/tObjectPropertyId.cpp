/*
 * Gives the texts that belong to a property id and converts between ids and the real ids used for
 * storage. The three name tables expand from one list macro, so an id picks matching entries in
 * each. Ids out of range yield "<invalid>" or -1 instead of reading past a table.
 */
#include "Source/gameplay/Editor/tObjectPropertyId.h"

#include "Source/GameUtils/tObjectKeys.h"

// One range check guards the name tables and the stored table alike, which is only valid while
// both counts agree.
static_assert(OBJECT_PROPERTY_ID_COUNT == kObjectPropertyIdCount);

namespace {

#define ZV_OBJECT_PROPERTY_ID_NAME(name) #name,
const char* const kNames[] = {ZV_OBJECT_PROPERTY_IDS(ZV_OBJECT_PROPERTY_ID_NAME)};
#undef ZV_OBJECT_PROPERTY_ID_NAME

#define ZV_OBJECT_PROPERTY_ID_DISPLAY_NAME(name) #name "_NAME",
const char* const kDisplayNames[] = {ZV_OBJECT_PROPERTY_IDS(ZV_OBJECT_PROPERTY_ID_DISPLAY_NAME)};
#undef ZV_OBJECT_PROPERTY_ID_DISPLAY_NAME

#define ZV_OBJECT_PROPERTY_ID_VIS_NAME(name) #name "_NAME_VIS",
const char* const kVisNames[] = {ZV_OBJECT_PROPERTY_IDS(ZV_OBJECT_PROPERTY_ID_VIS_NAME)};
#undef ZV_OBJECT_PROPERTY_ID_VIS_NAME

bool isPropertyId(int32_t id)
{
    return id >= 0 && id < OBJECT_PROPERTY_ID_COUNT;
}

const char* entryOf(const char* const* table, int32_t id)
{
    return isPropertyId(id) ? table[id] : "<invalid>";
}

} // namespace

const char* ObjectPropertyIds::name(int32_t id)
{
    return entryOf(kNames, id);
}

const char* ObjectPropertyIds::displayName(int32_t id)
{
    return entryOf(kDisplayNames, id);
}

const char* ObjectPropertyIds::visName(int32_t id)
{
    return entryOf(kVisNames, id);
}

// Bindings are saved rarely enough that a walk of the 467 entries costs nothing worth a table.
int32_t ObjectPropertyIds::realIdOf(int32_t id)
{
    if (!isPropertyId(id))
        return -1;
    // The table is indexed by real id, so this direction has to search; if an id appears twice,
    // the lowest real id wins.
    for (int32_t realId = 0; realId < kObjectPropertyIdCount; ++realId)
        if (storedPropertyIdTable[realId] == id)
            return realId;
    return -1;
}

int32_t ObjectPropertyIds::idOfRealId(int32_t realId)
{
    return isPropertyId(realId) ? storedPropertyIdTable[realId] : -1;
}
