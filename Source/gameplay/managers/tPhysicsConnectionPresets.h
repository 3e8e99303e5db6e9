#pragma once

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>

// What a preset parameter sets on a connection. Markers set nothing; they only make their
// property available.
enum class ConnectionParameter : uint8_t {
    Marker,
    AngularLower,
    AngularUpper,
    AngularRestitution,
    AngularSoftness,
    AngularStiffness,
    AngularDamping,
    LinearLower,
    LinearUpper,
    LinearRestitution,
    LinearSoftness,
    LinearStiffness,
    LinearDamping,
    MotorEnabled,
    MotorTargetVelocity,
    MotorMaxForce,
    LinearMotorEnabled,
    LinearMotorTargetVelocity,
    LinearMotorMaxForce,
    SpringEnabled,
    LinkedCollision,
    PivotLock,
};

// One parameter key of the preset file: the element name, what it sets (with the axis named by
// its suffix, x 0, y 1, z 2) and the editor property it makes available.
struct ConnectionParameterKey {
    const char* name;
    ConnectionParameter parameter;
    int32_t axis;
    ObjectPropertyId property;
};

// The joint presets of "constrainscollection.xml": categories (the connection types) holding
// presets, each preset holding numbered groups of parameter elements nested to any depth. Keys
// of categories and presets are the hashes of their element names. Read-only once loaded; a
// missing file, a category key naming no category or a category without presets make every
// lookup find nothing.
class PhysicsConnectionPresets {
public:
    static constexpr const char* kFileName = "constrainscollection.xml";
    // What a lookup of an absent key gives.
    static constexpr float kNotFound = 1e38f;
    static constexpr float kDegreesToRadians = 0.017453292f;

    explicit PhysicsConnectionPresets(std::unique_ptr<kz::DBNode> tree = nullptr);
    // The file through the file manager; no tree when it is missing or does not load.
    static PhysicsConnectionPresets load();

    const kz::DBNode* getTree() const { return m_tree.get(); }
    // Exact matches; null when absent.
    const kz::DBNode* findCategory(uint32_t categoryKey) const;
    const kz::DBNode* findPreset(uint32_t categoryKey, uint32_t presetKey) const;
    // The category's preset of the key, else its first preset (null when it has none). The key
    // of the preset found is what the caller stores.
    const kz::DBNode* resolvePreset(uint32_t categoryKey, uint32_t presetKey) const;

    // The nodes of the level that have a "name" attribute, in file order.
    void listCategories(kz::DynamicArray<uint32_t>& keys, kz::DynamicArray<kz::String>& names) const;
    void listPresets(uint32_t categoryKey, kz::DynamicArray<uint32_t>& keys,
                     kz::DynamicArray<kz::String>& names) const;
    // The first key of those lists; 0 when empty.
    uint32_t firstCategory() const;
    uint32_t firstPreset(uint32_t categoryKey) const;

    // Depth-first over the node and its following siblings: the "value" of the first node of the
    // key that has one; kNotFound when none does.
    static float findValue(const kz::DBNode* first, uint32_t key);
    // Every node with a "value" below and from the node on (pre-order, siblings included) whose key
    // is a parameter key, with its value: apply(key, value).
    template <typename Apply>
    static void forEachParameter(const kz::DBNode* first, Apply&& apply)
    {
        for (const kz::DBNode* node = first; node != nullptr; node = node->getNextSibling()) {
            if (const kz::DBValue* value = node->findValue(valueKey()))
                if (const ConnectionParameterKey* key = parameterKey(node->getKey().getHash()))
                    apply(*key, *value);
            forEachParameter(node->getFirstChild(), apply);
        }
    }
    // Marks in the support table (one entry per ObjectPropertyId) the properties of the keys in
    // groups 0 up to the modification type of the preset.
    void markGroupProperties(uint32_t categoryKey, uint32_t presetKey, uint8_t modificationType,
                             int32_t* table) const;

    // The parameter key of an element name hash, or null.
    static const ConnectionParameterKey* parameterKey(uint32_t hash);
    static const kz::HashKey& valueKey();
    static uint32_t hashOf(const char* name);

private:
    std::unique_ptr<kz::DBNode> m_tree;
};
