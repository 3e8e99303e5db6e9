/*
 * Turns a tree of elements into building definitions, one entry per accepted building element.
 * readBuildingDefinitions walks the tree and hands each candidate to BuildingDefinition::parse,
 * which reads the plain values first and then lays the levels out in a table with one entry per
 * floor, from the top down. The value readers made along the way share one pointer to the first
 * missing key, so a gap at any depth refuses the whole definition. The BuildingSide functions tie
 * side numbers to names and unit steps, and BuildingExtents picks the grid size.
 */
#include "Source/gameplay/managers/tBuildingDefinition.h"

#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"

using trackdata::firstElement;
using trackdata::nextElement;

namespace {

// The official tracks' grid, whatever the definition says.
constexpr int32_t kBuildingDefinitionOfficialWidth = 100;
constexpr int32_t kBuildingDefinitionOfficialHeight = 201;

// The order is that of the BuildingSide enum, because ofName returns the index of the matching
// entry as the side.
constexpr const char* kBuildingDefinitionSideNames[BuildingSide::kCount] = {"xneg", "xpos", "yneg",
                                                                            "ypos", "zneg", "zpos"};

// Reads required values of one element; the first missing one is remembered for the error line.
class BuildingDefinitionValues {
public:
    // Keeps a reference to the caller's pointer, so several readers can report into the same one.
    BuildingDefinitionValues(const kz::DBNode& element, const char*& missing) : m_element(element), m_missing(missing)
    {
    }

    const kz::DBValue* get(const char* key)
    {
        const kz::DBValue* value = m_element.getValue(kz::HashKey(key));
        // Stores the key pointer itself and not a copy, so keys have to outlive the error line;
        // string literals do.
        if (value == nullptr && m_missing == nullptr)
            m_missing = key;
        return value;
    }
    uint32_t unsignedValue(const char* key)
    {
        const kz::DBValue* value = get(key);
        return value != nullptr ? value->getUInt() : 0u;
    }
    int32_t signedValue(const char* key)
    {
        const kz::DBValue* value = get(key);
        return value != nullptr ? value->getInt() : 0;
    }
    float floatValue(const char* key)
    {
        const kz::DBValue* value = get(key);
        return value != nullptr ? value->getFloat() : 0.0f;
    }
    kz::String text(const char* key)
    {
        const kz::DBValue* value = get(key);
        return value != nullptr ? kz::String(value->toString()) : kz::String();
    }

private:
    const kz::DBNode& m_element;
    const char*& m_missing;
};

// The constant false lets parse log and refuse in a single return statement.
bool buildingDefinitionRefuse(const kz::String& name, const char* fault)
{
    KZ_LOG_ERROR("Building definition '%s' is not used: %s\n", name.getData(), fault);
    return false;
}

void readBuildingDefinitionSide(const kz::DBNode& sideElement, BuildingBlockChoices& choices,
                                const char*& missing)
{
    // A second element for the same side replaces the choices of the first.
    choices.clear();
    for (const kz::DBNode* child = firstElement(&sideElement); child != nullptr; child = nextElement(child)) {
        BuildingDefinitionValues values(*child, missing);
        BuildingBlock block;
        block.objectId = values.unsignedValue("id");
        // Read past the value reader on purpose: "brokenid" is optional and must not count as
        // missing. Without it the whole object also serves as the broken one.
        const kz::DBValue* broken = child->getValue(kz::HashKey("brokenid"));
        block.hasBroken = broken != nullptr;
        block.brokenObjectId = broken != nullptr ? broken->getUInt() : block.objectId;
        block.weight = values.unsignedValue("prob");
        choices.push_back(block);
    }
}

} // namespace

namespace BuildingSide {

Step step(int32_t side)
{
    // Rows follow the enum order, so side 3 (YPos) gives {0, 1, 0}. A side outside 0..5 gives the
    // zero step.
    static constexpr Step kSteps[kCount] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    return side >= 0 && side < kCount ? kSteps[side] : Step{0, 0, 0};
}

int32_t ofStep(int32_t dx, int32_t dy, int32_t dz)
{
    // Only steps of exactly 1 or -1 count, and the first axis that matches wins: (0, 1, 1) is
    // YPos.
    if (dx == -1)
        return XNeg;
    if (dx == 1)
        return XPos;
    if (dy == 1)
        return YPos;
    if (dy == -1)
        return YNeg;
    if (dz == 1)
        return ZPos;
    if (dz == -1)
        return ZNeg;
    return XNeg;
}

int32_t ofName(const kz::HashKey& name)
{
    for (int32_t side = 0; side < kCount; ++side)
        if (kz::HashKey(kBuildingDefinitionSideNames[side]).getHash() == name.getHash())
            return side;
    return XNeg;
}

} // namespace BuildingSide

const BuildingLevel* BuildingDefinition::levelAtSlot(int32_t slot) const
{
    return slot >= 0 && slot < static_cast<int32_t>(levelTable.size()) ? levelTable[static_cast<size_t>(slot)]
                                                                        : nullptr;
}

bool BuildingDefinition::parse(const kz::DBNode& element, BuildingDefinition& out)
{
    const char* missing = nullptr;
    BuildingDefinitionValues values(element, missing);
    out.name = values.text("name");
    const kz::DBValue* colorizable = values.get("colorizable");
    out.colorizable = colorizable != nullptr && colorizable->getBool();
    out.seedObjectId = values.unsignedValue("id");
    out.iconId = values.unsignedValue("iconId");
    out.cellSize[0] = values.floatValue("sizeX");
    out.cellSize[1] = values.floatValue("sizeY");
    out.cellSize[2] = values.floatValue("sizeZ");
    out.maxWidth = values.unsignedValue("maxWidth");
    out.maxDepth = values.unsignedValue("maxDepth");
    const uint32_t above = values.unsignedValue("maxY");
    const uint32_t below = values.unsignedValue("minY");
    // One check after all the reads is enough, since the shared pointer holds the first gap. The
    // definition is partly filled by then.
    if (missing != nullptr) {
        KZ_LOG_ERROR("Building definition '%s' is not used: it lacks \"%s\"\n", out.name.getData(), missing);
        return false;
    }
    // Each count is bounded before the sum, so the unsigned addition cannot wrap. With "maxY" 4
    // and "minY" 2 there are 7 floors in slots 0..6, and floor 0 is slot 2.
    if (above >= kMaxCells || below >= kMaxCells || above + below + 1 > kMaxCells)
        return buildingDefinitionRefuse(out.name, "its floor count is outside 1..127");
    if (out.maxWidth > kMaxCells || out.maxDepth > kMaxCells)
        return buildingDefinitionRefuse(out.name, "its width or depth is above 127");
    out.floorsAbove = static_cast<int32_t>(above);
    out.floorsBelow = static_cast<int32_t>(below);
    out.floorCount = out.floorsBelow + out.floorsAbove + 1;
    out.levelTable.assign(static_cast<size_t>(out.floorCount), nullptr);

    // The slot runs on from level to level and is never reset, so levels must be listed from the
    // highest down. With 2 floors below, 4 above and heights 3 and 0, the first level takes slots
    // 6 and 5, the second 4 to 2.
    int32_t slot = out.floorsBelow + out.floorsAbove;
    const kz::HashKey levelKey("level");
    for (const kz::DBNode* levelElement = firstElement(firstElement(&element)); levelElement != nullptr;
         levelElement = nextElement(levelElement)) {
        if (levelElement->getKey().getHash() != levelKey.getHash())
            continue;
        // The missing pointer is still null here, so whatever it holds after this level comes from
        // this level.
        BuildingDefinitionValues levelValues(*levelElement, missing);
        auto level = std::make_unique<BuildingLevel>();
        level->height = levelValues.signedValue("height");
        level->name = levelValues.text("name");
        for (const kz::DBNode* side = firstElement(levelElement); side != nullptr; side = nextElement(side))
            readBuildingDefinitionSide(*side, level->sides[static_cast<size_t>(BuildingSide::ofName(side->getKey()))],
                                       missing);
        if (missing != nullptr) {
            KZ_LOG_ERROR("Building definition '%s' is not used: a level lacks \"%s\"\n", out.name.getData(), missing);
            return false;
        }
        // A level reaching below the lowest slot would fill slots that do not exist.
        if (static_cast<int64_t>(out.floorsBelow) + level->height < 0)
            return buildingDefinitionRefuse(out.name, "a level reaches below the lowest floor");
        // The table keeps plain pointers into levels; moving the unique_ptr below does not move
        // the level itself, so they stay valid. A level starting above the current slot fills
        // nothing.
        for (; slot >= out.floorsBelow + level->height; --slot)
            out.levelTable[static_cast<size_t>(slot)] = level.get();
        out.levels.push_back(std::move(level));
    }
    if (out.levels.empty())
        return buildingDefinitionRefuse(out.name, "it has no level");
    // Slots fill without gaps from the top, so an empty top slot means that no slot was filled.
    if (out.levelTable.back() == nullptr)
        return buildingDefinitionRefuse(out.name, "no level covers its top floor");
    // Slots under the lowest level repeat the one above them, slots 1 and 0 in the example. The
    // check before guarantees that the entry above is set.
    for (; slot >= 0; --slot)
        out.levelTable[static_cast<size_t>(slot)] = out.levelTable[static_cast<size_t>(slot) + 1];
    return true;
}

void readBuildingDefinitions(const kz::DBNode* root, BuildingDefinitions& out)
{
    const kz::HashKey buildingKey("building");
    for (const kz::DBNode* group = firstElement(firstElement(root)); group != nullptr; group = nextElement(group)) {
        for (const kz::DBNode* element = firstElement(group); element != nullptr; element = nextElement(element)) {
            if (element->getKey().getHash() != buildingKey.getHash())
                continue;
            // A refused definition is destroyed at the end of the pass and does not stop the
            // elements after it.
            auto definition = std::make_unique<BuildingDefinition>();
            if (BuildingDefinition::parse(*element, *definition))
                out.push_back(std::move(definition));
        }
    }
}

BuildingExtents BuildingExtents::of(const BuildingDefinition& definition, bool definitionExtents)
{
    // Without definitionExtents each building gets 100 x 201 x 100 cells, even when its own floor
    // count is 7.
    if (!definitionExtents)
        return {kBuildingDefinitionOfficialWidth, kBuildingDefinitionOfficialHeight, kBuildingDefinitionOfficialWidth};
    return {static_cast<int32_t>(definition.maxWidth), definition.floorCount, static_cast<int32_t>(definition.maxDepth)};
}
