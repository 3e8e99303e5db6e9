#pragma once

#include "kz/base/kzColor.h"

#include <cstdint>
#include <vector>

class TerrainModificationManager;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
class DBNode;
} // namespace kz

namespace kz::graphics::engine {
class DecalPolygonObject;
}

// The terrain blocks (128 x 128 over the terrain) a stamp touched: empty while min > max.
struct TerrainBlockBounds {
    int32_t minX = 0;
    int32_t minZ = 0;
    int32_t maxX = 0;
    int32_t maxZ = 0;

    static TerrainBlockBounds empty() { return {128, 128, 0, 0}; }
    bool isEmpty() const { return minX > maxX || minZ > maxZ; }
    bool contains(int32_t x, int32_t z) const { return x >= minX && x <= maxX && z >= minZ && z <= maxZ; }
    void extend(int32_t x, int32_t z);
    bool operator==(const TerrainBlockBounds& other) const
    {
        return minX == other.minX && minZ == other.minZ && maxX == other.maxX && maxZ == other.maxZ;
    }
};

// One terrain stamp: the settings with which its decal polygons paint the terrain's colour and
// raise, lower or flatten its heights, and the blocks it last touched.
class TerrainModificationRecord {
public:
    enum HeightType : int32_t { HeightNone = 0, HeightAdd = 1, HeightFlatten = 2 };
    // Parts of apply.
    static constexpr uint32_t kPartColour = 0x1;
    static constexpr uint32_t kPartHeight = 0x2;
    static constexpr uint32_t kPartsAll = 0xFFFFFFFFu;
    // Flags of a decal polygon's record.
    static constexpr uint32_t kDecalColour = 0x4;
    static constexpr uint32_t kDecalHeight = 0x8;
    static constexpr uint32_t kDecalFlatten = 0x20;
    static constexpr uint32_t kDecalClearFoliage = 0x40;

    TerrainModificationRecord(TerrainModificationManager& manager, kz::BaseObject* object)
        : m_manager(manager), m_object(object)
    {
    }
    TerrainModificationRecord(const TerrainModificationRecord&) = delete;
    TerrainModificationRecord& operator=(const TerrainModificationRecord&) = delete;

    void initDefault();
    void initCopy(const TerrainModificationRecord& source);

    // Submits the decal polygons to the terrain (parts: kPartColour, kPartHeight) and re-renders
    // the blocks it touches now and those it left.
    void apply(uint32_t parts);
    // Takes every decal polygon out of the terrain.
    void withdraw();
    // Before deletion: withdrawn, and every block it touched re-rendered.
    void release();

    kz::BaseObject* getObject() const { return m_object; }
    const kz::DBNode* getDefinition() const { return m_definition; }
    bool isColorEnabled() const { return m_colorEnabled; }
    void setColorEnabled(bool enabled);
    int32_t getHeightType() const { return m_heightType; }
    void setHeightType(int32_t type);
    float getHeightAmount() const { return m_heightAmount; }
    // Clamped to +-"decalMaxHeight"; the object is then kept inside the world limits.
    void setHeightAmount(float amount);
    float getHeightBase() const { return m_heightBase; }
    float getAlpha() const { return m_alpha; }
    void setAlpha(float alpha, bool applyNow);
    const kz::Color& getColor() const { return m_color; }
    void setColor(const kz::Color& color, bool applyNow);
    bool isClearFoliage() const;
    void setClearFoliage(bool clear, bool applyNow);
    uint32_t getStampId() const;
    void setStamp(uint32_t id);
    void setCategory(int32_t category);
    bool getColorUVTile() const { return m_colorUVTile; }
    bool getHeightUVTile() const { return m_heightUVTile; }
    bool isColorizable() const;
    bool hasAlpha() const;
    bool getDefaultClearFoliage() const;
    const TerrainBlockBounds& getLastBounds() const { return m_lastBounds; }

    // The 64-bit order of decal polygon i: the height in thousandths (offset by 10000) in the
    // high half, the list position and i in the low half. Saturated for NaN and huge heights.
    static int64_t sortKey(float worldY, int32_t listPosition, int32_t i);

    // The decal polygons under the object, in layer order or in collection order.
    std::vector<kz::graphics::engine::DecalPolygonObject*> decalsInLayerOrder() const;
    std::vector<kz::graphics::engine::DecalPolygonObject*> decalsInCollectionOrder() const;

    void write(kz::ByteWriter& out) const;
    // One stored record of the version; the previous record's object for version 2's height rule.
    void read(kz::ByteReader& in, int32_t version, kz::BaseObject* previous);

private:
    void takeDefinition();
    void captureBaseColors();
    void markBaked(bool baked);
    float definitionValue(const char* key, float fallback) const;
    TerrainBlockBounds boundsOfDecals() const;
    void finishApply(const TerrainBlockBounds& bounds);

    TerrainModificationManager& m_manager;
    kz::BaseObject* m_object;
    const kz::DBNode* m_definition = nullptr;
    bool m_colorEnabled = true;
    int32_t m_heightType = HeightAdd;
    float m_heightAmount = 1.0f;
    float m_heightBase = 0.0f;
    bool m_colorUVTile = true;
    bool m_heightUVTile = true;
    float m_alpha = 1.0f;
    kz::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<kz::Color> m_baseColors;
    // Empty until the first apply: nothing was touched yet.
    TerrainBlockBounds m_lastBounds = TerrainBlockBounds::empty();
};
