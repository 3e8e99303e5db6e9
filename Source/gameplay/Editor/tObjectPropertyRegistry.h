#pragma once

#include <cstdint>

class ObjectGroup;

// The setters that apply a value of a property id to every member of a group, by the kind of
// value they take. The handlers of the editable properties register theirs; a data source
// writes a property only through these.
class ObjectPropertyRegistry {
public:
    using FloatSetter = void (*)(ObjectGroup& group, int32_t propertyId, float value);
    using IntSetter = void (*)(ObjectGroup& group, int32_t propertyId, int32_t value);

    // A second registration of an id replaces its setter; null removes it.
    static void registerFloatSetter(int32_t propertyId, FloatSetter setter);
    static void registerIntSetter(int32_t propertyId, IntSetter setter);
    // Null when the id has no setter of that kind.
    static FloatSetter findFloatSetter(int32_t propertyId);
    static IntSetter findIntSetter(int32_t propertyId);
    // Every setter goes.
    static void clear();
};
