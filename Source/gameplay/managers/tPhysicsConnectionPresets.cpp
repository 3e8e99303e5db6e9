/*
 * Finds connection presets in the parsed XML tree and ties element names to connection parameters
 * and editor properties. Names are compared as hashes: a constant table describes the known names,
 * and a parallel array built on first use holds their hashes. Category and preset lookups each
 * walk one level of the tree and hand their result to the next, so a miss ends as null, an empty
 * list or 0. The value search and the marking walk recurse instead, because parameter elements may
 * be nested. Nodes handed out belong to the tree this object owns and must not outlive it.
 */
#include "Source/gameplay/managers/tPhysicsConnectionPresets.h"

#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzHashKey.h"

#include <utility>

namespace {

using trackdata::firstElement;
using trackdata::nextElement;
using P = ConnectionParameter;

// Pastes the varying tail onto the common prefix, so ANGULAR gives
// OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR. Needed for the table only and undefined right
// after it.
#define ZV_CONNECTION_PROPERTY(name) OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_##name

// The names must match the element names of the file exactly, since only their hashes are
// compared. The axis picks a component of a limit vector and is 0 for everything else:
// "LinearLimitHigh_z" sets component 2 of LinearUpper. Some file names differ from their property,
// such as PivotLock and PIVOTS_COMBINED.
constexpr ConnectionParameterKey kPhysicsConnectionPresetKeys[] = {
    {"Angular", P::Marker, 0, ZV_CONNECTION_PROPERTY(ANGULAR)},
    {"AngularLimitLow_x", P::AngularLower, 0, ZV_CONNECTION_PROPERTY(ANGULAR_LIMIT_LOWER_X)},
    {"AngularLimitLow_y", P::AngularLower, 1, ZV_CONNECTION_PROPERTY(ANGULAR_LIMIT_LOWER_Y)},
    {"AngularLimitLow_z", P::AngularLower, 2, ZV_CONNECTION_PROPERTY(ANGULAR_LIMIT_LOWER_Z)},
    {"AngularLimitHigh_x", P::AngularUpper, 0, ZV_CONNECTION_PROPERTY(ANGULAR_LIMIT_UPPER_X)},
    {"AngularLimitHigh_y", P::AngularUpper, 1, ZV_CONNECTION_PROPERTY(ANGULAR_LIMIT_UPPER_Y)},
    {"AngularLimitHigh_z", P::AngularUpper, 2, ZV_CONNECTION_PROPERTY(ANGULAR_LIMIT_UPPER_Z)},
    {"AngularRestitution", P::AngularRestitution, 0, ZV_CONNECTION_PROPERTY(ANGULAR_RESTITUTION)},
    {"AngularSoftness", P::AngularSoftness, 0, ZV_CONNECTION_PROPERTY(ANGULAR_SOFTNESS)},
    {"AngularStiffness", P::AngularStiffness, 0, ZV_CONNECTION_PROPERTY(SPRING_ANGULAR_STIFFNESS)},
    {"AngularDamping", P::AngularDamping, 0, ZV_CONNECTION_PROPERTY(ANGULAR_DAMPING)},
    {"Linear", P::Marker, 0, ZV_CONNECTION_PROPERTY(LINEAR)},
    {"LinearLimitLow_x", P::LinearLower, 0, ZV_CONNECTION_PROPERTY(LINEAR_LIMIT_LOWER_X)},
    {"LinearLimitLow_y", P::LinearLower, 1, ZV_CONNECTION_PROPERTY(LINEAR_LIMIT_LOWER_Y)},
    {"LinearLimitLow_z", P::LinearLower, 2, ZV_CONNECTION_PROPERTY(LINEAR_LIMIT_LOWER_Z)},
    {"LinearLimitHigh_x", P::LinearUpper, 0, ZV_CONNECTION_PROPERTY(LINEAR_LIMIT_UPPER_X)},
    {"LinearLimitHigh_y", P::LinearUpper, 1, ZV_CONNECTION_PROPERTY(LINEAR_LIMIT_UPPER_Y)},
    {"LinearLimitHigh_z", P::LinearUpper, 2, ZV_CONNECTION_PROPERTY(LINEAR_LIMIT_UPPER_Z)},
    {"LinearRestitution", P::LinearRestitution, 0, ZV_CONNECTION_PROPERTY(LINEAR_RESTITUTION)},
    {"LinearSoftness", P::LinearSoftness, 0, ZV_CONNECTION_PROPERTY(LINEAR_SOFTNESS)},
    {"LinearStiffness", P::LinearStiffness, 0, ZV_CONNECTION_PROPERTY(SPRING_LINEAR_STIFFNESS)},
    {"LinearDamping", P::LinearDamping, 0, ZV_CONNECTION_PROPERTY(LINEAR_DAMPING)},
    {"Motor", P::Marker, 0, ZV_CONNECTION_PROPERTY(MOTOR)},
    {"MotorEnabled", P::MotorEnabled, 0, ZV_CONNECTION_PROPERTY(MOTOR_ENABLED)},
    {"MotorTargetVelocity", P::MotorTargetVelocity, 0, ZV_CONNECTION_PROPERTY(MOTOR_TARGET_VELOCITY)},
    {"MotorMaxForce", P::MotorMaxForce, 0, ZV_CONNECTION_PROPERTY(MOTOR_MAX_FORCE)},
    {"MotorLinear", P::Marker, 0, ZV_CONNECTION_PROPERTY(MOTOR_LINEAR)},
    {"MotorLinearEnabled", P::LinearMotorEnabled, 0, ZV_CONNECTION_PROPERTY(MOTOR_LINEAR_ENABLED)},
    {"MotorLinearTargetVelocity", P::LinearMotorTargetVelocity, 0,
     ZV_CONNECTION_PROPERTY(MOTOR_LINEAR_TARGET_VELOCITY)},
    {"MotorLinearMaxForce", P::LinearMotorMaxForce, 0, ZV_CONNECTION_PROPERTY(MOTOR_LINEAR_MAX_FORCE)},
    {"Spring", P::Marker, 0, ZV_CONNECTION_PROPERTY(SPRING)},
    {"SpringEnabled", P::SpringEnabled, 0, ZV_CONNECTION_PROPERTY(SPRING_ENABLED)},
    {"LinkedCollision", P::LinkedCollision, 0, ZV_CONNECTION_PROPERTY(DISABLE_COLLISION)},
    {"PivotLock", P::PivotLock, 0, ZV_CONNECTION_PROPERTY(PIVOTS_COMBINED)},
};

#undef ZV_CONNECTION_PROPERTY

// Derived from the table, so a new row needs no count to be changed along with it.
constexpr int kPhysicsConnectionPresetKeyCount =
    static_cast<int>(sizeof(kPhysicsConnectionPresetKeys) / sizeof(kPhysicsConnectionPresetKeys[0]));

// The hashes of the table's names, in table order.
const uint32_t* physicsConnectionPresetHashes()
{
    // Filled on the first call and kept until the program ends, so the pointer returned below
    // stays valid between calls.
    static const auto hashes = [] {
        std::unique_ptr<uint32_t[]> made(new uint32_t[kPhysicsConnectionPresetKeyCount]);
        for (int i = 0; i < kPhysicsConnectionPresetKeyCount; ++i)
            made[i] = PhysicsConnectionPresets::hashOf(kPhysicsConnectionPresetKeys[i].name);
        return made;
    }();
    return hashes.get();
}

// The first element of the level with the key, or null.
const kz::DBNode* physicsConnectionChildOf(const kz::DBNode* parent, uint32_t key)
{
    // Looks at the direct children only and does not descend. Callers chain it from root to
    // category to preset.
    for (const kz::DBNode* node = firstElement(parent); node != nullptr; node = nextElement(node))
        if (node->getKey().getHash() == key)
            return node;
    return nullptr;
}

// Appends to both arrays in step, so keys[i] always belongs to names[i]; neither is cleared first.
// The key is the hash of the element name, not of the "name" text shown to the user.
void physicsConnectionList(const kz::DBNode* parent, kz::DynamicArray<uint32_t>& keys,
                           kz::DynamicArray<kz::String>& names)
{
    static const kz::HashKey name("name");
    for (const kz::DBNode* node = firstElement(parent); node != nullptr; node = nextElement(node)) {
        if (const kz::DBValue* text = node->findValue(name)) {
            names.pushBack(kz::String(text->toString()));
            keys.pushBack(node->getKey().getHash());
        }
    }
}

// Marks the node, its following siblings and everything below them. The table is indexed by
// property id, so it needs an entry for every ObjectPropertyId. Entries are only set to 1 and
// never cleared, which lets several calls add up.
void physicsConnectionMarkBelow(const kz::DBNode* first, int32_t* table)
{
    for (const kz::DBNode* node = first; node != nullptr; node = node->getNextSibling()) {
        if (const ConnectionParameterKey* key = PhysicsConnectionPresets::parameterKey(node->getKey().getHash()))
            table[key->property] = 1;
        // Runs for nodes with unknown names too, so known keys nested inside them are still
        // marked.
        physicsConnectionMarkBelow(node->getFirstChild(), table);
    }
}

} // namespace

PhysicsConnectionPresets::PhysicsConnectionPresets(std::unique_ptr<kz::DBNode> tree) : m_tree(std::move(tree)) {}

PhysicsConnectionPresets PhysicsConnectionPresets::load()
{
    return PhysicsConnectionPresets(trackdata::loadFile(kz::String(kFileName)));
}

uint32_t PhysicsConnectionPresets::hashOf(const char* name)
{
    return kz::HashKey(name).getHash();
}

// Hashed once and shared by findValue and the forEachParameter template.
const kz::HashKey& PhysicsConnectionPresets::valueKey()
{
    static const kz::HashKey key("value");
    return key;
}

// Row i of the table and hash i describe the same name, so the index of the matching hash selects
// the row. The result points into the constant table and needs no freeing.
const ConnectionParameterKey* PhysicsConnectionPresets::parameterKey(uint32_t hash)
{
    const uint32_t* hashes = physicsConnectionPresetHashes();
    for (int i = 0; i < kPhysicsConnectionPresetKeyCount; ++i)
        if (hashes[i] == hash)
            return &kPhysicsConnectionPresetKeys[i];
    return nullptr;
}

const kz::DBNode* PhysicsConnectionPresets::findCategory(uint32_t categoryKey) const
{
    // The first element of the tree is the root element; the categories are its children.
    return physicsConnectionChildOf(firstElement(m_tree.get()), categoryKey);
}

const kz::DBNode* PhysicsConnectionPresets::findPreset(uint32_t categoryKey, uint32_t presetKey) const
{
    // An unknown category arrives here as null and has to come out as null again.
    return physicsConnectionChildOf(findCategory(categoryKey), presetKey);
}

// With presets A and B, the key of B gives B and an unknown key gives A. The fallback takes the
// first element even when it has no "name", unlike firstPreset, which goes by the named ones.
const kz::DBNode* PhysicsConnectionPresets::resolvePreset(uint32_t categoryKey, uint32_t presetKey) const
{
    const kz::DBNode* category = findCategory(categoryKey);
    if (const kz::DBNode* preset = physicsConnectionChildOf(category, presetKey))
        return preset;
    return firstElement(category);
}

void PhysicsConnectionPresets::listCategories(kz::DynamicArray<uint32_t>& keys,
                                              kz::DynamicArray<kz::String>& names) const
{
    physicsConnectionList(firstElement(m_tree.get()), keys, names);
}

void PhysicsConnectionPresets::listPresets(uint32_t categoryKey, kz::DynamicArray<uint32_t>& keys,
                                           kz::DynamicArray<kz::String>& names) const
{
    // An unknown category leaves both arrays as they were.
    if (const kz::DBNode* category = findCategory(categoryKey))
        physicsConnectionList(category, keys, names);
}

uint32_t PhysicsConnectionPresets::firstCategory() const
{
    // The names are collected only because the listing fills both arrays; just the first key is
    // used.
    kz::DynamicArray<uint32_t> keys;
    kz::DynamicArray<kz::String> names;
    listCategories(keys, names);
    return keys.isEmpty() ? 0 : keys[0];
}

uint32_t PhysicsConnectionPresets::firstPreset(uint32_t categoryKey) const
{
    kz::DynamicArray<uint32_t> keys;
    kz::DynamicArray<kz::String> names;
    listPresets(categoryKey, keys, names);
    return keys.isEmpty() ? 0 : keys[0];
}

// A node with the right key but no "value" does not end the search: its children are tried next,
// then its siblings.
float PhysicsConnectionPresets::findValue(const kz::DBNode* first, uint32_t key)
{
    for (const kz::DBNode* node = first; node != nullptr; node = node->getNextSibling()) {
        if (node->getKey().getHash() == key)
            if (const kz::DBValue* value = node->findValue(valueKey()))
                return value->getFloat();
        // kNotFound comes up through the recursion unchanged, so the exact comparison tells a miss
        // from a value and lets the loop go on to the next sibling.
        const float below = findValue(node->getFirstChild(), key);
        if (below != kNotFound)
            return below;
    }
    return kNotFound;
}

// Groups are counted by position and not by element name: modification type 1 marks groups 0 and
// 1, and a type beyond the last group marks them all. The preset must match exactly; there is no
// fallback to the first one, so an unknown key marks nothing.
void PhysicsConnectionPresets::markGroupProperties(uint32_t categoryKey, uint32_t presetKey,
                                                   uint8_t modificationType, int32_t* table) const
{
    int group = 0;
    for (const kz::DBNode* node = firstElement(findPreset(categoryKey, presetKey));
         node != nullptr && group <= modificationType; node = nextElement(node), ++group)
        physicsConnectionMarkBelow(node->getFirstChild(), table);
}
