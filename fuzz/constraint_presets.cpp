// The joint preset collection on arbitrary text: the DB loader reads it as the track does, then
// every lookup runs over it and every listed preset is applied to a connection: the category
// and preset lists, the preset values of every parameter key, the properties each modification
// type offers, and a few keys the collection does not hold. Seeds: data/constrainscollection.xml.

#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

volatile float g_sink = 0.0f;

const char* const kKeys[] = {"AngularLimitLow_x", "AngularLimitHigh_z", "LinearLimitLow_y", "LinearDamping",
                             "MotorEnabled", "SpringEnabled", "LinkedCollision", "PivotLock", "Absent"};

struct Fixture {
    kz::ServiceRegistry services;
    Track track;
    kz::BaseObject* owner = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
};

void exercise(PhysicsConnection& connection, const PhysicsConnectionPresets& presets)
{
    for (const char* key : kKeys)
        g_sink = g_sink + connection.getPresetValue(key);
    for (int32_t axis = 0; axis < 3; ++axis)
        g_sink = g_sink + connection.getPresetAngularLimitLow(axis) + connection.getPresetLinearLimitHigh(axis);
    for (uint8_t type = 0; type < 4; ++type) {
        std::vector<int32_t> table(OBJECT_PROPERTY_ID_COUNT, 2);
        connection.setModificationType(type);
        connection.collectSupportedProperties(table.data());
    }
    // The preset found is one of the connection's category.
    const kz::DBNode* preset = connection.getPresetNode();
    if (preset != nullptr && presets.findPreset(connection.getCategory(), connection.getPreset()) != preset)
        __builtin_trap();
    if (connection.getConstraintCount() != 1)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    kz::MemoryStream in(const_cast<uint8_t*>(data), static_cast<int>(size), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    PhysicsConnectionManager manager(fixture->track,
                                     PhysicsConnectionPresets(std::unique_ptr<kz::DBNode>(loader.load(&in))));
    const PhysicsConnectionPresets& presets = manager.getPresets();
    PhysicsConnection connection(manager, fixture->owner);
    exercise(connection, presets);
    kz::DynamicArray<uint32_t> categories;
    kz::DynamicArray<kz::String> categoryNames;
    presets.listCategories(categories, categoryNames);
    if (categories.getCount() != categoryNames.getCount())
        __builtin_trap();
    for (int32_t c = 0; c < categories.getCount(); ++c) {
        if (presets.findCategory(categories[c]) == nullptr)
            __builtin_trap();
        connection.setCategory(categories[c]);
        kz::DynamicArray<uint32_t> keys;
        kz::DynamicArray<kz::String> names;
        presets.listPresets(categories[c], keys, names);
        for (int32_t p = 0; p < keys.getCount(); ++p) {
            connection.setPreset(keys[p]);
            if (connection.getPreset() != keys[p])
                __builtin_trap();
            exercise(connection, presets);
        }
    }
    connection.setCategory(0xFFFFFFFFu);
    connection.setPreset(0);
    exercise(connection, presets);
    return 0;
}
