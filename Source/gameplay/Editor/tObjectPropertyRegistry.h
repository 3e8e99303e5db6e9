#pragma once

#include "Source/GameUtils/tObjectColors.h"
#include "kz/base/kzDynamicArray.h"

#include <cstdint>

namespace kz {
class BaseObject;
}
class ObjectGroup;
class ObjectProperty;

// For each property id the builder of its widget and the setter that applies a value of the id
// to every member of a group. Setters are kept by the kind of value they take, and an id has a
// setter of one kind at most. Filled once by registerAll (the editor's selection does it when it
// is made); read-only afterwards, so readers take no lock.
class ObjectPropertyRegistry {
public:
    using PropertyBuilder = ObjectProperty* (*)(ObjectGroup& group, int32_t propertyId);
    using FloatPropertySetter = void (*)(ObjectGroup& group, int32_t propertyId, float value);
    using IntPropertySetter = void (*)(ObjectGroup& group, int32_t propertyId, int32_t value);
    using ColorPropertySetter = void (*)(ObjectGroup& group, int32_t propertyId, const ObjectColorList& value);
    using ObjectListPropertySetter = void (*)(ObjectGroup& group, int32_t propertyId,
                                              const kz::DynamicArray<kz::BaseObject*>& value);

    // Runs every family's registration; a second run leaves the same contents.
    static void registerAll();

    // A second registration of an id replaces its entry; null removes it. Ids outside the
    // enumeration are ignored.
    static void registerBuilder(int32_t propertyId, PropertyBuilder builder);
    static void registerFloatSetter(int32_t propertyId, FloatPropertySetter setter);
    static void registerIntSetter(int32_t propertyId, IntPropertySetter setter);
    static void registerColorSetter(int32_t propertyId, ColorPropertySetter setter);
    static void registerObjectListSetter(int32_t propertyId, ObjectListPropertySetter setter);

    // Null when the id has none.
    static PropertyBuilder findBuilder(int32_t propertyId);
    static FloatPropertySetter findFloatSetter(int32_t propertyId);
    static IntPropertySetter findIntSetter(int32_t propertyId);
    static ColorPropertySetter findColorSetter(int32_t propertyId);
    static ObjectListPropertySetter findObjectListSetter(int32_t propertyId);

    // A data source's value: the float setter of the id, else its integer setter with the value
    // truncated toward zero (NaN as 0); nothing when the id has neither.
    static void applyDataSourceValue(ObjectGroup& group, int32_t propertyId, float value);

    // Every builder and setter goes.
    static void clear();
};
