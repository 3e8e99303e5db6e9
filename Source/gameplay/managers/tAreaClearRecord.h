#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

class AreaClearManager;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// One area clear: a sphere (centre the object's position, radius half its x scale) that clears the
// foliage kinds of its switched-on filter groups and, with the base-world flag, hides the base
// world's objects inside it.
class AreaClearRecord {
public:
    using KeySet = kz::HashMap<uint32_t, uint8_t>;
    using ObjectSet = kz::HashMap<kz::BaseObject*, kz::BaseObject*>;

    static constexpr int32_t kFilterCount = 9;
    // Bit 9 of the stored filter word: the base-world flag.
    static constexpr uint16_t kBaseWorldBit = 0x200;

    AreaClearRecord(AreaClearManager& manager, kz::BaseObject* object) : m_manager(manager), m_object(object) {}
    AreaClearRecord(const AreaClearRecord&) = delete;
    AreaClearRecord& operator=(const AreaClearRecord&) = delete;

    // A new sphere of radius 5 with filters 0 and 1 on.
    void initDefault();
    // The source's keys, radius and flags; nothing hidden yet.
    void initCopy(const AreaClearRecord& source);

    // The keys of the definition's group i ("group0".."group8" of its "object" node: decimal or
    // "0x" hexadecimal, comma-separated, empty pieces skipped); empty when absent.
    std::vector<uint32_t> getGroupKeys(int32_t i) const;
    bool hasFilter(int32_t i) const;
    void addFilter(int32_t i, bool deferred);
    void removeFilter(int32_t i);
    // Bits 0..8: the filters that are on.
    uint16_t getFilterBits() const;

    void setBaseWorldObjects(bool flag, bool deferred);
    bool getBaseWorldObjects() const { return m_baseWorld; }
    bool getShowVisualizationAlways() const { return m_showVisualization; }
    void setShowVisualizationAlways(bool show) { m_showVisualization = show; }

    bool hasKey(uint32_t key) const { return m_keys.contains(key); }
    const KeySet& getKeySet() const { return m_keys; }
    const ObjectSet& getClearedObjects() const { return m_cleared; }
    kz::BaseObject* getObject() const { return m_object; }
    float getRadius() const;
    void setRadius(float radius);
    kz::Vector3<float> getCentre() const;
    void setVisualizationVisible(bool visible);

    // Foliage around the old and the new sphere rebuilt, then base-world objects hidden and
    // released as the sphere now stands.
    void update();
    // The object leaves the cleared set without being shown (it is being deleted).
    void forgetClearedObject(kz::BaseObject* object) { m_cleared.erase(object); }
    // Shows every object this record hid, whoever else holds it.
    void releaseClearedObjects();

    // The stored record (newest version) and one record of the version.
    void write(kz::ByteWriter& out) const;
    void read(kz::ByteReader& in, int32_t version);

private:
    void insertKeys(int32_t i);
    void rememberSphere();
    void hideInside();
    void releaseOutside();

    AreaClearManager& m_manager;
    kz::BaseObject* m_object;
    KeySet m_keys;
    bool m_baseWorld = false;
    ObjectSet m_cleared;
    kz::Vector3<float> m_lastCentre;
    float m_lastRadius = 0.0f;
    bool m_showVisualization = false;
};
