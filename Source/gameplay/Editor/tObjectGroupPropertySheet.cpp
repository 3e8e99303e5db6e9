#include "Source/gameplay/Editor/tObjectGroup.h"

#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <algorithm>
#include <initializer_list>

namespace property_sheet {

constexpr int32_t kSheetIdCount = ObjectPropertySupport::kIdCount;

// The ids the basic editor shows: building settings, move building, wall type, the looping sound
// category and id, sound enabled, variation, light settings, colour, intensity, range and
// cut-off, colour, colorize building, the terrain-modification ids, sound volume and favourites.
bool isBasicEditorId(int32_t id)
{
    static const std::initializer_list<int32_t> kAllowed = {0,  1,  2,   6,   8,   9,   10,  50,  52,  53,
                                                            54, 55, 57,  238, 288, 289, 290, 291, 292, 293,
                                                            294, 295, 317, 464, 465, 466};
    return std::find(kAllowed.begin(), kAllowed.end(), id) != kAllowed.end();
}

// The ids a building block of a seed keeps when its wall is not open.
bool isBuildingId(int32_t id)
{
    return id == 0 || id == 1 || id == 2 || (id >= 236 && id <= 239);
}

// The physics ids supercross drops for objects that are not part of the base world.
bool isSupercrossPhysicsId(int32_t id)
{
    return id == 23 || id == 24 || id == 30 || id == 31 || (id >= 34 && id <= 38) || (id >= 40 && id <= 43);
}

bool isGlueObjectWithChildren(const kz::BaseObject* object)
{
    return object_group::typeOf(object) == librarytypes::kGlueObject && object->getChildrenCount() > 0;
}

// Whether the member is a block of one of the track's building seeds, and the wall type of the
// face that holds it.
bool findSeedWallType(const kz::BaseObject* member, int32_t& wallType)
{
    wallType = WallType::UserDefined;
    const Track* track = object_group::currentTrack();
    const BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    auto* block = const_cast<kz::BaseObject*>(member);
    const BuildingSeed* seed = seeds != nullptr ? seeds->findSeedOfObject(block) : nullptr;
    if (seed == nullptr)
        return false;
    wallType = seed->getWallType(block);
    return true;
}

int32_t countSeedBlocks(const kz::DynamicArray<kz::BaseObject*>& members)
{
    int32_t blocks = 0;
    int32_t wallType = 0;
    for (const kz::BaseObject* member : members)
        if (findSeedWallType(member, wallType))
            ++blocks;
    return blocks;
}

// A block whose face is not user defined keeps only the building ids.
void keepBuildingIdsOfClosedWalls(const kz::DynamicArray<kz::BaseObject*>& members, int32_t* counts)
{
    for (const kz::BaseObject* member : members) {
        int32_t wallType = 0;
        if (!findSeedWallType(member, wallType) || wallType == WallType::UserDefined)
            continue;
        for (int32_t id = 0; id < kSheetIdCount; ++id)
            if (!isBuildingId(id))
                counts[id] = 0;
        return;
    }
}

} // namespace property_sheet

const ObjectGroup::WidgetList& ObjectGroup::buildPropertySheet()
{
    using namespace property_sheet;
    deleteWidgets();
    const int32_t n = m_members.getCount();
    if (n == 0)
        return m_widgets;

    int32_t counts[kSheetIdCount] = {};
    int32_t states[kSheetIdCount];
    for (kz::BaseObject* member : m_members) {
        ObjectPropertySupport::preset(states);
        ObjectPropertySupport::getSupportedProperties(member, states);
        for (int32_t id = 0; id < kSheetIdCount; ++id)
            if (states[id] == ObjectPropertySupport::Supported)
                ++counts[id];
    }

    // Variations only for members of one kind, and not for a mix of seed blocks and others.
    if (counts[OBJECT_PROPERTY_ID_VARIATION] == n) {
        countMembersOfFirstKind(counts, OBJECT_PROPERTY_ID_VARIATION);
        const int32_t blocks = countSeedBlocks(m_members);
        if (blocks > 0 && blocks < n)
            counts[OBJECT_PROPERTY_ID_VARIATION] = 0;
    }
    for (int32_t id = OBJECT_PROPERTY_ID_ADDVARIATION0; id <= OBJECT_PROPERTY_ID_ADDVARIATION9; ++id)
        if (counts[id] == n)
            countMembersOfFirstKind(counts, id);

    if (n < 2) {
        counts[OBJECT_PROPERTY_ID_OBJECT_GROUP] = 0;
        if (!isGlueObjectWithChildren(m_members[0]))
            counts[OBJECT_PROPERTY_ID_GLUE_GROUP] = 0;
    } else {
        counts[OBJECT_PROPERTY_ID_GLUE_TARGETS] = 0;
        counts[OBJECT_PROPERTY_ID_CAMERA_OBJECT_CHECK_CAMERA_VIEW] = 0;
    }
    keepBuildingIdsOfClosedWalls(m_members, counts);

    // Without an editor the sheet follows the pro editor.
    const Editor* editor = Editor::current();
    const bool basic = editor != nullptr && editor->getEditorKind() == 0;
    const Track* track = object_group::currentTrack();
    const bool supercross = !basic && track != nullptr && track->getGameMode() == Track::kGameModeSupercross;
    const bool baseWorld = supercross && hasBaseWorldObjects(true);

    bool hasFirstPage = false;
    for (int32_t id = 0; id < kSheetIdCount; ++id) {
        if (basic && !isBasicEditorId(id))
            continue;
        if (supercross && baseWorld &&
            (id == OBJECT_PROPERTY_ID_BIKE_HEADLIGHT_COLOR || id == OBJECT_PROPERTY_ID_BIKE_HEADLIGHT_INTENSITY))
            continue;
        if (supercross && !baseWorld && isSupercrossPhysicsId(id))
            continue;
        if (counts[id] != n)
            continue;
        ObjectPropertyRegistry::PropertyBuilder builder = ObjectPropertyRegistry::findBuilder(id);
        ObjectProperty* widget = builder != nullptr ? builder(*this, id) : nullptr;
        if (widget == nullptr)
            continue;
        m_widgets.pushBack(widget);
        hasFirstPage = hasFirstPage || widget->groupId == 0;
    }
    if (!hasFirstPage) {
        deleteWidgets();
        return m_widgets;
    }
    std::sort(m_widgets.begin(), m_widgets.end(),
              [](const ObjectProperty* a, const ObjectProperty* b) { return a->sortKey < b->sortKey; });
    return m_widgets;
}
