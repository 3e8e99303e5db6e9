#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>

namespace kz {
class BaseObject;
}

namespace TriggerSystem {

// What a contact object is, as the contact triggers' class masks test it; several bits may be set.
enum ContactClass : uint8_t {
    ContactClassBike = 0x01,
    ContactClassTerrain = 0x02,
    ContactClassWater = 0x04,
    ContactClassDynamicTrackObject = 0x08, // placement flags: bit 0 set, bit 7 clear
    ContactClassStaticTrackObject = 0x10,  // placement flags: bits 0 and 7 clear
    ContactClassFlagged = 0x20,            // definition flag 0x2000; no editor toggle sets it
    ContactClassRider = 0x40,
};

// The class bits of the editor's category toggles 0..5, in toggle order.
constexpr uint8_t kContactCategoryBits[6] = {ContactClassBike,  ContactClassRider,
                                             ContactClassTerrain, ContactClassWater,
                                             ContactClassDynamicTrackObject, ContactClassStaticTrackObject};

// (definition ID << 32) | variation; a glue group's object takes its group's key; an object without
// definition data has 0. Shared by every object of one kind, so it never names an instance.
using ObjectKindKey = uint64_t;

constexpr ObjectKindKey makeObjectKindKey(uint32_t low, uint32_t high)
{
    return (static_cast<ObjectKindKey>(high) << 32) | low;
}

ObjectKindKey objectKindKeyOf(kz::BaseObject* object);
// Writes the object's kind key and ORs its contact classes into classes.
void classifyContactObject(kz::BaseObject* object, ObjectKindKey& key, uint8_t& classes);
// Whether the object may take part in area and hit detection at all.
bool isHitCandidate(kz::BaseObject* object);

// Which objects count for a contact trigger: individual objects, object kinds and contact
// classes, as an include or an exclude list. The lists hold the objects without owning them and
// keep the order they were filled in, which is the order the file stores them in.
class TriggerObjectFilter {
public:
    static constexpr uint32_t kInclude = 0;
    static constexpr uint32_t kExclude = 1;

    using ObjectList = kz::DynamicArray<kz::BaseObject*>;
    using Instances = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;
    struct TypeEntry {
        ObjectKindKey key = 0;
        kz::BaseObject* object = nullptr; // the object the kind was taken from
    };
    using Types = kz::OrderedMap<ObjectKindKey, TypeEntry>;

    explicit TriggerObjectFilter(uint32_t classMask) : m_classMask(classMask) {}
    TriggerObjectFilter(const TriggerObjectFilter&) = delete;
    TriggerObjectFilter& operator=(const TriggerObjectFilter&) = delete;

    // Both lists emptied, an include list of the class mask.
    void reset(uint32_t classMask);

    void assignInstances(const Instances& instances);
    void setInstances(const ObjectList& objects);
    void removeInstance(kz::BaseObject* object) { m_instances.erase(object); }
    void addInstance(kz::BaseObject* object);
    bool hasInstance(kz::BaseObject* object) const { return m_instances.contains(object); }
    const Instances& getInstances() const { return m_instances; }

    void assignTypes(const Types& types);
    void setTypes(const ObjectList& objects);
    // A kind already present takes the object as its value; a new kind goes to the end.
    void addType(kz::BaseObject* object);
    void removeTypeEntriesOf(kz::BaseObject* object);
    bool hasTypeEntryOf(kz::BaseObject* object) const;
    const Types& getTypes() const { return m_types; }
    // Every entry's object is added again in list order, so that objects whose kind changed
    // move to their current key (two that now share one collapse into the later).
    void rekeyTypes();

    // Whether the contact object o, of root r, classes and kind key, counts. A list type other
    // than include or exclude (only from a damaged or foreign file) lets every object count.
    bool matches(kz::BaseObject* object, kz::BaseObject* root, uint8_t classes, ObjectKindKey key) const;

    uint32_t getClassMask() const { return m_classMask; }
    void setClassMask(uint32_t mask) { m_classMask = mask; }
    // The byte as set or read; matches gives values above 1 their own rule.
    uint32_t getListType() const { return m_listType; }
    void setListType(uint32_t listType) { m_listType = listType & 0xFFu; }

private:
    bool decide(bool hit) const;

    Instances m_instances;
    Types m_types;
    uint32_t m_classMask;
    uint32_t m_listType = kInclude;
};

} // namespace TriggerSystem
