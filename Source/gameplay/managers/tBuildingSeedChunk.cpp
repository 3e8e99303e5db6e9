// One building's record in the SEE chunk: its transform, seed, properties, cells, wall types and
// the object-table indices of its user-defined faces. Generated blocks are not stored; they grow
// again from the seed after reading.
#include "Source/gameplay/managers/tBuildingSeed.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/managers/tBuildingWorld.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace {

// The y origin that example tracks were saved with; opened in the editor they move down to fit
// the definition's own grid.
constexpr int16_t kBuildingSeedExampleOriginY = 100;
constexpr float kBuildingSeedColourStep = 0.0039215689f;
constexpr uint16_t kBuildingSeedNoObject = 0xFFFF;

void buildingSeedWriteColour(kz::ByteWriter& out, const kz::Color& colour)
{
    for (const float component : {colour.r, colour.g, colour.b})
        out.u8(static_cast<uint8_t>(GameUtils::roundToInt(component * 255.0f) & 0xFF));
}

kz::Color buildingSeedReadColour(kz::ByteReader& in)
{
    const float r = static_cast<float>(in.u8()) * kBuildingSeedColourStep;
    const float g = static_cast<float>(in.u8()) * kBuildingSeedColourStep;
    const float b = static_cast<float>(in.u8()) * kBuildingSeedColourStep;
    return kz::Color(r, g, b, 1.0f);
}

// The fewest bytes one cell record of the version takes.
int32_t buildingSeedMinimumCellSize(int32_t version)
{
    if (version == 0)
        return 5;
    if (version <= 5)
        return 9;
    return 4;
}

} // namespace

void BuildingSeed::writeSeed(kz::ByteWriter& out, int32_t definitionIndex, const ObjectIndexOf& indexOf) const
{
    out.u8(definitionIndex >= 0 && definitionIndex < 0xFF ? static_cast<uint8_t>(definitionIndex) : 0xFF);
    out.vector(m_position);
    out.quaternion(m_orientation);
    for (const int16_t coordinate : m_origin)
        out.i16(coordinate);
    out.u32(m_randomSeed);
    out.f32(m_brokenProbability);
    out.i32(m_physicsType);
    buildingSeedWriteColour(out, m_colour1);
    buildingSeedWriteColour(out, m_colour2);
    out.u32(static_cast<uint32_t>(m_cells.getCount()));
    for (const BuildingCell* cell : m_cells) {
        out.i8(cell->x).i8(cell->y).i8(cell->z);
        bool hasFaces = false;
        for (const BuildingCell::Face& face : cell->faces)
            hasFaces = hasFaces || face.block != nullptr;
        out.boolean(hasFaces);
        if (!hasFaces)
            continue;
        for (const BuildingCell::Face& face : cell->faces) {
            out.u8(static_cast<uint8_t>(face.wallType));
            if (face.wallType != WallType::UserDefined)
                continue;
            const int32_t index = face.block != nullptr && indexOf ? indexOf(face.block) : -1;
            out.u16(index >= 0 && index < kBuildingSeedNoObject ? static_cast<uint16_t>(index) : kBuildingSeedNoObject);
        }
    }
}

bool BuildingSeed::readsWithShift(int32_t version) const
{
    return version >= 7 && m_world.isExampleTrackInEditor();
}

int BuildingSeed::readSeed(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount, int32_t version)
{
    version = std::min(version, 7);
    in.readVector(m_position);
    kz::Quaternion<float> orientation;
    in.readQuaternion(orientation);
    setOrientation(orientation);
    for (int16_t& coordinate : m_origin)
        coordinate = in.i16();
    int32_t yShift = 0;
    if (readsWithShift(version) && m_origin[1] == kBuildingSeedExampleOriginY) {
        const int32_t half = gridExtents().height / 2;
        yShift = kBuildingSeedExampleOriginY - half;
        m_origin[1] = static_cast<int16_t>(half);
    }
    m_randomSeed = in.u32();
    if (version >= 1)
        m_brokenProbability = in.f32();
    if (version >= 7)
        m_physicsType = in.i32();
    if (version >= 2)
        m_colour1 = buildingSeedReadColour(in);
    if (version >= 3)
        m_colour2 = buildingSeedReadColour(in);
    const uint32_t count = in.u32();
    if (!in.ok())
        return kReadError;
    const BuildingExtents grid = gridExtents();
    const uint64_t gridCells = static_cast<uint64_t>(std::max(grid.width, 0)) *
                               static_cast<uint64_t>(std::max(grid.height, 0)) *
                               static_cast<uint64_t>(std::max(grid.depth, 0));
    if (static_cast<uint64_t>(count) * static_cast<uint64_t>(buildingSeedMinimumCellSize(version)) >
            static_cast<uint64_t>(in.remaining()) ||
        count > gridCells) {
        KZ_LOG_WARNING("Building seed: %u cells do not fit the record or the building's grid\n", count);
        return kReadError;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (readCell(in, objects, objectCount, version, yShift) != 0)
            return kReadError;
    if (!in.ok())
        return kReadError;
    generate(kGenerateAll, true);
    return 0;
}

int BuildingSeed::readCell(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount, int32_t version,
                           int32_t yShift)
{
    const int32_t x = in.i8();
    const int32_t y = in.i8() - yShift;
    const int32_t z = in.i8();
    if (!in.ok())
        return kReadError;
    const bool strict = version >= 5;
    if (strict && !isValidCell(x, y, z)) {
        KZ_LOG_WARNING("Building seed: cell (%d, %d, %d) lies outside the building's grid\n", x, y, z);
        return kReadError;
    }
    // A position listed twice keeps its first record; the second one's fields are passed over.
    BuildingCell* cell = findCell(x, y, z) == nullptr ? addCell(x, y, z, true) : nullptr;
    if (strict && cell == nullptr) {
        KZ_LOG_WARNING("Building seed: cell (%d, %d, %d) is listed twice\n", x, y, z);
        return kReadError;
    }
    const auto setWall = [cell](int32_t side, int32_t wallType) {
        if (cell != nullptr)
            cell->faces[static_cast<size_t>(side)].wallType = wallType;
    };
    const auto takeIndex = [&](int32_t side) {
        const uint16_t index = in.u16();
        if (cell != nullptr)
            takeUserBlock(*cell, side, objects, objectCount, index);
    };
    if (version == 0) {
        const uint8_t userMask = in.u8();
        for (int32_t side = 0; side < BuildingSide::kCount; ++side)
            if ((userMask & (1u << side)) != 0)
                takeIndex(side);
        // A face the user mask named keeps its object: marked broken as well, generation would turn
        // that object into a broken piece the record no longer names, and the next load would find
        // it twice (a loose object and a new block).
        const uint8_t brokenMask = static_cast<uint8_t>(in.u8() & ~userMask);
        for (int32_t side = 0; side < BuildingSide::kCount; ++side)
            if ((brokenMask & (1u << side)) != 0)
                setWall(side, WallType::Broken);
        return in.ok() ? 0 : kReadError;
    }
    if (version <= 4) {
        int32_t wallTypes[BuildingSide::kCount];
        for (int32_t& wallType : wallTypes) {
            wallType = in.u8();
            // These versions numbered user-defined faces 3.
            if (wallType == WallType::Empty)
                wallType = WallType::UserDefined;
        }
        for (int32_t side = 0; side < BuildingSide::kCount; ++side) {
            setWall(side, wallTypes[side]);
            if (wallTypes[side] == WallType::UserDefined)
                takeIndex(side);
        }
        return in.ok() ? 0 : kReadError;
    }
    if (version >= 6 && !in.boolean())
        return in.ok() ? 0 : kReadError;
    for (int32_t side = 0; side < BuildingSide::kCount; ++side) {
        const int32_t wallType = in.u8();
        setWall(side, wallType);
        if (wallType == WallType::UserDefined)
            takeIndex(side);
    }
    return in.ok() ? 0 : kReadError;
}

void BuildingSeed::takeUserBlock(BuildingCell& cell, int32_t side, kz::BaseObject* const* objects,
                                 int32_t objectCount, uint32_t index)
{
    BuildingCell::Face& face = cell.faces[static_cast<size_t>(side)];
    face.wallType = WallType::UserDefined;
    kz::BaseObject* object = index < static_cast<uint32_t>(objectCount) ? objects[index] : nullptr;
    // An object that already stands on a face would be removed twice: the face stays empty.
    if (object == nullptr || (m_objectTaken && m_objectTaken(object))) {
        KZ_LOG_WARNING("Building seed: a user-defined face names object %u, which it cannot take\n", index);
        return;
    }
    face.block = object;
    // The scene group the track filed the object in goes; the object data names the cell's bake
    // group, which the generation after the read activates it into.
    fileBlock(object, cell);
}
